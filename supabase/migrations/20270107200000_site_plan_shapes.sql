-- Every area of a site plan is checked where it is written: a draft (by the app, a reading or a
-- tap) and a published version. A plan that holds one unreadable area used to hide every other
-- area of the farm's plan on the app's screen, and a space of an unknown type stood on the farm.
--
-- An area: an object with a bounded name, one of the space types, and an outline of 3 to 2,000
-- points, each two (or three) finite numbers within the plan's frame (0 to 1 across and down,
-- the image the plan was read from; a little rounding past the edge is let through).

CREATE FUNCTION public.tl_site_plan_problem(p_plan jsonb)
RETURNS text
LANGUAGE plpgsql IMMUTABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_area jsonb;
    v_ord bigint;
    v_label text;
    v_shape jsonb;
    v_points jsonb;
    v_count integer;
    v_type text;
    v_bad boolean;
BEGIN
    IF jsonb_typeof(p_plan) IS DISTINCT FROM 'object' OR jsonb_typeof(p_plan -> 'areas') IS DISTINCT FROM 'array' THEN
        RETURN 'A site plan gives its areas as a list.';
    END IF;
    IF jsonb_array_length(p_plan -> 'areas') > 500 THEN
        RETURN 'A site plan may hold at most 500 areas.';
    END IF;
    FOR v_area, v_ord IN SELECT a, o FROM jsonb_array_elements(p_plan -> 'areas') WITH ORDINALITY AS t(a, o) LOOP
        IF jsonb_typeof(v_area) IS DISTINCT FROM 'object' THEN
            RETURN format('Area %s of the plan is not an area.', v_ord);
        END IF;
        -- The area as a person knows it: its name, else its key, else its place in the list.
        v_label := CASE
            WHEN jsonb_typeof(v_area -> 'name') = 'string' AND btrim(v_area ->> 'name') <> ''
                THEN format('The area "%s"', left(btrim(v_area ->> 'name'), 60))
            WHEN jsonb_typeof(v_area -> 'key') = 'string' AND btrim(v_area ->> 'key') <> ''
                THEN format('The area "%s"', left(btrim(v_area ->> 'key'), 60))
            ELSE format('Area %s', v_ord) END;
        IF (v_area ? 'name') AND jsonb_typeof(v_area -> 'name') NOT IN ('string', 'null') THEN
            RETURN format('%s has a name that is not text.', v_label);
        END IF;
        IF char_length(coalesce(v_area ->> 'name', '')) > 120 THEN
            RETURN format('%s has a name longer than 120 characters.', v_label);
        END IF;
        v_type := CASE WHEN jsonb_typeof(v_area -> 'location_type') = 'string' THEN v_area ->> 'location_type' END;
        IF v_type IS NULL OR v_type NOT IN (
                'greenhouse', 'hoophouse', 'outdoor_canopy', 'indoor_canopy', 'nursery', 'immature_area',
                'mother_room', 'drying_room', 'drying_rack', 'trellis', 'shed', 'processing_area',
                'packaging_area', 'storage_area', 'water_tank', 'waste_area', 'compost_area', 'quarantine_area',
                'research_development', 'other') THEN
            RETURN format('%s has an unknown space type "%s".', v_label,
                          left(coalesce(v_type, v_area ->> 'location_type', ''), 40));
        END IF;
        v_shape := v_area -> 'shape';
        v_points := CASE WHEN jsonb_typeof(v_shape) = 'object' THEN v_shape -> 'points' END;
        IF jsonb_typeof(v_points) IS DISTINCT FROM 'array' THEN
            RETURN format('%s has no outline (a shape with a list of points).', v_label);
        END IF;
        v_count := jsonb_array_length(v_points);
        IF v_count < 3 OR v_count > 2000 THEN
            RETURN format('%s needs an outline of 3 to 2,000 points (it has %s).', v_label, v_count);
        END IF;
        SELECT bool_or(jsonb_typeof(p) IS DISTINCT FROM 'array'
                       OR jsonb_array_length(p) NOT IN (2, 3)
                       OR EXISTS (SELECT 1 FROM jsonb_array_elements(p) c WHERE jsonb_typeof(c) <> 'number'))
            INTO v_bad FROM jsonb_array_elements(v_points) p;
        IF v_bad THEN
            RETURN format('%s has a point that is not a pair of numbers.', v_label);
        END IF;
        SELECT bool_or((p ->> 0)::numeric NOT BETWEEN -0.001 AND 1.001 OR (p ->> 1)::numeric NOT BETWEEN -0.001 AND 1.001)
            INTO v_bad FROM jsonb_array_elements(v_points) p;
        IF v_bad THEN
            RETURN format('%s has a point outside the plan (its points run from 0 to 1).', v_label);
        END IF;
    END LOOP;
    RETURN NULL;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_site_plan_problem(jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.tl_site_plan_problem(jsonb) TO authenticated, service_role;

-- The check on every write of a plan body, whoever writes it (the app, a reading, a tap, publishing).
CREATE FUNCTION public.tl_check_site_plan_areas() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_data jsonb := to_jsonb(NEW) -> TG_ARGV[0];
    v_problem text;
BEGIN
    IF TG_OP = 'UPDATE' AND v_data IS NOT DISTINCT FROM to_jsonb(OLD) -> TG_ARGV[0] THEN
        RETURN NEW;
    END IF;
    v_problem := public.tl_site_plan_problem(v_data);
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION public.tl_check_site_plan_areas() FROM PUBLIC, anon, authenticated;

CREATE TRIGGER site_plan_drafts_checked_areas BEFORE INSERT OR UPDATE ON site_plan_drafts FOR EACH ROW
    EXECUTE FUNCTION public.tl_check_site_plan_areas('draft_data');
CREATE TRIGGER site_plan_versions_checked_areas BEFORE INSERT OR UPDATE ON site_plan_versions FOR EACH ROW
    EXECUTE FUNCTION public.tl_check_site_plan_areas('plan_data');

-- A reading's job names the run of the gateway that reads it (each run sets tilmora.gateway_run on
-- its connections, and holds an advisory lock on that id for as long as it lives). A reading whose
-- run has ended (killed, or the machine went down) can never finish: when a gateway starts, each
-- such job ends failed, which gives its source the scan back. Readings of other gateways on the
-- same database that are still running are left alone. Gives how many were failed.
ALTER TABLE site_plan_processing_jobs
    ADD COLUMN gateway_run uuid DEFAULT nullif(current_setting('tilmora.gateway_run', true), '')::uuid;

CREATE FUNCTION public.tl_gateway_run_lock(p_run uuid)
RETURNS bigint
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$
    SELECT hashtextextended('tilmora gateway run ' || p_run::text, 0)
$$;

CREATE FUNCTION public.fail_interrupted_site_plan_readings()
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_job record;
    v_count integer := 0;
BEGIN
    FOR v_job IN SELECT id, gateway_run FROM site_plan_processing_jobs WHERE status = 'processing' FOR UPDATE LOOP
        IF v_job.gateway_run IS NOT NULL THEN
            -- Held: its run still lives (this run holds its own lock on another connection).
            CONTINUE WHEN NOT pg_try_advisory_lock(public.tl_gateway_run_lock(v_job.gateway_run));
            PERFORM pg_advisory_unlock(public.tl_gateway_run_lock(v_job.gateway_run));
        END IF;
        UPDATE site_plan_processing_jobs
        SET status = 'failed', stage = 'interrupted',
            error_message = 'The reading was interrupted before it finished. Read the plan again.', updated_at = now()
        WHERE id = v_job.id;
        v_count := v_count + 1;
    END LOOP;
    RETURN v_count;
END;
$$;
REVOKE ALL ON FUNCTION public.fail_interrupted_site_plan_readings(), public.tl_gateway_run_lock(uuid)
    FROM PUBLIC, anon, authenticated;

-- A new reading of a plan that was published keeps each area's link to its space: an
-- area the reading finds again (by the name the published plan gave it, else by where
-- it lies) carries the published area's space id into the draft, so a space renamed
-- since is linked, not orphaned beside a new one.

-- The bounding box {x0, y0, x1, y1} of an area's shape points; none without points.
CREATE FUNCTION public.tl_site_plan_area_box(p_area jsonb)
RETURNS double precision[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN count(*) = 0 THEN NULL
                ELSE ARRAY[min(x), min(y), max(x), max(y)] END
    FROM (SELECT (p ->> 0)::double precision AS x, (p ->> 1)::double precision AS y
          FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_area -> 'shape' -> 'points') = 'array'
                                         THEN p_area -> 'shape' -> 'points' ELSE '[]'::jsonb END) p
          WHERE jsonb_typeof(p) = 'array' AND jsonb_typeof(p -> 0) = 'number' AND jsonb_typeof(p -> 1) = 'number') pts
$$;
REVOKE ALL ON FUNCTION public.tl_site_plan_area_box(jsonb) FROM PUBLIC, anon, authenticated;

-- `p_areas` with the space ids of the farm's newest published plan read from `p_source`
-- written into the areas found again; each space is given to one area at most, and only
-- a space still active on the farm.
CREATE FUNCTION public.tl_carry_site_plan_space_links(p_premises uuid, p_source uuid, p_areas jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_published jsonb;
    v_links text[] := '{}';
    v_names text[] := '{}';
    v_x0 double precision[] := '{}';
    v_y0 double precision[] := '{}';
    v_x1 double precision[] := '{}';
    v_y1 double precision[] := '{}';
    v_used boolean[] := '{}';
    v_out jsonb := p_areas;
    v_area jsonb;
    v_box double precision[];
    v_pass integer;
    v_i integer;
    v_j integer;
    v_name text;
BEGIN
    IF jsonb_typeof(p_areas) IS DISTINCT FROM 'array' THEN
        RETURN p_areas;
    END IF;
    SELECT v.plan_data -> 'areas' INTO v_published
    FROM site_plan_versions v
    WHERE v.premises_id = p_premises AND v.plan_data ->> 'source_id' = p_source::text
    ORDER BY v.version_number DESC
    LIMIT 1;
    IF jsonb_typeof(v_published) IS DISTINCT FROM 'array' THEN
        RETURN p_areas;
    END IF;
    FOR v_area IN
        SELECT a FROM jsonb_array_elements(v_published) a
        WHERE jsonb_typeof(a) = 'object'
          AND EXISTS (SELECT 1 FROM locations l
                      WHERE l.id = public.tl_uuid(a ->> 'location_id') AND l.premises_id = p_premises
                        AND l.operational_status = 'active')
    LOOP
        v_links := v_links || (v_area ->> 'location_id');
        v_names := v_names || lower(coalesce(public.tl_trimmed(v_area ->> 'name'), ''));
        -- A published area without points is found by its name only.
        v_box := coalesce(public.tl_site_plan_area_box(v_area), ARRAY[2, 2, -1, -1]::double precision[]);
        v_x0 := v_x0 || v_box[1];
        v_y0 := v_y0 || v_box[2];
        v_x1 := v_x1 || v_box[3];
        v_y1 := v_y1 || v_box[4];
        v_used := v_used || false;
    END LOOP;
    IF cardinality(v_links) = 0 THEN
        RETURN p_areas;
    END IF;
    -- Areas that already name a space keep it, and that space is taken.
    FOR v_i IN 0 .. jsonb_array_length(p_areas) - 1 LOOP
        FOR v_j IN 1 .. cardinality(v_links) LOOP
            IF v_links[v_j] = p_areas -> v_i ->> 'location_id' THEN
                v_used[v_j] := true;
            END IF;
        END LOOP;
    END LOOP;
    -- First by name, then by place: the middle of each lies inside the other.
    FOR v_pass IN 1 .. 2 LOOP
        FOR v_i IN 0 .. jsonb_array_length(v_out) - 1 LOOP
            v_area := v_out -> v_i;
            IF jsonb_typeof(v_area) <> 'object' OR coalesce(v_area ->> 'location_id', '') <> '' THEN
                CONTINUE;
            END IF;
            v_name := lower(coalesce(public.tl_trimmed(v_area ->> 'name'), ''));
            v_box := public.tl_site_plan_area_box(v_area);
            FOR v_j IN 1 .. cardinality(v_links) LOOP
                CONTINUE WHEN v_used[v_j];
                IF v_pass = 1 THEN
                    CONTINUE WHEN v_name = '' OR v_names[v_j] <> v_name;
                ELSE
                    CONTINUE WHEN v_box IS NULL OR v_x0[v_j] > v_x1[v_j];
                    CONTINUE WHEN NOT ((v_box[1] + v_box[3]) / 2 BETWEEN v_x0[v_j] AND v_x1[v_j]
                                   AND (v_box[2] + v_box[4]) / 2 BETWEEN v_y0[v_j] AND v_y1[v_j]
                                   AND (v_x0[v_j] + v_x1[v_j]) / 2 BETWEEN v_box[1] AND v_box[3]
                                   AND (v_y0[v_j] + v_y1[v_j]) / 2 BETWEEN v_box[2] AND v_box[4]);
                END IF;
                v_out := jsonb_set(v_out, ARRAY[v_i::text, 'location_id'], to_jsonb(v_links[v_j]));
                v_used[v_j] := true;
                EXIT;
            END LOOP;
        END LOOP;
    END LOOP;
    RETURN v_out;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_carry_site_plan_space_links(uuid, uuid, jsonb) FROM PUBLIC, anon, authenticated;

-- As before, with the published plan's space links carried into the new draft.
CREATE OR REPLACE FUNCTION public.finish_site_plan_reading(p_job uuid, p_plan jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_job site_plan_processing_jobs;
    v_source site_plan_sources;
    v_data jsonb;
    v_draft uuid;
    v_scans bigint;
BEGIN
    v_job := public.tl_running_site_plan_job(p_job);
    IF jsonb_typeof(p_plan) IS DISTINCT FROM 'object' OR jsonb_typeof(p_plan -> 'areas') IS DISTINCT FROM 'array' THEN
        PERFORM public.tl_refuse('A plan reading gives its areas as a list.');
    END IF;
    SELECT * INTO v_source FROM site_plan_sources WHERE id = v_job.source_id;
    v_data := (p_plan - 'geo')
              || jsonb_build_object('source_id', v_source.id, 'image_path', v_source.storage_path,
                                    'source_kind', coalesce(nullif(btrim(v_source.kind), ''), 'drawing'));
    v_data := jsonb_set(v_data, '{areas}',
                        public.tl_carry_site_plan_space_links(v_job.premises_id, v_source.id, v_data -> 'areas'));
    IF v_source.geo IS NOT NULL THEN
        v_data := v_data || jsonb_build_object('geo', v_source.geo);
    END IF;
    UPDATE site_plan_drafts SET status = 'discarded', updated_at = now()
    WHERE source_id = v_source.id AND status = 'in_review';
    INSERT INTO site_plan_drafts (organization_id, premises_id, source_id, title, status, draft_data, created_by)
    VALUES (v_job.organization_id, v_job.premises_id, v_source.id,
            left(coalesce(nullif(btrim(v_source.file_name), ''), 'Plan read from the drawing'), 200), 'in_review',
            v_data, auth.uid())
    RETURNING id INTO v_draft;
    UPDATE site_plan_processing_jobs SET status = 'completed', stage = 'done', draft_id = v_draft, updated_at = now()
    WHERE id = p_job;
    SELECT count(*) INTO v_scans FROM site_plan_processing_jobs WHERE source_id = v_source.id AND status <> 'failed';
    RETURN jsonb_build_object('draft_id', v_draft, 'rescans_remaining', greatest(0, 3 - (v_scans - 1)));
END;
$$;

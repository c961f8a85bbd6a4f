-- The steps of extract-site-plan as procedures: starting a reading (its job row and the scan
-- quota), failing or finishing it (the draft and the job), and appending a tapped footprint to a
-- draft. The gateway keeps only the image analysis and the HTTP shape.
--
-- A reading's job and draft are written for the caller by the gateway (service role), so those
-- procedures take the owner's rights and check the caller's farm themselves; the tap form writes
-- the draft with the caller's own rights, so the row policies and the draft trigger decide.

-- Starts reading a whole uploaded image or satellite capture: a source the caller may not read is
-- missing, reading one needs the right to add site plans on its farm, and a source has its first
-- scan and three rescans (a failed reading does not count; as site_plan_rescan_status counts).
-- One reading per source at a time: the source stays locked until the job row is written.
-- Gives {"job_id", "storage_path"}.
CREATE FUNCTION public.start_site_plan_reading(p_source uuid)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_source site_plan_sources;
    v_scans bigint;
    v_job uuid;
BEGIN
    SELECT * INTO v_source FROM site_plan_sources WHERE id = p_source;
    IF NOT FOUND OR NOT (v_source.premises_id = ANY (public.permitted_farms('siteplans.read'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'That plan upload could not be found.', ERRCODE = 'P0002';
    END IF;
    IF NOT (v_source.premises_id = ANY (public.permitted_farms('siteplans.create'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'You don''t have permission to add site plans for this farm.',
                              ERRCODE = '42501';
    END IF;
    PERFORM 1 FROM site_plan_sources WHERE id = p_source FOR UPDATE;
    SELECT count(*) INTO v_scans FROM site_plan_processing_jobs WHERE source_id = p_source AND status <> 'failed';
    IF v_scans > 3 THEN
        PERFORM public.tl_refuse('This plan has no rescans left. Upload the plan again to start over.');
    END IF;
    INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, stage, status)
    VALUES (v_source.organization_id, v_source.premises_id, v_source.id, 'reading', 'processing')
    RETURNING id INTO v_job;
    RETURN jsonb_build_object('job_id', v_job, 'storage_path', v_source.storage_path);
END;
$$;
REVOKE ALL ON FUNCTION public.start_site_plan_reading(uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.start_site_plan_reading(uuid) TO service_role;

-- The running job of a reading on a farm where the caller adds site plans, locked; missing otherwise.
CREATE FUNCTION public.tl_running_site_plan_job(p_job uuid)
RETURNS site_plan_processing_jobs
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_job site_plan_processing_jobs;
BEGIN
    SELECT * INTO v_job FROM site_plan_processing_jobs WHERE id = p_job FOR UPDATE;
    IF NOT FOUND OR v_job.status <> 'processing'
       OR NOT (v_job.premises_id = ANY (public.permitted_farms('siteplans.create'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'That plan reading could not be found.', ERRCODE = 'P0002';
    END IF;
    RETURN v_job;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_running_site_plan_job(uuid) FROM PUBLIC, anon, authenticated;

-- A reading that ended without a plan: the job says why (always something).
CREATE FUNCTION public.fail_site_plan_reading(p_job uuid, p_message text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_running_site_plan_job(p_job);
    UPDATE site_plan_processing_jobs
    SET status = 'failed', stage = 'failed',
        error_message = left(coalesce(nullif(btrim(p_message), ''), 'The plan could not be read.'), 500),
        updated_at = now()
    WHERE id = p_job;
END;
$$;
REVOKE ALL ON FUNCTION public.fail_site_plan_reading(uuid, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.fail_site_plan_reading(uuid, text) TO service_role;

-- A finished reading: its plan becomes the farm's draft under review (replacing one an earlier
-- reading of the source left there) and the job names it. `p_plan` is the PlanData the reader
-- found ("areas" and what else it knows); the draft also names its source and image and carries
-- the source's kind, so a plan read from a satellite capture stays a satellite plan with the
-- capture's geographic frame, and one read from an upload is a drawing.
-- Gives {"draft_id", "rescans_remaining"}.
CREATE FUNCTION public.finish_site_plan_reading(p_job uuid, p_plan jsonb)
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
REVOKE ALL ON FUNCTION public.finish_site_plan_reading(uuid, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.finish_site_plan_reading(uuid, jsonb) TO service_role;

-- The satellite capture a tap reads, as the caller sees it (the row policies decide): none for
-- another organization's or a farm where they may not read site plans.
CREATE FUNCTION public.site_plan_capture(p_source uuid)
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT jsonb_build_object('id', s.id, 'organization_id', s.organization_id, 'premises_id', s.premises_id,
                              'storage_path', s.storage_path, 'kind', s.kind, 'geo', s.geo)
    FROM site_plan_sources s
    WHERE s.id = p_source
$$;
REVOKE ALL ON FUNCTION public.site_plan_capture(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.site_plan_capture(uuid) TO authenticated, service_role;

-- A tapped footprint on the draft of a satellite capture, with the caller's own rights: without
-- `p_draft` a new draft under review for the capture's farm (its source, image, frame and kind),
-- else that draft, which must be one of the capture's farm under review (locked while the area is
-- added). `p_area` (an area object without key or name; null when the tap found nothing) gets a
-- fresh key unique in the draft and the next "Structure N" name.
-- Gives {"draft_id", "area_count", "new_area_keys"}.
CREATE FUNCTION public.add_tapped_footprint(p_source uuid, p_draft uuid, p_area jsonb)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_source site_plan_sources;
    v_draft uuid := p_draft;
    v_areas jsonb;
    v_key text;
    v_keys jsonb := '[]';
BEGIN
    SELECT * INTO v_source FROM site_plan_sources WHERE id = p_source;
    IF NOT FOUND THEN
        RAISE EXCEPTION USING MESSAGE = 'That capture could not be found.', ERRCODE = 'P0002';
    END IF;
    IF v_draft IS NULL THEN
        INSERT INTO site_plan_drafts (organization_id, premises_id, source_id, title, draft_data)
        VALUES (v_source.organization_id, v_source.premises_id, v_source.id, 'Satellite capture',
                jsonb_build_object('areas', '[]'::jsonb, 'source_id', v_source.id,
                                   'image_path', v_source.storage_path, 'source_kind', 'satellite',
                                   'summary', 'Footprints outlined on this device from a satellite capture.')
                || CASE WHEN v_source.geo IS NULL THEN '{}'::jsonb ELSE jsonb_build_object('geo', v_source.geo) END)
        RETURNING id INTO v_draft;
    ELSE
        PERFORM 1 FROM site_plan_drafts
        WHERE id = v_draft AND premises_id = v_source.premises_id AND status = 'in_review'
        FOR UPDATE;
        IF NOT FOUND THEN
            RAISE EXCEPTION USING MESSAGE = 'That draft could not be found.', ERRCODE = 'P0002';
        END IF;
    END IF;
    SELECT draft_data -> 'areas' INTO v_areas FROM site_plan_drafts WHERE id = v_draft;
    IF jsonb_typeof(p_area) = 'object' THEN
        LOOP
            v_key := 'tap-' || left(replace(gen_random_uuid()::text, '-', ''), 12);
            EXIT WHEN NOT EXISTS (SELECT 1 FROM jsonb_array_elements(v_areas) a WHERE a ->> 'key' = v_key);
        END LOOP;
        v_areas := v_areas || jsonb_build_array(
            p_area || jsonb_build_object('key', v_key, 'name', 'Structure ' || (jsonb_array_length(v_areas) + 1)));
        UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas}', v_areas), updated_at = now()
        WHERE id = v_draft;
        v_keys := jsonb_build_array(v_key);
    END IF;
    RETURN jsonb_build_object('draft_id', v_draft, 'area_count', jsonb_array_length(v_areas),
                              'new_area_keys', v_keys);
END;
$$;
REVOKE ALL ON FUNCTION public.add_tapped_footprint(uuid, uuid, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.add_tapped_footprint(uuid, uuid, jsonb) TO authenticated, service_role;

-- The current definition of site plans, their sources, readings and drafts.
--
-- Publishing a reviewed site plan draft as the farm's next plan version, and the
-- rules for changing a draft from the app.

CREATE TABLE public.site_plan_sources (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    storage_path text NOT NULL,
    file_name text,
    content_type text,
    kind text,
    geo jsonb,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    created_by uuid DEFAULT auth.uid(),
    CONSTRAINT site_plan_sources_geo_check CHECK (((geo IS NULL) OR (jsonb_typeof(geo) = 'object'::text))),
    CONSTRAINT site_plan_sources_storage_path_check CHECK ((length(storage_path) > 0))
);

ALTER TABLE ONLY public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_pkey PRIMARY KEY (id);

ALTER TABLE public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_file_name_length CHECK ((char_length(file_name) <= 200)) NOT VALID;

ALTER TABLE public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_storage_path_length CHECK ((char_length(storage_path) <= 1024)) NOT VALID;

CREATE INDEX site_plan_sources_organization_id_idx ON site_plan_sources (organization_id);

CREATE INDEX site_plan_sources_premises_id_idx ON site_plan_sources (premises_id);

CREATE INDEX IF NOT EXISTS site_plan_sources_storage_path_idx ON site_plan_sources (storage_path);

ALTER TABLE ONLY public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.site_plan_sources
    ADD CONSTRAINT site_plan_sources_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER site_plan_sources_references_in_organization BEFORE INSERT OR UPDATE ON public.site_plan_sources FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.site_plan_sources ENABLE ROW LEVEL SECURITY;

CREATE POLICY site_plan_sources_insert ON site_plan_sources FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.create', 'siteplans.update'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises p
                            WHERE p.id = site_plan_sources.premises_id
                              AND p.organization_id = site_plan_sources.organization_id)
                AND starts_with(storage_path, 'org/' || organization_id::text || '/' || premises_id::text || '/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

CREATE POLICY site_plan_sources_read ON site_plan_sources FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));

GRANT ALL ON TABLE public.site_plan_sources TO service_role;
GRANT SELECT,INSERT ON TABLE public.site_plan_sources TO authenticated;

CREATE TABLE public.site_plan_drafts (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    source_id uuid,
    title text NOT NULL,
    status text DEFAULT 'in_review'::text NOT NULL,
    draft_data jsonb NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    created_by uuid DEFAULT auth.uid(),
    updated_at timestamp with time zone,
    -- Every change of a draft, by the app or by a procedure, counts up its revision, so a
    -- device can write its reviewed plan only over the draft it read (`revision=eq.N` in
    -- the update's filter) and learn from an empty answer that another device was first.
    -- The app cannot set it: the column is not among those it may update.
    revision bigint DEFAULT 0 NOT NULL,
    CONSTRAINT site_plan_drafts_draft_data_check CHECK (((jsonb_typeof(draft_data) = 'object'::text) AND (jsonb_typeof((draft_data -> 'areas'::text)) = 'array'::text))),
    CONSTRAINT site_plan_drafts_status_check CHECK ((status = ANY (ARRAY['in_review'::text, 'discarded'::text, 'approved'::text])))
);

ALTER TABLE ONLY public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_pkey PRIMARY KEY (id);

ALTER TABLE public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX site_plan_drafts_organization_id_idx ON site_plan_drafts (organization_id);

CREATE INDEX site_plan_drafts_premises_id_idx ON site_plan_drafts (premises_id);

CREATE INDEX site_plan_drafts_source_id_idx ON site_plan_drafts (source_id);

ALTER TABLE ONLY public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.site_plan_drafts
    ADD CONSTRAINT site_plan_drafts_source_id_fkey FOREIGN KEY (source_id) REFERENCES public.site_plan_sources(id);

CREATE TRIGGER site_plan_drafts_references_in_organization BEFORE INSERT OR UPDATE ON public.site_plan_drafts FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

CREATE TRIGGER site_plan_drafts_touch_updated_at BEFORE UPDATE ON public.site_plan_drafts FOR EACH ROW EXECUTE FUNCTION public.tl_touch_updated_at();

ALTER TABLE public.site_plan_drafts ENABLE ROW LEVEL SECURITY;

CREATE POLICY site_plan_drafts_insert ON site_plan_drafts FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.create', 'siteplans.update'))::uuid[])
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

CREATE POLICY site_plan_drafts_read ON site_plan_drafts FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));

CREATE POLICY site_plan_drafts_update ON site_plan_drafts FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create',
                                                             'siteplans.approve'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create',
                                                                  'siteplans.approve'))::uuid[]));

GRANT ALL ON TABLE public.site_plan_drafts TO service_role;
GRANT SELECT,INSERT ON TABLE public.site_plan_drafts TO authenticated;

GRANT UPDATE(source_id) ON TABLE public.site_plan_drafts TO authenticated;

GRANT UPDATE(title) ON TABLE public.site_plan_drafts TO authenticated;

GRANT UPDATE(status) ON TABLE public.site_plan_drafts TO authenticated;

GRANT UPDATE(draft_data) ON TABLE public.site_plan_drafts TO authenticated;

GRANT UPDATE(updated_at) ON TABLE public.site_plan_drafts TO authenticated;

CREATE TABLE public.site_plan_processing_jobs (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    source_id uuid,
    draft_id uuid,
    stage text,
    -- "processing" while running, "failed", otherwise finished ("completed").
    status text NOT NULL,
    error_message text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    updated_at timestamp with time zone,
    -- A reading's job names the run of the gateway that reads it (each run sets tilmora.gateway_run on
    -- its connections, and holds an advisory lock on that id for as long as it lives). A reading whose
    -- run has ended (killed, or the machine went down) can never finish: when a gateway starts, each
    -- such job ends failed, which gives its source the scan back. Readings of other gateways on the
    -- same database that are still running are left alone. Gives how many were failed.
    gateway_run uuid DEFAULT (NULLIF(current_setting('tilmora.gateway_run'::text, true), ''::text))::uuid
);

ALTER TABLE ONLY public.site_plan_processing_jobs
    ADD CONSTRAINT site_plan_processing_jobs_pkey PRIMARY KEY (id);

CREATE INDEX site_plan_processing_jobs_draft_id_idx ON site_plan_processing_jobs (draft_id);

CREATE INDEX site_plan_processing_jobs_organization_id_idx ON site_plan_processing_jobs (organization_id);

CREATE INDEX site_plan_processing_jobs_premises_id_idx ON site_plan_processing_jobs (premises_id);

CREATE INDEX site_plan_processing_jobs_source_id_idx ON site_plan_processing_jobs (source_id);

ALTER TABLE ONLY public.site_plan_processing_jobs
    ADD CONSTRAINT site_plan_processing_jobs_draft_id_fkey FOREIGN KEY (draft_id) REFERENCES public.site_plan_drafts(id);

ALTER TABLE ONLY public.site_plan_processing_jobs
    ADD CONSTRAINT site_plan_processing_jobs_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.site_plan_processing_jobs
    ADD CONSTRAINT site_plan_processing_jobs_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.site_plan_processing_jobs
    ADD CONSTRAINT site_plan_processing_jobs_source_id_fkey FOREIGN KEY (source_id) REFERENCES public.site_plan_sources(id);

CREATE TRIGGER site_plan_processing_jobs_touch_updated_at BEFORE UPDATE ON public.site_plan_processing_jobs FOR EACH ROW EXECUTE FUNCTION public.tl_touch_updated_at();

ALTER TABLE public.site_plan_processing_jobs ENABLE ROW LEVEL SECURITY;

CREATE POLICY site_plan_processing_jobs_read ON site_plan_processing_jobs FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));

GRANT ALL ON TABLE public.site_plan_processing_jobs TO service_role;
GRANT SELECT ON TABLE public.site_plan_processing_jobs TO authenticated;

CREATE TABLE public.site_plan_versions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    version_number integer NOT NULL,
    plan_data jsonb NOT NULL,
    published_at timestamp with time zone,
    draft_id uuid,
    published_by uuid,
    CONSTRAINT site_plan_versions_plan_data_check CHECK (((jsonb_typeof(plan_data) = 'object'::text) AND (jsonb_typeof((plan_data -> 'areas'::text)) = 'array'::text))),
    CONSTRAINT site_plan_versions_version_number_check CHECK ((version_number >= 1))
);

ALTER TABLE ONLY public.site_plan_versions
    ADD CONSTRAINT site_plan_versions_pkey PRIMARY KEY (id);

CREATE INDEX site_plan_versions_draft_id_idx ON site_plan_versions (draft_id);

CREATE INDEX site_plan_versions_organization_id_idx ON site_plan_versions (organization_id);

CREATE UNIQUE INDEX site_plan_versions_premises_id_version_number_key ON site_plan_versions (premises_id, version_number);

ALTER TABLE ONLY public.site_plan_versions
    ADD CONSTRAINT site_plan_versions_draft_id_fkey FOREIGN KEY (draft_id) REFERENCES public.site_plan_drafts(id);

ALTER TABLE ONLY public.site_plan_versions
    ADD CONSTRAINT site_plan_versions_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.site_plan_versions
    ADD CONSTRAINT site_plan_versions_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.site_plan_versions
    ADD CONSTRAINT site_plan_versions_published_by_fkey FOREIGN KEY (published_by) REFERENCES auth.users(id);

ALTER TABLE public.site_plan_versions ENABLE ROW LEVEL SECURITY;

CREATE POLICY site_plan_versions_read ON site_plan_versions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));

GRANT ALL ON TABLE public.site_plan_versions TO service_role;
GRANT SELECT ON TABLE public.site_plan_versions TO authenticated;

-- The AI scan allowance of one plan source: the first scan is free, then at most
-- three rescans. A failed extraction does not count.
CREATE FUNCTION public.site_plan_rescan_status(p_source uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid;
    v_farm uuid;
    v_scans bigint;
    v_used bigint;
BEGIN
    IF p_source IS NULL THEN
        PERFORM public.tl_refuse('Choose a site plan source.');
    END IF;
    SELECT organization_id, premises_id INTO v_org, v_farm FROM site_plan_sources WHERE id = p_source;
    PERFORM public.tl_require_farm(v_org, v_farm, 'siteplans.read', 'That site plan source no longer exists.');
    SELECT count(*) INTO v_scans FROM site_plan_processing_jobs WHERE source_id = p_source AND status <> 'failed';
    v_used := greatest(0, v_scans - 1);
    RETURN jsonb_build_object('scan_count', v_scans, 'rescan_limit', 3, 'rescans_used', v_used,
                              'rescans_remaining', greatest(0, 3 - v_used), 'can_rescan', greatest(0, 3 - v_used) > 0);
END;
$$;

REVOKE ALL ON FUNCTION public.site_plan_rescan_status(p_source uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_plan_rescan_status(p_source uuid) TO authenticated;

CREATE FUNCTION public.tl_publish_site_plan_draft(p_draft uuid DEFAULT NULL::uuid) RETURNS jsonb
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    AS $$
DECLARE
    v_draft site_plan_drafts;
    v_areas jsonb;
    v_count integer;
    v_keys text[] := '{}';
    v_names text[] := '{}';
    v_types text[] := '{}';
    v_parents text[] := '{}';
    v_on_loop boolean[] := '{}';
    v_links uuid[] := '{}';
    v_depth integer[] := '{}';
    v_index jsonb := '{}';
    v_space_of jsonb := '{}';
    v_area jsonb;
    v_key text;
    v_name text;
    v_cur text;
    v_steps integer;
    v_i integer;
    v_j integer;
    v_space uuid;
    v_parent_space uuid;
    v_created integer := 0;
    v_linked integer := 0;
    v_version integer;
    v_row site_plan_versions;
    v_new locations;
BEGIN
    IF p_draft IS NULL THEN
        PERFORM public.tl_refuse('Choose a site plan draft.');
    END IF;
    SELECT * INTO v_draft FROM site_plan_drafts WHERE id = p_draft FOR UPDATE;
    PERFORM public.tl_require_farm(v_draft.organization_id, v_draft.premises_id, 'siteplans.approve',
                                   'That site plan draft could not be found.');
    IF v_draft.status <> 'in_review' THEN
        PERFORM public.tl_refuse('This draft is no longer under review. Reload the site plan.');
    END IF;

    v_areas := v_draft.draft_data -> 'areas';
    v_count := jsonb_array_length(v_areas);
    IF v_count = 0 THEN
        PERFORM public.tl_refuse('Add at least one area before publishing.');
    END IF;
    IF v_count > 500 THEN
        PERFORM public.tl_refuse('A site plan may hold at most 500 areas.');
    END IF;

    -- Read the areas; keys identify them, so each must be there once.
    FOR v_i IN 1 .. v_count LOOP
        v_area := v_areas -> (v_i - 1);
        IF jsonb_typeof(v_area) <> 'object' THEN
            PERFORM public.tl_refuse('The draft holds an area that is not readable. Rescan or revise the plan.');
        END IF;
        v_key := nullif(btrim(coalesce(v_area ->> 'key', '')), '');
        v_name := coalesce(public.tl_trimmed(v_area ->> 'name'), '');
        IF v_key IS NULL THEN
            PERFORM public.tl_refuse('The draft holds an area without a key. Rescan or revise the plan.');
        END IF;
        IF v_index ? v_key THEN
            PERFORM public.tl_refuse(format('Two areas share the key "%s". Remove one before publishing.', v_key));
        END IF;
        IF v_name = '' THEN
            PERFORM public.tl_refuse('Every area needs a name before publishing.');
        END IF;
        v_index := v_index || jsonb_build_object(v_key, v_i);
        v_keys := v_keys || v_key;
        v_names := v_names || v_name;
        v_types := v_types || coalesce(nullif(btrim(coalesce(v_area ->> 'location_type', '')), ''), 'other');
        v_parents := v_parents || nullif(btrim(coalesce(v_area ->> 'parent_key', '')), '');
        v_links := v_links || public.tl_uuid(v_area ->> 'location_id');
    END LOOP;

    -- A parent that is no area of the plan is no parent.
    FOR v_i IN 1 .. v_count LOOP
        IF v_parents[v_i] IS NOT NULL AND NOT v_index ? v_parents[v_i] THEN
            v_parents[v_i] := NULL;
        END IF;
    END LOOP;
    -- Areas on a loop of parents go to the top level; those hanging below a loop stay below it.
    FOR v_i IN 1 .. v_count LOOP
        v_cur := v_parents[v_i];
        v_steps := 0;
        v_on_loop := v_on_loop || false;
        WHILE v_cur IS NOT NULL AND v_steps <= v_count LOOP
            IF v_cur = v_keys[v_i] THEN
                v_on_loop[v_i] := true;
                EXIT;
            END IF;
            v_cur := v_parents[(v_index ->> v_cur)::integer];
            v_steps := v_steps + 1;
        END LOOP;
    END LOOP;
    FOR v_i IN 1 .. v_count LOOP
        IF v_on_loop[v_i] THEN
            v_parents[v_i] := NULL;
        END IF;
    END LOOP;
    FOR v_i IN 1 .. v_count LOOP
        v_cur := v_parents[v_i];
        v_steps := 0;
        WHILE v_cur IS NOT NULL AND v_steps <= v_count LOOP
            v_cur := v_parents[(v_index ->> v_cur)::integer];
            v_steps := v_steps + 1;
        END LOOP;
        v_depth := v_depth || v_steps;
    END LOOP;

    -- Parents first, then in plan order.
    FOR v_i IN SELECT d.ord FROM unnest(v_depth) WITH ORDINALITY d(depth, ord) ORDER BY d.depth, d.ord LOOP
        v_space := NULL;
        IF v_links[v_i] IS NOT NULL THEN
            SELECT id INTO v_space FROM locations
            WHERE id = v_links[v_i] AND premises_id = v_draft.premises_id
              AND organization_id = v_draft.organization_id AND operational_status = 'active';
        END IF;
        IF v_space IS NULL THEN
            SELECT id INTO v_space FROM locations
            WHERE premises_id = v_draft.premises_id AND name = v_names[v_i] AND operational_status = 'active';
        END IF;
        IF v_space IS NOT NULL THEN
            v_linked := v_linked + 1;
        ELSE
            IF EXISTS (SELECT 1 FROM locations WHERE premises_id = v_draft.premises_id AND name = v_names[v_i]) THEN
                PERFORM public.tl_refuse(format(
                    'The space "%s" is archived on this farm. Restore it or rename the area before publishing.',
                    v_names[v_i]));
            END IF;
            v_parent_space := CASE WHEN v_parents[v_i] IS NOT NULL
                                   THEN (v_space_of ->> v_parents[v_i])::uuid END;
            INSERT INTO locations (organization_id, premises_id, name, location_type, parent_id, purposes)
            VALUES (v_draft.organization_id, v_draft.premises_id, v_names[v_i], v_types[v_i], v_parent_space,
                    public.tl_default_purposes(v_types[v_i]))
            RETURNING * INTO v_new;
            PERFORM public.tl_audit(v_draft.organization_id, auth.uid(), 'locations.insert', 'locations',
                                    v_new.id::text, NULL, NULL, NULL, to_jsonb(v_new));
            v_space := v_new.id;
            v_created := v_created + 1;
        END IF;
        v_space_of := v_space_of || jsonb_build_object(v_keys[v_i], v_space);
        v_areas := jsonb_set(v_areas, ARRAY[(v_i - 1)::text, 'location_id'], to_jsonb(v_space::text));
    END LOOP;

    -- Versions of one farm are numbered one after another, also when two publish at once.
    PERFORM 1 FROM premises WHERE id = v_draft.premises_id FOR UPDATE;
    SELECT coalesce(max(version_number), 0) + 1 INTO v_version FROM site_plan_versions
    WHERE premises_id = v_draft.premises_id;
    INSERT INTO site_plan_versions (organization_id, premises_id, version_number, plan_data, published_at, draft_id,
                                    published_by)
    VALUES (v_draft.organization_id, v_draft.premises_id, v_version,
            jsonb_set(v_draft.draft_data, '{areas}', v_areas), now(), v_draft.id, auth.uid())
    RETURNING * INTO v_row;
    UPDATE site_plan_drafts SET status = 'approved', updated_at = now() WHERE id = v_draft.id;

    PERFORM public.tl_audit(v_draft.organization_id, auth.uid(), 'site_plan_versions.insert', 'site_plan_versions',
                            v_row.id::text, NULL, NULL, NULL, to_jsonb(v_row));
    PERFORM public.tl_audit(v_draft.organization_id, auth.uid(), 'site_plan_drafts.update', 'site_plan_drafts',
                            v_draft.id::text, NULL, NULL, jsonb_build_object('status', v_draft.status),
                            jsonb_build_object('status', 'approved'));
    PERFORM public.tl_history_operation(v_draft.organization_id, v_draft.premises_id, auth.uid(), 'site_plan_published',
                                        0, '{}', NULL, '{}', NULL, NULL, NULL,
                                        jsonb_build_object('version_number', v_version, 'version_id', v_row.id,
                                                           'draft_id', v_draft.id, 'locations_created', v_created,
                                                           'locations_linked', v_linked),
                                        'site_plan');
    RETURN jsonb_build_object('version_number', v_version, 'locations_created', v_created,
                              'locations_linked', v_linked);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_publish_site_plan_draft(p_draft uuid) FROM PUBLIC;

-- What the app may change of a draft itself: only a draft under review; taking it out of
-- review only by discarding it, with `siteplans.update`; its plan with `siteplans.update`,
-- or with `siteplans.approve` just before publishing. Publishing itself is the procedure's.
CREATE FUNCTION public.tl_site_plan_draft_client_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NEW.status <> 'in_review' THEN
            PERFORM public.tl_refuse('A new draft starts under review.');
        END IF;
        RETURN NEW;
    END IF;
    IF NEW.organization_id IS DISTINCT FROM OLD.organization_id OR NEW.premises_id IS DISTINCT FROM OLD.premises_id THEN
        PERFORM public.tl_forbid();
    END IF;
    IF OLD.status <> 'in_review' THEN
        PERFORM public.tl_refuse('This draft is no longer under review. Reload the site plan.');
    END IF;
    IF NEW.status IS DISTINCT FROM OLD.status THEN
        IF NEW.status <> 'discarded' THEN
            PERFORM public.tl_refuse('A draft is published with Approve & publish.');
        END IF;
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'siteplans.update'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
    END IF;
    IF NEW.draft_data IS DISTINCT FROM OLD.draft_data
       AND NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'siteplans.update'), false)
       AND NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'siteplans.approve'), false)
       AND NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'siteplans.create'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    NEW.updated_at := now();
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_site_plan_draft_client_write() FROM PUBLIC;

-- The WHEN clause reads current_user before the function takes the owner's rights, so the
-- procedures (running as the owner) are not held to the app's rules.
CREATE TRIGGER site_plan_drafts_client_write BEFORE INSERT OR UPDATE ON site_plan_drafts FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_site_plan_draft_client_write();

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

REVOKE ALL ON FUNCTION public.start_site_plan_reading(p_source uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.start_site_plan_reading(p_source uuid) TO service_role;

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

REVOKE ALL ON FUNCTION public.tl_running_site_plan_job(p_job uuid) FROM PUBLIC;

-- A reading that ended without a plan: the job says why (always something).
-- A reading whose caller lost the right to add site plans on its farm while the image was read
-- (a role taken away mid-run) could neither finish nor fail: its job stayed "processing", the
-- farm's site plan screen waited on it for good, and it kept one of the source's scans. Finishing
-- still needs the right (no draft is written for someone who lost it); failing only needs the
-- running job to be of an organization the caller is a member of, so the gateway can always end
-- the job it opened and say why.
CREATE OR REPLACE FUNCTION public.fail_site_plan_reading(p_job uuid, p_message text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM site_plan_processing_jobs
    WHERE id = p_job AND status = 'processing' AND organization_id = ANY (public.member_organizations())
    FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION USING MESSAGE = 'That plan reading could not be found.', ERRCODE = 'P0002';
    END IF;
    UPDATE site_plan_processing_jobs
    SET status = 'failed', stage = 'failed',
        error_message = left(coalesce(nullif(btrim(p_message), ''), 'The plan could not be read.'), 500),
        updated_at = now()
    WHERE id = p_job;
END;
$$;

REVOKE ALL ON FUNCTION public.fail_site_plan_reading(p_job uuid, p_message text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.fail_site_plan_reading(p_job uuid, p_message text) TO service_role;

-- A finished reading: its plan becomes the farm's draft under review (replacing one an earlier
-- reading of the source left there) and the job names it. `p_plan` is the PlanData the reader
-- found ("areas" and what else it knows); the draft also names its source and image and carries
-- the source's kind, so a plan read from a satellite capture stays a satellite plan with the
-- capture's geographic frame, and one read from an upload is a drawing.
-- Gives {"draft_id", "rescans_remaining"}.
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

REVOKE ALL ON FUNCTION public.finish_site_plan_reading(p_job uuid, p_plan jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.finish_site_plan_reading(p_job uuid, p_plan jsonb) TO service_role;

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

REVOKE ALL ON FUNCTION public.site_plan_capture(p_source uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.site_plan_capture(p_source uuid) TO authenticated;
GRANT ALL ON FUNCTION public.site_plan_capture(p_source uuid) TO service_role;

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

REVOKE ALL ON FUNCTION public.add_tapped_footprint(p_source uuid, p_draft uuid, p_area jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.add_tapped_footprint(p_source uuid, p_draft uuid, p_area jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.add_tapped_footprint(p_source uuid, p_draft uuid, p_area jsonb) TO service_role;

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

REVOKE ALL ON FUNCTION public.tl_site_plan_problem(p_plan jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_site_plan_problem(p_plan jsonb) TO authenticated;
GRANT ALL ON FUNCTION public.tl_site_plan_problem(p_plan jsonb) TO service_role;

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

REVOKE ALL ON FUNCTION public.tl_check_site_plan_areas() FROM PUBLIC;

CREATE TRIGGER site_plan_drafts_checked_areas BEFORE INSERT OR UPDATE ON site_plan_drafts FOR EACH ROW
    EXECUTE FUNCTION public.tl_check_site_plan_areas('draft_data');

CREATE TRIGGER site_plan_versions_checked_areas BEFORE INSERT OR UPDATE ON site_plan_versions FOR EACH ROW
    EXECUTE FUNCTION public.tl_check_site_plan_areas('plan_data');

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

REVOKE ALL ON FUNCTION public.fail_interrupted_site_plan_readings() FROM PUBLIC;

CREATE FUNCTION public.tl_site_plan_draft_revision() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    NEW.revision := OLD.revision + 1;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_site_plan_draft_revision() FROM PUBLIC;

CREATE TRIGGER site_plan_drafts_revision BEFORE UPDATE ON site_plan_drafts FOR EACH ROW
    EXECUTE FUNCTION public.tl_site_plan_draft_revision();

-- Publishes draft `p_draft` as its farm's next site plan version. Every area gets a
-- space: the one its `location_id` names (an active space of the same farm), else the
-- active space of the farm with the same name, else a new one. New spaces are made
-- parents first, at any depth, inside the space of their parent area; an area whose
-- parents lead back to itself is placed at the top level. Existing spaces are linked as
-- they are. The version keeps the draft's data as saved, with each area's space id
-- written in; the draft leaves review, so publishing it again is refused. Needs
-- `siteplans.approve` on the draft's farm. Gives {version_number, locations_created,
-- locations_linked}.
-- Publishes draft `p_draft` as its farm's next site plan version when it is still at
-- revision `p_revision` (the one the caller read and reviewed). Needs
-- `siteplans.approve` on the draft's farm. Gives {version_number, locations_created,
-- locations_linked}.
CREATE FUNCTION public.approve_site_plan(p_draft uuid DEFAULT NULL, p_revision bigint DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_draft site_plan_drafts;
    v_twice text;
    v_existing uuid[];
    v_result jsonb;
    v_made record;
BEGIN
    IF p_draft IS NULL THEN
        PERFORM public.tl_refuse('Choose a site plan draft.');
    END IF;
    SELECT * INTO v_draft FROM site_plan_drafts WHERE id = p_draft FOR UPDATE;
    PERFORM public.tl_require_farm(v_draft.organization_id, v_draft.premises_id, 'siteplans.approve',
                                   'That site plan draft could not be found.');
    IF v_draft.status <> 'in_review' THEN
        PERFORM public.tl_refuse('This draft is no longer under review. Reload the site plan.');
    END IF;
    IF p_revision IS NULL OR p_revision <> v_draft.revision THEN
        PERFORM public.tl_refuse('This draft was changed on another device after you reviewed it. '
                                 'Check the plan and publish again.');
    END IF;
    IF jsonb_typeof(v_draft.draft_data -> 'areas') = 'array' THEN
        SELECT min(n.name) INTO v_twice
        FROM (SELECT public.tl_trimmed(a ->> 'name') AS name
              FROM jsonb_array_elements(v_draft.draft_data -> 'areas') a
              WHERE jsonb_typeof(a) = 'object') n
        WHERE n.name IS NOT NULL AND n.name <> ''
        GROUP BY lower(n.name)
        HAVING count(*) > 1
        ORDER BY lower(n.name)
        LIMIT 1;
        IF v_twice IS NOT NULL THEN
            PERFORM public.tl_refuse(format(
                'Two areas are named "%s". Give each area its own name before publishing.', v_twice));
        END IF;
    END IF;
    v_existing := ARRAY(SELECT id FROM locations WHERE premises_id = v_draft.premises_id);
    v_result := public.tl_publish_site_plan_draft(p_draft);
    FOR v_made IN
        SELECT l.id, l.organization_id,
               round((a -> 'scene3d' ->> 'length_ft')::numeric * (a -> 'scene3d' ->> 'width_ft')::numeric, 1)::float8
                   AS feet
        FROM site_plan_versions v
        CROSS JOIN LATERAL jsonb_array_elements(v.plan_data -> 'areas') a
        JOIN locations l ON l.id = public.tl_uuid(a ->> 'location_id')
        WHERE v.draft_id = p_draft AND l.premises_id = v_draft.premises_id AND NOT l.id = ANY (v_existing)
          AND l.square_footage IS NULL
          AND jsonb_typeof(a -> 'scene3d' -> 'length_ft') = 'number' AND jsonb_typeof(a -> 'scene3d' -> 'width_ft') = 'number'
          AND (a -> 'scene3d' ->> 'length_ft')::float8 > 0 AND (a -> 'scene3d' ->> 'width_ft')::float8 > 0
    LOOP
        UPDATE locations SET square_footage = v_made.feet WHERE id = v_made.id;
        PERFORM public.tl_audit(v_made.organization_id, auth.uid(), 'locations.update', 'locations', v_made.id::text,
                                NULL, NULL, jsonb_build_object('square_footage', NULL),
                                jsonb_build_object('square_footage', v_made.feet));
    END LOOP;
    RETURN v_result;
END;
$$;

REVOKE ALL ON FUNCTION public.approve_site_plan(p_draft uuid, p_revision bigint) FROM PUBLIC;
GRANT ALL ON FUNCTION public.approve_site_plan(p_draft uuid, p_revision bigint) TO authenticated;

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

REVOKE ALL ON FUNCTION public.tl_site_plan_area_box(p_area jsonb) FROM PUBLIC;

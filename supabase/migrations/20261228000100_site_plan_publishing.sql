-- Publishing a reviewed site plan draft as the farm's next plan version, and the
-- rules for changing a draft from the app.

-- The purposes a space of this type starts with (unknown types serve every purpose),
-- in the order the app stores them.
CREATE FUNCTION public.tl_default_purposes(p_type text)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN p_type IN ('greenhouse', 'hoophouse', 'outdoor_canopy', 'indoor_canopy', 'nursery', 'immature_area',
                        'mother_room', 'trellis', 'quarantine_area', 'research_development') THEN ARRAY['growing']
        WHEN p_type IN ('drying_room', 'drying_rack') THEN ARRAY['drying']
        WHEN p_type IN ('processing_area', 'packaging_area') THEN ARRAY['processing']
        WHEN p_type IN ('shed', 'storage_area') THEN ARRAY['storage']
        WHEN p_type IN ('water_tank', 'waste_area', 'compost_area') THEN ARRAY[]::text[]
        ELSE ARRAY['drying', 'growing', 'processing', 'storage']
    END
$$;

-- Publishes draft `p_draft` as its farm's next site plan version. Every area gets a
-- space: the one its `location_id` names (an active space of the same farm), else the
-- active space of the farm with the same name, else a new one. New spaces are made
-- parents first, at any depth, inside the space of their parent area; an area whose
-- parents lead back to itself is placed at the top level. Existing spaces are linked as
-- they are. The version keeps the draft's data as saved, with each area's space id
-- written in; the draft leaves review, so publishing it again is refused. Needs
-- `siteplans.approve` on the draft's farm. Gives {version_number, locations_created,
-- locations_linked}.
CREATE FUNCTION public.approve_site_plan(p_draft uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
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
REVOKE ALL ON FUNCTION public.approve_site_plan(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.approve_site_plan(uuid) TO authenticated;
REVOKE ALL ON FUNCTION public.tl_default_purposes(text) FROM PUBLIC, anon, authenticated;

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
REVOKE ALL ON FUNCTION public.tl_site_plan_draft_client_write() FROM PUBLIC, anon, authenticated;

-- The WHEN clause reads current_user before the function takes the owner's rights, so the
-- procedures (running as the owner) are not held to the app's rules.
CREATE TRIGGER site_plan_drafts_client_write BEFORE INSERT OR UPDATE ON site_plan_drafts FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_site_plan_draft_client_write();

-- An approver saves the reviewed plan just before publishing, so the row policy lets
-- them reach drafts too; the trigger above decides what each key may change.
DROP POLICY site_plan_drafts_update ON site_plan_drafts;
CREATE POLICY site_plan_drafts_update ON site_plan_drafts FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create',
                                                             'siteplans.approve'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create',
                                                                  'siteplans.approve'))::uuid[]));

-- The procedures of farms, spaces, drying, harvests, the overview, the live
-- status of a farm's spaces, the app shell's context, crew rosters and site plan
-- scans. Each finds its target rows, takes the organization and farm from them,
-- checks the caller with has_permission on that farm (a farm the caller cannot
-- see reads as missing), and writes its history, audit and Metrc queue rows in
-- the call's own transaction.

-- ===========================================================================
-- Shared by the procedures of this file
-- ===========================================================================

-- A space and every space nested in it, at any depth (a loop in the parent links
-- ends the walk).
CREATE FUNCTION public.tl_location_subtree(p_root uuid)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    WITH RECURSIVE sub(id) AS (
        SELECT p_root
        UNION
        SELECT l.id FROM locations l JOIN sub ON l.parent_id = sub.id
    )
    SELECT array_agg(id) FROM sub
$$;

-- The space named by `p_location` once the caller is known to see its farm and to
-- hold `p_key` there; `p_missing` is the answer for a space that does not exist
-- or that the caller cannot see.
CREATE FUNCTION public.tl_checked_location(p_location uuid, p_key text, p_missing text)
RETURNS locations
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row locations;
BEGIN
    SELECT * INTO v_row FROM locations WHERE id = p_location;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, p_missing);
    RETURN v_row;
END;
$$;

-- The farm named by `p_premises`, checked the same way; gives its organization.
CREATE FUNCTION public.tl_checked_farm(p_premises uuid, p_key text)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid;
BEGIN
    IF p_premises IS NULL THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = p_premises;
    PERFORM public.tl_require_farm(v_org, p_premises, p_key, 'That farm could not be found.');
    RETURN v_org;
END;
$$;

-- The harvest named by `p_harvest`, checked the same way.
CREATE FUNCTION public.tl_checked_harvest(p_harvest uuid, p_key text)
RETURNS harvest_batches
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row harvest_batches;
BEGIN
    IF p_harvest IS NULL THEN
        PERFORM public.tl_refuse('p_harvest is required');
    END IF;
    SELECT * INTO v_row FROM harvest_batches WHERE id = p_harvest;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That harvest could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, 'That harvest could not be found.');
    RETURN v_row;
END;
$$;

-- ===========================================================================
-- Farms
-- ===========================================================================

CREATE FUNCTION public.archive_premises(p_premises uuid DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'farms.update');
    v_before jsonb;
BEGIN
    -- Lots count by their plants: a lot whose plants are all gone (or that was
    -- emptied) does not hold the farm open, whatever stage the lot row says.
    IF EXISTS (SELECT 1 FROM plants
               WHERE premises_id = p_premises AND deleted_at IS NULL
                 AND lifecycle_stage <> ALL (public.tl_gone_stages()))
    THEN
        PERFORM public.tl_refuse('This farm still has living plants or immature lots. Move or destroy them first.');
    END IF;
    SELECT to_jsonb(f) INTO v_before FROM premises f WHERE id = p_premises;
    UPDATE premises SET is_active = false WHERE id = p_premises;
    PERFORM public.tl_audit(v_org, auth.uid(), 'premises.archive', 'premises', p_premises::text, public.tl_trimmed(p_reason), NULL,
                            v_before, (SELECT to_jsonb(f) FROM premises f WHERE id = p_premises));
END;
$$;

CREATE FUNCTION public.reactivate_premises(p_premises uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'farms.update');
    v_before jsonb;
BEGIN
    SELECT to_jsonb(f) INTO v_before FROM premises f WHERE id = p_premises;
    UPDATE premises SET is_active = true WHERE id = p_premises;
    PERFORM public.tl_audit(v_org, auth.uid(), 'premises.reactivate', 'premises', p_premises::text, NULL, NULL,
                            v_before, (SELECT to_jsonb(f) FROM premises f WHERE id = p_premises));
END;
$$;

-- ===========================================================================
-- Spaces
-- ===========================================================================

CREATE FUNCTION public.delete_location(p_location uuid DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations := public.tl_checked_location(p_location, 'locations.update', 'That space could not be found.');
BEGIN
    IF EXISTS (SELECT 1 FROM locations WHERE parent_id = p_location) THEN
        PERFORM public.tl_refuse('This space has spaces inside it. Move those spaces out first.');
    END IF;
    -- Anything that ever happened in the space keeps it: plants placed, harvests,
    -- drying, readings, counts, queue items, documents, tasks and plant events.
    IF EXISTS (SELECT 1 FROM plants WHERE location_id = p_location OR origin_location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_lots WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM harvest_batches WHERE harvest_location_id = p_location)
       OR EXISTS (SELECT 1 FROM drying_placements WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM water_level_readings WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM physical_count_entries WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM metrc_submission_queue WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM attachments WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM certificates WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM tasks WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_diagnoses WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_events WHERE from_location_id = p_location OR to_location_id = p_location)
    THEN
        PERFORM public.tl_refuse('This space has plant or compliance history, so it can''t be deleted. Archive it instead.');
    END IF;
    DELETE FROM locations WHERE id = p_location;
    PERFORM public.tl_audit(v_space.organization_id, auth.uid(), 'locations.delete', 'locations', p_location::text,
                            NULL, public.tl_trimmed(p_source), to_jsonb(v_space), NULL);
END;
$$;

CREATE FUNCTION public.set_location_tag_pool(p_location uuid DEFAULT NULL, p_tag_pool uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations := public.tl_checked_location(p_location, 'locations.update', 'That space could not be found.');
BEGIN
    -- A tag set of another farm or organization reads as one that does not exist.
    IF p_tag_pool IS NOT NULL AND NOT EXISTS (
        SELECT 1 FROM tag_pools
        WHERE id = p_tag_pool AND organization_id = v_space.organization_id AND premises_id = v_space.premises_id)
    THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'tag_pools', p_tag_pool::text);
    END IF;
    UPDATE locations SET tag_pool_id = p_tag_pool WHERE id = p_location;
    PERFORM public.tl_audit(v_space.organization_id, auth.uid(), 'locations.update', 'locations', p_location::text,
                            NULL, NULL, to_jsonb(v_space),
                            (SELECT to_jsonb(l) FROM locations l WHERE l.id = p_location));
END;
$$;

-- The harvests drying in a space or any space nested in it, newest first.
CREATE FUNCTION public.get_drying_placements(p_location uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'harvests.read', 'This space no longer exists.');
    RETURN coalesce((
        SELECT jsonb_agg(
                   jsonb_build_object(
                       'placement_id', d.id, 'harvest_id', d.harvest_id, 'location_id', d.location_id,
                       'location_name', l.name, 'batch_name', h.batch_name, 'status', d.status,
                       'plant_count', d.plant_count, 'started_at', public.tl_ts(d.started_at), 'rack_label', d.rack_label,
                       'wet_weight_g', h.selected_wet_weight_g,
                       'source_location_names', coalesce((
                           SELECT jsonb_agg(n ORDER BY n)
                           FROM (SELECT DISTINCT s.name AS n
                                 FROM plants p JOIN locations s ON s.id = coalesce(p.location_id, p.origin_location_id)
                                 WHERE p.harvest_id = d.harvest_id) names), '[]'::jsonb))
                   || CASE WHEN h.selected_wet_weight_g IS NULL THEN '{}'::jsonb
                           ELSE jsonb_build_object('wet_weight_is_estimate', coalesce(m.is_estimate, false)) END
                   ORDER BY d.started_at DESC, d.id)
        FROM drying_placements d
        JOIN locations l ON l.id = d.location_id
        JOIN harvest_batches h ON h.id = d.harvest_id
        LEFT JOIN harvest_measurements m ON m.id = h.selected_measurement_id
        WHERE d.organization_id = v_space.organization_id AND d.status = 'drying'
          AND d.location_id = ANY (public.tl_location_subtree(p_location))), '[]'::jsonb);
END;
$$;

CREATE FUNCTION public.set_drying_rack(p_placement uuid DEFAULT NULL, p_rack text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row drying_placements;
    v_rack text := nullif(public.tl_trimmed(coalesce(p_rack, '')), '');
BEGIN
    IF p_placement IS NULL THEN
        PERFORM public.tl_refuse('Choose a harvest.');
    END IF;
    SELECT * INTO v_row FROM drying_placements WHERE id = p_placement;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That drying placement could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, 'drying.update',
                                   'That drying placement could not be found.');
    IF length(v_rack) > 200 THEN
        PERFORM public.tl_refuse('Keep the rack name under 200 characters.');
    END IF;
    UPDATE drying_placements SET rack_label = v_rack WHERE id = p_placement;
    PERFORM public.tl_audit(v_row.organization_id, auth.uid(), 'drying_placements.update', 'drying_placements',
                            p_placement::text, NULL, NULL, to_jsonb(v_row),
                            (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = p_placement));
END;
$$;

-- Archives a space and the spaces nested in it. Living plants there are moved to
-- another active space of the farm or destroyed, as the caller chooses; the
-- plants found here decide whether that choice is needed, never the caller's count.
CREATE FUNCTION public.archive_location(p_location uuid DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_action text DEFAULT NULL, p_to_location uuid DEFAULT NULL,
                                        p_reason text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_action text := public.tl_trimmed(coalesce(p_action, ''));
    v_ids uuid[];
    v_plants uuid[];
    v_count bigint;
    v_locations text[];
    v_stages text[];
    v_tags text[];
    v_untagged bigint;
    v_lots uuid[];
    v_dest_name text;
    v_op uuid;
    v_payload jsonb;
    v_loc record;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'locations.update', 'This space no longer exists.');
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is already archived.');
    END IF;
    v_ids := public.tl_location_subtree(p_location);

    SELECT coalesce(array_agg(p.id ORDER BY p.id), '{}'), count(*),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           coalesce(array_agg(DISTINCT p.lot_id) FILTER (WHERE p.lot_id IS NOT NULL), '{}')
    INTO v_plants, v_count, v_tags, v_untagged, v_lots
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.deleted_at IS NULL AND p.lifecycle_stage <> ALL (public.tl_gone_stages()) AND p.location_id = ANY (v_ids);
    SELECT coalesce(array_agg(x.location_id::text ORDER BY x.first), '{}') INTO v_locations
    FROM (SELECT location_id, min(id::text) AS first FROM plants WHERE id = ANY (v_plants) GROUP BY location_id) x;
    SELECT coalesce(array_agg(x.lifecycle_stage ORDER BY x.first), '{}') INTO v_stages
    FROM (SELECT lifecycle_stage, min(id::text) AS first FROM plants WHERE id = ANY (v_plants)
          GROUP BY lifecycle_stage) x;

    v_payload := jsonb_build_object('location', p_location, 'location_name', v_space.name);
    IF v_count > 0 THEN
        IF v_action NOT IN ('move', 'destroy') THEN
            PERFORM public.tl_refuse('Living plants remain in this space. Choose whether to move or destroy them before archiving it.');
        END IF;
        IF v_action = 'move' THEN
            IF p_to_location IS NULL THEN
                PERFORM public.tl_refuse('Choose the space to move the plants into.');
            END IF;
            SELECT name INTO v_dest_name FROM locations
            WHERE id = p_to_location AND organization_id = v_space.organization_id
              AND premises_id = v_space.premises_id AND operational_status = 'active'
              AND id <> ALL (v_ids);
            IF NOT FOUND THEN
                PERFORM public.tl_refuse('Choose an active space of this farm outside the one you are archiving.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'moved', v_count,
                                                v_locations, p_to_location::text, v_stages, NULL, v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'moved', v_plants, NULL, p_to_location, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET location_id = p_to_location WHERE id = ANY (v_plants);
            UPDATE plant_lots SET location_id = p_to_location WHERE location_id = ANY (v_ids);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_to_location, 'plant_moved',
                                    jsonb_build_object(
                                        'plant_count', v_count,
                                        'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                        'from_locations', (SELECT coalesce(jsonb_agg(l.name ORDER BY x.ord), '[]'::jsonb)
                                                           FROM unnest(v_locations) WITH ORDINALITY x(id, ord)
                                                           JOIN locations l ON l.id = x.id::uuid),
                                        'to_location', v_dest_name),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'move', 'plants_moved_to', p_to_location,
                                                         'destination_location', v_dest_name);
        ELSE
            IF v_reason IS NULL THEN
                PERFORM public.tl_refuse('Give a reason for destroying the plants.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'destroyed',
                                                v_count, v_locations, NULL, v_stages, 'destroyed', v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'destroyed', v_plants, 'destroyed', NULL, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET lifecycle_stage = 'destroyed', destruction_date = current_date WHERE id = ANY (v_plants);
            PERFORM public.tl_sync_lot_stages(v_lots);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'plant_destroyed',
                                    jsonb_build_object('plant_count', v_count,
                                                       'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                                       'locations', jsonb_build_array(v_space.name)),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'destroy');
        END IF;
    END IF;
    v_payload := v_payload || jsonb_build_object('plant_count', v_count);

    FOR v_loc IN
        SELECT * FROM locations WHERE id = ANY (v_ids) AND operational_status = 'active' ORDER BY id FOR UPDATE
    LOOP
        UPDATE locations SET operational_status = 'archived', archived_at = now() WHERE id = v_loc.id;
        PERFORM public.tl_audit(v_space.organization_id, v_actor, 'locations.archive', 'locations', v_loc.id::text,
                                v_reason, v_source, to_jsonb(v_loc),
                                (SELECT to_jsonb(l) FROM locations l WHERE l.id = v_loc.id));
    END LOOP;
    v_payload := v_payload || jsonb_build_object('plant_tags', '[]'::jsonb);
    PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'location_archived', v_payload,
                            v_actor, 'locations', p_location::text, v_reason);
END;
$$;

-- Fills an empty space with new untagged immature plants (one group), and opens a
-- task to tag them.
CREATE FUNCTION public.replant_location(p_location uuid DEFAULT NULL, p_quantity integer DEFAULT NULL,
                                        p_planting_date date DEFAULT NULL,
                                        p_source text DEFAULT NULL, p_cultivar uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_cultivar_name text := '';
    v_pool uuid;
    v_group uuid := gen_random_uuid();
    v_op uuid;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'plants.create', 'This space no longer exists.');
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is archived.');
    END IF;
    IF NOT (SELECT is_active FROM premises WHERE id = v_space.premises_id) THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number between 1 and 10,000.');
    END IF;
    IF p_planting_date IS NULL THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END IF;
    IF p_cultivar IS NOT NULL THEN
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = p_cultivar AND organization_id = v_space.organization_id
          AND (premises_id IS NULL OR premises_id = v_space.premises_id);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;
    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_space.premises_id AND is_default LIMIT 1));

    v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'planted', p_quantity,
                                        '{}', p_location::text, '{}', 'immature', NULL, v_source,
                                        jsonb_build_object('group_id', v_group));
    WITH made AS (
        INSERT INTO plants (organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                            internal_code, lifecycle_stage, source_type, planting_date, tag_pool_id)
        SELECT v_space.organization_id, v_space.premises_id, p_location, p_location, p_cultivar, v_group,
               left(replace(gen_random_uuid()::text, '-', ''), 16), 'immature', 'clone', p_planting_date, v_pool
        FROM generate_series(1, p_quantity)
        RETURNING id
    )
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                              from_location_id, to_location_id, reason, source, actor_id)
    SELECT v_space.organization_id, v_space.premises_id, made.id, v_op, 'created', NULL, 'immature', NULL, p_location,
           NULL, v_source, v_actor
    FROM made;
    PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'plant_created',
                            jsonb_build_object('plant_count', p_quantity,
                                               'plant_tags', public.tl_tag_list('{}', p_quantity),
                                               'cultivar', v_cultivar_name, 'location', v_space.name),
                            v_actor, 'history_operations', v_op::text, NULL);
    INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title, created_by, details)
    VALUES (v_space.organization_id, v_space.premises_id, p_location, 'tag_assignment', 'Tag Assignment Needed',
            v_actor, jsonb_build_object('group_id', v_group, 'plant_count', p_quantity, 'location_id', p_location));
    PERFORM public.tl_audit(v_space.organization_id, v_actor, 'plants.insert', 'plants', v_group::text, NULL, v_source,
                            NULL, jsonb_build_object('location_id', p_location, 'plant_count', p_quantity,
                                                     'cultivar_id', p_cultivar, 'planting_date', p_planting_date));
END;
$$;

-- Merges plant groups of one space, stage and cultivar into the primary group.
CREATE FUNCTION public.merge_plant_batches(p_group_ids uuid[] DEFAULT NULL, p_location uuid DEFAULT NULL,
                                           p_stage text DEFAULT NULL, p_primary_group uuid DEFAULT NULL,
                                           p_source text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_groups uuid[];
    v_empty boolean;
    v_cultivars bigint;
    v_total bigint;
    v_moved uuid[];
    v_op uuid;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'plants.update', 'This space no longer exists.');
    IF v_stage = '' THEN
        PERFORM public.tl_refuse('Choose a growth stage.');
    END IF;
    IF p_primary_group IS NULL THEN
        PERFORM public.tl_refuse('Choose the batch to keep.');
    END IF;
    PERFORM public.tl_require_bounded('p_group_ids', cardinality(p_group_ids));
    -- The primary group first, then the others in the order sent, each once.
    SELECT array_agg(g ORDER BY ord) INTO v_groups
    FROM (SELECT g, min(ord) AS ord
          FROM (SELECT p_primary_group AS g, 0::bigint AS ord
                UNION ALL
                SELECT g, ord FROM unnest(coalesce(p_group_ids, '{}')) WITH ORDINALITY x(g, ord) WHERE g IS NOT NULL) a
          GROUP BY g) d;
    IF cardinality(v_groups) < 2 THEN
        PERFORM public.tl_refuse('Choose at least two batches to merge.');
    END IF;

    -- Same space, same stage, same cultivar (no cultivar counts as one value):
    -- checked here, whatever the caller decided.
    SELECT count(DISTINCT coalesce(p.batch_id, p.id)) < cardinality(v_groups),
           count(DISTINCT coalesce(p.cultivar_id::text, '')), count(*),
           coalesce(array_agg(p.id) FILTER (WHERE coalesce(p.batch_id, p.id) <> p_primary_group), '{}')
    INTO v_empty, v_cultivars, v_total, v_moved
    FROM plants p
    WHERE p.organization_id = v_space.organization_id AND coalesce(p.batch_id, p.id) = ANY (v_groups)
      AND p.location_id = p_location AND p.lifecycle_stage = v_stage AND p.deleted_at IS NULL;
    IF v_empty THEN
        PERFORM public.tl_refuse('These batches can''t be merged: each must have plants in this space at the same growth stage.');
    END IF;
    IF v_cultivars > 1 THEN
        PERFORM public.tl_refuse('These batches can''t be merged: they are of different cultivars.');
    END IF;

    v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'merged',
                                        cardinality(v_moved), ARRAY[p_location::text], p_location::text,
                                        ARRAY[v_stage], v_stage, v_reason, v_source,
                                        jsonb_build_object('primary_group', p_primary_group,
                                                           'group_ids', to_jsonb(v_groups)));
    PERFORM public.tl_plant_events_for(v_op, 'merged', v_moved, v_stage, p_location, v_reason, v_source, v_actor,
                                       NULL, false);
    UPDATE plants SET batch_id = p_primary_group WHERE id = ANY (v_moved);
    -- A one-plant group is keyed by the plant's own id: name the group on it too.
    UPDATE plants SET batch_id = p_primary_group WHERE id = p_primary_group AND batch_id IS NULL;
    PERFORM public.tl_audit(v_space.organization_id, v_actor, 'plants.merge', 'plants', p_primary_group::text,
                            v_reason, v_source, NULL,
                            jsonb_build_object('group_ids', to_jsonb(v_groups), 'location_id', p_location,
                                               'lifecycle_stage', v_stage));
    RETURN jsonb_build_object('plant_count', v_total, 'batches_merged', cardinality(v_groups));
END;
$$;

-- What is in each active space of a farm right now. Counts are per space itself;
-- the app sums nested spaces where it needs to.
CREATE FUNCTION public.get_location_live_status(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_checked_farm(p_premises, 'locations.read');
    RETURN coalesce((
        WITH living AS (
            SELECT p.location_id, p.lifecycle_stage, p.cultivar_id
            FROM plants p
            WHERE p.premises_id = p_premises AND p.location_id IS NOT NULL AND p.deleted_at IS NULL
              AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
        )
        SELECT jsonb_agg(jsonb_build_object(
                   'location_id', l.id,
                   'location_name', l.name,
                   'plant_count', (SELECT count(*) FROM living v WHERE v.location_id = l.id),
                   'drying_count', (SELECT coalesce(sum(d.plant_count), 0) FROM drying_placements d
                                    WHERE d.premises_id = p_premises AND d.location_id = l.id AND d.status = 'drying'),
                   'open_queue_items', (SELECT count(*) FROM metrc_submission_queue q
                                        WHERE q.premises_id = p_premises AND q.location_id = l.id
                                          AND q.status NOT IN ('verified', 'superseded', 'not_required')),
                   'active_harvests', (SELECT count(*) FROM harvest_batches h
                                       WHERE h.premises_id = p_premises AND h.harvest_location_id = l.id
                                         AND h.status NOT IN ('packaged', 'finished', 'cancelled')),
                   'lifecycle_stages', coalesce((SELECT jsonb_object_agg(s.lifecycle_stage, s.n)
                                                 FROM (SELECT v.lifecycle_stage, count(*) AS n FROM living v
                                                       WHERE v.location_id = l.id GROUP BY v.lifecycle_stage) s),
                                                '{}'::jsonb),
                   'cultivars', coalesce((SELECT jsonb_agg(c.name ORDER BY c.name)
                                          FROM (SELECT DISTINCT c.name FROM living v JOIN cultivars c ON c.id = v.cultivar_id
                                                WHERE v.location_id = l.id) c), '[]'::jsonb),
                   'flowering_capacity', l.flowering_capacity,
                   'flowering_count', (SELECT count(*) FROM living v WHERE v.location_id = l.id
                                         AND v.lifecycle_stage IN ('flowering', 'mature', 'partially_harvested')))
                   ORDER BY l.name, l.id)
        FROM locations l
        WHERE l.premises_id = p_premises AND l.operational_status = 'active'), '[]'::jsonb);
END;
$$;

-- ===========================================================================
-- Harvests
-- ===========================================================================

-- The weight reported to Metrc becomes this measurement's: the harvest row, and
-- the harvest's creation entries not yet entered in Metrc, which then no longer
-- miss the weight.
CREATE FUNCTION public.tl_select_measurement(p_harvest harvest_batches, p_measurement uuid, p_grams numeric)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_before jsonb;
BEGIN
    SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = p_harvest.id;
    UPDATE harvest_batches SET selected_measurement_id = p_measurement, selected_wet_weight_g = p_grams
    WHERE id = p_harvest.id;
    PERFORM public.tl_audit(p_harvest.organization_id, auth.uid(), 'harvest_batches.update', 'harvest_batches',
                            p_harvest.id::text, NULL, NULL, v_before,
                            (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = p_harvest.id));
    UPDATE metrc_submission_queue q
    SET payload = coalesce(q.payload, '{}'::jsonb) || jsonb_build_object('wet_weight_g', p_grams),
        missing_fields = array_remove(coalesce(q.missing_fields, '{}'), 'wet_weight_g'),
        status = CASE WHEN q.status = 'missing_information'
                           AND cardinality(array_remove(coalesce(q.missing_fields, '{}'), 'wet_weight_g')) = 0
                      THEN 'ready_for_entry' ELSE q.status END
    WHERE q.source_entity_type = 'harvest_batches' AND q.source_entity_id = p_harvest.id::text
      AND q.event_type = 'harvest_created'
      AND q.status IN ('draft', 'missing_information', 'needs_review', 'ready_for_entry', 'assigned',
                       'correction_required')
      AND q.manually_entered_at IS NULL AND q.verified_at IS NULL;
END;
$$;

-- One history entry of a harvest, with its name and id in the detail.
CREATE FUNCTION public.tl_harvest_history(p_harvest harvest_batches, p_type text, p_detail jsonb)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_history_operation(
        p_harvest.organization_id, p_harvest.premises_id, auth.uid(), p_type, p_harvest.source_plant_count, '{}',
        NULL, '{}', NULL, NULL, NULL,
        coalesce(p_detail, '{}'::jsonb) || jsonb_build_object('harvest_id', p_harvest.id,
                                                              'batch_name', p_harvest.batch_name),
        'harvest');
$$;

-- A harvest's Metrc entry, ready for entry and due in `p_days` days.
CREATE FUNCTION public.tl_harvest_queue(p_harvest harvest_batches, p_event_type text, p_payload jsonb, p_days integer)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, metrc_due_at,
                                        missing_fields, payload, performed_by, occurred_at, recorded_in_tilmora_at,
                                        source_entity_type, source_entity_id)
    VALUES (p_harvest.organization_id, p_harvest.premises_id, p_event_type, 'ready_for_entry',
            now() + make_interval(days => p_days), '{}',
            jsonb_build_object('plant_count', coalesce(p_harvest.source_plant_count, 0))
                || coalesce(p_payload, '{}'::jsonb)
                || jsonb_build_object('harvest_batch_name', p_harvest.batch_name, 'plant_tags', '[]'::jsonb),
            auth.uid(), now(), now(), 'harvest_batches', p_harvest.id::text);
$$;

CREATE FUNCTION public.tl_require_open_harvest(p_harvest harvest_batches)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_harvest.status IN ('finished', 'cancelled', 'packaged') THEN
        PERFORM public.tl_refuse(format('This harvest is %s; it can no longer be changed this way.', p_harvest.status));
    END IF;
END;
$$;

-- A whole number above zero, as counts of plants and boxes are.
CREATE FUNCTION public.tl_require_positive_count(p_name text, p_value integer)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_value IS NULL OR p_value < 1 OR p_value > 1000000000 THEN
        PERFORM public.tl_refuse(format('%s must be a whole number greater than zero', p_name));
    END IF;
END;
$$;

CREATE FUNCTION public.record_wet_weight(p_harvest uuid DEFAULT NULL, p_kind text DEFAULT NULL,
                                         p_total_weight_g numeric DEFAULT NULL,
                                         p_is_estimate boolean DEFAULT NULL, p_sampled_count integer DEFAULT NULL,
                                         p_sample_total_g numeric DEFAULT NULL,
                                         p_total_plant_count integer DEFAULT NULL, p_scale text DEFAULT NULL,
                                         p_notes text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_sample boolean;
    v_estimate boolean;
    v_id uuid;
    v_select boolean;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_kind IS NULL OR public.tl_trimmed(p_kind) = '' THEN
        PERFORM public.tl_refuse('p_kind is required');
    END IF;
    IF p_kind NOT IN ('full_batch', 'summed_scales', 'sample_estimate') THEN
        PERFORM public.tl_refuse(format('Unknown weighing method: %s', left(p_kind, 100)));
    END IF;
    IF p_total_weight_g IS NULL THEN
        PERFORM public.tl_refuse('p_total_weight_g is required');
    END IF;
    IF p_total_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Enter a weight greater than zero.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_total_weight_g);
    IF p_is_estimate IS NULL THEN
        PERFORM public.tl_refuse('p_is_estimate must be true or false');
    END IF;
    v_sample := p_kind = 'sample_estimate';
    v_estimate := v_sample OR p_is_estimate;
    IF v_sample THEN
        PERFORM public.tl_require_positive_count('p_sampled_count', p_sampled_count);
        PERFORM public.tl_require_positive_count('p_total_plant_count', p_total_plant_count);
        IF p_sample_total_g IS NULL THEN
            PERFORM public.tl_refuse('p_sample_total_g is required');
        END IF;
        IF p_sample_total_g <= 0 THEN
            PERFORM public.tl_refuse('Enter a weight greater than zero.');
        END IF;
        PERFORM public.tl_require_sane_grams(p_sample_total_g);
    END IF;

    INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g,
                                      sampled_plant_count, sample_total_g, total_plant_count, scale_used, measured_at,
                                      notes, recorded_by)
    VALUES (v_h.organization_id, v_h.id, p_kind, v_estimate, p_total_weight_g,
            CASE WHEN v_sample THEN p_sampled_count END, CASE WHEN v_sample THEN p_sample_total_g END,
            CASE WHEN v_sample THEN p_total_plant_count END, nullif(public.tl_trimmed(coalesce(p_scale, '')), ''), now(),
            nullif(public.tl_trimmed(coalesce(p_notes, '')), ''), auth.uid())
    RETURNING id INTO v_id;
    PERFORM public.tl_audit(v_h.organization_id, auth.uid(), 'harvest_measurements.insert', 'harvest_measurements',
                            v_id::text, NULL, NULL, NULL,
                            (SELECT to_jsonb(m) FROM harvest_measurements m WHERE m.id = v_id));

    -- A final weight replaces the selection; an estimate is selected only when
    -- nothing is selected yet.
    v_select := v_h.selected_measurement_id IS NULL OR NOT v_estimate;
    IF v_select THEN
        PERFORM public.tl_select_measurement(v_h, v_id, p_total_weight_g);
    END IF;
    PERFORM public.tl_harvest_history(v_h, 'harvest_wet_weight_recorded',
                                      jsonb_build_object('measurement_id', v_id, 'kind', p_kind,
                                                         'total_weight_g', p_total_weight_g,
                                                         'is_estimate', v_estimate, 'selected_for_metrc', v_select));
    RETURN jsonb_build_object('measurement_id', v_id, 'selected', v_select);
END;
$$;

CREATE FUNCTION public.select_wet_weight_for_metrc(p_harvest uuid DEFAULT NULL, p_measurement uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'compliance.update');
    v_grams numeric;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_measurement IS NULL THEN
        PERFORM public.tl_refuse('p_measurement is required');
    END IF;
    SELECT total_weight_g INTO v_grams FROM harvest_measurements WHERE id = p_measurement AND harvest_id = v_h.id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That wet weight does not belong to this harvest.');
    END IF;
    IF v_grams IS NULL OR v_grams <= 0 THEN
        PERFORM public.tl_refuse('That wet weight has no total to report.');
    END IF;
    PERFORM public.tl_select_measurement(v_h, p_measurement, v_grams);
    PERFORM public.tl_harvest_history(v_h, 'harvest_wet_weight_selected',
                                      jsonb_build_object('measurement_id', p_measurement, 'total_weight_g', v_grams));
END;
$$;

CREATE FUNCTION public.assign_drying_placement(p_harvest uuid DEFAULT NULL, p_location uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'drying.create');
    v_space locations;
    v_moved boolean;
    v_row drying_placements;
    v_id uuid;
    v_before jsonb;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('p_location is required');
    END IF;
    SELECT * INTO v_space FROM locations
    WHERE id = p_location AND organization_id = v_h.organization_id AND premises_id = v_h.premises_id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('drying_placements', 'location_id', 'locations', p_location::text);
    END IF;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is not active.');
    END IF;
    -- The space's purposes decide; a space without them goes by its type.
    IF NOT (CASE WHEN v_space.purposes IS NOT NULL
                 THEN v_space.purposes && ARRAY['drying', 'processing']::text[]
                 ELSE coalesce(v_space.location_type IN ('drying_room', 'drying_rack', 'processing_area',
                                                         'packaging_area'), false) END) THEN
        PERFORM public.tl_refuse('That space is not a drying or processing space.');
    END IF;
    -- Placements in these statuses are history, not where the harvest is now.
    IF EXISTS (SELECT 1 FROM drying_placements
               WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged') AND location_id = p_location) THEN
        PERFORM public.tl_refuse('The harvest is already drying there.');
    END IF;
    v_moved := false;
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        v_moved := true;
        UPDATE drying_placements SET status = 'removed', ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, plant_count, status,
                                   started_at)
    VALUES (v_h.organization_id, v_h.premises_id, v_h.id, p_location, v_h.source_plant_count, 'drying', now())
    RETURNING id INTO v_id;
    PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.insert', 'drying_placements', v_id::text,
                            NULL, NULL, NULL, (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_id));
    IF v_h.status = 'active' THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'drying' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_history(v_h, 'harvest_drying_assigned',
                                      jsonb_build_object('location_id', p_location, 'location_name', v_space.name,
                                                         'moved', v_moved));
END;
$$;

-- Packs a harvest into tagged boxes. Package tags come from the harvest's own
-- farm's inventory, available and of the package kind; a tag already on a box is
-- refused.
CREATE FUNCTION public.pack_harvest(p_harvest uuid DEFAULT NULL, p_box_count integer DEFAULT NULL,
                                    p_tags text[] DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_tags text[];
    v_tag text;
    v_stock tag_inventory;
    v_last integer;
    v_i integer;
    v_box uuid;
    v_row drying_placements;
    v_before jsonb;
BEGIN
    IF v_h.status = 'cancelled' THEN
        PERFORM public.tl_refuse('A cancelled harvest can''t be packed.');
    END IF;
    PERFORM public.tl_require_positive_count('p_box_count', p_box_count);
    IF p_box_count > 50 THEN
        PERFORM public.tl_refuse('Pack at most 50 boxes at a time.');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    -- Tags are compared without regard to case or surrounding space: AB1 and ab1 are one tag.
    SELECT coalesce(array_agg(public.tl_normalized_tag(t) ORDER BY ord), '{}')
    INTO v_tags
    FROM unnest(p_tags) WITH ORDINALITY x(t, ord);
    IF EXISTS (SELECT 1 FROM unnest(v_tags) t WHERE t IS NULL OR t = '') THEN
        PERFORM public.tl_refuse('Every box needs a package tag.');
    END IF;
    IF cardinality(v_tags) <> 1 AND cardinality(v_tags) <> p_box_count THEN
        PERFORM public.tl_refuse('Give one shared tag or one tag per box.');
    END IF;
    IF (SELECT count(DISTINCT t) FROM unnest(v_tags) t) <> cardinality(v_tags) THEN
        PERFORM public.tl_refuse('Each box needs its own package tag; a tag is listed twice.');
    END IF;
    FOREACH v_tag IN ARRAY v_tags LOOP
        IF EXISTS (SELECT 1 FROM harvest_boxes
                   WHERE organization_id = v_h.organization_id AND public.tl_normalized_tag(metrc_tag) = v_tag) THEN
            PERFORM public.tl_refuse(format('Package tag %s is already on a box.', v_tag));
        END IF;
        -- Locked, so two packings racing for one tag cannot both take it.
        SELECT * INTO v_stock FROM tag_inventory WHERE organization_id = v_h.organization_id AND uid = v_tag FOR UPDATE;
        IF NOT FOUND OR v_stock.premises_id <> v_h.premises_id THEN
            PERFORM public.tl_refuse(format('Package tag %s isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                                            v_tag));
        END IF;
        IF v_stock.tag_type <> 'package' OR v_stock.status <> 'available' THEN
            PERFORM public.tl_refuse(format('Package tag %s is not an available package tag.', v_tag));
        END IF;
    END LOOP;

    SELECT coalesce(max(box_number), 0) INTO v_last FROM harvest_boxes WHERE harvest_id = v_h.id;
    FOR v_i IN 1 .. p_box_count LOOP
        v_tag := CASE WHEN cardinality(v_tags) = 1 THEN v_tags[1] ELSE v_tags[v_i] END;
        INSERT INTO harvest_boxes (organization_id, harvest_id, box_number, metrc_tag, packed_at, notes)
        VALUES (v_h.organization_id, v_h.id, v_last + v_i, v_tag, now(), nullif(public.tl_trimmed(coalesce(p_notes, '')), ''))
        RETURNING id INTO v_box;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.insert', 'harvest_boxes', v_box::text,
                                NULL, NULL, NULL, (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = v_box));
        IF cardinality(v_tags) > 1 OR v_i = 1 THEN
            UPDATE tag_inventory
            SET status = 'assigned', assigned_entity_type = 'package', assigned_entity_id = v_box::text,
                assigned_by = v_actor, assigned_at = now()
            WHERE organization_id = v_h.organization_id AND premises_id = v_h.premises_id AND uid = v_tag
              AND status = 'available';
        END IF;
    END LOOP;
    -- Packed product has left the drying room; the harvest now counts as packaged.
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        UPDATE drying_placements SET status = 'packaged', ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    IF v_h.status NOT IN ('finished', 'packaged') THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'packaged' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_queue(v_h, 'package_created',
                                    jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags),
                                                       'first_box_number', v_last + 1), 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_packed',
                                      jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags)));
END;
$$;

-- Finishes a harvest with its dry and waste weights. Neither can exceed the wet
-- weight the harvest started with.
CREATE FUNCTION public.finish_harvest(p_harvest uuid DEFAULT NULL, p_dry_weight_g numeric DEFAULT NULL,
                                      p_waste_weight_g numeric DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_notes text := nullif(public.tl_trimmed(coalesce(p_notes, '')), '');
    v_wet numeric;
    v_payload jsonb := '{}'::jsonb;
BEGIN
    IF v_h.status IN ('finished', 'cancelled') THEN
        PERFORM public.tl_refuse(format('This harvest is already %s.', v_h.status));
    END IF;
    IF v_h.status <> 'packaged' AND v_h.selected_wet_weight_g IS NULL THEN
        PERFORM public.tl_refuse('Record a wet weight for Metrc before finishing this harvest.');
    END IF;
    IF p_dry_weight_g < 0 OR p_waste_weight_g < 0 THEN
        PERFORM public.tl_refuse('Weights can''t be negative.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_dry_weight_g);
    PERFORM public.tl_require_sane_grams(p_waste_weight_g);
    v_wet := v_h.selected_wet_weight_g;
    IF v_wet IS NOT NULL AND p_dry_weight_g > v_wet THEN
        PERFORM public.tl_refuse(format('The dry weight can''t be more than the harvest''s wet weight (%s g).',
                                        trim_scale(v_wet::numeric)));
    END IF;
    IF v_wet IS NOT NULL AND p_waste_weight_g > v_wet THEN
        PERFORM public.tl_refuse(format('The waste weight can''t be more than the harvest''s wet weight (%s g).',
                                        trim_scale(v_wet::numeric)));
    END IF;

    UPDATE harvest_batches
    SET status = 'finished', finished_at = now(),
        dry_weight_g = coalesce(p_dry_weight_g, dry_weight_g),
        waste_weight_g = coalesce(p_waste_weight_g, waste_weight_g),
        notes = CASE WHEN v_notes IS NULL THEN notes
                     WHEN public.tl_trimmed(coalesce(notes, '')) = '' THEN v_notes
                     ELSE notes || E'\n' || v_notes END
    WHERE id = v_h.id;
    PERFORM public.tl_audit(v_h.organization_id, auth.uid(), 'harvest_batches.update', 'harvest_batches',
                            v_h.id::text, NULL, NULL, to_jsonb(v_h),
                            (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    IF p_dry_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('dry_weight_g', p_dry_weight_g);
    END IF;
    IF p_waste_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('waste_weight_g', p_waste_weight_g);
    END IF;
    -- Metrc wants the finish within 3 calendar days.
    PERFORM public.tl_harvest_queue(v_h, 'harvest_finished', v_payload, 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_finished', v_payload);
END;
$$;

-- ===========================================================================
-- Overview
-- ===========================================================================

-- The farms a count covers: the one asked for, or every farm of the organization;
-- of those, the ones where the caller holds `p_key`. The caller must be a member;
-- a farm asked for that the caller cannot see reads as missing.
CREATE FUNCTION public.tl_readable_farms(p_org uuid, p_premises uuid, p_key text)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_org IS NULL THEN
        PERFORM public.tl_refuse('p_org is required');
    END IF;
    IF NOT coalesce(public.is_member(p_org), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF p_premises IS NOT NULL AND NOT public.tl_farm_visible(p_org, p_premises) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    RETURN coalesce((
        SELECT array_agg(f.id ORDER BY f.name, f.id)
        FROM premises f
        WHERE f.organization_id = p_org AND (p_premises IS NULL OR f.id = p_premises)
          AND coalesce(public.has_permission(p_org, f.id, p_key), false)), '{}');
END;
$$;

-- Whether the rows of the organization tied to no farm count too: only for a
-- caller who holds the right organization-wide and asked for no single farm.
CREATE FUNCTION public.tl_counts_unassigned(p_org uuid, p_premises uuid, p_key text)
RETURNS boolean
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$ SELECT p_premises IS NULL AND coalesce(public.has_permission(p_org, NULL, p_key), false) $$;

CREATE FUNCTION public.get_overview_summary(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_harvest_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'harvests.read');
    v_queue_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'compliance.read');
    v_queue_loose boolean := public.tl_counts_unassigned(p_org, p_premises, 'compliance.read');
BEGIN
    RETURN jsonb_build_object(
        'active_harvests', (SELECT count(*) FROM harvest_batches
                            WHERE organization_id = p_org AND status = 'active'
                              AND premises_id = ANY (v_harvest_farms)),
        'queue_open', (SELECT count(*) FROM metrc_submission_queue
                       WHERE organization_id = p_org AND status NOT IN ('verified', 'superseded', 'not_required')
                         AND (premises_id = ANY (v_queue_farms) OR (premises_id IS NULL AND v_queue_loose))),
        'queue_overdue', (SELECT count(*) FROM metrc_submission_queue
                          WHERE organization_id = p_org AND status NOT IN ('verified', 'superseded', 'not_required')
                            AND metrc_due_at < now()
                            AND (premises_id = ANY (v_queue_farms) OR (premises_id IS NULL AND v_queue_loose))));
END;
$$;

CREATE FUNCTION public.get_living_plant_counts_by_premises(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'plants.read');
BEGIN
    IF cardinality(v_farms) = 0 THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN (
        SELECT jsonb_agg(jsonb_build_object(
                   'premises_id', f.id,
                   'living_count', (SELECT count(*) FROM plants p
                                    WHERE p.organization_id = p_org AND p.premises_id = f.id AND p.deleted_at IS NULL
                                      AND p.lifecycle_stage <> ALL (public.tl_gone_stages())))
                   ORDER BY f.ord)
        FROM unnest(v_farms) WITH ORDINALITY f(id, ord));
END;
$$;

-- The farm's Metrc deadlines and today's preparation checklist: the active daily
-- items, and how many of them are ticked for today (the server's local day).
CREATE FUNCTION public.get_compliance_summary(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_checked_farm(p_premises, 'compliance.read');
    RETURN jsonb_build_array((
        WITH open AS (
            SELECT metrc_due_at FROM metrc_submission_queue
            WHERE premises_id = p_premises AND status NOT IN ('verified', 'superseded', 'not_required')
        )
        SELECT jsonb_build_object(
            'overdue_count', (SELECT count(*) FROM open WHERE metrc_due_at < now()),
            'due_soon_count', (SELECT count(*) FROM open
                               WHERE metrc_due_at >= now() AND metrc_due_at <= now() + interval '48 hours'),
            'open_count', (SELECT count(*) FROM open),
            'next_due_at', (SELECT public.tl_ts(min(metrc_due_at)) FROM open WHERE metrc_due_at >= now()),
            'checklist_total', (SELECT count(*) FROM checklist_templates WHERE is_active AND cadence = 'daily'),
            'checklist_done', (SELECT count(*) FROM checklist_completions c
                               JOIN checklist_templates t ON t.template_key = c.template_key
                               WHERE c.premises_id = p_premises AND c.due_date = current_date
                                 AND t.is_active AND t.cadence = 'daily'))));
END;
$$;

-- One object whose members are the widget snapshots. A member the caller may not
-- read on any farm in scope is left out, so the app keeps what it stored before.
CREATE FUNCTION public.get_widget_snapshots(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_tag_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'tags.read');
    v_rec_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'reconciliation.read');
    v_rec_loose boolean := public.tl_counts_unassigned(p_org, p_premises, 'reconciliation.read');
    v_out jsonb := '{}'::jsonb;
    v_counts jsonb;
    v_open jsonb;
BEGIN
    IF cardinality(v_tag_farms) > 0 THEN
        SELECT coalesce(jsonb_object_agg(tag_type || '.' || status, n), '{}'::jsonb) INTO v_counts
        FROM (SELECT tag_type, status, count(*) AS n FROM tag_inventory
              WHERE organization_id = p_org AND premises_id = ANY (v_tag_farms)
              GROUP BY tag_type, status) c;
        -- The unsplit counts are the plant tags': the stock the low-stock warning is about.
        v_out := v_out || jsonb_build_object('tag_inventory', jsonb_build_object(
            'available', coalesce(v_counts -> 'plant.available', '0'),
            'assigned', coalesce(v_counts -> 'plant.assigned', '0'),
            'damaged', coalesce(v_counts -> 'plant.damaged', '0'),
            'missing', coalesce(v_counts -> 'plant.missing', '0'),
            'low_stock_threshold', (SELECT tag_low_stock_threshold FROM organizations WHERE id = p_org),
            'updated_at', public.tl_ts(now()),
            'plant_available', coalesce(v_counts -> 'plant.available', '0'),
            'plant_assigned', coalesce(v_counts -> 'plant.assigned', '0'),
            'package_available', coalesce(v_counts -> 'package.available', '0'),
            'package_assigned', coalesce(v_counts -> 'package.assigned', '0'),
            'package_damaged', coalesce(v_counts -> 'package.damaged', '0'),
            'package_missing', coalesce(v_counts -> 'package.missing', '0')));
    END IF;
    IF cardinality(v_rec_farms) > 0 OR v_rec_loose THEN
        SELECT coalesce(jsonb_agg(jsonb_build_object('id', d.id, 'title', d.title, 'severity', d.severity,
                                                     'status', d.status, 'premises_id', d.premises_id,
                                                     'created_at', public.tl_ts(d.created_at))
                                  ORDER BY d.created_at DESC, d.id), '[]'::jsonb)
        INTO v_open
        FROM discrepancies d
        WHERE d.organization_id = p_org AND d.status IN ('open', 'in_progress')
          AND (d.premises_id = ANY (v_rec_farms) OR (d.premises_id IS NULL AND v_rec_loose));
        v_out := v_out || jsonb_build_object('discrepancies', jsonb_build_object(
            'open', v_open, 'open_count', jsonb_array_length(v_open), 'updated_at', public.tl_ts(now())));
    END IF;
    RETURN v_out;
END;
$$;

-- ===========================================================================
-- App shell, crew, site plans
-- ===========================================================================

-- Who the caller is in which organization: active memberships by name, the
-- preferred organization when the caller belongs to it (else the first), the
-- caller's permission keys there (over every role, any farm), and the profile.
-- The preferred organization is text: a stale or blank id stored by the app
-- simply picks the first organization.
CREATE FUNCTION public.get_portal_context(p_preferred_org text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_user uuid := auth.uid();
    v_orgs jsonb;
    v_active jsonb;
    v_out jsonb;
    v_name text;
    v_locale text;
BEGIN
    SELECT coalesce(jsonb_agg(jsonb_build_object('id', o.id, 'name', o.name) ORDER BY o.name, o.id), '[]'::jsonb)
    INTO v_orgs
    FROM organizations o
    JOIN organization_memberships m ON m.organization_id = o.id
    WHERE m.user_id = v_user AND m.status = 'active';
    SELECT e INTO v_active FROM jsonb_array_elements(v_orgs) e WHERE e ->> 'id' = lower(public.tl_trimmed(p_preferred_org));
    IF v_active IS NULL AND jsonb_array_length(v_orgs) > 0 THEN
        v_active := v_orgs -> 0;
    END IF;
    v_out := jsonb_build_object(
        'organizations', v_orgs,
        'active_org', coalesce(v_active, 'null'::jsonb),
        'permissions', coalesce((
            SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key)
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            JOIN role_permissions rp ON rp.role_id = mr.role_id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = v_user AND m.status = 'active'
              AND m.organization_id = (v_active ->> 'id')::uuid), '[]'::jsonb));
    SELECT display_name, preferred_locale INTO v_name, v_locale FROM user_profiles WHERE id = v_user;
    IF coalesce(v_name, '') <> '' THEN
        v_out := v_out || jsonb_build_object('display_name', v_name);
    END IF;
    IF coalesce(v_locale, '') <> '' THEN
        v_out := v_out || jsonb_build_object('preferred_locale', v_locale);
    END IF;
    RETURN v_out;
END;
$$;

-- Every crew operator of an organization, inactive ones too (the admin screen
-- shows them), with the roles and farms of the operator user's own membership.
CREATE FUNCTION public.list_crew_operators(p_organization_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_organization_id IS NULL THEN
        PERFORM public.tl_refuse('Choose an organization to list its crew operators.');
    END IF;
    IF NOT coalesce(public.is_member(p_organization_id), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object(
                   'id', c.id,
                   'display_name', c.display_name,
                   'email', coalesce(pr.email, u.email),
                   'avatar_url', c.avatar_url,
                   'locked_until', public.tl_ts(c.locked_until),
                   'is_active', c.is_active,
                   'sort_order', c.sort_order,
                   'role_ids', coalesce(g.role_ids, '[]'::jsonb),
                   'farm_ids', CASE WHEN coalesce(g.all_farms, true) THEN '[]'::jsonb
                                    ELSE coalesce(g.farm_ids, '[]'::jsonb) END,
                   'all_farms', coalesce(g.all_farms, true))
                   ORDER BY c.sort_order, c.display_name, c.id)
        FROM crew_operators c
        JOIN auth.users u ON u.id = c.user_id
        LEFT JOIN user_profiles pr ON pr.id = c.user_id
        LEFT JOIN LATERAL (
            SELECT jsonb_agg(DISTINCT mr.role_id) AS role_ids,
                   jsonb_agg(DISTINCT mr.resource_scope_id) FILTER (WHERE mr.resource_scope_id IS NOT NULL) AS farm_ids,
                   bool_or(mr.resource_scope_id IS NULL) AS all_farms
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            WHERE m.organization_id = p_organization_id AND m.user_id = c.user_id AND m.status = 'active'
        ) g ON true
        WHERE c.organization_id = p_organization_id), '[]'::jsonb);
END;
$$;

-- Whether the caller has a usable PIN of their own in an organization they belong to.
CREATE FUNCTION public.has_crew_pin()
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (
        SELECT 1
        FROM crew_operators c
        JOIN organization_memberships m ON m.organization_id = c.organization_id AND m.user_id = c.user_id
        WHERE c.user_id = auth.uid() AND m.status = 'active' AND c.pin_hash IS NOT NULL AND c.is_active)
$$;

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

-- ===========================================================================
-- Physical bounds on values the app writes straight into the tables
-- ===========================================================================

-- Drying conditions and space capacities are typed by people: a value outside what
-- a room or a farm can hold is a slip, refused with a sentence. (These run as the
-- writing user, so they raise directly rather than through the internal helpers.)
CREATE FUNCTION public.tl_check_drying_conditions()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.temperature_f IS NOT NULL AND (NEW.temperature_f < -40 OR NEW.temperature_f > 200) THEN
        RAISE EXCEPTION USING MESSAGE = 'Enter a drying temperature between -40 °F and 200 °F.', ERRCODE = 'P0001';
    END IF;
    IF NEW.humidity_pct IS NOT NULL AND (NEW.humidity_pct < 0 OR NEW.humidity_pct > 100) THEN
        RAISE EXCEPTION USING MESSAGE = 'Enter a humidity between 0% and 100%.', ERRCODE = 'P0001';
    END IF;
    RETURN NEW;
END;
$$;

CREATE TRIGGER drying_placements_conditions_check
BEFORE INSERT OR UPDATE OF temperature_f, humidity_pct ON public.drying_placements
FOR EACH ROW EXECUTE FUNCTION public.tl_check_drying_conditions();

CREATE FUNCTION public.tl_check_location_capacity()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.capacity > 1000000 OR NEW.flowering_capacity > 1000000 THEN
        RAISE EXCEPTION USING MESSAGE = 'A space holds at most 1,000,000 plants; check the capacity.', ERRCODE = 'P0001';
    END IF;
    IF NEW.capacity < 0 OR NEW.flowering_capacity < 0 THEN
        RAISE EXCEPTION USING MESSAGE = 'A capacity can''t be negative.', ERRCODE = 'P0001';
    END IF;
    RETURN NEW;
END;
$$;

CREATE TRIGGER locations_capacity_check
BEFORE INSERT OR UPDATE OF capacity, flowering_capacity ON public.locations
FOR EACH ROW EXECUTE FUNCTION public.tl_check_location_capacity();

-- ===========================================================================
-- Who may call what
-- ===========================================================================

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname = ANY (ARRAY['tl_check_drying_conditions', 'tl_check_location_capacity', 'tl_checked_farm',
                              'tl_checked_harvest',
                              'tl_checked_location', 'tl_counts_unassigned', 'tl_harvest_history', 'tl_harvest_queue',
                              'tl_location_subtree', 'tl_readable_farms', 'tl_require_open_harvest', 'tl_require_positive_count',
                              'tl_select_measurement'])
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('archive_premises', 'reactivate_premises', 'delete_location', 'set_location_tag_pool',
                            'get_drying_placements', 'set_drying_rack', 'archive_location', 'replant_location',
                            'merge_plant_batches', 'get_location_live_status', 'record_wet_weight',
                            'select_wet_weight_for_metrc', 'assign_drying_placement', 'pack_harvest',
                            'finish_harvest', 'get_overview_summary', 'get_living_plant_counts_by_premises',
                            'get_compliance_summary', 'get_widget_snapshots', 'get_portal_context',
                            'list_crew_operators', 'has_crew_pin', 'site_plan_rescan_status')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END;
$$;

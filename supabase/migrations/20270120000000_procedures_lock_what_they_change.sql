-- Procedures that read plants, lots, harvests or tags and then change them take
-- row locks first, lowest id first and plants before harvests and tags, and read
-- what they decide on after the locks: of two callers on the same plants, the
-- second waits for the first to commit and then acts on what is true (plants
-- already harvested are refused, plants already moved move from where they now
-- stand) instead of both acting on what they read before.

CREATE OR REPLACE FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plants WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid)
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_locked uuid[] := '{}';
    v_ids uuid[];
BEGIN
    LOOP
        SELECT coalesce(array_agg(id), '{}') INTO v_ids
        FROM plants
        WHERE organization_id = p_org AND coalesce(batch_id, id) = p_group AND lifecycle_stage = p_stage
          AND location_id IS NOT DISTINCT FROM p_location AND deleted_at IS NULL;
        IF v_ids <@ v_locked THEN
            RETURN v_ids;
        END IF;
        PERFORM public.tl_lock_plants(p_org, v_ids);
        v_locked := v_locked || v_ids;
    END LOOP;
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_lock_tags(p_org uuid, p_tags text[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM tag_inventory WHERE organization_id = p_org AND uid = ANY (p_tags) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid) FROM PUBLIC;
REVOKE ALL ON FUNCTION public.tl_lock_tags(p_org uuid, p_tags text[]) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_start_harvest(p_org uuid, p_premises uuid, p_name text, p_plant_ids uuid[],
                                        p_drying_location uuid DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                        p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_lot_tag_stages boolean DEFAULT false)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_name text := public.tl_trimmed(coalesce(p_name, ''));
    v_ids uuid[];
    v_found bigint;
    v_other_farm boolean;
    v_bad_stages text;
    v_tags text[];
    v_untagged bigint;
    v_from_locations text[];
    v_drying_name text;
    v_drying_status text;
    v_harvest uuid;
    v_measurement uuid;
    v_op uuid;
    v_detail jsonb;
    v_payload jsonb;
BEGIN
    IF p_premises IS NULL OR NOT EXISTS (SELECT 1 FROM premises WHERE id = p_premises AND organization_id = p_org) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    PERFORM public.tl_require_farm(p_org, p_premises, 'harvests.create', 'That farm could not be found.');
    IF v_name = '' THEN
        PERFORM public.tl_refuse('Give the harvest batch a name.');
    END IF;
    PERFORM public.tl_require_bounded('p_plant_ids', cardinality(p_plant_ids));
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids FROM unnest(p_plant_ids) x WHERE x IS NOT NULL;
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants to harvest.');
    END IF;
    IF p_wet_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Enter a wet weight greater than zero, or leave it blank.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_wet_weight_g);
    PERFORM public.tl_lock_plants(p_org, v_ids);

    -- Plants of another organization count as missing.
    SELECT count(*),
           bool_or(p.premises_id <> p_premises),
           string_agg(DISTINCT replace(p.lifecycle_stage, '_', ' '), ', ' ORDER BY replace(p.lifecycle_stage, '_', ' '))
               FILTER (WHERE p.lifecycle_stage NOT IN ('flowering', 'mature', 'partially_harvested')),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           array_agg(DISTINCT p.location_id::text) FILTER (WHERE p.location_id IS NOT NULL)
    INTO v_found, v_other_farm, v_bad_stages, v_tags, v_untagged, v_from_locations
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (v_ids) AND p.deleted_at IS NULL AND p.organization_id = p_org;
    IF v_found <> cardinality(v_ids) THEN
        PERFORM public.tl_refuse('Some of the selected plants could not be found.');
    END IF;
    IF v_other_farm THEN
        PERFORM public.tl_refuse('All plants of a harvest must be on the harvest''s farm.');
    END IF;
    IF v_bad_stages IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Only flowering or mature plants can be harvested; some selected plants are %s.',
                                        v_bad_stages));
    END IF;

    IF p_drying_location IS NOT NULL THEN
        SELECT l.name, l.operational_status INTO v_drying_name, v_drying_status
        FROM locations l WHERE l.id = p_drying_location AND l.organization_id = p_org AND l.premises_id = p_premises;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('harvest_batches', 'harvest_location_id', 'locations',
                                               p_drying_location::text);
        END IF;
        IF v_drying_status <> 'active' THEN
            PERFORM public.tl_refuse('That drying space is archived; choose an active one.');
        END IF;
    END IF;

    INSERT INTO harvest_batches (organization_id, premises_id, batch_name, status, harvest_location_id, initiated_at,
                                 source_plant_count, created_by)
    VALUES (p_org, p_premises, v_name, CASE WHEN p_drying_location IS NULL THEN 'active' ELSE 'drying' END,
            p_drying_location, now(), cardinality(v_ids), v_actor)
    RETURNING id INTO v_harvest;
    IF p_drying_location IS NOT NULL THEN
        INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, plant_count, status,
                                       started_at)
        VALUES (p_org, p_premises, v_harvest, p_drying_location, cardinality(v_ids), 'drying', now());
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g, measured_at,
                                          recorded_by)
        VALUES (p_org, v_harvest, 'full_batch', coalesce(p_wet_weight_is_estimate, false), p_wet_weight_g, now(), v_actor)
        RETURNING id INTO v_measurement;
        UPDATE harvest_batches SET selected_measurement_id = v_measurement, selected_wet_weight_g = p_wet_weight_g
        WHERE id = v_harvest;
    END IF;
    PERFORM public.tl_audit(p_org, v_actor, 'harvest_batches.insert', 'harvest_batches', v_harvest::text, NULL, p_source,
                            NULL, (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_harvest));

    v_detail := jsonb_build_object('harvest_id', v_harvest, 'batch_name', v_name);
    v_op := public.tl_history_operation(p_org, p_premises, v_actor, 'harvested', cardinality(v_ids),
                                      coalesce(v_from_locations, '{}'), NULL, '{}', 'harvested', NULL, p_source, v_detail);
    PERFORM public.tl_plant_events_for(v_op, 'harvested', v_ids, 'harvested', NULL, NULL, p_source, v_actor, v_detail);
    UPDATE plants SET lifecycle_stage = 'harvested', harvest_date = current_date, harvest_id = v_harvest
    WHERE id = ANY (v_ids);
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));

    -- The harvest's Metrc entry; without a weight it waits for one (recording a
    -- wet weight later completes it).
    v_payload := jsonb_build_object('harvest_batch_name', v_name, 'plant_count', cardinality(v_ids),
                                  'plant_tags', public.tl_tag_list(v_tags, v_untagged));
    IF v_drying_name IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('location_name', v_drying_name);
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('wet_weight_g', p_wet_weight_g);
    END IF;
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, source_entity_type, source_entity_id)
    VALUES (p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_drying_location,
            'harvest_created', CASE WHEN p_wet_weight_g IS NULL THEN 'missing_information' ELSE 'ready_for_entry' END,
            now() + interval '1 day', CASE WHEN p_wet_weight_g IS NULL THEN ARRAY['wet_weight_g'] ELSE '{}' END,
            v_payload, v_actor, now(), now(), 'harvest_batches', v_harvest::text);
    RETURN v_harvest;
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_checked_harvest(p_harvest uuid, p_key text)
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
    SELECT * INTO v_row FROM harvest_batches WHERE id = p_harvest FOR UPDATE;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That harvest could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, 'That harvest could not be found.');
    RETURN v_row;
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_lot_plants(p_group_id text, p_stage text, p_from_location text, p_key text,
                                     OUT org uuid, OUT farm uuid, OUT stage text, OUT location uuid,
                                     OUT ids uuid[])
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'That lot has no living plants, or could not be found.';
    v_orgs uuid[];
    v_farms uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('p_group_id is required');
    END IF;
    stage := public.tl_trimmed(coalesce(p_stage, ''));
    IF stage = '' THEN
        PERFORM public.tl_refuse('p_stage is required');
    END IF;
    IF NOT stage = ANY (public.tl_stages()) OR stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        location := public.tl_uuid(p_from_location);
        IF location IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(p.id), '{}'), array_agg(DISTINCT p.organization_id), array_agg(DISTINCT p.premises_id)
    INTO ids, v_orgs, v_farms
    FROM plants p
    WHERE coalesce(p.batch_id, p.id) = public.tl_uuid(p_group_id) AND p.lifecycle_stage = stage
      AND p.location_id IS NOT DISTINCT FROM location AND p.deleted_at IS NULL;
    IF cardinality(ids) = 0 OR cardinality(v_orgs) <> 1 OR cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    org := v_orgs[1];
    farm := v_farms[1];
    PERFORM public.tl_require_farm(org, farm, p_key, v_missing);
    ids := public.tl_lock_lot_plants(org, public.tl_uuid(p_group_id), stage, location);
    IF cardinality(ids) = 0 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    ids := public.tl_in_tag_order(ids);
END;
$$;

CREATE OR REPLACE FUNCTION public.change_batch_stage(p_group_id text DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                          p_stage text DEFAULT NULL, p_source text DEFAULT NULL,
                                          p_from_location text DEFAULT NULL, p_reason text DEFAULT NULL,
                                          p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                          p_count numeric DEFAULT NULL, p_plant_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This lot could not be found. It may have changed; reload and try again.';
    v_group uuid;
    v_to text;
    v_from uuid;
    v_ids uuid[];
    v_org uuid;
    v_start text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_end text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_span bigint;
    v_range text[];
    v_need uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a lot.');
    END IF;
    IF public.tl_trimmed(coalesce(p_stage, '')) = '' THEN
        PERFORM public.tl_refuse('Give the lot''s current stage.');
    END IF;
    v_to := public.tl_require_stage(p_to_stage);
    v_group := public.tl_uuid(p_group_id);
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        v_from := public.tl_uuid(p_from_location);
        IF v_from IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(id), '{}') INTO v_ids FROM plants
    WHERE coalesce(batch_id, id) = v_group AND lifecycle_stage = public.tl_trimmed(p_stage)
      AND location_id IS NOT DISTINCT FROM v_from AND deleted_at IS NULL;
    v_org := public.tl_require_plants(v_ids, 'plants.update', v_missing);
    v_ids := public.tl_lock_lot_plants(v_org, v_group, public.tl_trimmed(p_stage), v_from);
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    v_ids := public.tl_in_tag_order(v_ids);

    IF v_start IS NOT NULL OR v_end IS NOT NULL THEN
        IF v_start IS NULL OR v_end IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag.');
        END IF;
        v_span := public.tl_tag_span(v_start, v_end, cardinality(v_ids) + 1);
        IF v_span IS NULL THEN
            PERFORM public.tl_refuse('The last tag must share the first tag''s format and come after it.');
        END IF;
        IF v_span > cardinality(v_ids) THEN
            PERFORM public.tl_refuse('That tag range is longer than the lot.');
        END IF;
        v_range := public.tl_tag_sequence(v_start, v_span);
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(v_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tl_shown_tag(p.official_uid, l.official_uid) = ANY (v_range);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s through %s.', v_start, v_end));
        END IF;
    ELSIF p_count IS NOT NULL THEN
        IF p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(v_ids) THEN
            PERFORM public.tl_refuse(format('Enter a number between 1 and %s.', cardinality(v_ids)));
        END IF;
        v_ids := v_ids[1:p_count::integer];
    END IF;
    v_need := public.tl_plants_needing_own_tags(v_ids, v_to);
    IF cardinality(v_need) > 0 THEN
        IF public.tl_trimmed(coalesce(p_plant_start_tag, '')) = '' THEN
            PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
        END IF;
        PERFORM public.tl_give_own_tags(v_org, v_need, p_plant_start_tag, p_source);
        v_ids := public.tl_in_tag_order(v_ids);
    END IF;
    RETURN public.tl_change_stage(v_org, v_ids, v_to, p_reason, p_source, v_group);
END;
$$;

CREATE OR REPLACE FUNCTION public.update_plant_stage(p_plant_ids text[] DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                                     p_source text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_stage text;
    v_org uuid;
    v_need uuid[];
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    v_stage := public.tl_require_stage(p_to_stage);
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    PERFORM public.tl_lock_plants(v_org, v_ids);
    v_ids := public.tl_in_tag_order(v_ids);
    v_need := public.tl_plants_needing_own_tags(v_ids, v_stage);
    IF cardinality(v_need) > 0 THEN
        PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
    END IF;
    RETURN public.tl_change_stage(v_org, v_ids, v_stage, p_reason, p_source, NULL);
END;
$$;

CREATE OR REPLACE FUNCTION public.move_plants(p_plant_ids text[] DEFAULT NULL, p_to_location text DEFAULT NULL,
                                   p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_to uuid;
    v_org uuid;
    v_farms uuid[];
    v_space locations%ROWTYPE;
    v_gone text;
    v_moving uuid[];
    v_from_locations uuid[];
    v_op uuid;
    v_payload jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose where the plants go.');
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    PERFORM public.tl_lock_plants(v_org, v_ids);
    SELECT array_agg(DISTINCT premises_id) INTO v_farms FROM plants WHERE id = ANY (v_ids);
    IF cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse('Move plants of one farm at a time.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_space FROM locations WHERE id = v_to AND organization_id = v_org AND premises_id = v_farms[1];
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is archived; choose an active growing space.');
    END IF;
    IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
        PERFORM public.tl_refuse('Plants can only move to a space tagged for growing.');
    END IF;
    SELECT p.lifecycle_stage INTO v_gone
    FROM unnest(public.tl_in_tag_order(v_ids)) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    WHERE p.lifecycle_stage = ANY (public.tl_gone_stages())
    ORDER BY c.n LIMIT 1;
    IF v_gone IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Some of the selected plants are %s and can''t be moved.',
                                        replace(v_gone, '_', ' ')));
    END IF;
    SELECT coalesce(array_agg(id), '{}'), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL)
    INTO v_moving, v_from_locations
    FROM plants WHERE id = ANY (v_ids) AND location_id IS DISTINCT FROM v_to;
    IF cardinality(v_moving) = 0 THEN
        RETURN to_jsonb(0);
    END IF;

    v_op := public.tl_history_operation(v_org, v_farms[1], v_actor, 'moved', cardinality(v_moving),
                                        coalesce(v_from_locations::text[], '{}'), v_to::text, '{}', NULL, v_reason,
                                        NULL, NULL);
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, NULL, v_to, v_reason, NULL, v_actor, NULL);
    v_payload := jsonb_build_object('plant_count', cardinality(v_moving),
                                    'plant_tags', public.tl_plant_tag_list(v_moving),
                                    'locations', public.tl_space_names(v_from_locations),
                                    'to_location', v_space.name);
    UPDATE plants SET location_id = v_to WHERE id = ANY (v_moving);
    PERFORM public.tl_queue(v_org, v_farms[1], v_to, 'plant_moved', v_payload, v_actor, 'history_operations',
                            v_op::text, v_reason);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.moved', 'history_operations', v_op::text, v_reason, NULL, NULL,
                            v_payload);
    RETURN to_jsonb(cardinality(v_moving));
END;
$$;

CREATE OR REPLACE FUNCTION public.merge_plant_batches(p_group_ids uuid[] DEFAULT NULL, p_location uuid DEFAULT NULL,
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

    PERFORM public.tl_lock_plants(v_space.organization_id,
                                  ARRAY(SELECT id FROM plants WHERE organization_id = v_space.organization_id
                                        AND coalesce(batch_id, id) = ANY (v_groups) AND location_id = p_location));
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

CREATE OR REPLACE FUNCTION public.create_plants(p_premises text DEFAULT NULL, p_quantity numeric DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_planting_date text DEFAULT NULL,
                                     p_location text DEFAULT NULL, p_cultivar text DEFAULT NULL,
                                     p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
-- Every join here matches a run of at most 10,000 tags or plants, given as arrays, to rows found by
-- their keys; the planner, counting the index probes as reads from disk, would rather read the
-- organization's whole tag inventory into a hash table (hundreds of ms for a large inventory).
SET enable_hashjoin = off
SET enable_mergejoin = off
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(p_premises);
    v_org uuid;
    v_farm_active boolean;
    v_quantity bigint;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_planted date;
    v_location uuid;
    v_space locations%ROWTYPE;
    v_cultivar uuid;
    v_cultivar_name text := '';
    v_lot_stage boolean;
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_tags text[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plant_ids uuid[];
    v_group uuid := gen_random_uuid();
    v_pool uuid;
    v_now timestamptz := now();
    v_plant_tags jsonb;
    v_op uuid;
    -- Whether this procedure may check its references itself (see above): only a superuser owner may
    -- switch the per-row checks off.
    v_checks_by_set boolean := (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
    v_replication_role text := current_setting('session_replication_role');
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id, is_active INTO v_org, v_farm_active FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.create', 'That farm could not be found.');
    IF NOT v_farm_active THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;

    IF p_quantity IS NULL OR p_quantity <> trunc(p_quantity) OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number of plants between 1 and 10,000.');
    END IF;
    v_quantity := p_quantity;
    IF v_stage NOT IN ('seed', 'clone', 'immature', 'vegetative', 'flowering', 'mother') THEN
        PERFORM public.tl_refuse('Choose a stage — tag rules depend on whether these plants are immature or '
                                 'individually tagged.');
    END IF;
    BEGIN
        IF public.tl_trimmed(coalesce(p_planting_date, '')) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
            RAISE invalid_datetime_format;
        END IF;
        v_planted := public.tl_trimmed(p_planting_date)::date;
    EXCEPTION WHEN invalid_datetime_format OR datetime_field_overflow THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END;

    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        v_location := public.tl_uuid(p_location);
        SELECT * INTO v_space FROM locations WHERE id = v_location AND organization_id = v_org;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That space could not be found.');
        END IF;
        IF v_space.premises_id <> v_farm THEN
            PERFORM public.tl_refuse('That space belongs to another farm.');
        END IF;
        IF v_space.operational_status <> 'active' THEN
            PERFORM public.tl_refuse('This space is archived.');
        END IF;
        IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
            PERFORM public.tl_refuse('That space is not set up for growing plants.');
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_cultivar, '')) <> '' THEN
        v_cultivar := public.tl_uuid(p_cultivar);
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = v_cultivar AND organization_id = v_org AND (premises_id IS NULL OR premises_id = v_farm);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;

    -- The tags: one per plant, or one lot tag per 100 plants of a lot stage.
    v_lot_stage := v_stage = ANY (public.tl_lot_tag_stages());
    IF coalesce(v_start, '') <> '' THEN
        v_tags := public.tl_tag_sequence(v_start,
                                         CASE WHEN v_lot_stage THEN (v_quantity + 99) / 100 ELSE v_quantity END);
        IF v_tags IS NULL THEN
            PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_lock_tags(v_org, v_tags);
        PERFORM public.tl_require_usable_run(v_org, v_farm, v_tags);
    END IF;

    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_farm AND is_default LIMIT 1));

    -- Lots first: each lot tag names one lot of up to 100 plants.
    IF v_lot_stage AND cardinality(v_tags) > 0 THEN
        v_lot_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage,
                                tag_pool_id, created_at)
        SELECT l.id, v_org, v_farm, v_location, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = l.tag), v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag)
        WHERE t.organization_id = v_org AND t.uid = l.tag;
    END IF;

    v_plant_tags := CASE WHEN cardinality(v_tags) = 0 THEN public.tl_tag_list('{}', v_quantity)
                         ELSE public.tl_run_label(v_tags) END;
    v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'planted', v_quantity, '{}', v_location::text, '{}',
                                        v_stage, NULL, NULL,
                                        jsonb_build_object('group_id', v_group, 'plant_tags', v_plant_tags));

    -- Every row the bulk writes below refer to, locked once as each key check would lock it.
    IF v_checks_by_set THEN
        PERFORM public.tl_lock_referenced('organizations', v_org,
                                          ARRAY['plants_organization_id_fkey', 'plant_events_organization_id_fkey']);
        PERFORM public.tl_lock_referenced('premises', v_farm,
                                          ARRAY['plants_premises_id_fkey', 'plant_events_premises_id_fkey']);
        PERFORM public.tl_lock_referenced('locations', v_location,
                                          ARRAY['plants_location_id_fkey', 'plants_origin_location_id_fkey',
                                                'plant_events_to_location_id_fkey']);
        PERFORM public.tl_lock_referenced('cultivars', v_cultivar, ARRAY['plants_cultivar_id_fkey']);
        PERFORM public.tl_lock_referenced('tag_pools', v_pool, ARRAY['plants_tag_pool_id_fkey']);
        PERFORM public.tl_lock_referenced('history_operations', v_op, ARRAY['plant_events_operation_id_fkey']);
        PERFORM public.tl_lock_referenced('auth.users', v_actor,
                                          ARRAY['plant_events_actor_id_fkey', 'tag_inventory_assigned_by_fkey']);
        PERFORM 1 FROM plant_lots WHERE id = ANY (v_lot_ids) FOR KEY SHARE;
        PERFORM set_config('session_replication_role', 'replica', true);
    END IF;

    -- Creation order is the order of the tags (and of later assignments).
    v_plant_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, v_quantity));
    INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                        lot_id, official_uid, internal_code, lifecycle_stage, source_type, planting_date, created_at,
                        tag_pool_id)
    SELECT x.id, v_org, v_farm, v_location, v_location, v_cultivar, v_group,
           CASE WHEN v_lot_stage AND cardinality(v_lot_ids) > 0 THEN v_lot_ids[(x.i - 1) / 100 + 1] END,
           -- Each plant's tag beside it (a tag array read by position is walked from its start each time).
           CASE WHEN NOT v_lot_stage THEN x.tag END,
           left(replace(gen_random_uuid()::text, '-', ''), 16), v_stage,
           CASE WHEN v_stage = 'seed' THEN 'seed' ELSE 'clone' END, v_planted,
           v_now + (x.i - 1) * interval '1 microsecond', v_pool
    FROM unnest(v_plant_ids, CASE WHEN v_lot_stage THEN '{}'::text[] ELSE v_tags END) WITH ORDINALITY AS x(id, tag, i)
    WHERE x.id IS NOT NULL;
    IF NOT v_lot_stage AND cardinality(v_tags) > 0 THEN
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_plant_ids, v_tags) AS x(id, tag)
        WHERE t.organization_id = v_org AND t.uid = x.tag;
    END IF;

    -- The events refer to the plants just written, which no other transaction can see yet.
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, to_stage,
                              to_location_id, actor_id, occurred_at)
    SELECT v_org, v_farm, x.id, v_op, 'created', v_stage, v_location, v_actor, v_now
    FROM unnest(v_plant_ids) AS x(id);
    IF v_checks_by_set THEN
        PERFORM set_config('session_replication_role', v_replication_role, true);
    END IF;
    PERFORM public.tl_queue(v_org, v_farm, v_location, 'plant_created',
                            jsonb_build_object('plant_count', v_quantity, 'plant_tags', v_plant_tags,
                                               'lifecycle_stage', v_stage, 'planting_date', v_planted::text,
                                               'cultivar', coalesce(v_cultivar_name, ''),
                                               'location', coalesce(v_space.name, '')),
                            v_actor, 'history_operations', v_op::text, NULL);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.insert', 'plants', v_group::text, NULL, NULL, NULL,
                            jsonb_build_object('group_id', v_group, 'plant_count', v_quantity,
                                               'location_id', v_location, 'lifecycle_stage', v_stage,
                                               'cultivar_id', v_cultivar, 'planting_date', v_planted::text,
                                               'tags_used', cardinality(v_tags)));
    RETURN jsonb_build_object('group_id', v_group, 'plant_count', v_quantity, 'tags_used', cardinality(v_tags),
                              'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_plant_tag_edited()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_old text := nullif(OLD.official_uid, '');
    v_new text := nullif(NEW.official_uid, '');
    v_problem text;
BEGIN
    IF v_old IS NOT NULL AND OLD.lifecycle_stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse('Plants that are no longer growing keep their tags for the records.');
    END IF;
    IF v_old IS NOT NULL THEN
        UPDATE tag_inventory
        SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
            assigned_at = NULL
        WHERE organization_id = NEW.organization_id AND uid = v_old AND status = 'assigned';
    END IF;
    IF v_new IS NOT NULL THEN
        PERFORM public.tl_lock_tags(NEW.organization_id, ARRAY[v_new]);
        v_problem := public.tl_first_tag_problem(NEW.organization_id, ARRAY[v_new], ARRAY[NEW.premises_id], NEW.id);
        IF v_problem IS NOT NULL THEN
            PERFORM public.tl_refuse(v_problem);
        END IF;
        UPDATE tag_inventory
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = NEW.id::text,
            assigned_by = v_actor, assigned_at = now()
        WHERE organization_id = NEW.organization_id AND uid = v_new;
    END IF;
    PERFORM public.tl_record_tag_change(NEW.organization_id, NEW.premises_id,
                                        CASE WHEN v_new IS NULL THEN 'untagged' ELSE 'tagged' END,
                                        CASE WHEN v_new IS NULL THEN 'plant_tags_unassigned'
                                             ELSE 'plant_tags_assigned' END,
                                        'edit', v_actor, ARRAY[NEW.id], jsonb_build_array(coalesce(v_new, v_old)), 0);
    RETURN NULL;
END;
$$;

CREATE OR REPLACE FUNCTION public.bulk_assign_tags(p_plant_ids text[] DEFAULT NULL, p_dry_run boolean DEFAULT NULL,
                                        p_start_tag text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_dry boolean := coalesce(p_dry_run, false);
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_untagged bigint;
    v_individual bigint;
    v_batch bigint;
    v_needed bigint;
    v_start text;
    v_run text[];
    -- The plan, one entry per untagged plant in creation order.
    v_plan_ids uuid[];
    v_plan_farms uuid[];
    v_plan_tag_no bigint[];
    v_plan_lot boolean[];
    v_problem text;
    v_farm uuid;
BEGIN
    IF cardinality(v_ids) > 0 THEN
        v_org := public.tl_require_plants(v_ids, CASE WHEN v_dry THEN 'plants.read' ELSE 'plants.update' END,
                                          'Some of the selected plants could not be found.');
    END IF;
    IF NOT v_dry THEN
        PERFORM public.tl_lock_plants(v_org, v_ids);
    END IF;

    WITH chosen AS (
        SELECT p.id, p.premises_id, p.location_id, p.lifecycle_stage, p.created_at,
               public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL AS needs,
               p.lifecycle_stage = ANY (public.tl_lot_tag_stages()) AS lot_stage
        FROM plants p
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE p.id = ANY (v_ids)
    ), numbered AS (
        SELECT c.*,
               CASE WHEN c.lot_stage THEN row_number() OVER (PARTITION BY c.lot_stage, c.premises_id, c.location_id,
                                                                          c.lifecycle_stage
                                                             ORDER BY c.created_at, c.id) END AS in_group
        FROM chosen c
        WHERE c.needs
    ), steps AS (
        SELECT n.*, NOT n.lot_stage OR (n.in_group - 1) % 100 = 0 AS new_tag FROM numbered n
    ), counted AS (
        SELECT s.*, sum(s.new_tag::int) OVER (ORDER BY s.created_at, s.id) AS running FROM steps s
    ), planned AS (
        SELECT c.*,
               CASE WHEN c.lot_stage
                    THEN first_value(c.running) OVER (PARTITION BY c.premises_id, c.location_id, c.lifecycle_stage,
                                                                   (c.in_group - 1) / 100
                                                      ORDER BY c.created_at, c.id)
                    ELSE c.running END AS tag_no
        FROM counted c
    )
    SELECT (SELECT count(*) FROM chosen WHERE needs),
           (SELECT count(*) FROM chosen WHERE needs AND NOT lot_stage),
           (SELECT count(*) FROM chosen WHERE needs AND lot_stage),
           coalesce(max(tag_no), 0),
           coalesce(array_agg(id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(premises_id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(tag_no ORDER BY created_at, id), '{}'),
           coalesce(array_agg(lot_stage ORDER BY created_at, id), '{}')
    INTO v_untagged, v_individual, v_batch, v_needed, v_plan_ids, v_plan_farms, v_plan_tag_no, v_plan_lot
    FROM planned;

    IF v_dry THEN
        RETURN jsonb_build_object('untagged', v_untagged, 'already_tagged', cardinality(v_ids) - v_untagged,
                                  'individual_count', v_individual, 'batch_count', v_batch,
                                  'tags_needed', v_needed);
    END IF;
    IF v_needed = 0 THEN
        RETURN jsonb_build_object('assigned', 0, 'tags_used', 0);
    END IF;
    IF v_needed > 10000 THEN
        PERFORM public.tl_refuse('One assignment can use at most 10000 tags. Select fewer plants.');
    END IF;
    v_start := public.tl_normalized_tag(p_start_tag);
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, v_needed);
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;

    -- Each tag must suit the farm of the plant (or lot) it goes on.
    PERFORM public.tl_lock_tags(v_org, v_run);
    SELECT public.tl_first_tag_problem(v_org, array_agg(v_run[u.tag_no] ORDER BY u.tag_no),
                                       array_agg(u.farm ORDER BY u.tag_no))
    INTO v_problem
    FROM (SELECT DISTINCT ON (tag_no) tag_no, farm
          FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
          ORDER BY tag_no) u;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    -- Tags of their own.
    UPDATE plants p SET official_uid = v_run[x.tag_no]
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE p.id = x.id AND NOT x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE NOT x.lot AND t.organization_id = v_org AND t.uid = v_run[x.tag_no];

    -- Lot tags: one lot per tag, in the first plant's space and stage.
    INSERT INTO plant_lots (organization_id, premises_id, location_id, official_uid, lifecycle_stage, tag_pool_id)
    SELECT v_org, p.premises_id, p.location_id, v_run[x.tag_no], p.lifecycle_stage,
           (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = v_run[x.tag_no])
    FROM (SELECT DISTINCT ON (tag_no) id, tag_no
          FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) WITH ORDINALITY AS x(id, tag_no, lot, n)
          WHERE x.lot ORDER BY tag_no, n) x
    JOIN plants p ON p.id = x.id;
    UPDATE plants p SET lot_id = l.id
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    JOIN plant_lots l ON l.organization_id = v_org AND l.official_uid = v_run[x.tag_no]
    WHERE p.id = x.id AND x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM plant_lots l
    WHERE l.organization_id = v_org AND l.official_uid = ANY (v_run)
      AND t.organization_id = v_org AND t.uid = l.official_uid;

    FOR v_farm IN SELECT DISTINCT f FROM unnest(v_plan_farms) f LOOP
        PERFORM public.tl_record_tag_change(
            v_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor,
            ARRAY(SELECT x.id FROM unnest(v_plan_ids, v_plan_farms) WITH ORDINALITY AS x(id, farm, n)
                  WHERE x.farm = v_farm ORDER BY x.n),
            (SELECT public.tl_run_label(array_agg(v_run[d.tag_no] ORDER BY d.tag_no))
             FROM (SELECT DISTINCT x.tag_no FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
                   WHERE x.farm = v_farm) d),
            (SELECT count(DISTINCT x.tag_no) FROM unnest(v_plan_tag_no, v_plan_farms, v_plan_lot) AS x(tag_no, farm, lot)
             WHERE x.farm = v_farm AND x.lot));
    END LOOP;
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(id), '{}') FROM plant_lots WHERE organization_id = v_org AND official_uid = ANY (v_run)));
    RETURN jsonb_build_object('assigned', v_untagged, 'tags_used', v_needed);
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_remove_tags(p_org uuid, p_ids uuid[], p_source text, p_dry_run boolean)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_individual bigint;
    v_lot bigint;
    v_skipped bigint;
    v_freed bigint := 0;
    v_n bigint;
    v_own_tags text[];
    v_lots uuid[];
    v_farm uuid;
    v_tags jsonb;
    v_farm_ids uuid[];
BEGIN
    IF NOT p_dry_run THEN
        PERFORM public.tl_lock_plants(p_org, p_ids);
    END IF;
    SELECT count(*) FILTER (WHERE coalesce(p.official_uid, '') <> ''),
           count(*) FILTER (WHERE coalesce(p.official_uid, '') = '' AND coalesce(l.official_uid, '') <> ''),
           count(*) FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL)
    INTO v_individual, v_lot, v_skipped
    FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids);
    PERFORM public.tl_require_growing_for_tag_removal(p_ids);
    IF p_dry_run THEN
        RETURN jsonb_build_object('individual_count', v_individual, 'lot_count', v_lot,
                                  'skipped_untagged', v_skipped, 'actionable', v_individual + v_lot);
    END IF;
    IF v_individual + v_lot = 0 THEN
        RETURN jsonb_build_object('individual_unassigned', 0, 'lot_removed', 0, 'tags_freed', 0);
    END IF;

    -- The records name the tags as they are before they come off, per farm in creation order.
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        WITH tagged AS (
            SELECT p.id, public.tl_shown_tag(p.official_uid, l.official_uid) AS tag,
                   row_number() OVER (ORDER BY p.created_at, p.id) AS n
            FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
            WHERE p.id = ANY (p_ids) AND p.premises_id = v_farm
              AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL
        )
        SELECT (SELECT array_agg(id ORDER BY n) FROM tagged),
               (SELECT jsonb_agg(tag ORDER BY first_n) FROM (SELECT tag, min(n) AS first_n FROM tagged GROUP BY tag) d)
        INTO v_farm_ids, v_tags;
        IF v_farm_ids IS NOT NULL THEN
            PERFORM public.tl_record_tag_change(p_org, v_farm, 'untagged', 'plant_tags_unassigned', v_source, v_actor,
                                                v_farm_ids, v_tags, 0);
        END IF;
    END LOOP;

    SELECT coalesce(array_agg(official_uid), '{}') INTO v_own_tags
    FROM plants WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    UPDATE plants SET official_uid = NULL WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    UPDATE tag_inventory
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    WHERE organization_id = p_org AND uid = ANY (v_own_tags) AND status = 'assigned';
    GET DIAGNOSTICS v_n = ROW_COUNT;
    v_freed := v_freed + v_n;

    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    UPDATE plants SET lot_id = NULL WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    -- A lot tag goes back to stock when its last plant has left the lot.
    WITH emptied AS (
        SELECT l.id, l.organization_id, l.official_uid FROM plant_lots l
        WHERE l.id = ANY (v_lots) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
    ), cleared AS (
        UPDATE plant_lots l SET official_uid = NULL FROM emptied e WHERE l.id = e.id
    )
    UPDATE tag_inventory t
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    FROM emptied e
    WHERE t.organization_id = e.organization_id AND t.uid = e.official_uid AND t.status = 'assigned';
    GET DIAGNOSTICS v_n = ROW_COUNT;
    v_freed := v_freed + v_n;
    PERFORM public.tl_sync_lot_stages(v_lots);

    RETURN jsonb_build_object('individual_unassigned', v_individual, 'lot_removed', v_lot, 'tags_freed', v_freed);
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_assign_tags_in_order(p_org uuid, p_farm uuid, p_plant_ids uuid[], p_start text,
                                               p_actor uuid, p_source text)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_start text := public.tl_normalized_tag(p_start);
    v_plants uuid[];
    v_run text[];
    v_problem text;
BEGIN
    PERFORM public.tl_lock_plants(p_org, p_plant_ids);
    SELECT coalesce(array_agg(x.id ORDER BY x.n), '{}') INTO v_plants
    FROM (SELECT DISTINCT ON (i.id) i.id, i.n
          FROM unnest(p_plant_ids) WITH ORDINALITY AS i(id, n)
          JOIN plants p ON p.id = i.id
          LEFT JOIN plant_lots l ON l.id = p.lot_id
          WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL
            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
          ORDER BY i.id, i.n) x;
    IF cardinality(v_plants) = 0 THEN
        RETURN jsonb_build_object('assigned', 0, 'tags_used', 0);
    END IF;
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, cardinality(v_plants));
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;
    PERFORM public.tl_lock_tags(p_org, v_run);
    v_problem := public.tl_first_tag_problem(p_org, v_run, array_fill(p_farm, ARRAY[cardinality(v_run)]));
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    UPDATE plants p SET official_uid = v_run[x.n]
    FROM unnest(v_plants) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = p_actor, assigned_at = now()
    FROM unnest(v_plants) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    PERFORM public.tl_record_tag_change(p_org, p_farm, 'tagged', 'plant_tags_assigned', p_source, p_actor, v_plants,
                                        public.tl_run_label(v_run), 0);
    RETURN jsonb_build_object('assigned', cardinality(v_plants), 'tags_used', cardinality(v_run),
                              'first_tag', v_run[1], 'last_tag', v_run[cardinality(v_run)],
                              'next_tag', public.tl_next_tag(v_run[cardinality(v_run)]));
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_run text[];
    v_problem text;
    v_lots uuid[];
    v_farm uuid;
BEGIN
    IF cardinality(p_ids) = 0 THEN
        RETURN;
    END IF;
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first plant tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, cardinality(p_ids));
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;
    PERFORM public.tl_lock_tags(p_org, v_run);
    SELECT public.tl_first_tag_problem(p_org, v_run, array_agg(p.premises_id ORDER BY x.n))
    INTO v_problem
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    JOIN plants p ON p.id = x.id;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    SELECT coalesce(array_agg(DISTINCT lot_id) FILTER (WHERE lot_id IS NOT NULL), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids);
    UPDATE plants p SET official_uid = v_run[x.n], lot_id = NULL
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    WITH emptied AS (
        SELECT l.id, l.organization_id, l.official_uid FROM plant_lots l
        WHERE l.id = ANY (v_lots) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
    ), cleared AS (
        UPDATE plant_lots l SET official_uid = NULL FROM emptied e WHERE l.id = e.id
    )
    UPDATE tag_inventory t
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    FROM emptied e
    WHERE t.organization_id = e.organization_id AND t.uid = e.official_uid AND t.status = 'assigned';
    PERFORM public.tl_sync_lot_stages(v_lots);

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        PERFORM public.tl_record_tag_change(
            p_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor,
            ARRAY(SELECT x.id FROM unnest(p_ids) WITH ORDINALITY AS x(id, n) JOIN plants p ON p.id = x.id
                  WHERE p.premises_id = v_farm ORDER BY x.n),
            (SELECT public.tl_tag_list(array_agg(p.official_uid), 0) FROM plants p
             WHERE p.id = ANY (p_ids) AND p.premises_id = v_farm),
            0);
    END LOOP;
END;
$$;

-- A harvest takes only plants that may become harvested: flowering, mature or
-- partially harvested. Seed, clone and immature lots were let through for a
-- whole-lot or listed-tag harvest, which filed a Harvest Created entry the state
-- system refuses; they now get the same refusal as a vegetative lot.
-- `p_lot_tag_stages` stays in the signature its callers use and no longer widens
-- the stages taken.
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

-- An undo locks the lots its plants go back on once, with the other lots it checks, in one pass by
-- id. Two changes made side by side, brought to one definition.
CREATE OR REPLACE FUNCTION public.undo_history_entry(p_bulk text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_op history_operations := public.tl_history_entry(p_bulk, false);
    v_blocked text;
    v_ids uuid[];
    v_before jsonb;
    v_plants bigint := 0;
    v_lots bigint := 0;
    v_harvest harvest_batches%ROWTYPE;
    v_sentence text;
    v_undo uuid;
    v_q record;
    v_reverse text;
    v_tags text[];
    v_lot_ids uuid[];
    v_restored_locations uuid[];
    v_moved_to jsonb;
    v_given uuid[];
    v_entered boolean;
    v_lot_tags text[];
    v_held text[];
BEGIN
    IF NOT coalesce(public.has_permission(v_op.organization_id, v_op.premises_id, 'plants.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    -- Lock first, then check: a change to these plants (or their lots, harvest, tags or Metrc tasks)
    -- that commits while the undo waits is seen by the check, never silently reverted. The locks come
    -- in the one order: plants, lots, harvest, tags, queue entries, and the history entries last (the
    -- entry, the tag entries given with it, the entry a tag entry was given with), so an undo of an
    -- operation and an undo of its tag entry wait for each other.
    SELECT array_agg(plant_id) INTO v_ids FROM public.tl_history_plants(v_op.id);
    SELECT coalesce(array_agg(t.id), '{}') INTO v_given FROM public.tl_given_tagging(v_op) t;
    PERFORM public.tl_lock_plants(v_op.organization_id, v_ids);
    -- Then their lots, the lots they go back on and the lots the undo empties (by id): where those
    -- stand is checked below and decided after, with no move of the rest of a lot slipping in between.
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_lot_ids
    FROM (SELECT lot_id FROM plants WHERE id = ANY (v_ids)
          UNION ALL
          SELECT r.lot_id FROM public.tl_undo_rejoined_lots(v_op) r
          UNION ALL
          SELECT public.tl_uuid(coalesce(s ->> 'lot_id', s ->> 'from_lot_id')) FROM history_operations t
          CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                       THEN t.undo_state -> 'plants' ELSE '[]' END) s
          WHERE t.id = v_op.id OR t.id = ANY (v_given)
          UNION ALL
          SELECT public.tl_uuid(x) FROM jsonb_array_elements_text(CASE WHEN jsonb_typeof(v_op.undo_state -> 'new_lots') = 'array'
                                                                       THEN v_op.undo_state -> 'new_lots' ELSE '[]' END) x) l(x)
    WHERE x IS NOT NULL;
    PERFORM public.tl_lock_lots(v_op.organization_id, v_lot_ids);
    IF v_op.type = 'harvested' THEN
        PERFORM public.tl_lock_harvests(ARRAY[public.tl_uuid(v_op.detail ->> 'harvest_id')]);
    END IF;
    PERFORM public.tl_lock_tags(v_op.organization_id, ARRAY(
        SELECT s ->> 'own_tag' FROM history_operations t
        CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                     THEN t.undo_state -> 'plants' ELSE '[]' END) s
        WHERE (t.id = v_op.id OR t.id = ANY (v_given)) AND s ->> 'own_tag' IS NOT NULL
        UNION
        SELECT l.official_uid FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND l.official_uid IS NOT NULL));
    PERFORM public.tl_lock_queue_entries(ARRAY(SELECT r.id FROM public.tl_undo_queue_rows(v_op) r));
    PERFORM public.tl_lock_history(ARRAY[v_op.id, public.tl_uuid(v_op.detail ->> 'part_of')] || v_given);
    -- The entry as it stands now that it is locked (another undo may have undone it meanwhile).
    SELECT * INTO v_op FROM history_operations WHERE id = v_op.id;
    v_blocked := public.tl_undo_blocked(v_op);
    IF v_blocked IS NOT NULL THEN
        PERFORM public.tl_refuse(v_blocked);
    END IF;
    SELECT jsonb_object_agg(p.id, to_jsonb(p)) INTO v_before FROM plants p WHERE p.id = ANY (v_ids);
    SELECT coalesce(array_agg(t.id), '{}') INTO v_given FROM public.tl_given_tagging(v_op) t;
    v_entered := EXISTS (SELECT 1 FROM public.tl_undo_queue_rows(v_op) q WHERE q.entered);

    v_undo := public.tl_history_operation(v_op.organization_id, v_op.premises_id, v_actor, 'history.undo',
                                          cardinality(v_ids), '{}', NULL, '{}', NULL, NULL, v_source,
                                          jsonb_build_object('undone_id', v_op.id, 'undone_type', v_op.type));

    IF v_op.type IN ('moved', 'split', 'stage_change', 'harvested') THEN
        INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                                  from_location_id, to_location_id, source, actor_id, bulk_plant_count)
        SELECT p.organization_id, p.premises_id, p.id, v_undo, 'undo', p.lifecycle_stage, h.from_stage, p.location_id,
               h.from_location_id, v_source, v_actor, cardinality(v_ids)
        FROM public.tl_history_plants(v_op.id) h JOIN plants p ON p.id = h.plant_id;
        SELECT array_agg(DISTINCT h.from_location_id) FILTER (WHERE h.from_location_id IS NOT NULL)
        INTO v_restored_locations FROM public.tl_history_plants(v_op.id) h;
        -- Tags given as part of the operation come off: the plants go back on the lots they left. The
        -- tags go back to stock unless the state system holds them.
        PERFORM public.tl_return_tags(v_op.organization_id, ARRAY(
            SELECT s ->> 'own_tag' FROM history_operations t
            CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s WHERE t.id = ANY (v_given)));
        UPDATE plants p SET official_uid = NULL, lot_id = coalesce(public.tl_uuid(s ->> 'from_lot_id'), p.lot_id)
        FROM history_operations t CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
        WHERE t.id = ANY (v_given) AND p.id = (s ->> 'id')::uuid AND p.official_uid = s ->> 'own_tag';
        -- A split that made the moved plants a lot of their own: they go back on the lots they left, and the
        -- new lot's tag goes back to stock unless the state system already holds it.
        IF v_op.type = 'split' AND v_op.undo_state ? 'left_lots' THEN
            UPDATE plants p SET lot_id = public.tl_uuid(k.value)
            FROM jsonb_each_text(v_op.undo_state -> 'left_lots') k WHERE p.id = k.key::uuid;
            IF NOT v_entered THEN
                SELECT coalesce(array_agg(l.official_uid), '{}') INTO v_lot_tags
                FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND coalesce(l.official_uid, '') <> '';
                v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
                PERFORM public.tl_return_tags(v_op.organization_id,
                                              ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held)));
                DELETE FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
                  AND NOT (coalesce(l.official_uid, '') = ANY (v_held));
            END IF;
        END IF;
        UPDATE plants p
        SET location_id = h.from_location_id,
            lifecycle_stage = h.from_stage,
            harvest_id = CASE WHEN v_op.type = 'harvested' THEN NULL ELSE p.harvest_id END,
            harvest_date = CASE WHEN h.to_stage = 'harvested' AND h.from_stage <> 'harvested' THEN NULL
                                ELSE p.harvest_date END,
            flowering_date = CASE WHEN h.to_stage = 'flowering' AND h.from_stage NOT IN ('flowering', 'mature')
                                       AND p.flowering_date = v_op.occurred_at::date THEN NULL
                                  ELSE p.flowering_date END
        FROM public.tl_history_plants(v_op.id) h
        WHERE p.id = h.plant_id;
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        IF v_op.type = 'split' THEN
            UPDATE plants SET batch_id = public.tl_uuid(v_op.detail ->> 'group_id')
            WHERE id = ANY (v_ids) AND public.tl_uuid(v_op.detail ->> 'group_id') IS NOT NULL;
        END IF;
        IF v_op.type IN ('moved', 'split') THEN
            -- A lot tag follows its plants back.
            PERFORM public.tl_sync_lot_places(
                (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));
        END IF;
        PERFORM public.tl_sync_lot_stages(
            (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));
        IF v_op.type = 'harvested' THEN
            SELECT * INTO v_harvest FROM harvest_batches WHERE id = public.tl_uuid(v_op.detail ->> 'harvest_id') FOR UPDATE;
            PERFORM public.tl_audit(v_op.organization_id, v_actor, 'harvest_batches.delete', 'harvest_batches',
                                    v_harvest.id::text, 'Undo of a started harvest', v_source, to_jsonb(v_harvest), NULL);
            UPDATE harvest_batches SET selected_measurement_id = NULL WHERE id = v_harvest.id;
            DELETE FROM harvest_batches WHERE id = v_harvest.id;
        END IF;
    ELSIF v_op.type = 'tagged' THEN
        INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                                  from_location_id, to_location_id, source, actor_id, bulk_plant_count)
        SELECT p.organization_id, p.premises_id, p.id, v_undo, 'undo', p.lifecycle_stage, p.lifecycle_stage,
               p.location_id, p.location_id, v_source, v_actor, cardinality(v_ids)
        FROM plants p WHERE p.id = ANY (v_ids);
        SELECT coalesce(array_agg(s ->> 'own_tag') FILTER (WHERE s ->> 'own_tag' IS NOT NULL), '{}'),
               coalesce(array_agg(DISTINCT (s ->> 'lot_id')::uuid) FILTER (WHERE s ->> 'lot_id' IS NOT NULL), '{}')
        INTO v_tags, v_lot_ids
        FROM jsonb_array_elements(v_op.undo_state -> 'plants') s;
        UPDATE plants SET official_uid = NULL WHERE id = ANY (v_ids) AND official_uid = ANY (v_tags);
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        UPDATE plants SET lot_id = NULL WHERE id = ANY (v_ids) AND lot_id = ANY (v_lot_ids);
        v_plants := v_plants + (SELECT count(*) FROM jsonb_array_elements(v_op.undo_state -> 'plants') s
                                WHERE s ->> 'lot_id' IS NOT NULL);
        -- A lot tag goes back only once no plant is left on it, and only while the state system has not
        -- been told of it: once entered, it stays used with its emptied lot. Own tags go back unless the
        -- state system holds them.
        IF NOT v_entered THEN
            SELECT coalesce(array_agg(l.official_uid) FILTER (WHERE coalesce(l.official_uid, '') <> ''), '{}'), count(*)
            INTO v_lot_tags, v_lots
            FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
            v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
            v_lot_tags := ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held));
            UPDATE plant_lots SET official_uid = NULL WHERE id = ANY (v_lot_ids) AND official_uid = ANY (v_lot_tags);
            v_tags := v_tags || v_lot_tags;
        END IF;
        PERFORM public.tl_return_tags(v_op.organization_id, v_tags);
    END IF;

    -- Each plant's own trail shows the undo with its values before and after.
    INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, source,
                              before_snapshot, after_snapshot)
    SELECT p.organization_id, v_actor, 'plants.update', 'plants', p.id::text, 'Undo', coalesce(v_source, 'undo'),
           public.tl_audit_snapshot(v_before -> p.id::text), public.tl_audit_snapshot(to_jsonb(p))
    FROM plants p WHERE p.id = ANY (v_ids);

    -- Metrc: an entry nobody has entered yet is withdrawn; an entered one is corrected.
    v_moved_to := public.tl_space_names(ARRAY(SELECT DISTINCT h.to_location_id FROM public.tl_history_plants(v_op.id) h
                                              WHERE h.to_location_id IS NOT NULL));
    FOR v_q IN SELECT * FROM public.tl_undo_queue_rows(v_op) LOOP
        IF NOT v_q.entered THEN
            UPDATE metrc_submission_queue SET status = 'superseded',
                notes = concat_ws(E'\n', nullif(notes, ''), 'Withdrawn: the change was undone in Tilmora.')
            WHERE id = v_q.id;
        ELSE
            v_reverse := CASE v_q.event_type WHEN 'plant_moved' THEN 'plant_moved'
                                             WHEN 'plant_stage_changed' THEN 'plant_stage_changed'
                                             WHEN 'plant_tags_assigned' THEN 'plant_tags_removed'
                                             WHEN 'harvest_created' THEN 'harvest_removed'
                                             ELSE v_q.event_type || '_reversed' END;
            PERFORM public.tl_queue(v_op.organization_id, v_op.premises_id,
                                    CASE WHEN cardinality(v_restored_locations) = 1 THEN v_restored_locations[1] END,
                                    v_reverse,
                                    coalesce(v_q.payload, '{}'::jsonb) || jsonb_build_object(
                                        'reverses_entry', v_q.id,
                                        'plant_count', cardinality(v_ids),
                                        'to_stage', CASE WHEN v_op.type = 'stage_change'
                                                         THEN (SELECT min(h.from_stage) FROM public.tl_history_plants(v_op.id) h) END)
                                    -- A move goes back whole: from where the plants were moved to, to
                                    -- every space they came from.
                                    || CASE WHEN v_op.type IN ('moved', 'split') THEN jsonb_build_object(
                                        'from_locations', v_moved_to,
                                        'locations', v_moved_to,
                                        'to_location', (SELECT string_agg(name, ', ' ORDER BY name) FROM locations
                                                        WHERE id = ANY (v_restored_locations)))
                                       -- A stage change goes back where the plants stand.
                                       ELSE jsonb_build_object('locations', CASE WHEN v_op.type = 'stage_change'
                                                                   THEN public.tl_space_names(v_restored_locations) END,
                                                               'to_location', NULL) END,
                                    v_actor, 'history_operations', v_undo::text,
                                    'Correction: the earlier entry was undone in Tilmora.');
        END IF;
    END LOOP;

    v_sentence := CASE v_op.type
        WHEN 'moved' THEN format('Undid a move of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'split' THEN format('Undid a split of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'stage_change' THEN format('Undid a stage change of %s',
                                        public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'harvested' THEN format('Undid the harvest "%s" of %s', v_harvest.batch_name,
                                     public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        ELSE format('Undid a tag assignment of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
    END;
    UPDATE history_operations SET reason = v_sentence WHERE id = v_undo;
    UPDATE history_operations SET undone = true, undone_at = now() WHERE id = v_op.id OR id = ANY (v_given);
    PERFORM public.tl_audit(v_op.organization_id, v_actor, 'history_operations.update', 'history_operations',
                            v_op.id::text, v_sentence, v_source,
                            jsonb_build_object('type', v_op.type, 'undone', false),
                            jsonb_build_object('type', v_op.type, 'undone', true));

    RETURN jsonb_strip_nulls(jsonb_build_object(
        'type', public.tl_history_type(v_op.type),
        'plants_restored', CASE WHEN v_op.type = 'tagged' THEN v_plants ELSE cardinality(v_ids) END,
        'lots_restored', v_lots,
        'batch_name', v_harvest.batch_name));
END;
$$;

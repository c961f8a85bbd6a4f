-- Metrc entries a person can key as shown:
-- * The state system changes a phase, moves, destroys and tags plants batch by batch. An entry drawn
--   from plants of several lots (a merged batch, plants picked across lots) said one total count,
--   one run of tags and a source "A through B"; it is now one entry per source lot, each with its
--   count, tags and batch. Open entries of the combined shape are rewritten the same way below.
-- * A correcting entry counts the plants of the entry it corrects and names the batch they stand on
--   once the correction is made.
-- * A drying room given after a harvest began goes into its open Harvest Created entry.
-- * Finishing a harvest ends its drying placement: a finished harvest no longer counts as drying.

-- The lot (its tag) each plant of `p_ids` comes from for the state system, as operation `p_op`
-- found it: the lot a split took it off, the lot it left for a tag of its own as part of `p_op` (or
-- by `p_op` itself, a tag assignment), else the lot it is on. Null for a plant of no lot.
CREATE OR REPLACE FUNCTION public.tl_source_lots(p_op uuid, p_ids uuid[])
RETURNS TABLE (plant_id uuid, lot_tag text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    WITH split AS (
        SELECT x.key AS plant_key, l.official_uid AS lot_tag
        FROM history_operations o
        CROSS JOIN LATERAL jsonb_each_text(CASE WHEN jsonb_typeof(o.undo_state -> 'left_lots') = 'object'
                                                THEN o.undo_state -> 'left_lots' END) x
        JOIN plant_lots l ON l.id::text = x.value
        WHERE o.id = p_op),
    given AS (
        SELECT DISTINCT ON (s ->> 'id') s ->> 'id' AS plant_key, s ->> 'from_lot_tag' AS lot_tag
        FROM history_operations o
        JOIN history_operations g
          ON g.id = o.id OR (g.organization_id = o.organization_id AND g.occurred_at = o.occurred_at
                             AND g.type = 'tagged' AND g.detail ->> 'part_of' = o.id::text)
        CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(g.undo_state -> 'plants') = 'array'
                                                     THEN g.undo_state -> 'plants' END) s
        WHERE o.id = p_op AND s ->> 'from_lot_tag' IS NOT NULL
        ORDER BY s ->> 'id', g.id)
    SELECT p.id, coalesce(split.lot_tag, given.lot_tag COLLATE "C", now_on.official_uid)
    FROM plants p
    LEFT JOIN split ON split.plant_key = p.id::text
    LEFT JOIN given ON given.plant_key = p.id::text
    LEFT JOIN plant_lots now_on ON now_on.id = p.lot_id
    WHERE p.id = ANY (p_ids)
$$;

REVOKE ALL ON FUNCTION public.tl_source_lots(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- The plant batch (lot tags) the plants of `p_ids` come from for the state system, in runs; null when
-- none.
CREATE OR REPLACE FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_lot_tags_label(array_agg(DISTINCT s.lot_tag))
    FROM public.tl_source_lots(p_op, p_ids) s
    WHERE s.lot_tag IS NOT NULL
$$;

REVOKE ALL ON FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- The state system changes a phase, moves, destroys and tags plants batch by batch: an entry drawn
-- from plants of several lots (a merged batch, plants picked across lots) becomes one entry per lot
-- the plants come from, each with that lot's count, tags and source batch, so each is keyed as
-- shown. Plants of no lot are an entry of their own. The parts keep their plants' ids, so a
-- correction later knows which plants it is about.
--
-- A correcting entry (one that reverses an entry an undo took back) counts the plants of the entry
-- it reverses and names the batch they stand on once the correction is made.
--
-- Entries already entered in Metrc, or closed, are left as they are.
CREATE OR REPLACE FUNCTION public.tl_queue_by_lot(p_entry uuid)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_q metrc_submission_queue;
    v_op uuid;
    v_ids uuid[];
    v_part record;
    v_first boolean := true;
    v_payload jsonb;
BEGIN
    SELECT * INTO v_q FROM metrc_submission_queue WHERE id = p_entry FOR UPDATE;
    IF NOT FOUND OR v_q.source_entity_type IS DISTINCT FROM 'history_operations'
       OR NOT (v_q.event_type IN ('plant_moved', 'plant_stage_changed', 'plant_destroyed', 'plant_tags_assigned')
               OR v_q.payload ? 'reverses_entry')
       OR v_q.manually_entered_at IS NOT NULL OR v_q.verified_at IS NOT NULL
       OR v_q.status IN ('verified', 'superseded', 'not_required') THEN
        RETURN;
    END IF;
    v_op := public.tl_uuid(v_q.source_entity_id);
    -- Tags given to plants in a lot are drawn from that lot; other tag assignments come from no lot.
    IF v_q.event_type = 'plant_tags_assigned' AND NOT v_q.payload ? 'reverses_entry'
       AND NOT EXISTS (SELECT 1 FROM history_operations o
                       CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(o.undo_state -> 'plants') = 'array'
                                                                    THEN o.undo_state -> 'plants' END) s
                       WHERE o.id = v_op AND s ->> 'from_lot_tag' IS NOT NULL) THEN
        RETURN;
    END IF;
    IF jsonb_typeof(v_q.payload -> 'plant_ids') = 'array' THEN
        SELECT coalesce(array_agg(public.tl_uuid(x)) FILTER (WHERE public.tl_uuid(x) IS NOT NULL), '{}') INTO v_ids
        FROM jsonb_array_elements_text(v_q.payload -> 'plant_ids') x;
    ELSE
        SELECT coalesce(array_agg(h.plant_id), '{}') INTO v_ids FROM public.tl_history_plants(v_op) h;
    END IF;
    IF cardinality(v_ids) = 0 THEN
        RETURN;
    END IF;

    IF v_q.payload ? 'reverses_entry' THEN
        UPDATE metrc_submission_queue
        SET payload = (payload - 'source_batch')
                      || jsonb_build_object('plant_count', cardinality(v_ids))
                      || jsonb_strip_nulls(jsonb_build_object('source_batch', (
                             SELECT public.tl_lot_tags_label(array_agg(DISTINCT l.official_uid))
                             FROM plants p JOIN plant_lots l ON l.id = p.lot_id
                             WHERE p.id = ANY (v_ids) AND l.official_uid IS NOT NULL)))
        WHERE id = v_q.id;
        RETURN;
    END IF;

    IF (SELECT count(DISTINCT coalesce(s.lot_tag, '')) FROM public.tl_source_lots(v_op, v_ids) s) < 2 THEN
        RETURN;
    END IF;
    FOR v_part IN
        SELECT s.lot_tag, array_agg(s.plant_id ORDER BY s.plant_id) AS ids,
               array_agg(DISTINCT h.from_location_id) FILTER (WHERE h.from_location_id IS NOT NULL) AS spaces
        FROM public.tl_source_lots(v_op, v_ids) s
        LEFT JOIN public.tl_history_plants(v_op) h ON h.plant_id = s.plant_id
        GROUP BY s.lot_tag
        ORDER BY s.lot_tag IS NULL, public.tag_sort_key(s.lot_tag)
    LOOP
        v_payload := (v_q.payload - 'source_batch')
                     || jsonb_build_object('plant_count', cardinality(v_part.ids),
                                           'plant_tags', public.tl_plant_tag_list(v_part.ids),
                                           'plant_ids', to_jsonb(v_part.ids))
                     || jsonb_strip_nulls(jsonb_build_object('source_batch', v_part.lot_tag));
        -- The spaces these plants were in, where the entry named several.
        IF jsonb_array_length(CASE WHEN jsonb_typeof(v_q.payload -> 'from_locations') = 'array'
                                   THEN v_q.payload -> 'from_locations' ELSE '[]' END) > 1 THEN
            v_payload := v_payload || jsonb_build_object('from_locations', public.tl_space_names(v_part.spaces));
        END IF;
        IF jsonb_array_length(CASE WHEN jsonb_typeof(v_q.payload -> 'locations') = 'array'
                                   THEN v_q.payload -> 'locations' ELSE '[]' END) > 1 THEN
            v_payload := v_payload || jsonb_build_object('locations', public.tl_space_names(v_part.spaces));
        END IF;
        IF v_first THEN
            UPDATE metrc_submission_queue SET payload = v_payload WHERE id = v_q.id;
            v_first := false;
        ELSE
            INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type,
                                                status, metrc_due_at, missing_fields, payload, performed_by,
                                                occurred_at, recorded_in_tilmora_at, instructions, notes,
                                                source_entity_type, source_entity_id, created_at)
            VALUES (v_q.organization_id, v_q.premises_id, v_q.license_id,
                    CASE WHEN cardinality(v_part.spaces) = 1 AND v_q.event_type <> 'plant_moved'
                         THEN v_part.spaces[1] ELSE v_q.location_id END,
                    v_q.event_type, v_q.status, v_q.metrc_due_at, v_q.missing_fields, v_payload, v_q.performed_by,
                    v_q.occurred_at, v_q.recorded_in_tilmora_at, v_q.instructions, v_q.notes,
                    v_q.source_entity_type, v_q.source_entity_id, clock_timestamp());
        END IF;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_queue_by_lot(p_entry uuid) FROM PUBLIC;

-- A Metrc queue row due within a day, with the farm's licence, ready for entry unless it
-- lacks a value the state system needs (one row per source lot, as above); gives its id.
CREATE OR REPLACE FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text,
                                           p_payload jsonb, p_actor uuid, p_source_type text DEFAULT NULL,
                                           p_source_id text DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_id uuid;
BEGIN
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, notes, source_entity_type, source_entity_id,
                                        created_at)
    SELECT p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_location, p_event_type,
           public.tl_queue_open_status(x.missing), now() + interval '1 day', x.missing, x.payload, p_actor, now(),
           now(), nullif(p_notes, ''), nullif(p_source_type, ''), nullif(p_source_id, ''), clock_timestamp()
    FROM (SELECT v.payload, public.tl_queue_missing(p_event_type, v.payload) AS missing
          FROM (SELECT CASE WHEN p_event_type = 'plant_destroyed' AND p_payload IS NOT NULL
                            THEN (p_payload - 'plant_disposition')
                                 || CASE WHEN public.tl_queue_reason(p_notes) IS NOT NULL
                                         THEN jsonb_build_object('destroy_reason', public.tl_queue_reason(p_notes))
                                         ELSE '{}'::jsonb END
                            ELSE p_payload END AS payload) v) x
    RETURNING id INTO v_id;
    PERFORM public.tl_queue_by_lot(v_id);
    RETURN v_id;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text, p_payload jsonb, p_actor uuid, p_source_type text, p_source_id text, p_notes text) FROM PUBLIC;

-- Gives the plants of `p_ids`, in that order, the consecutive plant tags from `p_start_tag`: each
-- plant leaves its lot, and the tags are recorded as an assignment with its Metrc entry, as Assign
-- tags records them. A lot tag stays with its lot when the last plant has left: the state system
-- holds it, so it is used and never offered again. The assignment is part of the stage change or
-- move that called for it (`tl_join_given_tags` links them), which is undone with it; it keeps
-- which lot each plant left, and its entry names that lot's tag as the source batch.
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
    v_farm_ids uuid[];
    v_left jsonb;
    v_op uuid;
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

    -- Which lot (and lot tag) each plant leaves, read before it leaves.
    SELECT coalesce(jsonb_object_agg(p.id, jsonb_build_object('lot_id', p.lot_id, 'lot_tag', l.official_uid)),
                    '{}'::jsonb),
           coalesce(array_agg(DISTINCT p.lot_id) FILTER (WHERE p.lot_id IS NOT NULL), '{}')
    INTO v_left, v_lots
    FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids);
    UPDATE plants p SET official_uid = v_run[x.n], lot_id = NULL
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    PERFORM public.tl_sync_lot_stages(v_lots);

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        v_farm_ids := ARRAY(SELECT x.id FROM unnest(p_ids) WITH ORDINALITY AS x(id, n) JOIN plants p ON p.id = x.id
                            WHERE p.premises_id = v_farm ORDER BY x.n);
        PERFORM public.tl_record_tag_change(
            p_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor, v_farm_ids,
            (SELECT public.tl_tag_list(array_agg(p.official_uid), 0) FROM plants p WHERE p.id = ANY (v_farm_ids)),
            0);
        -- The entry just queued is the newest of this transaction.
        SELECT public.tl_uuid(q.source_entity_id) INTO v_op
        FROM metrc_submission_queue q
        WHERE q.organization_id = p_org AND q.event_type = 'plant_tags_assigned'
          AND q.source_entity_type = 'history_operations' AND q.recorded_in_tilmora_at = now()
        ORDER BY q.created_at DESC LIMIT 1;
        UPDATE history_operations
        SET detail = coalesce(detail, '{}'::jsonb) || jsonb_build_object('awaiting_operation', true),
            undo_state = jsonb_build_object('plants', (
                SELECT jsonb_agg(jsonb_build_object('id', p.id, 'own_tag', p.official_uid,
                                                    'from_lot_id', v_left -> p.id::text ->> 'lot_id',
                                                    'from_lot_tag', v_left -> p.id::text ->> 'lot_tag'))
                FROM plants p WHERE p.id = ANY (v_farm_ids)))
        WHERE id = v_op;
        UPDATE metrc_submission_queue q
        SET payload = q.payload || jsonb_build_object('source_batch', public.tl_lot_tags_label(
                (SELECT array_agg(DISTINCT v_left -> x::text ->> 'lot_tag') FROM unnest(v_farm_ids) x)))
        WHERE q.source_entity_type = 'history_operations' AND q.source_entity_id = v_op::text
          AND EXISTS (SELECT 1 FROM unnest(v_farm_ids) x WHERE v_left -> x::text ->> 'lot_tag' IS NOT NULL);
        PERFORM public.tl_queue_by_lot(q.id) FROM metrc_submission_queue q
        WHERE q.source_entity_type = 'history_operations' AND q.source_entity_id = v_op::text;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text) FROM PUBLIC;

-- Ends the harvest's current drying placements (`p_status` "removed" or "packaged"): the product
-- has left the room.
CREATE OR REPLACE FUNCTION public.tl_end_drying(p_harvest harvest_batches, p_status text)
RETURNS boolean
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row drying_placements;
    v_ended boolean := false;
BEGIN
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = p_harvest.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        v_ended := true;
        UPDATE drying_placements SET status = p_status, ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(p_harvest.organization_id, auth.uid(), 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    RETURN v_ended;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_end_drying(p_harvest public.harvest_batches, p_status text) FROM PUBLIC;

-- The room a harvest dries in is part of its Harvest Created entry: a room given after the harvest
-- began goes into the entry while nobody has keyed it.
CREATE OR REPLACE FUNCTION public.tl_harvest_entry_room(p_harvest harvest_batches, p_room locations)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE metrc_submission_queue q
    SET payload = coalesce(q.payload, '{}'::jsonb) || jsonb_build_object('location_name', p_room.name),
        location_id = p_room.id
    WHERE q.organization_id = p_harvest.organization_id AND q.source_entity_type = 'harvest_batches'
      AND q.source_entity_id = p_harvest.id::text AND q.event_type = 'harvest_created'
      AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
      AND q.status NOT IN ('verified', 'superseded', 'not_required');
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_entry_room(p_harvest public.harvest_batches, p_room public.locations) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.assign_drying_placement(p_harvest uuid DEFAULT NULL, p_location uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'drying.create');
    v_space locations;
    v_moved boolean;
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
    v_moved := public.tl_end_drying(v_h, 'removed');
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
    PERFORM public.tl_harvest_entry_room(v_h, v_space);
    PERFORM public.tl_harvest_history(v_h, 'harvest_drying_assigned',
                                      jsonb_build_object('location_id', p_location, 'location_name', v_space.name,
                                                         'moved', v_moved));
END;
$$;

REVOKE ALL ON FUNCTION public.assign_drying_placement(p_harvest uuid, p_location uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assign_drying_placement(p_harvest uuid, p_location uuid) TO authenticated;

-- Finishes a harvest with its dry and waste weights. Neither can exceed the wet
-- weight the harvest started with. Its drying ends with it.
CREATE OR REPLACE FUNCTION public.finish_harvest(p_harvest uuid DEFAULT NULL, p_dry_weight_g numeric DEFAULT NULL,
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
    -- A finished harvest is dried: it no longer stands in a drying room.
    PERFORM public.tl_end_drying(v_h, 'removed');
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

REVOKE ALL ON FUNCTION public.finish_harvest(p_harvest uuid, p_dry_weight_g numeric, p_waste_weight_g numeric, p_notes text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.finish_harvest(p_harvest uuid, p_dry_weight_g numeric, p_waste_weight_g numeric, p_notes text) TO authenticated;

-- Open entries of the combined shape become one entry per source lot.
SELECT public.tl_queue_by_lot(q.id)
FROM metrc_submission_queue q
WHERE q.source_entity_type = 'history_operations'
  AND q.event_type IN ('plant_moved', 'plant_stage_changed', 'plant_destroyed', 'plant_tags_assigned')
  AND NOT coalesce(q.payload ? 'reverses_entry', false)
  AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
  AND q.status NOT IN ('verified', 'superseded', 'not_required')
ORDER BY q.created_at;

-- Open Harvest Created entries name the room their harvest dries in now.
UPDATE metrc_submission_queue q
SET payload = coalesce(q.payload, '{}'::jsonb) || jsonb_build_object('location_name', l.name), location_id = l.id
FROM drying_placements d
JOIN locations l ON l.id = d.location_id
WHERE q.source_entity_type = 'harvest_batches' AND q.source_entity_id = d.harvest_id::text
  AND q.event_type = 'harvest_created' AND d.status NOT IN ('removed', 'packaged')
  AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
  AND q.status NOT IN ('verified', 'superseded', 'not_required')
  AND (q.payload ->> 'location_name') IS DISTINCT FROM l.name;

-- Finished harvests no longer dry.
UPDATE drying_placements d
SET status = 'removed', ended_at = coalesce(h.finished_at, now())
FROM harvest_batches h
WHERE h.id = d.harvest_id AND h.status = 'finished' AND d.status NOT IN ('removed', 'packaged');

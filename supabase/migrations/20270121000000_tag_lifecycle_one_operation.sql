-- Tags given as plants leave a lot are part of the stage change or move that gave them: undone with
-- it, never apart from it, and the undo preview says what becomes of the tags and of each entry.
-- A lot's tag stays used once put on a lot (kept with the emptied lot); only undoing the assignment
-- that made the lot, before it was entered, gives it back. Entries that take plants out of a lot name
-- its tag as their source batch, and part of a lot-tagged lot moved elsewhere becomes a lot of its
-- own on a lot tag of its own.

-- The lot tags of `p_tags` as one text, in runs ("A through B, C"); null for none.
CREATE OR REPLACE FUNCTION public.tl_lot_tags_label(p_tags text[])
RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$
    SELECT string_agg(r.run, ', ' ORDER BY r.n)
    FROM jsonb_array_elements_text(public.tl_tag_list(p_tags, 0)) WITH ORDINALITY AS r(run, n)
$$;

REVOKE ALL ON FUNCTION public.tl_lot_tags_label(p_tags text[]) FROM PUBLIC;

-- The tags given to plants of `p_ids` by `tl_give_own_tags` in this transaction become part of the
-- operation `p_op` (the stage change or move that called for them): they are undone with it, and
-- never apart from it.
CREATE OR REPLACE FUNCTION public.tl_join_given_tags(p_op uuid, p_ids uuid[])
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE history_operations t
    SET detail = (t.detail - 'awaiting_operation') || jsonb_build_object('part_of', p_op)
    FROM history_operations o
    WHERE o.id = p_op AND t.organization_id = o.organization_id AND t.occurred_at = o.occurred_at
      AND t.type = 'tagged' AND t.detail ? 'awaiting_operation'
      AND EXISTS (SELECT 1 FROM plant_events e WHERE e.operation_id = t.id AND e.plant_id = ANY (p_ids))
$$;

REVOKE ALL ON FUNCTION public.tl_join_given_tags(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- The plant batch (lot tags) the plants of `p_ids` come from for the state system: the lots they
-- are on, and the lots they left for tags of their own as part of `p_op`. Null when none.
CREATE OR REPLACE FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_lot_tags_label(array_agg(t.tag))
    FROM (SELECT l.official_uid AS tag FROM plants p JOIN plant_lots l ON l.id = p.lot_id WHERE p.id = ANY (p_ids)
          UNION
          SELECT s ->> 'from_lot_tag'
          FROM history_operations o
          JOIN history_operations g ON g.organization_id = o.organization_id AND g.occurred_at = o.occurred_at
                                   AND g.type = 'tagged' AND g.detail ->> 'part_of' = o.id::text
          CROSS JOIN LATERAL jsonb_array_elements(g.undo_state -> 'plants') s
          WHERE o.id = p_op AND public.tl_uuid(s ->> 'id') = ANY (p_ids)) t
    WHERE t.tag IS NOT NULL
$$;

REVOKE ALL ON FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- Plants of `p_ids` (in the order given: lowest tags first) that may legally
-- reach `p_to_stage` change to it, per farm with their history, Metrc entry and
-- audit row; the others are counted as skipped. Tags just given to the plants for
-- the change become part of it, and the entry names the lot tags the plants come
-- from as their source batch. Gives
-- {updated, skipped, first_tag?, last_tag?}.
CREATE OR REPLACE FUNCTION public.tl_change_stage(p_org uuid, p_ids uuid[], p_to_stage text, p_reason text, p_source text,
                                       p_lot_group uuid)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_destroy boolean := p_to_stage = 'destroyed';
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_moving uuid[];
    v_first text;
    v_last text;
    v_reply jsonb;
    v_farm uuid;
    v_farm_ids uuid[];
    v_from_locations uuid[];
    v_from_stages text[];
    v_type text := CASE WHEN p_to_stage = 'destroyed' THEN 'destroyed' ELSE 'stage_change' END;
    v_op uuid;
    v_payload jsonb;
    v_lots uuid[];
BEGIN
    IF v_destroy AND v_reason IS NULL THEN
        PERFORM public.tl_refuse('Give a reason for destroying the plants.');
    END IF;
    SELECT coalesce(array_agg(c.id ORDER BY c.n) FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage,
                                                                                               p_to_stage)), '{}'),
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1],
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n DESC)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1]
    INTO v_moving, v_first, v_last
    FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    LEFT JOIN plant_lots l ON l.id = p.lot_id;

    v_reply := jsonb_build_object('updated', cardinality(v_moving), 'skipped', cardinality(p_ids) - cardinality(v_moving));
    IF v_first IS NOT NULL THEN
        v_reply := v_reply || jsonb_build_object('first_tag', v_first, 'last_tag', v_last);
    END IF;
    IF cardinality(v_moving) = 0 THEN
        RETURN v_reply;
    END IF;

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_moving) LOOP
        SELECT array_agg(id), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL),
               array_agg(DISTINCT lifecycle_stage), array_agg(DISTINCT lot_id) FILTER (WHERE lot_id IS NOT NULL)
        INTO v_farm_ids, v_from_locations, v_from_stages, v_lots
        FROM plants WHERE id = ANY (v_moving) AND premises_id = v_farm;
        v_op := public.tl_history_operation(p_org, v_farm, v_actor, v_type, cardinality(v_farm_ids),
                                            coalesce(v_from_locations::text[], '{}'), NULL, v_from_stages,
                                            p_to_stage, v_reason, v_source,
                                            CASE WHEN p_lot_group IS NOT NULL
                                                 THEN jsonb_build_object('group_id', p_lot_group) END);
        PERFORM public.tl_plant_events_for(v_op, v_type, v_farm_ids, p_to_stage, NULL, v_reason, v_source, v_actor,
                                           NULL);
        PERFORM public.tl_join_given_tags(v_op, v_farm_ids);
        v_payload := jsonb_build_object('plant_count', cardinality(v_farm_ids),
                                        'plant_tags', public.tl_plant_tag_list(v_farm_ids),
                                        'locations', public.tl_space_names(v_from_locations))
                     || jsonb_strip_nulls(jsonb_build_object('source_batch',
                                                             public.tl_source_batch(v_op, v_farm_ids)))
                     || CASE WHEN v_destroy THEN jsonb_build_object('plant_disposition', 'destroy')
                             ELSE jsonb_build_object('to_stage', p_to_stage) END;
        UPDATE plants
        SET lifecycle_stage = p_to_stage,
            flowering_date = CASE WHEN p_to_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                                  ELSE flowering_date END,
            harvest_date = CASE WHEN p_to_stage = 'harvested' THEN coalesce(harvest_date, current_date)
                                ELSE harvest_date END,
            destruction_date = CASE WHEN p_to_stage = 'destroyed' THEN current_date ELSE destruction_date END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_sync_lot_stages(coalesce(v_lots, '{}'));
        PERFORM public.tl_queue(p_org, v_farm,
                                CASE WHEN cardinality(v_from_locations) = 1 THEN v_from_locations[1] END,
                                CASE WHEN v_destroy THEN 'plant_destroyed' ELSE 'plant_stage_changed' END,
                                v_payload, v_actor, 'history_operations', v_op::text, v_reason);
        PERFORM public.tl_audit(p_org, v_actor, 'plants.' || v_type, 'history_operations', v_op::text, v_reason,
                                v_source, NULL, v_payload);
    END LOOP;
    RETURN v_reply;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_change_stage(p_org uuid, p_ids uuid[], p_to_stage text, p_reason text, p_source text, p_lot_group uuid) FROM PUBLIC;

DROP FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text);

-- Moves plants of a lot into another growing space of the farm: by count, the
-- lowest tags first (a plant's own tag, else its lot tag; untagged last), or,
-- with p_start_tag and p_end_tag, every plant whose tag lies in that range in
-- tag order (prefix, digit count, text). Moving fewer than all plants gives the
-- moved ones a group of their own; a lot tag whose living plants all moved moves
-- with them. A new stage must be a legal change to a living stage (harvest and
-- destruction have their own procedures). A new stage that takes plants out of
-- the immature stages, where they share lot tags, gives each of them a tag of its
-- own from `p_plant_start_tag` (as change_batch_stage does) and is refused
-- without it. The state system moves a plant batch whole: part of a lot that
-- still shares its lot tag becomes a lot of its own, on the lot tags counted up
-- from `p_lot_tag` (one per 100 plants), and is refused without one; its entry
-- names the lot it was split from. Gives {moved}.
CREATE OR REPLACE FUNCTION public.split_plant_batch(p_group_id text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                         p_stage text DEFAULT NULL, p_count numeric DEFAULT NULL,
                                         p_to_location text DEFAULT NULL, p_source text DEFAULT NULL,
                                         p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                         p_new_stage text DEFAULT NULL, p_reason text DEFAULT NULL,
                                         p_plant_start_tag text DEFAULT NULL, p_lot_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_lot record;
    v_to uuid;
    v_dest locations%ROWTYPE;
    v_new_stage text := nullif(public.tl_trimmed(coalesce(p_new_stage, '')), '');
    v_stage text;
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_first text;
    v_last text;
    v_moving uuid[];
    v_whole boolean;
    v_new_batch uuid;
    v_op uuid;
    v_tags jsonb;
    v_from_name text;
    v_need uuid[];
    v_source_batch text;
    v_split_off uuid[];
    v_lot_tags text[];
    v_new_lots uuid[];
    v_left jsonb;
BEGIN
    IF public.tl_trimmed(coalesce(p_from_location, '')) = '' THEN
        PERFORM public.tl_refuse('This batch has no assigned grow space. Plants must be in a space before they can '
                                 'be moved or split.');
    END IF;
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'plants.update');
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose the space to move the plants into.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_dest FROM locations WHERE id = v_to AND organization_id = v_lot.org AND premises_id = v_lot.farm;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_dest.operational_status <> 'active'
       OR (v_dest.purposes IS NOT NULL AND NOT ('growing' = ANY (v_dest.purposes))) THEN
        PERFORM public.tl_refuse('Choose an active growing space of this farm.');
    END IF;
    IF v_to = v_lot.location THEN
        PERFORM public.tl_refuse('The lot is already in that space.');
    END IF;
    IF p_count IS NULL OR p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(v_lot.ids) THEN
        PERFORM public.tl_refuse(format('Move between 1 and %s plants.', cardinality(v_lot.ids)));
    END IF;
    IF v_new_stage IS NOT NULL AND (NOT public.tl_stage_change_is_legal(v_lot.stage, v_new_stage)
                                    OR v_new_stage = ANY (public.tl_gone_stages())) THEN
        PERFORM public.tl_refuse(format('Plants can''t move from %s to %s this way.', v_lot.stage, v_new_stage));
    END IF;

    -- Which plants move: a tag range, or the lowest tags first.
    IF p_start_tag IS NOT NULL OR p_end_tag IS NOT NULL THEN
        v_first := nullif(public.tl_normalized_tag(p_start_tag), '');
        v_last := nullif(public.tl_normalized_tag(p_end_tag), '');
        IF v_first IS NULL OR v_last IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag of the range.');
        END IF;
        IF public.tag_sort_key(v_last) < public.tag_sort_key(v_first) THEN
            PERFORM public.tl_refuse('The last tag must come after the first.');
        END IF;
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_moving
        FROM unnest(v_lot.ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tag_sort_key(public.tl_shown_tag(p.official_uid, l.official_uid))
              BETWEEN public.tag_sort_key(v_first) AND public.tag_sort_key(v_last);
        IF cardinality(v_moving) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s to %s.', v_first, v_last));
        END IF;
    ELSE
        v_moving := v_lot.ids[1:p_count::integer];
    END IF;

    IF v_new_stage IS NOT NULL THEN
        v_need := public.tl_plants_needing_own_tags(v_moving, v_new_stage);
        IF cardinality(v_need) > 0 THEN
            IF public.tl_trimmed(coalesce(p_plant_start_tag, '')) = '' THEN
                PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
            END IF;
            PERFORM public.tl_give_own_tags(v_lot.org, v_need, p_plant_start_tag, p_source);
            v_moving := public.tl_in_tag_order(v_moving);
        END IF;
    END IF;

    v_whole := cardinality(v_moving) = cardinality(v_lot.ids);
    v_stage := coalesce(v_new_stage, v_lot.stage);
    -- Moving part of a lot makes the moved plants a lot of their own.
    IF NOT v_whole THEN
        v_new_batch := gen_random_uuid();
    END IF;
    v_op := public.tl_history_operation(v_lot.org, v_lot.farm, v_actor, CASE WHEN v_whole THEN 'moved' ELSE 'split' END,
                                        cardinality(v_moving), ARRAY[v_lot.location::text], v_to::text,
                                        ARRAY[v_lot.stage], v_new_stage, v_reason, v_source,
                                        jsonb_build_object('group_id', public.tl_uuid(p_group_id),
                                                           'new_group_id', v_new_batch));
    PERFORM public.tl_join_given_tags(v_op, v_moving);
    v_source_batch := public.tl_source_batch(v_op, v_moving);
    -- Plants that keep sharing a lot tag whose other living plants stay behind: the part of a batch
    -- the state system makes a new batch of.
    IF NOT v_whole AND v_stage = ANY (public.tl_lot_tag_stages()) THEN
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_split_off
        FROM unnest(v_moving) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        WHERE p.lot_id IS NOT NULL AND coalesce(p.official_uid, '') = ''
          AND EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = p.lot_id AND q.deleted_at IS NULL
                        AND NOT (q.id = ANY (v_moving))
                        AND q.lifecycle_stage <> ALL (public.tl_gone_stages()));
    END IF;
    IF cardinality(v_split_off) > 0 THEN
        IF public.tl_trimmed(coalesce(p_lot_tag, '')) = '' THEN
            PERFORM public.tl_refuse(format('Moving %s of this lot makes them a lot of their own: enter its lot tag.',
                                            public.tl_count_phrase(cardinality(v_split_off), 'plant', 'plants')));
        END IF;
        v_lot_tags := public.tl_tag_sequence(public.tl_normalized_tag(p_lot_tag), (cardinality(v_split_off) + 99) / 100);
        IF v_lot_tags IS NULL THEN
            PERFORM public.tl_refuse('The lot tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_require_usable_run(v_lot.org, v_lot.farm, v_lot_tags);
        SELECT jsonb_object_agg(p.id, p.lot_id) INTO v_left FROM plants p WHERE p.id = ANY (v_split_off);
        v_new_lots := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_lot_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage, tag_pool_id)
        SELECT l.id, v_lot.org, v_lot.farm, v_to, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_lot.org AND t.uid = l.tag)
        FROM unnest(v_new_lots, v_lot_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = now()
        FROM unnest(v_new_lots, v_lot_tags) AS l(id, tag)
        WHERE t.organization_id = v_lot.org AND t.uid = l.tag;
        UPDATE plants p SET lot_id = v_new_lots[(x.n - 1) / 100 + 1]
        FROM unnest(v_split_off) WITH ORDINALITY AS x(id, n)
        WHERE p.id = x.id;
        -- What an undo puts back: each plant's lot, and the lots this split made.
        UPDATE history_operations
        SET undo_state = jsonb_build_object('left_lots', v_left, 'new_lots', to_jsonb(v_new_lots))
        WHERE id = v_op;
    END IF;
    -- The history reads each plant as it is before the change.
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, v_stage, v_to, v_reason, v_source, v_actor, NULL);
    UPDATE plants
    SET location_id = v_to, lifecycle_stage = v_stage, batch_id = coalesce(v_new_batch, batch_id),
        flowering_date = CASE WHEN v_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                              ELSE flowering_date END
    WHERE id = ANY (v_moving);
    -- A lot tag whose living plants are all in the new space goes with them.
    UPDATE plant_lots l SET location_id = v_to
    WHERE l.id IN (SELECT DISTINCT p.lot_id FROM plants p WHERE p.id = ANY (v_moving) AND p.lot_id IS NOT NULL)
      AND NOT EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = l.id AND q.deleted_at IS NULL
                      AND q.location_id IS DISTINCT FROM v_to
                      AND q.lifecycle_stage <> ALL (public.tl_gone_stages()));
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL));

    PERFORM public.tl_audit(v_lot.org, v_actor, 'plants.split', 'plant_batches', public.tl_trimmed(p_group_id), v_reason, v_source,
                            jsonb_build_object('location_id', v_lot.location, 'lifecycle_stage', v_lot.stage),
                            jsonb_build_object('location_id', v_to, 'lifecycle_stage', v_stage,
                                               'plant_ids', to_jsonb(v_moving),
                                               'group_id', coalesce(v_new_batch::text, public.tl_trimmed(p_group_id))));
    v_tags := public.tl_plant_tag_list(v_moving);
    SELECT name INTO v_from_name FROM locations WHERE id = v_lot.location;
    PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_moved',
                            jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                               'from_locations', jsonb_build_array(v_from_name),
                                               'to_location', v_dest.name)
                            || jsonb_strip_nulls(jsonb_build_object('source_batch', v_source_batch)),
                            v_actor, 'history_operations', v_op::text, v_reason);
    IF v_new_stage IS NOT NULL THEN
        PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_stage_changed',
                                jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                                   'locations', jsonb_build_array(v_dest.name),
                                                   'to_stage', v_new_stage)
                                || jsonb_strip_nulls(jsonb_build_object('source_batch', v_source_batch)),
                                v_actor, 'history_operations', v_op::text, v_reason);
    END IF;
    RETURN jsonb_build_object('moved', cardinality(v_moving));
END;
$$;

REVOKE ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text, p_lot_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text, p_lot_tag text) TO authenticated;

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
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text) FROM PUBLIC;

-- The tag assignments given as part of an operation (plants leaving a lot for tags of their own on
-- a stage change or move) that still stand: undone with it, never apart from it.
CREATE OR REPLACE FUNCTION public.tl_given_tagging(p_op history_operations)
RETURNS SETOF history_operations
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT t.* FROM history_operations t
    WHERE t.organization_id = p_op.organization_id AND t.occurred_at = p_op.occurred_at AND t.type = 'tagged'
      AND NOT t.undone AND t.detail ->> 'part_of' = p_op.id::text
    ORDER BY t.id
$$;

REVOKE ALL ON FUNCTION public.tl_given_tagging(p_op public.history_operations) FROM PUBLIC;

-- Why the tags a tag assignment gave can no longer be taken off, or null.
CREATE OR REPLACE FUNCTION public.tl_tagging_changed(p_op history_operations)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN p_op.undo_state IS NULL THEN 'This tag assignment was recorded without what an undo needs.'
        WHEN EXISTS (SELECT 1 FROM jsonb_array_elements(p_op.undo_state -> 'plants') s
                     JOIN plants p ON p.id = (s ->> 'id')::uuid
                     LEFT JOIN plant_lots l ON l.id = p.lot_id
                     WHERE (s ->> 'own_tag' IS NOT NULL AND p.official_uid IS DISTINCT FROM s ->> 'own_tag')
                        OR (s ->> 'lot_id' IS NOT NULL AND (p.lot_id IS DISTINCT FROM (s ->> 'lot_id')::uuid
                                                            OR l.official_uid IS DISTINCT FROM s ->> 'lot_tag')))
            THEN 'Some of these tags were changed since. Undo the later entries first.'
    END
$$;

REVOKE ALL ON FUNCTION public.tl_tagging_changed(p_op public.history_operations) FROM PUBLIC;

-- Why an entry cannot be undone now, or null when it can. Shared by the feed,
-- the preview and the undo, so all three always agree.
CREATE OR REPLACE FUNCTION public.tl_undo_blocked(p_op history_operations)
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_harvest harvest_batches%ROWTYPE;
    v_ids uuid[];
    v_space text;
BEGIN
    IF p_op.undone THEN
        RETURN 'This entry has already been undone.';
    END IF;
    IF p_op.kind <> 'plant' OR NOT p_op.undoable OR NOT (p_op.type = ANY (public.tl_reversible_types())) THEN
        RETURN 'This entry can''t be undone.';
    END IF;
    SELECT coalesce(array_agg(plant_id), '{}') INTO v_ids FROM public.tl_history_plants(p_op.id);
    IF cardinality(v_ids) = 0 THEN
        RETURN 'The plants of this entry are no longer on record.';
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(v_ids) i LEFT JOIN plants p ON p.id = i
               WHERE p.id IS NULL OR p.deleted_at IS NOT NULL) THEN
        RETURN 'Some of these plants were deleted since.';
    END IF;
    -- A later change to any of the plants (a procedure's event or a direct edit)
    -- would be silently overwritten (client edits carry no reason; an undo's own
    -- rows do). Undone operations and undos themselves count only through the
    -- state check below.
    IF EXISTS (SELECT 1 FROM plant_events e
               LEFT JOIN history_operations o ON o.id = e.operation_id
               WHERE e.plant_id = ANY (v_ids) AND e.occurred_at > p_op.occurred_at
                 AND e.operation_id IS DISTINCT FROM p_op.id
                 AND NOT coalesce(o.undone OR o.type = 'history.undo', false))
       OR EXISTS (SELECT 1 FROM audit_events a
                  WHERE a.entity_type = 'plants' AND a.entity_id = ANY (v_ids::text[])
                    AND a.created_at > p_op.occurred_at AND a.action = 'plants.update' AND a.reason IS NULL) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    IF p_op.type IN ('moved', 'split', 'stage_change', 'harvested') AND EXISTS (
        SELECT 1 FROM public.tl_history_plants(p_op.id) h JOIN plants p ON p.id = h.plant_id
        WHERE p.location_id IS DISTINCT FROM h.to_location_id OR p.lifecycle_stage IS DISTINCT FROM h.to_stage) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    -- The split-off plants must still be a lot of their own to go back into theirs.
    IF p_op.type = 'split' AND EXISTS (
        SELECT 1 FROM plants p WHERE p.id = ANY (v_ids)
          AND p.batch_id IS DISTINCT FROM public.tl_uuid(p_op.detail ->> 'new_group_id')) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    -- Plants a split put on a lot of their own must still be on it to go back on theirs.
    IF p_op.type = 'split' AND p_op.undo_state ? 'left_lots' AND EXISTS (
        SELECT 1 FROM jsonb_object_keys(p_op.undo_state -> 'left_lots') k JOIN plants p ON p.id = k::uuid
        WHERE p.lot_id IS NULL
           OR NOT (p.lot_id::text IN (SELECT jsonb_array_elements_text(p_op.undo_state -> 'new_lots')))) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    SELECT min(public.tl_tagging_changed(t)) INTO v_space FROM public.tl_given_tagging(p_op) t;
    IF v_space IS NOT NULL THEN
        RETURN v_space;
    END IF;
    IF p_op.type IN ('moved', 'split') THEN
        SELECT l.name INTO v_space
        FROM public.tl_history_plants(p_op.id) h JOIN locations l ON l.id = h.from_location_id
        WHERE l.operational_status <> 'active' ORDER BY l.name LIMIT 1;
        IF v_space IS NOT NULL THEN
            RETURN format('%s is archived, so the plants can''t go back there.', v_space);
        END IF;
    ELSIF p_op.type = 'harvested' THEN
        SELECT * INTO v_harvest FROM harvest_batches WHERE id = public.tl_uuid(p_op.detail ->> 'harvest_id');
        IF NOT FOUND THEN
            RETURN 'The harvest batch no longer exists.';
        END IF;
        IF v_harvest.status NOT IN ('active', 'drying') OR v_harvest.finished_at IS NOT NULL
           OR EXISTS (SELECT 1 FROM harvest_boxes b WHERE b.harvest_id = v_harvest.id)
           OR EXISTS (SELECT 1 FROM harvest_measurements m WHERE m.harvest_id = v_harvest.id
                      AND m.measured_at > p_op.occurred_at)
           OR EXISTS (SELECT 1 FROM plants p WHERE p.harvest_id = v_harvest.id AND NOT (p.id = ANY (v_ids))) THEN
            RETURN format('The harvest batch "%s" has moved on since (weighed, packed or finished).',
                          v_harvest.batch_name);
        END IF;
    ELSIF p_op.type = 'tagged' THEN
        SELECT o.type INTO v_space FROM history_operations o
        WHERE o.id = public.tl_uuid(p_op.detail ->> 'part_of') AND NOT o.undone;
        IF FOUND THEN
            RETURN format('These tags were given with the %s of the same plants: undo that entry, and they come off with it.',
                          CASE v_space WHEN 'stage_change' THEN 'stage change' ELSE 'move' END);
        END IF;
        RETURN public.tl_tagging_changed(p_op);
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_undo_blocked(p_op public.history_operations) FROM PUBLIC;

-- The Metrc entries an operation left (with those of the tags given as part of it): open ones become
-- superseded, entered ones get a correcting entry.
CREATE OR REPLACE FUNCTION public.tl_undo_queue_rows(p_op history_operations)
RETURNS TABLE (id uuid, status text, event_type text, payload jsonb, location_id uuid, entered boolean)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT q.id, q.status, q.event_type, q.payload, q.location_id,
           q.status IN ('entered_manually', 'verification_required', 'verified')
    FROM metrc_submission_queue q
    WHERE q.organization_id = p_op.organization_id
      AND q.status NOT IN ('superseded', 'not_required')
      AND ((q.source_entity_type = 'history_operations'
            AND q.source_entity_id IN (SELECT p_op.id::text UNION ALL SELECT t.id::text FROM public.tl_given_tagging(p_op) t))
           OR (p_op.type = 'harvested' AND q.source_entity_type = 'harvest_batches'
               AND q.source_entity_id = p_op.detail ->> 'harvest_id'))
$$;

REVOKE ALL ON FUNCTION public.tl_undo_queue_rows(p_op public.history_operations) FROM PUBLIC;

-- Exactly what an undo will change, one sentence per change.
CREATE OR REPLACE FUNCTION public.tl_undo_bullets(p_op history_operations)
RETURNS jsonb
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_bullets jsonb := '[]'::jsonb;
    v_row record;
BEGIN
    IF p_op.type IN ('moved', 'split') THEN
        FOR v_row IN
            SELECT coalesce(f.name, 'no space') AS from_name, coalesce(t.name, 'no space') AS to_name, count(*) AS n
            FROM public.tl_history_plants(p_op.id) h
            LEFT JOIN locations f ON f.id = h.from_location_id
            LEFT JOIN locations t ON t.id = h.to_location_id
            GROUP BY 1, 2 ORDER BY 1, 2
        LOOP
            v_bullets := v_bullets || to_jsonb(format('%s move back from %s to %s',
                                                      public.tl_count_phrase(v_row.n, 'plant', 'plants'),
                                                      v_row.to_name, v_row.from_name));
        END LOOP;
        FOR v_row IN
            SELECT h.to_stage, h.from_stage, count(*) AS n FROM public.tl_history_plants(p_op.id) h
            WHERE h.to_stage IS DISTINCT FROM h.from_stage GROUP BY 1, 2 ORDER BY 1, 2
        LOOP
            v_bullets := v_bullets || to_jsonb(format('%s go back from %s to %s',
                                                      public.tl_count_phrase(v_row.n, 'plant', 'plants'),
                                                      replace(v_row.to_stage, '_', ' '), replace(v_row.from_stage, '_', ' ')));
        END LOOP;
        IF p_op.type = 'split' THEN
            v_bullets := v_bullets || to_jsonb(format('%s rejoin the lot they were split from',
                                                      public.tl_count_phrase(
                                                          (SELECT count(*) FROM public.tl_history_plants(p_op.id)),
                                                          'plant', 'plants')));
        END IF;
    ELSIF p_op.type IN ('stage_change', 'harvested') THEN
        FOR v_row IN
            SELECT h.to_stage, h.from_stage, count(*) AS n FROM public.tl_history_plants(p_op.id) h
            GROUP BY 1, 2 ORDER BY 1, 2
        LOOP
            v_bullets := v_bullets || to_jsonb(format('%s go back from %s to %s',
                                                      public.tl_count_phrase(v_row.n, 'plant', 'plants'),
                                                      replace(v_row.to_stage, '_', ' '), replace(v_row.from_stage, '_', ' ')));
        END LOOP;
        IF p_op.type = 'harvested' THEN
            v_bullets := v_bullets || to_jsonb(format('Harvest batch "%s" is deleted with its weights and drying placement',
                                                      coalesce(p_op.detail ->> 'batch_name', 'the harvest')));
        END IF;
    ELSIF p_op.type = 'tagged' THEN
        SELECT count(*) FILTER (WHERE s ->> 'own_tag' IS NOT NULL) AS own,
               count(DISTINCT s ->> 'lot_id') AS lots,
               count(*) FILTER (WHERE s ->> 'lot_id' IS NOT NULL) AS on_lots
        INTO v_row
        FROM jsonb_array_elements(coalesce(p_op.undo_state -> 'plants', '[]'::jsonb)) s;
        IF v_row.own > 0 THEN
            v_bullets := v_bullets || to_jsonb(format('%s lose their own tag',
                                                      public.tl_count_phrase(v_row.own, 'plant', 'plants')));
        END IF;
        IF v_row.on_lots > 0 THEN
            v_bullets := v_bullets || to_jsonb(format('%s leave %s',
                                                      public.tl_count_phrase(v_row.on_lots, 'plant', 'plants'),
                                                      public.tl_count_phrase(v_row.lots, 'lot tag', 'lot tags')));
        END IF;
        v_bullets := v_bullets || to_jsonb(format('Tags %s go back to available inventory',
                                                  coalesce((SELECT string_agg(t, ', ')
                                                            FROM jsonb_array_elements_text(p_op.detail -> 'plant_tags') t),
                                                           'of this assignment')));
    END IF;
    IF p_op.type = 'split' AND p_op.undo_state ? 'new_lots' THEN
        SELECT count(*) AS n,
               public.tl_lot_tags_label(array_agg(DISTINCT n.official_uid)) AS new_tags,
               public.tl_lot_tags_label(array_agg(DISTINCT o.official_uid)) AS old_tags
        INTO v_row
        FROM jsonb_each_text(p_op.undo_state -> 'left_lots') k
        JOIN plants p ON p.id = k.key::uuid
        LEFT JOIN plant_lots n ON n.id = p.lot_id
        LEFT JOIN plant_lots o ON o.id = public.tl_uuid(k.value);
        v_bullets := v_bullets || to_jsonb(format('%s leave lot tag %s and go back on lot tag %s',
                                                  public.tl_count_phrase(v_row.n, 'plant', 'plants'),
                                                  v_row.new_tags, v_row.old_tags));
        v_bullets := v_bullets || to_jsonb(CASE WHEN EXISTS (SELECT 1 FROM public.tl_undo_queue_rows(p_op) q WHERE q.entered)
            THEN format('Lot tag %s stays used: it was already entered in Metrc', v_row.new_tags)
            ELSE format('Lot tag %s goes back to available inventory', v_row.new_tags) END);
    END IF;
    -- The tags given as part of this operation come off with it.
    FOR v_row IN
        SELECT count(*) AS n,
               public.tl_lot_tags_label(array_agg(s ->> 'own_tag')) AS own_tags,
               public.tl_lot_tags_label(array_agg(DISTINCT s ->> 'from_lot_tag')) AS lot_tags
        FROM public.tl_given_tagging(p_op) t
        CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
        GROUP BY t.id ORDER BY t.id
    LOOP
        v_bullets := v_bullets || to_jsonb(
            format('%s lose their own tags (%s)', public.tl_count_phrase(v_row.n, 'plant', 'plants'), v_row.own_tags)
            || CASE WHEN v_row.lot_tags IS NOT NULL THEN format(' and go back on lot tag %s', v_row.lot_tags) ELSE '' END);
        v_bullets := v_bullets || to_jsonb(format('Tags %s go back to available inventory', v_row.own_tags));
    END LOOP;
    -- What becomes of each Metrc entry.
    FOR v_row IN
        SELECT initcap(replace(regexp_replace(q.event_type, '^plant_', ''), '_', ' ')) AS label, q.entered
        FROM public.tl_undo_queue_rows(p_op) q ORDER BY q.entered, q.event_type
    LOOP
        v_bullets := v_bullets || to_jsonb(CASE WHEN v_row.entered
            THEN format('The %s entry, already entered in Metrc, gets a correcting entry in the queue', v_row.label)
            ELSE format('The %s entry, not yet entered in Metrc, is withdrawn', v_row.label) END);
    END LOOP;
    RETURN v_bullets;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_undo_bullets(p_op public.history_operations) FROM PUBLIC;


CREATE OR REPLACE FUNCTION public.undo_history_entry(p_bulk text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_op history_operations := public.tl_history_entry(p_bulk, true);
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
    v_given uuid[];
    v_entered boolean;
BEGIN
    IF NOT coalesce(public.has_permission(v_op.organization_id, v_op.premises_id, 'plants.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    -- Lock first, then check: a change to these plants (or their harvest or Metrc tasks) that commits
    -- while the undo waits is seen by the check, never silently reverted.
    SELECT array_agg(plant_id) INTO v_ids FROM public.tl_history_plants(v_op.id);
    PERFORM 1 FROM plants WHERE id = ANY (v_ids) ORDER BY id FOR UPDATE;
    IF v_op.type = 'harvested' THEN
        PERFORM 1 FROM harvest_batches WHERE id = public.tl_uuid(v_op.detail ->> 'harvest_id') FOR UPDATE;
    END IF;
    PERFORM 1 FROM metrc_submission_queue q WHERE q.id IN (SELECT r.id FROM public.tl_undo_queue_rows(v_op) r)
        ORDER BY q.id FOR UPDATE;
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
        -- Tags given as part of the operation come off: the plants go back on the lots they left.
        UPDATE tag_inventory
        SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
            assigned_at = NULL
        WHERE organization_id = v_op.organization_id AND status = 'assigned'
          AND uid IN (SELECT s ->> 'own_tag' FROM history_operations t
                      CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s WHERE t.id = ANY (v_given));
        UPDATE plants p SET official_uid = NULL, lot_id = coalesce(public.tl_uuid(s ->> 'from_lot_id'), p.lot_id)
        FROM history_operations t CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
        WHERE t.id = ANY (v_given) AND p.id = (s ->> 'id')::uuid AND p.official_uid = s ->> 'own_tag';
        -- A split that made the moved plants a lot of their own: they go back on the lots they left, and the
        -- new lot's tag goes back to stock unless the state system already holds it.
        IF v_op.type = 'split' AND v_op.undo_state ? 'left_lots' THEN
            UPDATE plants p SET lot_id = public.tl_uuid(k.value)
            FROM jsonb_each_text(v_op.undo_state -> 'left_lots') k WHERE p.id = k.key::uuid;
            IF NOT v_entered THEN
                UPDATE tag_inventory t
                SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
                    assigned_at = NULL
                FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND t.organization_id = l.organization_id AND t.uid = l.official_uid AND t.status = 'assigned';
                DELETE FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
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
            -- A lot tag follows its living plants back when they are all in one space again.
            UPDATE plant_lots l SET location_id = x.location_id
            FROM (SELECT p.lot_id, (array_agg(p.location_id))[1] AS location_id
                  FROM plants p
                  WHERE p.lot_id IN (SELECT q.lot_id FROM plants q WHERE q.id = ANY (v_ids) AND q.lot_id IS NOT NULL)
                    AND p.deleted_at IS NULL AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
                  GROUP BY p.lot_id HAVING count(DISTINCT p.location_id) = 1 AND count(p.location_id) = count(*)) x
            WHERE l.id = x.lot_id AND l.location_id IS DISTINCT FROM x.location_id;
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
        -- been told of it: once entered, it stays used with its emptied lot.
        IF NOT v_entered THEN
            SELECT v_tags || coalesce(array_agg(l.official_uid), '{}') INTO v_tags
            FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
            SELECT count(*) INTO v_lots
            FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
            UPDATE plant_lots l SET official_uid = NULL
            WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
        END IF;
        UPDATE tag_inventory
        SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
            assigned_at = NULL
        WHERE organization_id = v_op.organization_id AND uid = ANY (v_tags) AND status = 'assigned';
    END IF;

    -- Each plant's own trail shows the undo with its values before and after.
    INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, source,
                              before_snapshot, after_snapshot)
    SELECT p.organization_id, v_actor, 'plants.update', 'plants', p.id::text, 'Undo', coalesce(v_source, 'undo'),
           public.tl_audit_snapshot(v_before -> p.id::text), public.tl_audit_snapshot(to_jsonb(p))
    FROM plants p WHERE p.id = ANY (v_ids);

    -- Metrc: an entry nobody has entered yet is withdrawn; an entered one is corrected.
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
                                        'locations', CASE WHEN v_op.type IN ('moved', 'split')
                                                          THEN public.tl_space_names(ARRAY(SELECT DISTINCT h.to_location_id FROM public.tl_history_plants(v_op.id) h WHERE h.to_location_id IS NOT NULL)) END,
                                        'to_location', CASE WHEN v_op.type IN ('moved', 'split') AND cardinality(v_restored_locations) = 1
                                                            THEN (SELECT name FROM locations WHERE id = v_restored_locations[1]) END,
                                        'to_stage', CASE WHEN v_op.type = 'stage_change'
                                                         THEN (SELECT min(h.from_stage) FROM public.tl_history_plants(v_op.id) h) END),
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

REVOKE ALL ON FUNCTION public.undo_history_entry(p_bulk text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.undo_history_entry(p_bulk text, p_source text) TO authenticated;

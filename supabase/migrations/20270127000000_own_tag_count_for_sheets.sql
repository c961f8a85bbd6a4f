-- A stage change and a move with a new stage give a tag of its own only to each plant without one,
-- while the sheets promised a tag for every plant they named: a lot where some plants already had
-- their own tag was shown a longer run than it got. Each procedure now chooses its plants with a
-- function of its own, and get_own_tags_needed counts with the same function the plants that call
-- would tag, for the sheets to promise. The two procedures keep the row locks they take.

-- The part of a lot's plants (`p_ids`, lowest shown tags first) a stage change takes: the plants
-- whose shown tag is one of the run from `p_start_tag` through `p_end_tag`, else the first
-- `p_count`, else all. change_batch_stage chooses with it and get_own_tags_needed counts
-- with it, so a sheet's promise of tags and the change agree.
CREATE FUNCTION public.tl_stage_change_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_start text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_end text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_span bigint;
    v_range text[];
    v_ids uuid[];
BEGIN
    IF v_start IS NOT NULL OR v_end IS NOT NULL THEN
        IF v_start IS NULL OR v_end IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag.');
        END IF;
        v_span := public.tl_tag_span(v_start, v_end, cardinality(p_ids) + 1);
        IF v_span IS NULL THEN
            PERFORM public.tl_refuse('The last tag must share the first tag''s format and come after it.');
        END IF;
        IF v_span > cardinality(p_ids) THEN
            PERFORM public.tl_refuse('That tag range is longer than the lot.');
        END IF;
        v_range := public.tl_tag_sequence(v_start, v_span);
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tl_shown_tag(p.official_uid, l.official_uid) = ANY (v_range);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s through %s.', v_start, v_end));
        END IF;
        RETURN v_ids;
    END IF;
    IF p_count IS NOT NULL THEN
        IF p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(p_ids) THEN
            PERFORM public.tl_refuse(format('Enter a number between 1 and %s.', cardinality(p_ids)));
        END IF;
        RETURN p_ids[1:p_count::integer];
    END IF;
    RETURN p_ids;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_stage_change_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric) FROM PUBLIC;

-- The part of a lot's plants (`p_ids`, lowest shown tags first) a move takes: with `p_start_tag`
-- or `p_end_tag`, every plant whose shown tag sorts from the first through the last (tag order),
-- else the first `p_count`, else all. split_plant_batch chooses with it and
-- get_own_tags_needed counts with it.
CREATE FUNCTION public.tl_move_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_first text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_last text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_ids uuid[];
BEGIN
    IF p_start_tag IS NOT NULL OR p_end_tag IS NOT NULL THEN
        IF v_first IS NULL OR v_last IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag of the range.');
        END IF;
        IF public.tag_sort_key(v_last) < public.tag_sort_key(v_first) THEN
            PERFORM public.tl_refuse('The last tag must come after the first.');
        END IF;
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tag_sort_key(public.tl_shown_tag(p.official_uid, l.official_uid))
              BETWEEN public.tag_sort_key(v_first) AND public.tag_sort_key(v_last);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s to %s.', v_first, v_last));
        END IF;
        RETURN v_ids;
    END IF;
    IF p_count IS NOT NULL THEN
        RETURN p_ids[1:p_count::integer];
    END IF;
    RETURN p_ids;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_move_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric) FROM PUBLIC;

-- How many plants a stage change of a lot to `p_to_stage` (change_batch_stage), or a move of it with
-- that new stage (split_plant_batch, `p_move`), would give a tag of their own: {plants, needing},
-- the plants that call takes, chosen as it chooses them, and those of them without a tag of their
-- own. The sheets promise the run of tags from it, so the run they show ends where the change's
-- will. The lot, count and tags are the call's own parameters; needs plants.read on the lot's farm.
CREATE FUNCTION public.get_own_tags_needed(p_group_id text DEFAULT NULL, p_stage text DEFAULT NULL,
                                           p_from_location text DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                           p_count numeric DEFAULT NULL, p_start_tag text DEFAULT NULL,
                                           p_end_tag text DEFAULT NULL, p_move boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql STABLE
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This lot could not be found. It may have changed; reload and try again.';
    v_group uuid;
    v_from uuid;
    v_to text;
    v_ids uuid[];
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
    PERFORM public.tl_require_plants(v_ids, 'plants.read', v_missing);
    v_ids := public.tl_in_tag_order(v_ids);
    v_ids := CASE WHEN coalesce(p_move, false)
                  THEN public.tl_move_part(v_ids, p_start_tag, p_end_tag, p_count)
                  ELSE public.tl_stage_change_part(v_ids, p_start_tag, p_end_tag, p_count) END;
    RETURN jsonb_build_object('plants', cardinality(v_ids),
                              'needing', cardinality(public.tl_plants_needing_own_tags(v_ids, v_to)));
END;
$$;

REVOKE ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) TO authenticated;

-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names.
-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names. `p_plant_start_tag` is the first of the tags given to the plants
-- that leave the immature stages without a tag of their own.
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
    v_ids := public.tl_stage_change_part(public.tl_in_tag_order(v_ids), p_start_tag, p_end_tag, p_count);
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

    v_moving := public.tl_move_part(v_lot.ids, p_start_tag, p_end_tag, p_count);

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
        PERFORM public.tl_lock_tags(v_lot.org, v_lot_tags);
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

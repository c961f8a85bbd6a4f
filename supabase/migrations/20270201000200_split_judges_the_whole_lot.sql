-- A split judges "whole" against the lot, not the stage group: every clone of a lot whose other
-- plants are immature is part of it and gets the new lot tag (a split, undone as one), whole lots of
-- a merged batch keep theirs; the count the Move / split sheet asks for says how many plants need
-- that lot tag. Locking plants locks their lots next (plants by id, then lots by id), and the lot
-- procedures lock every plant of the lots they touch, so where a lot stands and what stage it is in
-- are decided from rows no other caller changes meanwhile; a lot stands where its plants that carry
-- its tag stand (one helper, for moves, splits and undo), and the lot a split leaves behind has its
-- stage counted again.

-- Row locks on the chosen plants of `p_org`, lowest id first, and then on the
-- lots they are on, lowest id first, held to the end of the transaction. A
-- procedure that reads plants and then changes them takes these before its
-- reads: a second caller on the same plants waits here until the first commits,
-- and its reads after this (each statement reads afresh) find the plants as the
-- first one left them. A lot's place and stage, recounted from its plants after
-- a change, are recounted under its lock, which a caller changing other plants
-- of the lot waits on too. Every procedure locks plants, then their lots, before
-- the harvests and tags it changes, so two never wait on each other.
CREATE OR REPLACE FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plants WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    PERFORM 1 FROM plant_lots
    WHERE id IN (SELECT lot_id FROM plants WHERE organization_id = p_org AND id = ANY (p_ids) AND lot_id IS NOT NULL)
    ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[]) FROM PUBLIC;

-- A lot stands where its living plants that carry its tag (no tag of their own) stand; with none
-- carrying it, where its living plants stand when they share one space; otherwise it stays where it
-- is recorded. Call it with the lots and their plants locked, after the plants changed.
CREATE OR REPLACE FUNCTION public.tl_sync_lot_places(p_lot_ids uuid[])
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE plant_lots l
    SET location_id = s.space
    FROM (SELECT p.lot_id,
                 CASE WHEN count(*) FILTER (WHERE coalesce(p.official_uid, '') = '') > 0
                      THEN CASE WHEN count(DISTINCT p.location_id) FILTER (WHERE coalesce(p.official_uid, '') = '') = 1
                                THEN min(p.location_id::text) FILTER (WHERE coalesce(p.official_uid, '') = '') END
                      WHEN count(DISTINCT p.location_id) = 1 THEN min(p.location_id::text) END::uuid AS space
          FROM plants p
          WHERE p.lot_id = ANY (p_lot_ids) AND p.deleted_at IS NULL
            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
          GROUP BY p.lot_id) s
    WHERE l.id = s.lot_id AND s.space IS NOT NULL AND l.location_id IS DISTINCT FROM s.space
$$;

REVOKE ALL ON FUNCTION public.tl_sync_lot_places(p_lot_ids uuid[]) FROM PUBLIC;

-- The living plants of one lot (group, stage, space) of `p_org`, locked: read
-- again once the locks are held, so plants another caller moved out meanwhile
-- are left out, and plants moved in are locked too. Empty when none is left.
-- With them, in the same pass by id, every plant of the lots (lot tags) they
-- belong to, and then those lots by id: where a lot stands and what stage it is
-- in are decided from all of its plants, which no other caller changes until
-- this one commits.
CREATE OR REPLACE FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid)
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_locked uuid[] := '{}';
    v_ids uuid[];
    v_all uuid[];
BEGIN
    LOOP
        SELECT coalesce(array_agg(id), '{}') INTO v_ids
        FROM plants
        WHERE organization_id = p_org AND coalesce(batch_id, id) = p_group AND lifecycle_stage = p_stage
          AND location_id IS NOT DISTINCT FROM p_location AND deleted_at IS NULL;
        SELECT coalesce(array_agg(q.id), '{}') INTO v_all
        FROM plants q
        WHERE q.organization_id = p_org AND q.deleted_at IS NULL
          AND (q.id = ANY (v_ids)
               OR q.lot_id IN (SELECT p.lot_id FROM plants p WHERE p.id = ANY (v_ids) AND p.lot_id IS NOT NULL));
        IF v_all <@ v_locked THEN
            PERFORM 1 FROM plant_lots
            WHERE id IN (SELECT p.lot_id FROM plants p WHERE p.id = ANY (v_ids) AND p.lot_id IS NOT NULL)
            ORDER BY id FOR UPDATE;
            RETURN v_ids;
        END IF;
        PERFORM public.tl_lock_plants(p_org, v_all);
        v_locked := v_locked || v_all;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid) FROM PUBLIC;

-- The plants of `p_moving` (in their order) that keep sharing a lot tag while other living plants
-- carrying it stay behind (not moving, not already in `p_to`): the part of a batch the state system
-- makes a new batch of, which needs a lot tag of its own. Judged against the whole lot, not the stage
-- group: every clone of a lot whose other plants are immature is such a part, and whole lots of a
-- merged batch are not. None when the plants end in `p_stage` outside the lot-tag stages (they get
-- tags of their own).
CREATE OR REPLACE FUNCTION public.tl_lot_parts(p_moving uuid[], p_to uuid, p_stage text)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}')
    FROM unnest(p_moving) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    WHERE p_stage = ANY (public.tl_lot_tag_stages())
      AND p.lot_id IS NOT NULL AND coalesce(p.official_uid, '') = ''
      AND EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = p.lot_id AND q.deleted_at IS NULL
                    AND NOT (q.id = ANY (p_moving)) AND coalesce(q.official_uid, '') = ''
                    AND q.location_id IS DISTINCT FROM p_to
                    AND q.lifecycle_stage <> ALL (public.tl_gone_stages()))
$$;

REVOKE ALL ON FUNCTION public.tl_lot_parts(p_moving uuid[], p_to uuid, p_stage text) FROM PUBLIC;

-- Moves living plants into an active growing space of their own farm. Plants
-- already there stay as they are; gives the number of plants moved. A lot tag
-- names one batch in one place: plants that share a lot tag move only with all
-- of that lot's living plants (part of a lot becomes a lot of its own, with a
-- lot tag of its own, through split_plant_batch), and the lot tag goes with them.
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
    v_lot_tag text;
    v_left_behind bigint;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose where the plants go.');
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    PERFORM public.tl_lock_plants(v_org, v_ids);
    -- The lots of the plants too (after the plants, by id): which of a lot's plants stay behind, and
    -- where the lot stands, are read below from plants this call does not move.
    PERFORM 1 FROM plant_lots
    WHERE id IN (SELECT lot_id FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL) ORDER BY id FOR UPDATE;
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
    SELECT l.official_uid, count(DISTINCT q.id) INTO v_lot_tag, v_left_behind
    FROM plants p
    JOIN plant_lots l ON l.id = p.lot_id
    JOIN plants q ON q.lot_id = p.lot_id AND q.deleted_at IS NULL AND NOT (q.id = ANY (v_moving))
                 AND q.location_id IS DISTINCT FROM v_to AND q.lifecycle_stage <> ALL (public.tl_gone_stages())
    WHERE p.id = ANY (v_moving) AND coalesce(p.official_uid, '') = '' AND coalesce(l.official_uid, '') <> ''
    GROUP BY l.official_uid
    ORDER BY public.tag_sort_key(l.official_uid)
    LIMIT 1;
    IF v_lot_tag IS NOT NULL THEN
        PERFORM public.tl_refuse(format('%s of lot %s would stay behind. Move the whole lot, or move part of it from '
                                        'the lot''s page, which gives the moved plants a lot tag of their own.',
                                        public.tl_count_phrase(v_left_behind, 'plant', 'plants'), v_lot_tag));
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
    PERFORM public.tl_sync_lot_places(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL));
    PERFORM public.tl_queue(v_org, v_farms[1], v_to, 'plant_moved', v_payload, v_actor, 'history_operations',
                            v_op::text, v_reason);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.moved', 'history_operations', v_op::text, v_reason, NULL, NULL,
                            v_payload);
    RETURN to_jsonb(cardinality(v_moving));
END;
$$;

REVOKE ALL ON FUNCTION public.move_plants(p_plant_ids text[], p_to_location text, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.move_plants(p_plant_ids text[], p_to_location text, p_reason text) TO authenticated;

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
    v_touched uuid[];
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

    v_stage := coalesce(v_new_stage, v_lot.stage);
    v_split_off := public.tl_lot_parts(v_moving, v_to, v_stage);
    v_whole := cardinality(v_moving) = cardinality(v_lot.ids) AND coalesce(cardinality(v_split_off), 0) = 0;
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
    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_touched
    FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL;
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
    -- The lots the plants left and the lots they are in now: each stands where its plants stand, in
    -- the stage they give it (the lot a split leaves behind too).
    v_touched := v_touched || (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants
                               WHERE id = ANY (v_moving) AND lot_id IS NOT NULL);
    PERFORM public.tl_sync_lot_places(v_touched);
    PERFORM public.tl_sync_lot_stages(v_touched);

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

-- How many plants a stage change of a lot to `p_to_stage` (change_batch_stage), or a move of it with
-- that new stage (split_plant_batch, `p_move`), would give a tag of their own: {plants, needing},
-- the plants that call takes, chosen as it chooses them, and those of them without a tag of their
-- own. The sheets promise the run of tags from it, so the run they show ends where the change's
-- will. The lot, count and tags are the call's own parameters; needs plants.read on the lot's farm.
CREATE OR REPLACE FUNCTION public.get_own_tags_needed(p_group_id text DEFAULT NULL, p_stage text DEFAULT NULL,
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
    -- A move also says how many of the plants leave part of their lot behind on its tag: those
    -- need a lot tag of their own (split_plant_batch), unless they end in a stage of their own tags.
    RETURN jsonb_build_object('plants', cardinality(v_ids),
                              'needing', cardinality(public.tl_plants_needing_own_tags(v_ids, v_to)))
           || CASE WHEN coalesce(p_move, false)
                   THEN jsonb_build_object('lot_part', cardinality(public.tl_lot_parts(v_ids, NULL, v_to)))
                   ELSE '{}'::jsonb END;
END;
$$;

REVOKE ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) TO authenticated;

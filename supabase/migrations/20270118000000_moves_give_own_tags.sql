-- A move with a new stage that takes lot-tagged plants out of the immature stages
-- gives each of them a tag of its own, as a stage change does, instead of moving
-- them on their shared lot tag.

DROP FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text);

-- Moves plants of a lot into another growing space of the farm: by count, the
-- lowest tags first (a plant's own tag, else its lot tag; untagged last), or,
-- with p_start_tag and p_end_tag, every plant whose tag lies in that range in
-- tag order (prefix, digit count, text). Moving fewer than all plants gives the
-- moved ones a group of their own; a lot tag whose living plants all moved moves
-- with them. A new stage must be a legal change to a living stage (harvest and
-- destruction have their own procedures). A new stage that takes plants out of
-- the immature stages, where they share lot tags, gives each of them a tag of its
-- own from `p_plant_start_tag` (as change_batch_stage does) and is refused
-- without it. Gives {moved}.
CREATE FUNCTION public.split_plant_batch(p_group_id text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                         p_stage text DEFAULT NULL, p_count numeric DEFAULT NULL,
                                         p_to_location text DEFAULT NULL, p_source text DEFAULT NULL,
                                         p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                         p_new_stage text DEFAULT NULL, p_reason text DEFAULT NULL,
                                         p_plant_start_tag text DEFAULT NULL)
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
                                               'to_location', v_dest.name),
                            v_actor, 'history_operations', v_op::text, v_reason);
    IF v_new_stage IS NOT NULL THEN
        PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_stage_changed',
                                jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                                   'locations', jsonb_build_array(v_dest.name),
                                                   'to_stage', v_new_stage),
                                v_actor, 'history_operations', v_op::text, v_reason);
    END IF;
    RETURN jsonb_build_object('moved', cardinality(v_moving));
END;
$$;

REVOKE ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text) TO authenticated;

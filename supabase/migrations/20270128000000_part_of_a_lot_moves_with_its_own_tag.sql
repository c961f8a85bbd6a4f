-- Plants that share a lot tag move only with all of their lot's living plants: part of a lot is moved
-- from the lot's page, which gives it a lot tag of its own; a lot moved whole takes its tag along.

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
    UPDATE plant_lots l SET location_id = v_to
    WHERE l.id IN (SELECT DISTINCT p.lot_id FROM plants p WHERE p.id = ANY (v_moving) AND p.lot_id IS NOT NULL)
      AND NOT EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = l.id AND q.deleted_at IS NULL
                      AND q.location_id IS DISTINCT FROM v_to
                      AND q.lifecycle_stage <> ALL (public.tl_gone_stages()));
    PERFORM public.tl_queue(v_org, v_farms[1], v_to, 'plant_moved', v_payload, v_actor, 'history_operations',
                            v_op::text, v_reason);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.moved', 'history_operations', v_op::text, v_reason, NULL, NULL,
                            v_payload);
    RETURN to_jsonb(cardinality(v_moving));
END;
$$;

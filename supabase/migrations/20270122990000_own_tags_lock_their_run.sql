-- Giving plants tags of their own locks the run's inventory rows before checking them (as the
-- procedures that give tags do), now in the definition that keeps a lot's tag with the lot.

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
    END LOOP;
END;
$$;

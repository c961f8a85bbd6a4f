-- Screens that stay true: a health flag on plants that are all gone answers
-- with the count it flagged (none) instead of an error.

-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged, 0 when none of
-- them is living.
CREATE OR REPLACE FUNCTION public.flag_plant_health(p_plant_ids text[] DEFAULT NULL, p_issue text DEFAULT NULL,
                                         p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_issue text := public.tl_trimmed(coalesce(p_issue, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_living uuid[];
    v_line text;
    v_farm uuid;
    v_farm_ids uuid[];
    v_op uuid;
    v_detail jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF v_issue = '' THEN
        PERFORM public.tl_refuse('Choose an issue.');
    END IF;
    IF v_issue NOT IN ('disease', 'pests', 'mold', 'nutrient_deficiency', 'damage', 'other') THEN
        PERFORM public.tl_refuse(format('%s is not a health issue this app records.', v_issue));
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    SELECT coalesce(array_agg(id), '{}') INTO v_living FROM plants
    WHERE id = ANY (v_ids) AND lifecycle_stage <> ALL (public.tl_gone_stages());
    -- Plants that are no longer growing keep their records as they are; a
    -- selection of only such plants flags nothing and says so with its count.
    IF cardinality(v_living) = 0 THEN
        RETURN to_jsonb(0);
    END IF;

    v_line := current_date::text || ' — ' || replace(v_issue, '_', ' ') || coalesce(': ' || v_note, '');
    v_detail := jsonb_build_object('issue', v_issue);
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_living) LOOP
        SELECT array_agg(id) INTO v_farm_ids FROM plants WHERE id = ANY (v_living) AND premises_id = v_farm;
        v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'health_flagged', cardinality(v_farm_ids), '{}',
                                            NULL, '{}', NULL, v_note, v_source, v_detail);
        PERFORM public.tl_plant_events_for(v_op, 'health_flagged', v_farm_ids, NULL, NULL, v_note, v_source, v_actor,
                                           v_detail);
        UPDATE plants
        SET notes = CASE WHEN notes IS NULL OR public.tl_trimmed(notes) = '' THEN v_line ELSE notes || E'\n' || v_line END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_audit(v_org, v_actor, 'plants.health_flagged', 'history_operations', v_op::text, v_note,
                                v_source, NULL,
                                jsonb_build_object('issue', v_issue, 'plant_count', cardinality(v_farm_ids),
                                                   'plant_tags', public.tl_plant_tag_list(v_farm_ids)));
    END LOOP;
    RETURN to_jsonb(cardinality(v_living));
END;
$$;

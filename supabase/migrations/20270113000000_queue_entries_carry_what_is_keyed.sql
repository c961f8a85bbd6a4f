-- What a person keys into the state system from a queue entry, carried by the entry itself.
--
-- * Harvest entries (packages made, a harvest finished) carry the farm's licence, as every other
--   entry of the farm does; the rows written without it get it.
-- * A destruction's reason is one of the values the state system asks for: it goes into the
--   entry's values as `destroy_reason` (it stays in `notes` too). The "plants in the space"
--   disposition belongs to archiving a space, not to a destruction, and leaves such entries.
-- * Entries written by one change (a move and the stage change it brings) keep the order in which
--   they were written: `created_at` is the clock's time of the insert, not the transaction's.
-- * Plants leaving the immature stages need one tag each. A lot's stage change takes the first tag
--   of a run for its plants without a tag of their own (they leave their lot tag); without one,
--   the change is refused with where to give it. Later entries then name each plant's tag.

CREATE OR REPLACE FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text,
                                           p_payload jsonb, p_actor uuid, p_source_type text DEFAULT NULL,
                                           p_source_id text DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS uuid
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, notes, source_entity_type, source_entity_id,
                                        created_at)
    VALUES (p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_location, p_event_type,
            'ready_for_entry', now() + interval '1 day', '{}',
            CASE WHEN p_event_type = 'plant_destroyed' AND p_payload IS NOT NULL
                 THEN (p_payload - 'plant_disposition')
                      || CASE WHEN public.tl_queue_reason(p_notes) IS NOT NULL
                              THEN jsonb_build_object('destroy_reason', public.tl_queue_reason(p_notes))
                              ELSE '{}'::jsonb END
                 ELSE p_payload END,
            p_actor, now(), now(), nullif(p_notes, ''), nullif(p_source_type, ''), nullif(p_source_id, ''),
            clock_timestamp())
    RETURNING id
$$;

REVOKE ALL ON FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text, p_payload jsonb, p_actor uuid, p_source_type text, p_source_id text, p_notes text) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_harvest_queue(p_harvest harvest_batches, p_event_type text, p_payload jsonb,
                                                   p_days integer)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, event_type, status, metrc_due_at,
                                        missing_fields, payload, performed_by, occurred_at, recorded_in_tilmora_at,
                                        source_entity_type, source_entity_id, created_at)
    VALUES (p_harvest.organization_id, p_harvest.premises_id,
            (SELECT license_id FROM premises WHERE id = p_harvest.premises_id), p_event_type, 'ready_for_entry',
            now() + make_interval(days => p_days), '{}',
            jsonb_build_object('plant_count', coalesce(p_harvest.source_plant_count, 0))
                || coalesce(p_payload, '{}'::jsonb)
                || jsonb_build_object('harvest_batch_name', p_harvest.batch_name, 'plant_tags', '[]'::jsonb),
            auth.uid(), now(), now(), 'harvest_batches', p_harvest.id::text, clock_timestamp());
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_queue(p_harvest public.harvest_batches, p_event_type text, p_payload jsonb, p_days integer) FROM PUBLIC;

UPDATE metrc_submission_queue q
SET license_id = p.license_id
FROM premises p
WHERE p.id = q.premises_id AND q.license_id IS NULL AND p.license_id IS NOT NULL;

UPDATE metrc_submission_queue
SET payload = (payload - 'plant_disposition')
              || CASE WHEN public.tl_queue_reason(notes) IS NOT NULL
                      THEN jsonb_build_object('destroy_reason', public.tl_queue_reason(notes))
                      ELSE '{}'::jsonb END
WHERE event_type = 'plant_destroyed' AND payload IS NOT NULL;

-- The plants of `p_ids` (in that order) that a change to `p_to_stage` would take out of the
-- immature stages, where plants share lot tags, while they have no tag of their own.
CREATE FUNCTION public.tl_plants_needing_own_tags(p_ids uuid[], p_to_stage text)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(p.id ORDER BY x.n), '{}')
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    JOIN plants p ON p.id = x.id
    WHERE p_to_stage IN ('mother', 'vegetative', 'moved_to_canopy', 'flowering', 'mature', 'partially_harvested')
      AND p.lifecycle_stage IN ('planned', 'seed', 'clone', 'immature', 'immature_lot')
      AND public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
      AND coalesce(p.official_uid, '') = ''
$$;

REVOKE ALL ON FUNCTION public.tl_plants_needing_own_tags(p_ids uuid[], p_to_stage text) FROM PUBLIC;

CREATE FUNCTION public.tl_refuse_without_own_tags(p_count bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_refuse(format(
        'Plants leaving the immature stages need one tag each, and %s of these have no tag of their own. Open their '
        'lot, choose Change stage and give the first plant tag: %s tags from it go on them in order.',
        p_count, p_count));
END;
$$;

REVOKE ALL ON FUNCTION public.tl_refuse_without_own_tags(p_count bigint) FROM PUBLIC;

-- Gives the plants of `p_ids`, in that order, the consecutive plant tags from `p_start_tag`: each
-- plant leaves its lot (a lot tag goes back to stock when its last plant has left), and the tags
-- are recorded as an assignment with its Metrc entry, as Assign tags records them.
CREATE FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text)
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

    SELECT coalesce(array_agg(DISTINCT lot_id) FILTER (WHERE lot_id IS NOT NULL), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids);
    UPDATE plants p SET official_uid = v_run[x.n], lot_id = NULL
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    WITH emptied AS (
        SELECT l.id, l.organization_id, l.official_uid FROM plant_lots l
        WHERE l.id = ANY (v_lots) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
    ), cleared AS (
        UPDATE plant_lots l SET official_uid = NULL FROM emptied e WHERE l.id = e.id
    )
    UPDATE tag_inventory t
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    FROM emptied e
    WHERE t.organization_id = e.organization_id AND t.uid = e.official_uid AND t.status = 'assigned';
    PERFORM public.tl_sync_lot_stages(v_lots);

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        PERFORM public.tl_record_tag_change(
            p_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor,
            ARRAY(SELECT x.id FROM unnest(p_ids) WITH ORDINALITY AS x(id, n) JOIN plants p ON p.id = x.id
                  WHERE p.premises_id = v_farm ORDER BY x.n),
            (SELECT public.tl_tag_list(array_agg(p.official_uid), 0) FROM plants p
             WHERE p.id = ANY (p_ids) AND p.premises_id = v_farm),
            0);
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.update_plant_stage(p_plant_ids text[] DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                                     p_source text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_stage text;
    v_org uuid;
    v_need uuid[];
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    v_stage := public.tl_require_stage(p_to_stage);
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    v_ids := public.tl_in_tag_order(v_ids);
    v_need := public.tl_plants_needing_own_tags(v_ids, v_stage);
    IF cardinality(v_need) > 0 THEN
        PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
    END IF;
    RETURN public.tl_change_stage(v_org, v_ids, v_stage, p_reason, p_source, NULL);
END;
$$;

DROP FUNCTION public.change_batch_stage(p_group_id text, p_to_stage text, p_stage text, p_source text,
                                        p_from_location text, p_reason text, p_start_tag text, p_end_tag text,
                                        p_count numeric);

-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names. `p_plant_start_tag` is the first of the tags given to the plants
-- that leave the immature stages without a tag of their own.
CREATE FUNCTION public.change_batch_stage(p_group_id text DEFAULT NULL, p_to_stage text DEFAULT NULL,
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
    v_start text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_end text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_span bigint;
    v_range text[];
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
    v_ids := public.tl_in_tag_order(v_ids);

    IF v_start IS NOT NULL OR v_end IS NOT NULL THEN
        IF v_start IS NULL OR v_end IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag.');
        END IF;
        v_span := public.tl_tag_span(v_start, v_end, cardinality(v_ids) + 1);
        IF v_span IS NULL THEN
            PERFORM public.tl_refuse('The last tag must share the first tag''s format and come after it.');
        END IF;
        IF v_span > cardinality(v_ids) THEN
            PERFORM public.tl_refuse('That tag range is longer than the lot.');
        END IF;
        v_range := public.tl_tag_sequence(v_start, v_span);
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(v_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tl_shown_tag(p.official_uid, l.official_uid) = ANY (v_range);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s through %s.', v_start, v_end));
        END IF;
    ELSIF p_count IS NOT NULL THEN
        IF p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(v_ids) THEN
            PERFORM public.tl_refuse(format('Enter a number between 1 and %s.', cardinality(v_ids)));
        END IF;
        v_ids := v_ids[1:p_count::integer];
    END IF;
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

REVOKE ALL ON FUNCTION public.change_batch_stage(p_group_id text, p_to_stage text, p_stage text, p_source text, p_from_location text, p_reason text, p_start_tag text, p_end_tag text, p_count numeric, p_plant_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.change_batch_stage(p_group_id text, p_to_stage text, p_stage text, p_source text, p_from_location text, p_reason text, p_start_tag text, p_end_tag text, p_count numeric, p_plant_start_tag text) TO authenticated;

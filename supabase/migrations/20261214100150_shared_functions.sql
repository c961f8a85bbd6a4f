-- What the plant, space and harvest procedures leave behind, written in the
-- calling procedure's own transaction: audit rows, history operations and plant
-- events, Metrc queue entries; the tag list of a queue payload; and starting a
-- harvest from living plants, which several procedures share.
--
-- These are internal: nobody may call them over the API. Only the SECURITY
-- DEFINER procedures (owned by the same role) use them, after their own checks.

-- Stages in which a plant no longer grows anywhere.
CREATE FUNCTION public.tl_gone_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT ARRAY['harvested', 'destroyed', 'transferred', 'removed', 'archived']::text[] $$;

-- Refuses with a plain sentence (the client shows it as it stands).
CREATE FUNCTION public.tl_refuse(p_message text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING MESSAGE = p_message, ERRCODE = 'P0001';
END;
$$;

-- The caller lacks the right: a bare refusal, as for a table write the policies stop.
CREATE FUNCTION public.tl_forbid()
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING MESSAGE = 'permission denied', ERRCODE = '42501';
END;
$$;

-- A reference to a row outside the caller's organization or farm answers as a
-- missing foreign key, exactly as for an id that does not exist.
CREATE FUNCTION public.tl_refuse_reference(p_from_table text, p_from_column text, p_table text, p_value text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING
        MESSAGE = format('insert or update on table "%s" violates foreign key constraint "%s"',
                         p_from_table, p_from_table || '_' || p_from_column || '_fkey'),
        DETAIL = format('Key (%s)=(%s) is not present in table "%s".', p_from_column, p_value, p_table),
        CONSTRAINT = p_from_table || '_' || p_from_column || '_fkey',
        ERRCODE = '23503';
END;
$$;

-- Id lists are bounded: the largest list the app sends is 10,000 ids.
CREATE FUNCTION public.tl_require_bounded(p_name text, p_count bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_count > 10000 THEN
        RAISE EXCEPTION USING MESSAGE = format('%s may list at most 10,000 items.', p_name), ERRCODE = '22023';
    END IF;
END;
$$;

-- Whether the caller may see rows of a farm at all: an active member of its
-- organization with a role there or organization-wide. A farm the caller cannot
-- see reads as missing; one the caller sees without the needed right is refused.
CREATE FUNCTION public.tl_farm_visible(p_org uuid, p_farm uuid)
RETURNS boolean
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT p_org IS NOT NULL AND p_farm IS NOT NULL
           AND EXISTS (SELECT 1 FROM premises f WHERE f.id = p_farm AND f.organization_id = p_org)
           AND coalesce(public.can_see_farm(p_org, p_farm), false)
$$;

-- The common gate of a procedure working on rows of one farm: a farm the caller
-- cannot see answers `p_missing`; without `p_key` on that farm, a refusal.
CREATE FUNCTION public.tl_require_farm(p_org uuid, p_farm uuid, p_key text, p_missing text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NOT coalesce(public.tl_farm_visible(p_org, p_farm), false) THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    IF NOT coalesce(public.has_permission(p_org, p_farm, p_key), false) THEN
        PERFORM public.tl_forbid();
    END IF;
END;
$$;

-- One audit_events row; absent snapshots stay null.
CREATE FUNCTION public.tl_audit(p_org uuid, p_actor uuid, p_action text, p_entity_type text, p_entity_id text,
                                p_reason text DEFAULT NULL, p_source text DEFAULT NULL,
                                p_before jsonb DEFAULT NULL, p_after jsonb DEFAULT NULL)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, source,
                              before_snapshot, after_snapshot)
    VALUES (p_org, p_actor, p_action, p_entity_type, p_entity_id, nullif(p_reason, ''), nullif(p_source, ''),
            p_before, p_after)
$$;

-- One history_operations row (the entry the history screen and undo read); gives its id.
CREATE FUNCTION public.tl_history_operation(p_org uuid, p_premises uuid, p_actor uuid, p_type text,
                                            p_plant_count bigint, p_from_locations text[] DEFAULT '{}',
                                            p_to_location text DEFAULT NULL, p_from_stages text[] DEFAULT '{}',
                                            p_to_stage text DEFAULT NULL, p_reason text DEFAULT NULL,
                                            p_source text DEFAULT NULL, p_detail jsonb DEFAULT NULL,
                                            p_kind text DEFAULT 'plant')
RETURNS uuid
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO history_operations (organization_id, premises_id, kind, type, actor_id, plant_count,
                                    from_locations, to_location, from_stages, to_stage, reason, source,
                                    undoable, detail)
    VALUES (p_org, p_premises, p_kind, p_type, p_actor, p_plant_count, coalesce(p_from_locations, '{}'),
            nullif(p_to_location, ''), coalesce(p_from_stages, '{}'), nullif(p_to_stage, ''), nullif(p_reason, ''),
            nullif(p_source, ''), false, CASE WHEN p_detail = '{}'::jsonb THEN NULL ELSE p_detail END)
    RETURNING id
$$;

-- One plant_events row per plant of `p_plant_ids`, read from the plants as they
-- are before the change (stage and space), to `p_to_stage` and `p_to_location`
-- where given (else unchanged). Call it before updating the plants. A bulk event
-- records how many plants the operation touched.
CREATE FUNCTION public.tl_plant_events_for(p_operation uuid, p_event_type text, p_plant_ids uuid[],
                                           p_to_stage text DEFAULT NULL, p_to_location uuid DEFAULT NULL,
                                           p_reason text DEFAULT NULL, p_source text DEFAULT NULL,
                                           p_actor uuid DEFAULT NULL, p_data jsonb DEFAULT NULL,
                                           p_bulk boolean DEFAULT true)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage,
                              to_stage, from_location_id, to_location_id, reason, source, actor_id,
                              bulk_plant_count, data)
    SELECT p.organization_id, p.premises_id, p.id, p_operation, p_event_type, p.lifecycle_stage,
           coalesce(nullif(p_to_stage, ''), p.lifecycle_stage), p.location_id, coalesce(p_to_location, p.location_id),
           nullif(p_reason, ''), nullif(p_source, ''), p_actor,
           CASE WHEN p_bulk THEN cardinality(p_plant_ids) END,
           CASE WHEN p_data = '{}'::jsonb THEN NULL ELSE p_data END
    FROM plants p
    WHERE p.id = ANY (p_plant_ids)
$$;

-- A ready-for-entry Metrc queue row due within a day, with the farm's licence; gives its id.
CREATE FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text, p_payload jsonb,
                                p_actor uuid, p_source_type text DEFAULT NULL, p_source_id text DEFAULT NULL,
                                p_notes text DEFAULT NULL)
RETURNS uuid
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, notes, source_entity_type, source_entity_id)
    VALUES (p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_location, p_event_type,
            'ready_for_entry', now() + interval '1 day', '{}', p_payload, p_actor, now(), now(), nullif(p_notes, ''),
            nullif(p_source_type, ''), nullif(p_source_id, ''))
    RETURNING id
$$;

-- The tag after `p_tag`: its final run of digits counted up by one, growing when
-- every digit is 9 (AB99 -> AB100); null when the tag does not end in a digit.
CREATE FUNCTION public.tl_next_tag(p_tag text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN d IS NULL THEN NULL
        WHEN d ~ '^9+$' THEN left(p_tag, length(p_tag) - length(d)) || '1' || repeat('0', length(d))
        ELSE left(p_tag, length(p_tag) - length(d)) || lpad((d::numeric + 1)::text, length(d), '0')
    END
    FROM (SELECT substring(p_tag FROM '[0-9]+$') AS d) s
$$;

-- A queue payload's `plant_tags`: runs of consecutive tags as "A through B",
-- single tags as they are, and "untagged (N)" for plants without a tag. Tags are
-- ordered by prefix, then by the length of their digit run, then as text
-- (tag_sort_key), so a run reads in counting order.
CREATE FUNCTION public.tl_tag_list(p_tags text[], p_untagged bigint DEFAULT 0)
RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    tag text;
    first_tag text;
    last_tag text;
    out jsonb := '[]'::jsonb;
BEGIN
    FOR tag IN
        SELECT t
        FROM (SELECT DISTINCT t FROM unnest(coalesce(p_tags, '{}')) t WHERE t IS NOT NULL AND t <> '') d
        ORDER BY public.tag_sort_key(t)
    LOOP
        IF first_tag IS NOT NULL AND public.tl_next_tag(last_tag) = tag THEN
            last_tag := tag;
            CONTINUE;
        END IF;
        IF first_tag IS NOT NULL THEN
            out := out || to_jsonb(CASE WHEN first_tag = last_tag THEN first_tag
                                        ELSE first_tag || ' through ' || last_tag END);
        END IF;
        first_tag := tag;
        last_tag := tag;
    END LOOP;
    IF first_tag IS NOT NULL THEN
        out := out || to_jsonb(CASE WHEN first_tag = last_tag THEN first_tag ELSE first_tag || ' through ' || last_tag END);
    END IF;
    IF coalesce(p_untagged, 0) > 0 THEN
        out := out || to_jsonb(format('untagged (%s)', p_untagged));
    END IF;
    RETURN out;
END;
$$;

-- A timestamp as the app reads it in replies: UTC with six fraction digits.
CREATE FUNCTION public.tl_ts(p_at timestamptz)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"') $$;

-- Weights in grams stay below a hundred tonnes: a larger value is a typing mistake.
CREATE FUNCTION public.tl_require_sane_grams(p_grams numeric)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_grams >= 100000000 THEN
        PERFORM public.tl_refuse('That weight is too large; enter it in grams, below 100,000 kg.');
    END IF;
END;
$$;

-- A lot's stage follows its plants: the stage its living plants share (the most
-- advanced when they differ), or, with none left, the stage the last of them
-- ended in. Keeps the farm's archive check truthful.
CREATE FUNCTION public.tl_sync_lot_stages(p_lot_ids uuid[])
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE plant_lots l
    SET lifecycle_stage = s.stage
    FROM (
        SELECT p.lot_id,
               coalesce(
                   (SELECT q.lifecycle_stage FROM plants q
                    WHERE q.lot_id = p.lot_id AND q.deleted_at IS NULL
                      AND q.lifecycle_stage <> ALL (public.tl_gone_stages())
                    GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1),
                   (SELECT q.lifecycle_stage FROM plants q
                    WHERE q.lot_id = p.lot_id
                    GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1)) AS stage
        FROM (SELECT DISTINCT unnest(p_lot_ids) AS lot_id) p
    ) s
    WHERE l.id = s.lot_id AND s.stage IS NOT NULL AND l.lifecycle_stage IS DISTINCT FROM s.stage
$$;

-- Starts a harvest from living plants: one harvest_batches row, the plants marked
-- harvested into it, an optional drying placement and wet weight (selected as the
-- weight reported to Metrc), the plant history, the audit row and the harvest's
-- Metrc entry. Checks the caller (`harvests.create` on the farm), the farm, the
-- plants (of the farm, living, in a stage that may be harvested, or with
-- `p_lot_tag_stages` also a lot-tag stage) and the drying space first, and writes
-- nothing when one fails. Gives the new harvest's id.
CREATE FUNCTION public.tl_start_harvest(p_org uuid, p_premises uuid, p_name text, p_plant_ids uuid[],
                                        p_drying_location uuid DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                        p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_lot_tag_stages boolean DEFAULT false)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_name text := public.tl_trimmed(coalesce(p_name, ''));
    v_ids uuid[];
    v_found bigint;
    v_other_farm boolean;
    v_bad_stages text;
    v_tags text[];
    v_untagged bigint;
    v_from_locations text[];
    v_drying_name text;
    v_drying_status text;
    v_harvest uuid;
    v_measurement uuid;
    v_op uuid;
    v_detail jsonb;
    v_payload jsonb;
BEGIN
    IF p_premises IS NULL OR NOT EXISTS (SELECT 1 FROM premises WHERE id = p_premises AND organization_id = p_org) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    PERFORM public.tl_require_farm(p_org, p_premises, 'harvests.create', 'That farm could not be found.');
    IF v_name = '' THEN
        PERFORM public.tl_refuse('Give the harvest batch a name.');
    END IF;
    PERFORM public.tl_require_bounded('p_plant_ids', cardinality(p_plant_ids));
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids FROM unnest(p_plant_ids) x WHERE x IS NOT NULL;
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants to harvest.');
    END IF;
    IF p_wet_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Enter a wet weight greater than zero, or leave it blank.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_wet_weight_g);

    -- Plants of another organization count as missing.
    SELECT count(*),
           bool_or(p.premises_id <> p_premises),
           string_agg(DISTINCT replace(p.lifecycle_stage, '_', ' '), ', ' ORDER BY replace(p.lifecycle_stage, '_', ' '))
               FILTER (WHERE p.lifecycle_stage NOT IN ('flowering', 'mature', 'partially_harvested')
                         AND NOT (p_lot_tag_stages AND p.lifecycle_stage IN ('seed', 'clone', 'immature'))),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           array_agg(DISTINCT p.location_id::text) FILTER (WHERE p.location_id IS NOT NULL)
    INTO v_found, v_other_farm, v_bad_stages, v_tags, v_untagged, v_from_locations
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (v_ids) AND p.deleted_at IS NULL AND p.organization_id = p_org;
    IF v_found <> cardinality(v_ids) THEN
        PERFORM public.tl_refuse('Some of the selected plants could not be found.');
    END IF;
    IF v_other_farm THEN
        PERFORM public.tl_refuse('All plants of a harvest must be on the harvest''s farm.');
    END IF;
    IF v_bad_stages IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Only flowering or mature plants can be harvested; some selected plants are %s.',
                                        v_bad_stages));
    END IF;

    IF p_drying_location IS NOT NULL THEN
        SELECT l.name, l.operational_status INTO v_drying_name, v_drying_status
        FROM locations l WHERE l.id = p_drying_location AND l.organization_id = p_org AND l.premises_id = p_premises;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('harvest_batches', 'harvest_location_id', 'locations',
                                               p_drying_location::text);
        END IF;
        IF v_drying_status <> 'active' THEN
            PERFORM public.tl_refuse('That drying space is archived; choose an active one.');
        END IF;
    END IF;

    INSERT INTO harvest_batches (organization_id, premises_id, batch_name, status, harvest_location_id, initiated_at,
                                 source_plant_count, created_by)
    VALUES (p_org, p_premises, v_name, CASE WHEN p_drying_location IS NULL THEN 'active' ELSE 'drying' END,
            p_drying_location, now(), cardinality(v_ids), v_actor)
    RETURNING id INTO v_harvest;
    IF p_drying_location IS NOT NULL THEN
        INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, plant_count, status,
                                       started_at)
        VALUES (p_org, p_premises, v_harvest, p_drying_location, cardinality(v_ids), 'drying', now());
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g, measured_at,
                                          recorded_by)
        VALUES (p_org, v_harvest, 'full_batch', coalesce(p_wet_weight_is_estimate, false), p_wet_weight_g, now(), v_actor)
        RETURNING id INTO v_measurement;
        UPDATE harvest_batches SET selected_measurement_id = v_measurement, selected_wet_weight_g = p_wet_weight_g
        WHERE id = v_harvest;
    END IF;
    PERFORM public.tl_audit(p_org, v_actor, 'harvest_batches.insert', 'harvest_batches', v_harvest::text, NULL, p_source,
                            NULL, (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_harvest));

    v_detail := jsonb_build_object('harvest_id', v_harvest, 'batch_name', v_name);
    v_op := public.tl_history_operation(p_org, p_premises, v_actor, 'harvested', cardinality(v_ids),
                                      coalesce(v_from_locations, '{}'), NULL, '{}', 'harvested', NULL, p_source, v_detail);
    PERFORM public.tl_plant_events_for(v_op, 'harvested', v_ids, 'harvested', NULL, NULL, p_source, v_actor, v_detail);
    UPDATE plants SET lifecycle_stage = 'harvested', harvest_date = current_date, harvest_id = v_harvest
    WHERE id = ANY (v_ids);
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));

    -- The harvest's Metrc entry; without a weight it waits for one (recording a
    -- wet weight later completes it).
    v_payload := jsonb_build_object('harvest_batch_name', v_name, 'plant_count', cardinality(v_ids),
                                  'plant_tags', public.tl_tag_list(v_tags, v_untagged));
    IF v_drying_name IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('location_name', v_drying_name);
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('wet_weight_g', p_wet_weight_g);
    END IF;
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, source_entity_type, source_entity_id)
    VALUES (p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_drying_location,
            'harvest_created', CASE WHEN p_wet_weight_g IS NULL THEN 'missing_information' ELSE 'ready_for_entry' END,
            now() + interval '1 day', CASE WHEN p_wet_weight_g IS NULL THEN ARRAY['wet_weight_g'] ELSE '{}' END,
            v_payload, v_actor, now(), now(), 'harvest_batches', v_harvest::text);
    RETURN v_harvest;
END;
$$;

-- Internal helpers: no grant to anyone; the procedures reach them as their owner.
DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname = ANY (ARRAY['tl_audit', 'tl_farm_visible', 'tl_forbid', 'tl_gone_stages',
                              'tl_history_operation', 'tl_next_tag', 'tl_plant_events_for', 'tl_queue',
                              'tl_refuse', 'tl_refuse_reference', 'tl_require_bounded', 'tl_require_farm',
                              'tl_require_sane_grams', 'tl_start_harvest', 'tl_sync_lot_stages', 'tl_tag_list',
                              'tl_ts'])
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
END;
$$;

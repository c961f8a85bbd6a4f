-- Metrc entries say what they still lack and carry one package per tag:
-- - an entry lacking a value the state system needs (a planting's cultivar, a package's weight)
--   is queued with `missing_fields` and the status missing_information, and becomes ready for
--   entry when the value is given (a cultivar set on the plants, a box weighed afterwards);
-- - a packing's entry lists its packages, one per package tag, with their box counts and total
--   weights, instead of one weight per box;
-- - a finished harvest is not packed, and the history's packing entry counts its boxes;
-- - the entry that corrects an undone move names where the plants were and where they go back.

CREATE OR REPLACE FUNCTION public.tl_queue_missing(p_event_type text, p_payload jsonb)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE p_event_type
        WHEN 'plant_created' THEN
            CASE WHEN public.tl_trimmed(coalesce(p_payload ->> 'cultivar', '')) = '' THEN ARRAY['cultivar']
                 ELSE '{}'::text[] END
        WHEN 'package_created' THEN
            CASE WHEN jsonb_typeof(p_payload -> 'packages') = 'array'
                      AND EXISTS (SELECT 1 FROM jsonb_array_elements(p_payload -> 'packages') p
                                  WHERE jsonb_typeof(p -> 'weight_g') IS DISTINCT FROM 'number')
                 THEN ARRAY['weight_g'] ELSE '{}'::text[] END
        ELSE '{}'::text[]
    END
$$;

REVOKE ALL ON FUNCTION public.tl_queue_missing(p_event_type text, p_payload jsonb) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_queue_open_status(p_missing text[])
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN cardinality(coalesce(p_missing, '{}')) > 0 THEN 'missing_information' ELSE 'ready_for_entry' END
$$;

REVOKE ALL ON FUNCTION public.tl_queue_open_status(p_missing text[]) FROM PUBLIC;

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
    RETURNING id
$$;

REVOKE ALL ON FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text, p_payload jsonb, p_actor uuid, p_source_type text, p_source_id text, p_notes text) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_plant_cultivar_changed()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_q record;
    v_names text;
    v_payload jsonb;
    v_missing text[];
BEGIN
    FOR v_q IN
        SELECT q.id, q.payload, e.operation_id
        FROM plant_events e
        JOIN metrc_submission_queue q
          ON q.source_entity_type = 'history_operations' AND q.source_entity_id = e.operation_id::text
        WHERE e.plant_id = NEW.id AND e.event_type = 'created' AND q.organization_id = NEW.organization_id
          AND q.event_type = 'plant_created' AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
          AND q.status NOT IN ('superseded', 'not_required')
        FOR UPDATE OF q
    LOOP
        SELECT CASE WHEN count(*) = count(p.cultivar_id) THEN string_agg(DISTINCT c.name, ', ' ORDER BY c.name) END
        INTO v_names
        FROM plant_events e
        JOIN plants p ON p.id = e.plant_id
        LEFT JOIN cultivars c ON c.id = p.cultivar_id
        WHERE e.operation_id = v_q.operation_id AND e.event_type = 'created';
        v_payload := coalesce(v_q.payload, '{}'::jsonb) || jsonb_build_object('cultivar', coalesce(v_names, ''));
        v_missing := public.tl_queue_missing('plant_created', v_payload);
        UPDATE metrc_submission_queue
        SET payload = v_payload, missing_fields = v_missing,
            status = CASE WHEN status IN ('ready_for_entry', 'missing_information')
                          THEN public.tl_queue_open_status(v_missing) ELSE status END
        WHERE id = v_q.id;
    END LOOP;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_cultivar_changed() FROM PUBLIC;

DROP TRIGGER IF EXISTS plants_cultivar_completes_entry ON public.plants;
CREATE TRIGGER plants_cultivar_completes_entry AFTER UPDATE OF cultivar_id ON public.plants FOR EACH ROW
    WHEN (OLD.cultivar_id IS DISTINCT FROM NEW.cultivar_id)
    EXECUTE FUNCTION public.tl_plant_cultivar_changed();


CREATE OR REPLACE FUNCTION public.tl_harvest_queue(p_harvest harvest_batches, p_event_type text, p_payload jsonb,
                                                   p_days integer)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, event_type, status, metrc_due_at,
                                        missing_fields, payload, performed_by, occurred_at, recorded_in_tilmora_at,
                                        source_entity_type, source_entity_id, created_at)
    SELECT p_harvest.organization_id, p_harvest.premises_id,
           (SELECT license_id FROM premises WHERE id = p_harvest.premises_id), p_event_type,
           public.tl_queue_open_status(x.missing), now() + make_interval(days => p_days), x.missing, x.payload,
           auth.uid(), now(), now(), 'harvest_batches', p_harvest.id::text, clock_timestamp()
    FROM (SELECT v.payload, public.tl_queue_missing(p_event_type, v.payload) AS missing
          FROM (SELECT jsonb_build_object('plant_count', coalesce(p_harvest.source_plant_count, 0))
                       || coalesce(p_payload, '{}'::jsonb)
                       || jsonb_build_object('harvest_batch_name', p_harvest.batch_name,
                                             'plant_tags', '[]'::jsonb) AS payload) v) x;
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_queue(p_harvest public.harvest_batches, p_event_type text, p_payload jsonb, p_days integer) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_harvest_packages(p_harvest uuid, p_first_box integer, p_box_count integer)
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
                        'tag', g.tag, 'box_count', g.boxes,
                        'weight_g', CASE WHEN g.weighed = g.boxes THEN g.total END)) ORDER BY g.first_box),
                    '[]'::jsonb)
    FROM (SELECT metrc_tag AS tag, count(*) AS boxes, count(weight_g) AS weighed, sum(weight_g) AS total,
                 min(box_number) AS first_box
          FROM harvest_boxes
          WHERE harvest_id = p_harvest AND box_number >= p_first_box AND box_number < p_first_box + p_box_count
          GROUP BY metrc_tag) g
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_packages(p_harvest uuid, p_first_box integer, p_box_count integer) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.pack_harvest(p_harvest uuid DEFAULT NULL, p_box_count integer DEFAULT NULL,
                                    p_tags text[] DEFAULT NULL, p_notes text DEFAULT NULL,
                                    p_box_weights_g numeric[] DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_tags text[];
    v_tag text;
    v_stock tag_inventory;
    v_last integer;
    v_i integer;
    v_box uuid;
    v_row drying_placements;
    v_before jsonb;
    v_weight numeric;
BEGIN
    IF v_h.status = 'cancelled' THEN
        PERFORM public.tl_refuse('A cancelled harvest can''t be packed.');
    END IF;
    IF v_h.status = 'finished' THEN
        PERFORM public.tl_refuse('A finished harvest can''t be packed: Metrc takes new packages only from a harvest that isn''t finished.');
    END IF;
    PERFORM public.tl_require_positive_count('p_box_count', p_box_count);
    IF p_box_count > 50 THEN
        PERFORM public.tl_refuse('Pack at most 50 boxes at a time.');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    -- Tags are compared without regard to case or surrounding space: AB1 and ab1 are one tag.
    SELECT coalesce(array_agg(public.tl_normalized_tag(t) ORDER BY ord), '{}')
    INTO v_tags
    FROM unnest(p_tags) WITH ORDINALITY x(t, ord);
    IF EXISTS (SELECT 1 FROM unnest(v_tags) t WHERE t IS NULL OR t = '') THEN
        PERFORM public.tl_refuse('Every box needs a package tag.');
    END IF;
    IF cardinality(v_tags) <> 1 AND cardinality(v_tags) <> p_box_count THEN
        PERFORM public.tl_refuse('Give one shared tag or one tag per box.');
    END IF;
    IF (SELECT count(DISTINCT t) FROM unnest(v_tags) t) <> cardinality(v_tags) THEN
        PERFORM public.tl_refuse('Each box needs its own package tag; a tag is listed twice.');
    END IF;
    FOREACH v_tag IN ARRAY v_tags LOOP
        IF EXISTS (SELECT 1 FROM harvest_boxes
                   WHERE organization_id = v_h.organization_id AND public.tl_normalized_tag(metrc_tag) = v_tag) THEN
            PERFORM public.tl_refuse(format('Package tag %s is already on a box.', v_tag));
        END IF;
        -- Locked, so two packings racing for one tag cannot both take it.
        SELECT * INTO v_stock FROM tag_inventory WHERE organization_id = v_h.organization_id AND uid = v_tag FOR UPDATE;
        IF NOT FOUND OR v_stock.premises_id <> v_h.premises_id THEN
            PERFORM public.tl_refuse(format('Package tag %s isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                                            v_tag));
        END IF;
        IF v_stock.tag_type <> 'package' OR v_stock.status <> 'available' THEN
            PERFORM public.tl_refuse(format('Package tag %s is not an available package tag.', v_tag));
        END IF;
    END LOOP;

    IF p_box_weights_g IS NOT NULL THEN
        IF cardinality(p_box_weights_g) <> p_box_count THEN
            PERFORM public.tl_refuse('Give one weight per box.');
        END IF;
        FOREACH v_weight IN ARRAY p_box_weights_g LOOP
            IF v_weight IS NULL OR v_weight <= 0 THEN
                PERFORM public.tl_refuse('Each box''s weight must be more than 0.');
            END IF;
            PERFORM public.tl_require_sane_grams(v_weight);
        END LOOP;
    END IF;

    SELECT coalesce(max(box_number), 0) INTO v_last FROM harvest_boxes WHERE harvest_id = v_h.id;
    FOR v_i IN 1 .. p_box_count LOOP
        v_tag := CASE WHEN cardinality(v_tags) = 1 THEN v_tags[1] ELSE v_tags[v_i] END;
        INSERT INTO harvest_boxes (organization_id, harvest_id, box_number, metrc_tag, packed_at, notes, weight_g)
        VALUES (v_h.organization_id, v_h.id, v_last + v_i, v_tag, now(), nullif(public.tl_trimmed(coalesce(p_notes, '')), ''),
                p_box_weights_g[v_i])
        RETURNING id INTO v_box;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.insert', 'harvest_boxes', v_box::text,
                                NULL, NULL, NULL, (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = v_box));
        IF cardinality(v_tags) > 1 OR v_i = 1 THEN
            UPDATE tag_inventory
            SET status = 'assigned', assigned_entity_type = 'package', assigned_entity_id = v_box::text,
                assigned_by = v_actor, assigned_at = now()
            WHERE organization_id = v_h.organization_id AND premises_id = v_h.premises_id AND uid = v_tag
              AND status = 'available';
        END IF;
    END LOOP;
    -- Packed product has left the drying room; the harvest now counts as packaged.
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        UPDATE drying_placements SET status = 'packaged', ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    IF v_h.status <> 'packaged' THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'packaged' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_queue(v_h, 'package_created',
                                    jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags),
                                                       'first_box_number', v_last + 1,
                                                       'packages', public.tl_harvest_packages(v_h.id, v_last + 1,
                                                                                              p_box_count)), 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_packed',
                                      jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags)));
END;
$$;

REVOKE ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) TO authenticated;

CREATE OR REPLACE FUNCTION public.record_box_weight(p_box uuid DEFAULT NULL, p_weight_g numeric DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_box harvest_boxes;
    v_h harvest_batches;
    v_q metrc_submission_queue;
    v_payload jsonb;
    v_missing text[];
BEGIN
    IF p_box IS NULL THEN
        PERFORM public.tl_refuse('p_box is required');
    END IF;
    SELECT * INTO v_box FROM harvest_boxes WHERE id = p_box;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That box could not be found.');
    END IF;
    v_h := public.tl_checked_harvest(v_box.harvest_id, 'harvests.update');
    IF p_weight_g IS NULL OR p_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Each box''s weight must be more than 0.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_weight_g);
    SELECT * INTO v_box FROM harvest_boxes WHERE id = p_box FOR UPDATE;
    -- The entry of the packing this box was packed in.
    SELECT * INTO v_q FROM metrc_submission_queue q
    WHERE q.organization_id = v_h.organization_id AND q.source_entity_type = 'harvest_batches'
      AND q.source_entity_id = v_h.id::text AND q.event_type = 'package_created'
      AND q.status NOT IN ('superseded', 'not_required')
      AND v_box.box_number >= (q.payload ->> 'first_box_number')::integer
      AND v_box.box_number < (q.payload ->> 'first_box_number')::integer + (q.payload ->> 'box_count')::integer
    ORDER BY q.created_at DESC
    LIMIT 1
    FOR UPDATE;
    IF FOUND AND (v_q.manually_entered_at IS NOT NULL OR v_q.verified_at IS NOT NULL) THEN
        PERFORM public.tl_refuse('This box''s package was already entered in Metrc, so its weight stays as entered.');
    END IF;
    UPDATE harvest_boxes SET weight_g = p_weight_g WHERE id = p_box;
    PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.update', 'harvest_boxes', p_box::text,
                            NULL, NULL, to_jsonb(v_box), (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = p_box));
    IF v_q.id IS NOT NULL AND v_q.payload ? 'packages' THEN
        v_payload := v_q.payload || jsonb_build_object(
            'packages', public.tl_harvest_packages(v_h.id, (v_q.payload ->> 'first_box_number')::integer,
                                                   (v_q.payload ->> 'box_count')::integer));
        v_missing := public.tl_queue_missing('package_created', v_payload);
        UPDATE metrc_submission_queue
        SET payload = v_payload, missing_fields = v_missing,
            status = CASE WHEN status IN ('ready_for_entry', 'missing_information')
                          THEN public.tl_queue_open_status(v_missing) ELSE status END
        WHERE id = v_q.id;
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.record_box_weight(p_box uuid, p_weight_g numeric) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_box_weight(p_box uuid, p_weight_g numeric) TO authenticated;

CREATE OR REPLACE FUNCTION public.get_org_history(p_org uuid DEFAULT NULL, p_limit integer DEFAULT 50,
                                       p_premises uuid DEFAULT NULL, p_actor uuid DEFAULT NULL,
                                       p_types text[] DEFAULT NULL, p_before text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_limit integer := least(greatest(coalesce(p_limit, 50), 1), 200);
    v_before timestamptz;
    v_types text[] := CASE WHEN cardinality(p_types) > 0 THEN p_types END;
    v_entries jsonb;
    v_more boolean;
BEGIN
    IF p_org IS NULL OR NOT coalesce(public.is_member(p_org), false) THEN
        PERFORM public.tl_refuse('That organization could not be found.');
    END IF;
    IF p_premises IS NOT NULL AND NOT public.tl_farm_visible(p_org, p_premises) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    IF p_before IS NOT NULL THEN
        BEGIN
            v_before := p_before::timestamptz;
        EXCEPTION WHEN others THEN
            PERFORM public.tl_refuse('p_before must be a timestamp of a listed entry.');
        END;
    END IF;

    WITH feed AS MATERIALIZED (
    SELECT f.* FROM (
        SELECT h.id, h.kind, public.tl_history_type(h.type) AS type, h.occurred_at, h.actor_id, h.premises_id,
               h.plant_count, h.lot_count, h.from_locations, h.to_location, h.from_stages, h.to_stage, h.reason,
               h.source, h.undoable, h.undone, h.detail, h.id AS op, h.type AS op_type
        FROM history_operations h
        WHERE h.organization_id = p_org
        UNION ALL
        -- Structures and farms archived or deleted are recorded by their audit rows.
        SELECT a.id, CASE WHEN a.entity_type = 'premises' THEN 'farm' ELSE 'location' END,
               CASE a.action WHEN 'locations.archive' THEN 'locations.archived'
                             WHEN 'locations.delete' THEN 'locations.deleted'
                             ELSE 'farms.archived' END,
               a.created_at, a.actor_id,
               CASE WHEN a.entity_type = 'premises' THEN public.tl_uuid(a.entity_id)
                    ELSE public.tl_uuid(coalesce(a.before_snapshot, a.after_snapshot) ->> 'premises_id') END,
               NULL, NULL, NULL, NULL, NULL, NULL, a.reason, a.source, false, false,
               CASE WHEN coalesce(a.before_snapshot, a.after_snapshot) ->> 'name' IS NOT NULL
                    THEN jsonb_build_object('name', coalesce(a.before_snapshot, a.after_snapshot) ->> 'name') END,
               NULL, NULL
        FROM audit_events a
        WHERE a.organization_id = p_org AND a.action IN ('locations.archive', 'locations.delete', 'premises.archive')
    ) f
    WHERE (p_premises IS NULL OR f.premises_id = p_premises)
      AND (p_actor IS NULL OR f.actor_id = p_actor)
      AND (v_types IS NULL OR f.type = ANY (v_types))
      AND (v_before IS NULL OR f.occurred_at < v_before)
      AND (f.premises_id IS NULL OR coalesce(public.can_see_farm(p_org, f.premises_id), false))
    ), bound AS (
        SELECT (SELECT occurred_at FROM feed ORDER BY occurred_at DESC OFFSET v_limit - 1 LIMIT 1) AS floor
    )
    SELECT coalesce(jsonb_agg(e.entry ORDER BY e.occurred_at DESC, e.kind, e.id), '[]'::jsonb),
           (SELECT bound.floor IS NOT NULL AND EXISTS (SELECT 1 FROM feed WHERE feed.occurred_at < bound.floor) FROM bound)
    INTO v_entries, v_more
    FROM (
        SELECT f.occurred_at, f.kind, f.id, jsonb_build_object(
            'id', f.id::text,
            'kind', f.kind,
            'type', f.type,
            'occurred_at', public.tl_ts(f.occurred_at),
            'actor_id', f.actor_id,
            'actor', public.tl_person_name(f.actor_id),
            'premises_id', f.premises_id,
            'farm', (SELECT name FROM premises WHERE id = f.premises_id),
            'plant_count', f.plant_count,
            'lot_count', f.lot_count,
            'from_locations', CASE WHEN cardinality(f.from_locations) > 0 THEN
                (SELECT jsonb_agg(n ORDER BY n) FROM (SELECT DISTINCT public.tl_history_place(x) AS n
                                                      FROM unnest(f.from_locations) x) d WHERE n IS NOT NULL) END,
            'to_location', public.tl_history_place(f.to_location),
            'from_stages', CASE WHEN cardinality(f.from_stages) > 0 THEN to_jsonb(f.from_stages) END,
            'to_stage', f.to_stage,
            'reason', f.reason,
            'source', f.source,
            'undoable', CASE WHEN b.reversible THEN b.blocked IS NULL ELSE false END,
            'undo_blocked', CASE WHEN b.reversible AND NOT f.undone THEN b.blocked END,
            'undone', f.undone,
            -- Only what the rows read; ids (but the member a farm access entry concerns) and the tags of an
            -- assignment stay on the server.
            'detail', CASE WHEN f.detail IS NULL THEN NULL
                           ELSE nullif(jsonb_strip_nulls(jsonb_build_object(
                                    -- A split names its count and spaces on the entry itself.
                                    'moved', coalesce(f.detail -> 'moved',
                                                      CASE WHEN f.op_type = 'split' THEN to_jsonb(f.plant_count) END),
                                    'from_location', public.tl_history_place(coalesce(
                                        f.detail ->> 'from_location',
                                        CASE WHEN f.op_type = 'split' THEN f.from_locations[1] END)),
                                    'to_location', public.tl_history_place(coalesce(
                                        f.detail ->> 'to_location',
                                        CASE WHEN f.op_type = 'split' THEN f.to_location END)),
                                    'name', f.detail ->> 'name',
                                    'batch_name', f.detail ->> 'batch_name',
                                    -- A packing counts its boxes.
                                    'box_count', f.detail -> 'box_count',
                                    -- A farm access entry: for whom and which role. Rows written before
                                    -- the member's name was kept name them through the team's list.
                                    'member_name', f.detail ->> 'member_name',
                                    'user_id', CASE WHEN f.op_type IN ('farm_access.granted', 'farm_access.revoked')
                                                    THEN f.detail ->> 'user_id' END,
                                    'role_name', f.detail ->> 'role_name',
                                    'role_names', f.detail -> 'role_names')), '{}'::jsonb) END
        ) AS entry
        FROM feed f
        CROSS JOIN LATERAL (
            SELECT f.kind = 'plant' AND f.op_type = ANY (public.tl_reversible_types()) AS reversible,
                   CASE WHEN f.kind = 'plant' AND f.op_type = ANY (public.tl_reversible_types()) AND f.op IS NOT NULL
                        THEN (SELECT public.tl_undo_blocked(h) FROM history_operations h WHERE h.id = f.op) END AS blocked
        ) b
        WHERE f.occurred_at >= coalesce((SELECT floor FROM bound), '-infinity'::timestamptz)
    ) e;
    RETURN jsonb_build_object('entries', v_entries, 'has_more', v_more);
END;
$$;

REVOKE ALL ON FUNCTION public.get_org_history(p_org uuid, p_limit integer, p_premises uuid, p_actor uuid, p_types text[], p_before text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_org_history(p_org uuid, p_limit integer, p_premises uuid, p_actor uuid, p_types text[], p_before text) TO authenticated;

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
    v_moved_to jsonb;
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
        -- A lot tag goes back only once no plant is left on it.
        SELECT v_tags || coalesce(array_agg(l.official_uid), '{}') INTO v_tags
        FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
        SELECT count(*) INTO v_lots
        FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
        UPDATE plant_lots l SET official_uid = NULL
        WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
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
    v_moved_to := public.tl_space_names(ARRAY(SELECT DISTINCT h.to_location_id FROM public.tl_history_plants(v_op.id) h
                                              WHERE h.to_location_id IS NOT NULL));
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
                                        'to_stage', CASE WHEN v_op.type = 'stage_change'
                                                         THEN (SELECT min(h.from_stage) FROM public.tl_history_plants(v_op.id) h) END)
                                    -- A move goes back whole: from where the plants were moved to, to
                                    -- every space they came from.
                                    || CASE WHEN v_op.type IN ('moved', 'split') THEN jsonb_build_object(
                                        'from_locations', v_moved_to,
                                        'locations', v_moved_to,
                                        'to_location', (SELECT string_agg(name, ', ' ORDER BY name) FROM locations
                                                        WHERE id = ANY (v_restored_locations)))
                                       ELSE jsonb_build_object('locations', NULL, 'to_location', NULL) END,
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
    UPDATE history_operations SET undone = true, undone_at = now() WHERE id = v_op.id;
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

-- Entries nobody has keyed yet take the new shape; entries already entered keep what they
-- were keyed with.
UPDATE public.metrc_submission_queue q
SET payload = (q.payload - 'box_weights_g')
              || jsonb_build_object('packages', public.tl_harvest_packages(
                     q.source_entity_id::uuid, (q.payload ->> 'first_box_number')::integer,
                     (q.payload ->> 'box_count')::integer))
WHERE q.event_type = 'package_created' AND q.source_entity_type = 'harvest_batches'
  AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
  AND q.status NOT IN ('superseded', 'not_required', 'verified')
  AND jsonb_typeof(q.payload -> 'first_box_number') = 'number' AND jsonb_typeof(q.payload -> 'box_count') = 'number';

UPDATE public.metrc_submission_queue q
SET missing_fields = public.tl_queue_missing(q.event_type, q.payload),
    status = public.tl_queue_open_status(public.tl_queue_missing(q.event_type, q.payload))
WHERE q.event_type IN ('plant_created', 'package_created') AND q.status IN ('ready_for_entry', 'missing_information')
  AND q.manually_entered_at IS NULL AND q.verified_at IS NULL;

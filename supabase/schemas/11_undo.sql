-- The current definition of reading the history back, and undoing an entry of it.
--
-- The organization's history feed, the undo of reversible plant operations and the
-- audit trail's one writer.
--
-- The feed reads history_operations (written by the plant, tag and harvest
-- procedures) and the audit rows of structure and farm archiving. An undo is
-- decided here, never on the device: the preview and the undo share one check,
-- which the undo runs again inside its own transaction with the entry locked.

-- The tag assignments given as part of an operation (plants leaving a lot for tags of their own on
-- a stage change or move) that still stand: undone with it, never apart from it.
CREATE FUNCTION public.tl_given_tagging(p_op history_operations)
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
CREATE FUNCTION public.tl_tagging_changed(p_op history_operations)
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

-- The lots an undo puts plants back on, with the plants and the space each goes back to: the lots a
-- split made them leave (`split`: other plants of the lot stayed behind then), and the lots they left
-- for tags of their own given with the operation.
CREATE FUNCTION public.tl_undo_rejoined_lots(p_op history_operations)
RETURNS TABLE (lot_id uuid, plant_id uuid, to_location_id uuid, split boolean)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT x.lot_id, x.plant_id, h.from_location_id, x.split
    FROM (SELECT public.tl_uuid(k.value) AS lot_id, k.key::uuid AS plant_id, true AS split
          FROM jsonb_each_text(CASE WHEN p_op.type = 'split' THEN p_op.undo_state -> 'left_lots' END) k
          UNION
          SELECT public.tl_uuid(s ->> 'from_lot_id'), (s ->> 'id')::uuid, false
          FROM public.tl_given_tagging(p_op) t
          CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
          WHERE s ->> 'from_lot_id' IS NOT NULL) x
    JOIN public.tl_history_plants(p_op.id) h ON h.plant_id = x.plant_id
$$;

REVOKE ALL ON FUNCTION public.tl_undo_rejoined_lots(p_op public.history_operations) FROM PUBLIC;

-- Why the plants of an undo cannot go back on the lot they rejoin, or null: the lot is gone; the
-- rest of it is no longer on its tag (harvested, destroyed or given tags of their own since: the
-- plants a split left behind, or any that stayed on it and are gone now); or it stands in another
-- space than the one the plants go back to.
CREATE FUNCTION public.tl_undo_lot_changed(p_op history_operations)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN l.id IS NULL THEN 'The lot these plants were split from no longer exists, so they can''t go back on it.'
        WHEN c.spaces IS NULL THEN format('The rest of lot %s was harvested, destroyed or given tags of its own since, '
                                          'so these plants can''t go back on it.', l.official_uid)
        ELSE format('Lot %s has moved to %s since; move it back first.', l.official_uid,
                    public.tl_spaces_phrase(c.spaces))
    END
    FROM (SELECT r.lot_id, r.to_location_id, bool_or(r.split) AS split
          FROM public.tl_undo_rejoined_lots(p_op) r GROUP BY 1, 2) x
    LEFT JOIN plant_lots l ON l.id = x.lot_id
    LEFT JOIN LATERAL (
        SELECT array_agg(DISTINCT q.location_id) FILTER (WHERE coalesce(q.official_uid, '') = ''
                                                           AND q.lifecycle_stage <> ALL (public.tl_gone_stages()))
                   AS spaces,
               count(*) AS others
        FROM plants q
        WHERE q.lot_id = l.id AND q.deleted_at IS NULL
          AND q.id NOT IN (SELECT r.plant_id FROM public.tl_undo_rejoined_lots(p_op) r)
    ) c ON true
    WHERE l.id IS NULL
       OR (c.spaces IS NULL AND (x.split OR c.others > 0))
       OR (c.spaces IS NOT NULL AND (cardinality(c.spaces) > 1 OR c.spaces[1] IS DISTINCT FROM x.to_location_id))
    ORDER BY l.official_uid
    LIMIT 1
$$;

REVOKE ALL ON FUNCTION public.tl_undo_lot_changed(p_op public.history_operations) FROM PUBLIC;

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
    v_at timestamptz;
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
    -- "Later" is by commit (history_commits): a change that waited on these plants and committed after
    -- this entry is later, whenever it started.
    SELECT coalesce(CASE WHEN c.started_at = p_op.occurred_at THEN c.committed_at END, p_op.occurred_at)
    INTO v_at
    FROM (SELECT 1) one LEFT JOIN history_commits c ON c.xact = p_op.xact;
    IF EXISTS (SELECT 1 FROM plant_events e
               LEFT JOIN history_operations o ON o.id = e.operation_id
               LEFT JOIN history_commits c ON c.xact = e.xact
               WHERE e.plant_id = ANY (v_ids)
                 AND e.operation_id IS DISTINCT FROM p_op.id
                 AND NOT coalesce(o.undone OR o.type = 'history.undo', false)
                 AND coalesce(CASE WHEN c.started_at = e.occurred_at THEN c.committed_at END, e.occurred_at) > v_at)
       OR EXISTS (SELECT 1 FROM audit_events a
                  LEFT JOIN history_commits c ON c.xact = a.xact
                  WHERE a.entity_type = 'plants' AND a.entity_id = ANY (v_ids::text[])
                    AND a.action = 'plants.update' AND a.reason IS NULL
                    AND coalesce(CASE WHEN c.started_at = a.created_at THEN c.committed_at END, a.created_at) > v_at) THEN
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
    -- The lot the plants go back on must still stand where they go back to, with plants on its tag.
    v_space := public.tl_undo_lot_changed(p_op);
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

-- One page of the organization's history, newest first. The page goes on past
-- `p_limit` until the run of entries sharing the last timestamp ends, since the
-- app asks for the next page by that timestamp alone.
-- An entry's detail carries what its row reads, a farm access entry the member it concerns and the
-- role given or those taken back ("Gave Rosa Jimenez the Employee role on Hillside Greenhouses").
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
        -- Each entry at its commit: listed in the order the changes became true.
        SELECT h.id, h.kind, public.tl_history_type(h.type) AS type,
               coalesce(CASE WHEN c.started_at = h.occurred_at THEN c.committed_at END, h.occurred_at) AS occurred_at,
               h.actor_id, h.premises_id,
               h.plant_count, h.lot_count, h.from_locations, h.to_location, h.from_stages, h.to_stage, h.reason,
               h.source, h.undoable, h.undone, h.detail, h.id AS op, h.type AS op_type
        FROM history_operations h
        LEFT JOIN history_commits c ON c.xact = h.xact
        WHERE h.organization_id = p_org
        UNION ALL
        -- Structures and farms archived or deleted are recorded by their audit rows.
        SELECT a.id, CASE WHEN a.entity_type = 'premises' THEN 'farm' ELSE 'location' END,
               CASE a.action WHEN 'locations.archive' THEN 'locations.archived'
                             WHEN 'locations.delete' THEN 'locations.deleted'
                             ELSE 'farms.archived' END,
               coalesce(CASE WHEN c.started_at = a.created_at THEN c.committed_at END, a.created_at), a.actor_id,
               CASE WHEN a.entity_type = 'premises' THEN public.tl_uuid(a.entity_id)
                    ELSE public.tl_uuid(coalesce(a.before_snapshot, a.after_snapshot) ->> 'premises_id') END,
               NULL, NULL, NULL, NULL, NULL, NULL, a.reason, a.source, false, false,
               CASE WHEN coalesce(a.before_snapshot, a.after_snapshot) ->> 'name' IS NOT NULL
                    THEN jsonb_build_object('name', coalesce(a.before_snapshot, a.after_snapshot) ->> 'name') END,
               NULL, NULL
        FROM audit_events a
        LEFT JOIN history_commits c ON c.xact = a.xact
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

-- The Metrc entries an operation left (with those of the tags given as part of it): open ones become
-- superseded, entered ones get a correcting entry.
CREATE FUNCTION public.tl_undo_queue_rows(p_op history_operations)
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
               public.tl_lot_tags_label(array_agg(DISTINCT o.official_uid)) AS old_tags,
               public.tl_spaces_phrase(array_agg(DISTINCT o.location_id)) AS old_spaces
        INTO v_row
        FROM jsonb_each_text(p_op.undo_state -> 'left_lots') k
        JOIN plants p ON p.id = k.key::uuid
        LEFT JOIN plant_lots n ON n.id = p.lot_id
        LEFT JOIN plant_lots o ON o.id = public.tl_uuid(k.value);
        v_bullets := v_bullets || to_jsonb(format('%s leave lot tag %s and go back on lot tag %s, which stands in %s',
                                                  public.tl_count_phrase(v_row.n, 'plant', 'plants'),
                                                  v_row.new_tags, v_row.old_tags, v_row.old_spaces));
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

CREATE FUNCTION public.get_undo_preview(p_bulk text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_op history_operations := public.tl_history_entry(p_bulk, false);
    v_blocked text := public.tl_undo_blocked(v_op);
    v_reply jsonb;
BEGIN
    IF v_blocked IS NULL AND NOT coalesce(public.has_permission(v_op.organization_id, v_op.premises_id, 'plants.update'), false) THEN
        v_blocked := 'You don''t have permission to undo plant changes.';
    END IF;
    v_reply := jsonb_build_object('type', public.tl_history_type(v_op.type), 'undoable', v_blocked IS NULL,
                                  'undone', v_op.undone);
    IF v_blocked IS NOT NULL THEN
        RETURN v_reply || jsonb_build_object('blocked_reason', v_blocked);
    END IF;
    v_reply := v_reply || jsonb_build_object('bullets', public.tl_undo_bullets(v_op));
    IF EXISTS (SELECT 1 FROM public.tl_undo_queue_rows(v_op) q WHERE q.entered) THEN
        v_reply := v_reply || jsonb_build_object(
            'warning', 'This was already entered in Metrc: enter the correcting entry there too. This undo cannot be undone.');
    END IF;
    RETURN v_reply;
END;
$$;

REVOKE ALL ON FUNCTION public.get_undo_preview(p_bulk text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_undo_preview(p_bulk text) TO authenticated;

CREATE OR REPLACE FUNCTION public.undo_history_entry(p_bulk text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_op history_operations := public.tl_history_entry(p_bulk, false);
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
    v_given uuid[];
    v_entered boolean;
    v_lot_tags text[];
    v_held text[];
BEGIN
    IF NOT coalesce(public.has_permission(v_op.organization_id, v_op.premises_id, 'plants.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    -- Lock first, then check: a change to these plants (or their lots, harvest, tags or Metrc tasks)
    -- that commits while the undo waits is seen by the check, never silently reverted. The locks come
    -- in the one order: plants, lots, harvest, tags, queue entries, and the history entries last (the
    -- entry, the tag entries given with it, the entry a tag entry was given with), so an undo of an
    -- operation and an undo of its tag entry wait for each other.
    SELECT array_agg(plant_id) INTO v_ids FROM public.tl_history_plants(v_op.id);
    SELECT coalesce(array_agg(t.id), '{}') INTO v_given FROM public.tl_given_tagging(v_op) t;
    PERFORM public.tl_lock_plants(v_op.organization_id, v_ids);
    -- Then their lots, the lots they go back on and the lots the undo empties (by id): where those
    -- stand is checked below and decided after, with no move of the rest of a lot slipping in between.
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_lot_ids
    FROM (SELECT lot_id FROM plants WHERE id = ANY (v_ids)
          UNION ALL
          SELECT r.lot_id FROM public.tl_undo_rejoined_lots(v_op) r
          UNION ALL
          SELECT public.tl_uuid(coalesce(s ->> 'lot_id', s ->> 'from_lot_id')) FROM history_operations t
          CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                       THEN t.undo_state -> 'plants' ELSE '[]' END) s
          WHERE t.id = v_op.id OR t.id = ANY (v_given)
          UNION ALL
          SELECT public.tl_uuid(x) FROM jsonb_array_elements_text(CASE WHEN jsonb_typeof(v_op.undo_state -> 'new_lots') = 'array'
                                                                       THEN v_op.undo_state -> 'new_lots' ELSE '[]' END) x) l(x)
    WHERE x IS NOT NULL;
    PERFORM public.tl_lock_lots(v_op.organization_id, v_lot_ids);
    IF v_op.type = 'harvested' THEN
        PERFORM public.tl_lock_harvests(ARRAY[public.tl_uuid(v_op.detail ->> 'harvest_id')]);
    END IF;
    PERFORM public.tl_lock_tags(v_op.organization_id, ARRAY(
        SELECT s ->> 'own_tag' FROM history_operations t
        CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                     THEN t.undo_state -> 'plants' ELSE '[]' END) s
        WHERE (t.id = v_op.id OR t.id = ANY (v_given)) AND s ->> 'own_tag' IS NOT NULL
        UNION
        SELECT l.official_uid FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND l.official_uid IS NOT NULL));
    PERFORM public.tl_lock_queue_entries(ARRAY(SELECT r.id FROM public.tl_undo_queue_rows(v_op) r));
    PERFORM public.tl_lock_history(ARRAY[v_op.id, public.tl_uuid(v_op.detail ->> 'part_of')] || v_given);
    -- The entry as it stands now that it is locked (another undo may have undone it meanwhile).
    SELECT * INTO v_op FROM history_operations WHERE id = v_op.id;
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
        -- Tags given as part of the operation come off: the plants go back on the lots they left. The
        -- tags go back to stock unless the state system holds them.
        PERFORM public.tl_return_tags(v_op.organization_id, ARRAY(
            SELECT s ->> 'own_tag' FROM history_operations t
            CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s WHERE t.id = ANY (v_given)));
        UPDATE plants p SET official_uid = NULL, lot_id = coalesce(public.tl_uuid(s ->> 'from_lot_id'), p.lot_id)
        FROM history_operations t CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
        WHERE t.id = ANY (v_given) AND p.id = (s ->> 'id')::uuid AND p.official_uid = s ->> 'own_tag';
        -- A split that made the moved plants a lot of their own: they go back on the lots they left, and the
        -- new lot's tag goes back to stock unless the state system already holds it.
        IF v_op.type = 'split' AND v_op.undo_state ? 'left_lots' THEN
            UPDATE plants p SET lot_id = public.tl_uuid(k.value)
            FROM jsonb_each_text(v_op.undo_state -> 'left_lots') k WHERE p.id = k.key::uuid;
            IF NOT v_entered THEN
                SELECT coalesce(array_agg(l.official_uid), '{}') INTO v_lot_tags
                FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND coalesce(l.official_uid, '') <> '';
                v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
                PERFORM public.tl_return_tags(v_op.organization_id,
                                              ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held)));
                DELETE FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
                  AND NOT (coalesce(l.official_uid, '') = ANY (v_held));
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
            -- A lot tag follows its plants back.
            PERFORM public.tl_sync_lot_places(
                (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));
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
        -- been told of it: once entered, it stays used with its emptied lot. Own tags go back unless the
        -- state system holds them.
        IF NOT v_entered THEN
            SELECT coalesce(array_agg(l.official_uid) FILTER (WHERE coalesce(l.official_uid, '') <> ''), '{}'), count(*)
            INTO v_lot_tags, v_lots
            FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
            v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
            v_lot_tags := ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held));
            UPDATE plant_lots SET official_uid = NULL WHERE id = ANY (v_lot_ids) AND official_uid = ANY (v_lot_tags);
            v_tags := v_tags || v_lot_tags;
        END IF;
        PERFORM public.tl_return_tags(v_op.organization_id, v_tags);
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
                                       -- A stage change goes back where the plants stand.
                                       ELSE jsonb_build_object('locations', CASE WHEN v_op.type = 'stage_change'
                                                                   THEN public.tl_space_names(v_restored_locations) END,
                                                               'to_location', NULL) END,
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

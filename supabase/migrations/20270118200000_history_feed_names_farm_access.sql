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


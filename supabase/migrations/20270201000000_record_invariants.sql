-- The record's invariants, which the database keeps (docs/database.md, "The record's invariants"):
-- one function per invariant that says what is untrue of one lot, tag or plant, and
-- public.tl_record_faults, which lists every breach in a database for checks and tests.
-- A lot's stage is worked out by one function (tl_lot_stage), which the recount and the check share;
-- the recount now locks the lots before it counts their plants, so two callers changing plants of one
-- lot at once leave its stage right.

-- The stage a lot's plants give it: the stage most of its living plants are in (the first in name
-- order on a tie), or, with none left, the stage most of its plants ended in; null for a lot
-- without plants.
CREATE FUNCTION public.tl_lot_stage(p_lot uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(
               (SELECT q.lifecycle_stage FROM plants q
                WHERE q.lot_id = p_lot AND q.deleted_at IS NULL AND q.lifecycle_stage <> ALL (public.tl_gone_stages())
                GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1),
               (SELECT q.lifecycle_stage FROM plants q
                WHERE q.lot_id = p_lot
                GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1))
$$;

REVOKE ALL ON FUNCTION public.tl_lot_stage(p_lot uuid) FROM PUBLIC;

-- A lot's stage follows its plants (tl_lot_stage). The lots are locked first, by id, and their
-- plants read after: of two callers changing plants of one lot (two destroys), the second waits
-- for the first and counts the plants as the first left them. Keeps the farm's archive check
-- truthful.
CREATE OR REPLACE FUNCTION public.tl_sync_lot_stages(p_lot_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plant_lots WHERE id = ANY (p_lot_ids) ORDER BY id FOR UPDATE;
    UPDATE plant_lots l
    SET lifecycle_stage = s.stage
    FROM (SELECT d.lot_id, public.tl_lot_stage(d.lot_id) AS stage
          FROM (SELECT DISTINCT unnest(p_lot_ids) AS lot_id) d) s
    WHERE l.id = s.lot_id AND s.stage IS NOT NULL AND l.lifecycle_stage IS DISTINCT FROM s.stage;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_sync_lot_stages(p_lot_ids uuid[]) FROM PUBLIC;

-- The tags an entry's payload names: every text under a key that names tags ("plant_tags",
-- "lot_tag", "package_tags", ...), a run "A through B" counted out. Other texts ("untagged (3)")
-- come out as they are and match no tag. The index below computes it whoever writes an entry, so
-- every request role may run it; it reads nothing but its argument.
CREATE FUNCTION public.tl_entry_tags(p_payload jsonb)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(DISTINCT t.tag) FILTER (WHERE t.tag IS NOT NULL), '{}')
    FROM jsonb_each(CASE WHEN jsonb_typeof(p_payload) = 'object' THEN p_payload ELSE '{}' END) e(key, value)
    CROSS JOIN LATERAL (
        SELECT v FROM jsonb_array_elements_text(CASE WHEN jsonb_typeof(e.value) = 'array' THEN e.value
                                                     ELSE '[]' END) v
        UNION ALL
        SELECT e.value #>> '{}' WHERE jsonb_typeof(e.value) = 'string'
    ) s(v)
    CROSS JOIN LATERAL (SELECT regexp_match(s.v, '^(\S+) through (\S+)$') AS m) r
    CROSS JOIN LATERAL unnest(CASE WHEN r.m IS NULL THEN ARRAY[public.tl_normalized_tag(s.v)]
                                   ELSE coalesce(public.tl_tag_sequence(r.m[1], public.tl_tag_span(r.m[1], r.m[2], 100000)),
                                                 ARRAY[r.m[1], r.m[2]]) END) t(tag)
    WHERE e.key ~ '(^|_)tags?($|_)'
$$;

REVOKE ALL ON FUNCTION public.tl_entry_tags(p_payload jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_entry_tags(p_payload jsonb) TO anon, authenticated, service_role;

-- The entries the state system holds (entered or verified), by the tags they name: whether a tag
-- the inventory would put back in stock is held is one index probe.
CREATE INDEX metrc_submission_queue_entered_tags_idx ON metrc_submission_queue
    USING gin (public.tl_entry_tags(payload))
    WHERE status IN ('entered_manually', 'verification_required', 'verified');

-- Boxes by their tag as the inventory spells it.
CREATE INDEX harvest_boxes_organization_id_tag_idx ON harvest_boxes (organization_id, public.tl_normalized_tag(metrc_tag));

-- Space names of `p_ids` for a sentence: "Room 1 and Room 2"; "no space" for a null.
CREATE FUNCTION public.tl_spaces_phrase(p_ids uuid[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(string_agg(coalesce(l.name, 'no space'), ' and ' ORDER BY l.name NULLS LAST), 'no space')
    FROM unnest(p_ids) s(id)
    LEFT JOIN locations l ON l.id = s.id
$$;

REVOKE ALL ON FUNCTION public.tl_spaces_phrase(p_ids uuid[]) FROM PUBLIC;

-- What is untrue of one lot: its living plants that carry its tag (no tag of their own) stand in
-- one space and the lot is recorded there; its stage is the stage its plants give it
-- (tl_lot_stage). No rows when the lot is right.
CREATE FUNCTION public.tl_lot_faults(p_lot uuid)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    -- plpgsql keeps the plan of its query for the session: the checks at commit run it per row changed.
    RETURN QUERY
        WITH l AS (
            SELECT l.*, coalesce(nullif(l.official_uid, ''), 'without a tag (' || left(l.id::text, 8) || ')') AS label
            FROM plant_lots l WHERE l.id = p_lot
        ),
        carried AS (
            SELECT array_agg(DISTINCT p.location_id) AS spaces
            FROM plants p JOIN l ON p.lot_id = l.id
            WHERE coalesce(l.official_uid, '') <> '' AND coalesce(p.official_uid, '') = '' AND p.deleted_at IS NULL
              AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
        )
        SELECT 'lot_place', format('lot %s is recorded in %s, but its plants that carry its tag stand in %s',
                                   l.label, public.tl_spaces_phrase(ARRAY[l.location_id]), public.tl_spaces_phrase(c.spaces))
        FROM l, carried c
        WHERE c.spaces IS NOT NULL AND (cardinality(c.spaces) > 1 OR c.spaces[1] IS DISTINCT FROM l.location_id)
        UNION ALL
        SELECT 'lot_stage', format('lot %s is recorded as %s, but its plants make it %s', l.label,
                                   replace(coalesce(l.lifecycle_stage, 'no stage'), '_', ' '), replace(s.stage, '_', ' '))
        FROM l, LATERAL (SELECT public.tl_lot_stage(l.id) AS stage) s
        WHERE s.stage IS NOT NULL AND s.stage IS DISTINCT FROM l.lifecycle_stage;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lot_faults(p_lot uuid) FROM PUBLIC;

-- What is untrue of one tag of `p_org`: it is held by at most one plant, lot or box, and the
-- inventory says so (assigned to that holder; not assigned without one); a tag the state system
-- holds (an entry naming it entered or verified) is not in stock. No rows when the tag is right.
CREATE FUNCTION public.tl_tag_faults(p_org uuid, p_uid text)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    -- plpgsql keeps the plan of its query for the session: the checks at commit run it per row changed.
    RETURN QUERY
        WITH holders AS (
            SELECT 'plant' AS kind, id::text AS holder, 'a plant' AS what
            FROM plants WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'plant_lot', id::text, 'a lot' FROM plant_lots WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'package', id::text, 'a box' FROM harvest_boxes
            WHERE organization_id = p_org AND public.tl_normalized_tag(metrc_tag) = p_uid
        ),
        stock AS (SELECT * FROM tag_inventory WHERE organization_id = p_org AND uid = p_uid)
        SELECT 'tag_holder', format('tag %s is held by %s', p_uid, string_agg(h.what, ' and ' ORDER BY h.kind, h.holder))
        FROM holders h
        HAVING count(*) > 1
        UNION ALL
        SELECT 'tag_holder',
               CASE WHEN s.status = 'assigned'
                    THEN format('tag %s is assigned in the inventory to %s that does not hold it', p_uid,
                                CASE s.assigned_entity_type WHEN 'plant' THEN 'a plant' WHEN 'plant_lot' THEN 'a lot'
                                                            WHEN 'package' THEN 'a box' ELSE 'something' END)
                    ELSE format('tag %s is held by %s, but the inventory has it %s', p_uid,
                                (SELECT min(h.what) FROM holders h), replace(s.status, 'available', 'in stock')) END
        FROM stock s
        WHERE (s.status = 'assigned'
               AND NOT EXISTS (SELECT 1 FROM holders h WHERE h.kind = s.assigned_entity_type AND h.holder = s.assigned_entity_id))
           OR (s.status <> 'assigned' AND EXISTS (SELECT 1 FROM holders))
        UNION ALL
        SELECT 'tag_state_held', format('tag %s is in stock, but the state system holds it (an entry naming it was entered)',
                                        p_uid)
        FROM stock s
        WHERE s.status = 'available'
          AND EXISTS (SELECT 1 FROM metrc_submission_queue q
                      WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                        AND public.tl_entry_tags(q.payload) @> ARRAY[p_uid] AND q.organization_id = p_org);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tag_faults(p_org uuid, p_uid text) FROM PUBLIC;

-- What is untrue of one plant's harvest: a harvested plant, and a plant that names a harvest,
-- stands in one harvest that stands (not cancelled, not gone). No rows when it is right.
CREATE FUNCTION public.tl_plant_harvest_faults(p_plant uuid)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    -- plpgsql keeps the plan of its query for the session: the checks at commit run it per row changed.
    RETURN QUERY
        SELECT 'harvest_standing',
               format('plant %s is %s, but %s', coalesce(nullif(p.official_uid, ''), p.internal_code),
                      replace(p.lifecycle_stage, '_', ' '),
                      CASE WHEN p.harvest_id IS NULL THEN 'stands in no harvest'
                           ELSE 'its harvest is cancelled or gone' END)
        FROM plants p
        LEFT JOIN harvest_batches h ON h.id = p.harvest_id
        WHERE p.id = p_plant AND p.deleted_at IS NULL
          AND (p.lifecycle_stage = 'harvested' OR p.harvest_id IS NOT NULL)
          AND (h.id IS NULL OR h.status = 'cancelled');
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_harvest_faults(p_plant uuid) FROM PUBLIC;

-- Every breach of the record's invariants in the database (or in one organization): one row per
-- invariant broken, naming it and saying what is untrue. For checks and tests, not for callers of
-- the app: only the service role runs it.
CREATE FUNCTION public.tl_record_faults(p_org uuid DEFAULT NULL)
RETURNS TABLE (invariant text, detail text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT f.invariant, f.detail
    FROM plant_lots l, LATERAL public.tl_lot_faults(l.id) f
    WHERE p_org IS NULL OR l.organization_id = p_org
    UNION ALL
    SELECT f.invariant, f.detail
    FROM (SELECT organization_id, uid FROM tag_inventory
          UNION SELECT organization_id, official_uid FROM plants WHERE coalesce(official_uid, '') <> ''
          UNION SELECT organization_id, official_uid FROM plant_lots WHERE coalesce(official_uid, '') <> ''
          UNION SELECT organization_id, public.tl_normalized_tag(metrc_tag) FROM harvest_boxes) t(org, uid),
         LATERAL public.tl_tag_faults(t.org, t.uid) f
    WHERE p_org IS NULL OR t.org = p_org
    UNION ALL
    SELECT f.invariant, f.detail
    FROM plants p, LATERAL public.tl_plant_harvest_faults(p.id) f
    WHERE (p.lifecycle_stage = 'harvested' OR p.harvest_id IS NOT NULL) AND (p_org IS NULL OR p.organization_id = p_org)
$$;

REVOKE ALL ON FUNCTION public.tl_record_faults(p_org uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_record_faults(p_org uuid) TO service_role;

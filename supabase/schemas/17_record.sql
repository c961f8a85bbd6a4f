-- The current definition of the record's invariants, which the database keeps.
--
-- docs/database.md ("The record's invariants") says what stays true of the record. Each invariant
-- has one function that lists what breaks it for one lot, one tag or one plant; deferred constraint
-- triggers call them at commit for the rows a transaction changed, under the lot's (or the tag's)
-- lock, and refuse the transaction in words when one is broken, so a path nobody thought of fails
-- loudly instead of leaving the record wrong. public.tl_record_faults lists every breach in a database.

-- The tags an entry's payload names: every text under a key that names tags ("plant_tags",
-- "lot_tag", "package_tags", ...), a run "A through B" counted out. Other texts ("untagged (3)")
-- come out as they are and match no tag. The index below computes it whoever writes an entry, so
-- every request role may run it; it reads nothing but its argument. Costed as the work it is, so
-- a search by tag takes the index rather than counting out every entry's tags.
CREATE FUNCTION public.tl_entry_tags(p_payload jsonb)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SECURITY DEFINER
COST 10000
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

-- Entries by the tags they name: whether a tag the inventory would put back in stock is held is one
-- index probe, and so is finding the entries a person may be marking entered at that moment.
CREATE INDEX metrc_submission_queue_tags_idx ON metrc_submission_queue
    USING gin (public.tl_entry_tags(payload));

-- Boxes by their tag as the inventory spells it.
CREATE INDEX harvest_boxes_organization_id_tag_idx ON harvest_boxes (organization_id, public.tl_normalized_tag(metrc_tag));

-- What is untrue of one lot: its living plants that carry its tag (no tag of their own) stand in
-- one space and the lot is recorded there; its stage is the stage its plants give it
-- (tl_lot_stage). No rows when the lot is right.
CREATE FUNCTION public.tl_lot_faults(p_lot uuid)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
SET plan_cache_mode = force_custom_plan
AS $$
BEGIN
    -- Planned for each lot or tag as the tables stand: a plan kept from when a bulk write began (its
    -- tables still empty) would scan them whole for every row it wrote.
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
SET plan_cache_mode = force_custom_plan
AS $$
BEGIN
    -- Planned for each lot or tag as the tables stand: a plan kept from when a bulk write began (its
    -- tables still empty) would scan them whole for every row it wrote.
    RETURN QUERY
        -- A package packed in several boxes of one harvest is one holder.
        WITH holders AS (
            SELECT 'plant' AS kind, id::text AS holder, id::text AS one, 'a plant' AS what
            FROM plants WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'plant_lot', id::text, id::text, 'a lot'
            FROM plant_lots WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'package', id::text, harvest_id::text, 'a box' FROM harvest_boxes
            WHERE organization_id = p_org AND public.tl_normalized_tag(metrc_tag) = p_uid
        ),
        stock AS (SELECT * FROM tag_inventory WHERE organization_id = p_org AND uid = p_uid)
        SELECT 'tag_holder', format('tag %s is held by %s', p_uid,
                                    string_agg(DISTINCT h.what, ' and ' ORDER BY h.what DESC))
        FROM holders h
        HAVING count(DISTINCT (h.kind, h.one)) > 1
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
          -- By the index of entered entries' tags alone (the organization after): counting out the tags of
          -- every entry of the organization instead would cost a planning of tl_entry_tags per entry.
          AND EXISTS (SELECT 1
                      FROM (SELECT q.organization_id FROM metrc_submission_queue q
                            WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                              AND public.tl_entry_tags(q.payload) @> ARRAY[p_uid]
                            OFFSET 0) q
                      WHERE q.organization_id = p_org);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tag_faults(p_org uuid, p_uid text) FROM PUBLIC;

-- What is untrue of one plant's harvest: a harvested plant, and a plant that names a harvest,
-- stands in one harvest that stands (not cancelled, not gone). No rows when it is right.
CREATE FUNCTION public.tl_plant_harvest_faults(p_plant uuid)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
SET plan_cache_mode = force_custom_plan
AS $$
BEGIN
    -- Planned for each lot or tag as the tables stand: a plan kept from when a bulk write began (its
    -- tables still empty) would scan them whole for every row it wrote.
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

-- True the first time `p_key` is asked about in this round of checks (the checks at commit, or those
-- SET CONSTRAINTS ... IMMEDIATE runs, each a statement of its own): each lot is looked at once per
-- round, however many of its plants changed. (A tag or a plant changes in a row or two of its own, so
-- those are looked at per row: a list of every tag of a bulk change would cost more than the looks.)
CREATE FUNCTION public.tl_record_first_look(p_key text)
RETURNS boolean
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_round text := statement_timestamp()::text;
    v_seen text := coalesce(current_setting('tl.record_looked', true), '');
BEGIN
    IF coalesce(current_setting('tl.record_round', true), '') <> v_round THEN
        PERFORM set_config('tl.record_round', v_round, true);
        v_seen := '';
    ELSIF strpos(v_seen, p_key) > 0 THEN
        RETURN false;
    END IF;
    PERFORM set_config('tl.record_looked', v_seen || p_key || ' ', true);
    RETURN true;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_record_first_look(p_key text) FROM PUBLIC;

-- Refuses the transaction in words when `p_detail` (what tl_lot_faults, tl_tag_faults or
-- tl_plant_harvest_faults found untrue) is not null.
CREATE FUNCTION public.tl_refuse_fault(p_detail text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_detail IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Nothing was changed, because afterwards %s.', p_detail));
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_refuse_fault(p_detail text) FROM PUBLIC;

-- The check at commit (deferred constraint triggers below) of a changed row of plants, plant_lots,
-- tag_inventory, harvest_boxes or harvest_batches: the lots, tags and plants the row touches, old
-- and new, each lot looked at once per round, under its lock (a tag under its inventory row's), and
-- the transaction refused in words when one of them breaks an invariant.
CREATE FUNCTION public.tl_record_check()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_old jsonb := to_jsonb(OLD);
    v_new jsonb := to_jsonb(NEW);
    v_row jsonb := coalesce(v_new, v_old);
    v_org uuid := (v_row ->> 'organization_id')::uuid;
    v_lots uuid[] := '{}';
    v_tags text[] := '{}';
    v_plants uuid[] := '{}';
    v_lot uuid;
    v_tag text;
    v_plant uuid;
    v_fault record;
BEGIN
    -- Every request is checked (it carries its caller's claims); a write as the owner outside one
    -- (migrations, the demo seed, test fixtures) only when it asks to be with tl.record_checks = on.
    IF coalesce(current_setting('request.jwt.claims', true), '') = ''
       AND coalesce(current_setting('tl.record_checks', true), '') <> 'on' THEN
        RETURN NULL;
    END IF;
    CASE TG_TABLE_NAME
    WHEN 'plants' THEN
        -- Its lots always; its tags only when they changed hands; its harvest only when it has one
        -- or is harvested (a stage change of a thousand tagged plants looks at their lots, no more).
        v_lots := ARRAY[(v_old ->> 'lot_id')::uuid, (v_new ->> 'lot_id')::uuid];
        IF v_old IS NULL OR v_new IS NULL OR v_old ->> 'official_uid' IS DISTINCT FROM v_new ->> 'official_uid' THEN
            v_tags := ARRAY[v_old ->> 'official_uid', v_new ->> 'official_uid'];
        END IF;
        IF 'harvested' IN (v_old ->> 'lifecycle_stage', v_new ->> 'lifecycle_stage')
           OR coalesce(v_old ->> 'harvest_id', v_new ->> 'harvest_id') IS NOT NULL THEN
            v_plants := ARRAY[(v_row ->> 'id')::uuid];
        END IF;
    WHEN 'plant_lots' THEN
        v_lots := ARRAY[(v_row ->> 'id')::uuid];
        v_tags := ARRAY[v_old ->> 'official_uid', v_new ->> 'official_uid'];
    WHEN 'tag_inventory' THEN
        v_tags := ARRAY[v_row ->> 'uid'];
    WHEN 'harvest_boxes' THEN
        v_tags := ARRAY[public.tl_normalized_tag(v_old ->> 'metrc_tag'), public.tl_normalized_tag(v_new ->> 'metrc_tag')];
    WHEN 'harvest_batches' THEN
        SELECT coalesce(array_agg(id), '{}') INTO v_plants FROM plants WHERE harvest_id = (v_row ->> 'id')::uuid;
    END CASE;
    FOR v_lot IN SELECT DISTINCT x FROM unnest(v_lots) x WHERE x IS NOT NULL ORDER BY x LOOP
        CONTINUE WHEN NOT public.tl_record_first_look('L' || v_lot);
        PERFORM 1 FROM plant_lots WHERE id = v_lot FOR UPDATE;
        SELECT * INTO v_fault FROM public.tl_lot_faults(v_lot) LIMIT 1;
        PERFORM public.tl_refuse_fault(v_fault.detail);
    END LOOP;
    FOR v_tag IN SELECT DISTINCT x FROM unnest(v_tags) x WHERE coalesce(x, '') <> '' ORDER BY x LOOP
        PERFORM public.tl_lock_tags(v_org, ARRAY[v_tag]);
        SELECT * INTO v_fault FROM public.tl_tag_faults(v_org, v_tag) LIMIT 1;
        PERFORM public.tl_refuse_fault(v_fault.detail);
    END LOOP;
    FOREACH v_plant IN ARRAY v_plants LOOP
        SELECT * INTO v_fault FROM public.tl_plant_harvest_faults(v_plant) LIMIT 1;
        PERFORM public.tl_refuse_fault(v_fault.detail);
    END LOOP;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_record_check() FROM PUBLIC;

CREATE CONSTRAINT TRIGGER plants_record_check AFTER INSERT OR DELETE ON public.plants
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER plants_record_check_update AFTER UPDATE ON public.plants
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (OLD.lot_id IS DISTINCT FROM NEW.lot_id OR OLD.location_id IS DISTINCT FROM NEW.location_id
          OR OLD.lifecycle_stage IS DISTINCT FROM NEW.lifecycle_stage OR OLD.official_uid IS DISTINCT FROM NEW.official_uid
          OR OLD.deleted_at IS DISTINCT FROM NEW.deleted_at OR OLD.harvest_id IS DISTINCT FROM NEW.harvest_id)
    EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER plant_lots_record_check AFTER INSERT ON public.plant_lots
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER plant_lots_record_check_update AFTER UPDATE ON public.plant_lots
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (OLD.location_id IS DISTINCT FROM NEW.location_id OR OLD.lifecycle_stage IS DISTINCT FROM NEW.lifecycle_stage
          OR OLD.official_uid IS DISTINCT FROM NEW.official_uid)
    EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER tag_inventory_record_check AFTER INSERT ON public.tag_inventory
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER tag_inventory_record_check_update AFTER UPDATE ON public.tag_inventory
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
    WHEN (OLD.status IS DISTINCT FROM NEW.status OR OLD.assigned_entity_type IS DISTINCT FROM NEW.assigned_entity_type
          OR OLD.assigned_entity_id IS DISTINCT FROM NEW.assigned_entity_id)
    EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER harvest_boxes_record_check AFTER INSERT OR DELETE OR UPDATE OF metrc_tag ON public.harvest_boxes
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_record_check();

CREATE CONSTRAINT TRIGGER harvest_batches_record_check AFTER DELETE OR UPDATE OF status ON public.harvest_batches
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_record_check();

-- The database keeps the record's invariants: deferred constraint triggers look, at commit, at each
-- lot, tag and plant a transaction changed (under its lock) and refuse the transaction in words
-- when one of them would be left untrue.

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

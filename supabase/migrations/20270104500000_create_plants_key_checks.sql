-- create_plants checks the rows its bulk writes refer to once per call instead of once per row.
--
-- Creating 10,000 plants ran about 120,000 row-by-row key checks: each plant, each plant event and each
-- tag update looked up the same organization, farm, space, tag set, operation and person again (an index
-- probe and a key-share lock on the same row every time), about half of the call's time. The procedure
-- now takes those key-share locks itself, once per referenced row, and runs its three bulk writes with
-- the per-row checks switched off (session_replication_role = replica, which only a superuser may set;
-- a database whose owner is no superuser keeps the per-row checks). The rules stay as they were:
-- * every declared key stays on the tables, so every other writer (the REST gateway's table writes,
--   every other procedure) is checked row by row as before;
-- * the rows the bulk writes refer to are the few the procedure has already validated (the farm, the
--   space, the cultivar, the tag set, the caller) or has just written itself in this transaction (the
--   plants, the lots, the history operation); each is locked FOR KEY SHARE, as the key check would lock
--   it, so a concurrent delete of any of them waits for this transaction and then finds the new rows,
--   and one deleted meanwhile is reported as the key check would report it;
-- * the tables' own triggers do nothing for this procedure's rows (its tags are already upper-case, and
--   the client-write triggers fire only for request roles), so switching triggers off loses nothing;
--   the database tests list the keys and triggers of the three tables, so that a new one is weighed here.

-- Locks one row a bulk write is about to refer to, FOR KEY SHARE as a key check locks it, and refuses as
-- the key check would when the row is gone (deleted by a transaction that committed meanwhile). A null
-- reference is not checked, as a key does not check one. p_table is one of the procedures' own constant
-- names, never a caller's text.
CREATE FUNCTION public.tl_lock_referenced(p_table text, p_id uuid, p_keys text[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_found bigint;
BEGIN
    IF p_id IS NULL THEN
        RETURN;
    END IF;
    IF p_table NOT IN ('organizations', 'premises', 'locations', 'cultivars', 'tag_pools', 'history_operations',
                       'auth.users') THEN
        RAISE EXCEPTION 'tl_lock_referenced: unknown table %', p_table;
    END IF;
    EXECUTE format('SELECT 1 FROM ONLY %s x WHERE id = $1 FOR KEY SHARE OF x',
                   CASE p_table WHEN 'auth.users' THEN 'auth.users' ELSE format('public.%I', p_table) END)
        USING p_id;
    GET DIAGNOSTICS v_found = ROW_COUNT;
    IF v_found = 0 THEN
        RAISE EXCEPTION 'insert or update violates foreign key constraint "%"', p_keys[1]
            USING ERRCODE = 'foreign_key_violation',
                  DETAIL = format('Key (%s) is not present in the referenced table.', p_id);
    END IF;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_lock_referenced(text, uuid, text[]) FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION public.create_plants(p_premises text DEFAULT NULL, p_quantity numeric DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_planting_date text DEFAULT NULL,
                                     p_location text DEFAULT NULL, p_cultivar text DEFAULT NULL,
                                     p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
-- Every join here matches a run of at most 10,000 tags or plants, given as arrays, to rows found by
-- their keys; the planner, counting the index probes as reads from disk, would rather read the
-- organization's whole tag inventory into a hash table (hundreds of ms for a large inventory).
SET enable_hashjoin = off
SET enable_mergejoin = off
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(p_premises);
    v_org uuid;
    v_farm_active boolean;
    v_quantity bigint;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_planted date;
    v_location uuid;
    v_space locations%ROWTYPE;
    v_cultivar uuid;
    v_cultivar_name text := '';
    v_lot_stage boolean;
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_tags text[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plant_ids uuid[];
    v_group uuid := gen_random_uuid();
    v_pool uuid;
    v_now timestamptz := now();
    v_plant_tags jsonb;
    v_op uuid;
    -- Whether this procedure may check its references itself (see above): only a superuser owner may
    -- switch the per-row checks off.
    v_checks_by_set boolean := (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
    v_replication_role text := current_setting('session_replication_role');
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id, is_active INTO v_org, v_farm_active FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.create', 'That farm could not be found.');
    IF NOT v_farm_active THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;

    IF p_quantity IS NULL OR p_quantity <> trunc(p_quantity) OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number of plants between 1 and 10,000.');
    END IF;
    v_quantity := p_quantity;
    IF v_stage NOT IN ('seed', 'clone', 'immature', 'vegetative', 'flowering', 'mother') THEN
        PERFORM public.tl_refuse('Choose a stage — tag rules depend on whether these plants are immature or '
                                 'individually tagged.');
    END IF;
    BEGIN
        IF public.tl_trimmed(coalesce(p_planting_date, '')) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
            RAISE invalid_datetime_format;
        END IF;
        v_planted := public.tl_trimmed(p_planting_date)::date;
    EXCEPTION WHEN invalid_datetime_format OR datetime_field_overflow THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END;

    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        v_location := public.tl_uuid(p_location);
        SELECT * INTO v_space FROM locations WHERE id = v_location AND organization_id = v_org;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That space could not be found.');
        END IF;
        IF v_space.premises_id <> v_farm THEN
            PERFORM public.tl_refuse('That space belongs to another farm.');
        END IF;
        IF v_space.operational_status <> 'active' THEN
            PERFORM public.tl_refuse('This space is archived.');
        END IF;
        IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
            PERFORM public.tl_refuse('That space is not set up for growing plants.');
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_cultivar, '')) <> '' THEN
        v_cultivar := public.tl_uuid(p_cultivar);
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = v_cultivar AND organization_id = v_org AND (premises_id IS NULL OR premises_id = v_farm);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;

    -- The tags: one per plant, or one lot tag per 100 plants of a lot stage.
    v_lot_stage := v_stage = ANY (public.tl_lot_tag_stages());
    IF coalesce(v_start, '') <> '' THEN
        v_tags := public.tl_tag_sequence(v_start,
                                         CASE WHEN v_lot_stage THEN (v_quantity + 99) / 100 ELSE v_quantity END);
        IF v_tags IS NULL THEN
            PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_require_usable_run(v_org, v_farm, v_tags);
    END IF;

    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_farm AND is_default LIMIT 1));

    -- Lots first: each lot tag names one lot of up to 100 plants.
    IF v_lot_stage AND cardinality(v_tags) > 0 THEN
        v_lot_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage,
                                tag_pool_id, created_at)
        SELECT l.id, v_org, v_farm, v_location, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = l.tag), v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag)
        WHERE t.organization_id = v_org AND t.uid = l.tag;
    END IF;

    v_plant_tags := CASE WHEN cardinality(v_tags) = 0 THEN public.tl_tag_list('{}', v_quantity)
                         ELSE public.tl_run_label(v_tags) END;
    v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'planted', v_quantity, '{}', v_location::text, '{}',
                                        v_stage, NULL, NULL,
                                        jsonb_build_object('group_id', v_group, 'plant_tags', v_plant_tags));

    -- Every row the bulk writes below refer to, locked once as each key check would lock it.
    IF v_checks_by_set THEN
        PERFORM public.tl_lock_referenced('organizations', v_org,
                                          ARRAY['plants_organization_id_fkey', 'plant_events_organization_id_fkey']);
        PERFORM public.tl_lock_referenced('premises', v_farm,
                                          ARRAY['plants_premises_id_fkey', 'plant_events_premises_id_fkey']);
        PERFORM public.tl_lock_referenced('locations', v_location,
                                          ARRAY['plants_location_id_fkey', 'plants_origin_location_id_fkey',
                                                'plant_events_to_location_id_fkey']);
        PERFORM public.tl_lock_referenced('cultivars', v_cultivar, ARRAY['plants_cultivar_id_fkey']);
        PERFORM public.tl_lock_referenced('tag_pools', v_pool, ARRAY['plants_tag_pool_id_fkey']);
        PERFORM public.tl_lock_referenced('history_operations', v_op, ARRAY['plant_events_operation_id_fkey']);
        PERFORM public.tl_lock_referenced('auth.users', v_actor,
                                          ARRAY['plant_events_actor_id_fkey', 'tag_inventory_assigned_by_fkey']);
        PERFORM 1 FROM plant_lots WHERE id = ANY (v_lot_ids) FOR KEY SHARE;
        PERFORM set_config('session_replication_role', 'replica', true);
    END IF;

    -- Creation order is the order of the tags (and of later assignments).
    v_plant_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, v_quantity));
    INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                        lot_id, official_uid, internal_code, lifecycle_stage, source_type, planting_date, created_at,
                        tag_pool_id)
    SELECT x.id, v_org, v_farm, v_location, v_location, v_cultivar, v_group,
           CASE WHEN v_lot_stage AND cardinality(v_lot_ids) > 0 THEN v_lot_ids[(x.i - 1) / 100 + 1] END,
           -- Each plant's tag beside it (a tag array read by position is walked from its start each time).
           CASE WHEN NOT v_lot_stage THEN x.tag END,
           left(replace(gen_random_uuid()::text, '-', ''), 16), v_stage,
           CASE WHEN v_stage = 'seed' THEN 'seed' ELSE 'clone' END, v_planted,
           v_now + (x.i - 1) * interval '1 microsecond', v_pool
    FROM unnest(v_plant_ids, CASE WHEN v_lot_stage THEN '{}'::text[] ELSE v_tags END) WITH ORDINALITY AS x(id, tag, i)
    WHERE x.id IS NOT NULL;
    IF NOT v_lot_stage AND cardinality(v_tags) > 0 THEN
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_plant_ids, v_tags) AS x(id, tag)
        WHERE t.organization_id = v_org AND t.uid = x.tag;
    END IF;

    -- The events refer to the plants just written, which no other transaction can see yet.
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, to_stage,
                              to_location_id, actor_id, occurred_at)
    SELECT v_org, v_farm, x.id, v_op, 'created', v_stage, v_location, v_actor, v_now
    FROM unnest(v_plant_ids) AS x(id);
    IF v_checks_by_set THEN
        PERFORM set_config('session_replication_role', v_replication_role, true);
    END IF;
    PERFORM public.tl_queue(v_org, v_farm, v_location, 'plant_created',
                            jsonb_build_object('plant_count', v_quantity, 'plant_tags', v_plant_tags,
                                               'lifecycle_stage', v_stage, 'planting_date', v_planted::text,
                                               'cultivar', coalesce(v_cultivar_name, ''),
                                               'location', coalesce(v_space.name, '')),
                            v_actor, 'history_operations', v_op::text, NULL);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.insert', 'plants', v_group::text, NULL, NULL, NULL,
                            jsonb_build_object('group_id', v_group, 'plant_count', v_quantity,
                                               'location_id', v_location, 'lifecycle_stage', v_stage,
                                               'cultivar_id', v_cultivar, 'planting_date', v_planted::text,
                                               'tags_used', cardinality(v_tags)));
    RETURN jsonb_build_object('group_id', v_group, 'plant_count', v_quantity, 'tags_used', cardinality(v_tags),
                              'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

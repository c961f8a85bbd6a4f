-- Bulk creation with less work per plant, every rule kept:
-- * create_plants pairs each plant with its tag by unnest rather than reading the tag array by
--   position (a text array read by position is walked from its start: 10,000 reads of a
--   10,000-tag array), and marks the tags used through the inventory's key index rather than a
--   scan of the organization's whole inventory;
-- * indexes a new plant never needs are not written for it: the plain stage index (every read
--   by stage is scoped to an organization or farm, which the register-order indexes serve) goes,
--   and the indexes on the cultivar, lot and harvest keep only plants that have one (those keys
--   are looked up by value, which implies not null, so the same lookups use them).

DROP INDEX IF EXISTS plants_lifecycle_stage_idx;

DROP INDEX IF EXISTS plants_cultivar_id_idx;
CREATE INDEX plants_cultivar_id_idx ON plants (cultivar_id) WHERE cultivar_id IS NOT NULL;
DROP INDEX IF EXISTS plants_lot_id_idx;
CREATE INDEX plants_lot_id_idx ON plants (lot_id) WHERE lot_id IS NOT NULL;
DROP INDEX IF EXISTS plants_harvest_id_idx;
CREATE INDEX plants_harvest_id_idx ON plants (harvest_id) WHERE harvest_id IS NOT NULL;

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

    v_plant_tags := CASE WHEN cardinality(v_tags) = 0 THEN public.tl_tag_list('{}', v_quantity)
                         ELSE public.tl_run_label(v_tags) END;
    v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'planted', v_quantity, '{}', v_location::text, '{}',
                                        v_stage, NULL, NULL,
                                        jsonb_build_object('group_id', v_group, 'plant_tags', v_plant_tags));
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, to_stage,
                              to_location_id, actor_id, occurred_at)
    SELECT v_org, v_farm, x.id, v_op, 'created', v_stage, v_location, v_actor, v_now
    FROM unnest(v_plant_ids) AS x(id);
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

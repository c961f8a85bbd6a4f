-- The plant and tag procedures: creating plants, stage changes and destruction,
-- health flags, moves, harvests of chosen plants and of lots, splitting lots,
-- a plant's history, tag suggestions, assigning and taking off official tags,
-- and the tag inventory kept in step when a client edits a plant's tag.
--
-- Every procedure runs as its owner (SECURITY DEFINER) and checks the caller
-- itself: the organization and farm come from the rows named, a farm the caller
-- cannot see answers exactly as a missing row, and the right needed is checked
-- on each farm the call touches (a role on one farm never counts on another).
-- History, audit and Metrc queue rows are written in the call's own
-- transaction, so a refused call writes nothing.
--
-- Parameters the app sends as ids arrive as text and are read leniently: an id
-- that is not a uuid names nothing, and reads as a missing row.

-- ===========================================================================
-- Helpers (internal: EXECUTE is revoked at the end of this file)
-- ===========================================================================

-- A text parameter without white space (blanks, tabs, line breaks) at either end.
CREATE FUNCTION public.tl_trimmed(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT regexp_replace(p_text,
        '^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$',
        '', 'g')
$$;

-- The uuid an id parameter names; null for anything else. (No search
-- path of its own, so that it is inlined into the statements that read id lists.)
CREATE FUNCTION public.tl_uuid(p_text text)
RETURNS uuid
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT CASE WHEN p_text ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN p_text::uuid END
$$;

-- The form in which tags are compared and stored: without blanks or line
-- breaks at either end, upper-cased. Null stays null.
CREATE FUNCTION public.tl_normalized_tag(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT upper(public.tl_trimmed(p_text))
$$;

-- `p_count` tags counting up from `p_first` by its final digit run, keeping the
-- run's width and growing it after all nines (AB98, AB99, AB100); null when the
-- first tag does not end in a digit or the count is outside 1..1,000,000.
CREATE FUNCTION public.tl_tag_sequence(p_first text, p_count bigint)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN d IS NULL OR p_count IS NULL OR p_count < 1 OR p_count > 1000000 THEN NULL ELSE
        ARRAY(SELECT left(p_first, length(p_first) - length(d))
                     || lpad((d::numeric + i)::text, greatest(length(d), length((d::numeric + i)::text)), '0')
              FROM generate_series(0::bigint, p_count - 1) AS i
              ORDER BY i)
    END
    FROM (SELECT substring(p_first FROM '[0-9]+$') AS d) s
$$;

-- How many tags `p_first` to `p_last` span, both included, counting up from the
-- first: 1 for equal tags; null when counting up from the first never meets the
-- last (another prefix, other leading zeros, before the first) or meets it only
-- after more than `p_cap` + 1 tags.
CREATE FUNCTION public.tl_tag_span(p_first text, p_last text, p_cap bigint)
RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
DECLARE
    d_first text := substring(p_first FROM '[0-9]+$');
    d_last text := substring(p_last FROM '[0-9]+$');
    n_first numeric;
    n_last numeric;
    span numeric;
BEGIN
    IF d_first IS NULL OR d_last IS NULL THEN
        RETURN NULL;
    END IF;
    IF p_first = p_last THEN
        RETURN 1;
    END IF;
    n_first := d_first::numeric;
    n_last := d_last::numeric;
    span := n_last - n_first + 1;
    IF span < 2 OR span > least(p_cap, 1000000) + 1 THEN
        RETURN NULL;
    END IF;
    -- The last tag must be exactly the tag the count reaches.
    IF left(p_first, length(p_first) - length(d_first))
       || lpad(n_last::text, greatest(length(d_first), length(n_last::text)), '0') <> p_last THEN
        RETURN NULL;
    END IF;
    RETURN span;
END;
$$;

-- The lifecycle stages, in their canonical order.
CREATE FUNCTION public.tl_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT ARRAY['planned', 'seed', 'clone', 'immature_lot', 'immature', 'mother', 'vegetative', 'moved_to_canopy',
                 'flowering', 'mature', 'partially_harvested', 'harvested', 'destroyed', 'transferred', 'removed',
                 'archived']::text[]
$$;

-- Whether a plant may change from one stage to another (the app offers the same table).
CREATE FUNCTION public.tl_stage_change_is_legal(p_from text, p_to text)
RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(p_to = ANY (CASE p_from
        WHEN 'planned' THEN ARRAY['seed', 'clone', 'immature_lot', 'immature', 'archived']
        WHEN 'seed' THEN ARRAY['immature_lot', 'immature', 'destroyed', 'archived']
        WHEN 'clone' THEN ARRAY['immature_lot', 'immature', 'destroyed', 'archived']
        WHEN 'immature_lot' THEN ARRAY['immature', 'vegetative', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'immature' THEN ARRAY['mother', 'vegetative', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'mother' THEN ARRAY['vegetative', 'destroyed', 'removed', 'archived']
        WHEN 'vegetative' THEN ARRAY['mother', 'moved_to_canopy', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'moved_to_canopy' THEN ARRAY['flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'flowering' THEN ARRAY['mature', 'partially_harvested', 'harvested', 'destroyed', 'archived']
        WHEN 'mature' THEN ARRAY['partially_harvested', 'harvested', 'destroyed', 'archived']
        WHEN 'partially_harvested' THEN ARRAY['harvested', 'destroyed', 'archived']
        WHEN 'harvested' THEN ARRAY['archived']
        WHEN 'destroyed' THEN ARRAY['archived']
        WHEN 'transferred' THEN ARRAY['archived']
        WHEN 'removed' THEN ARRAY['archived']
        ELSE ARRAY[]::text[]
    END), false)
$$;

-- The stages whose plants share lot tags (one per up to 100 plants).
CREATE FUNCTION public.tl_lot_tag_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT ARRAY['seed', 'clone', 'immature']::text[] $$;

-- The distinct plant ids of an id list parameter. An absent list answers
-- `p_absent`; an entry that is not a plant id reads as a missing plant.
CREATE FUNCTION public.tl_plant_id_list(p_ids text[], p_absent text)
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
    v_malformed boolean;
BEGIN
    IF p_ids IS NULL THEN
        PERFORM public.tl_refuse(p_absent);
    END IF;
    PERFORM public.tl_require_bounded('p_plant_ids', cardinality(p_ids));
    -- Hashing, not comparing every pair: linear in the length of the list.
    SELECT coalesce(array_agg(DISTINCT u) FILTER (WHERE u IS NOT NULL), '{}'), count(*) FILTER (WHERE u IS NULL) > 0
    INTO v_ids, v_malformed
    FROM (SELECT public.tl_uuid(x) AS u FROM unnest(p_ids) x) ids;
    IF v_malformed THEN
        PERFORM public.tl_refuse('Some of the selected plants could not be found.');
    END IF;
    RETURN v_ids;
END;
$$;

-- The organization of the chosen plants, once every id names a plant (not
-- deleted) of one organization on farms the caller sees, and the caller holds
-- `p_key` on each of those farms. Ids of other organizations and of unseen farms
-- answer `p_missing`, as missing ones do.
CREATE FUNCTION public.tl_require_plants(p_ids uuid[], p_key text, p_missing text)
RETURNS uuid
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_found bigint;
    v_orgs uuid[];
    v_farms uuid[];
    v_farm uuid;
BEGIN
    SELECT count(*), array_agg(DISTINCT organization_id), array_agg(DISTINCT premises_id)
    INTO v_found, v_orgs, v_farms
    FROM plants
    WHERE id = ANY (p_ids) AND deleted_at IS NULL;
    IF v_found = 0 OR v_found <> cardinality(p_ids) OR cardinality(v_orgs) <> 1 THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    FOREACH v_farm IN ARRAY v_farms LOOP
        IF NOT public.tl_farm_visible(v_orgs[1], v_farm) THEN
            PERFORM public.tl_refuse(p_missing);
        END IF;
    END LOOP;
    FOREACH v_farm IN ARRAY v_farms LOOP
        IF NOT coalesce(public.has_permission(v_orgs[1], v_farm, p_key), false) THEN
            PERFORM public.tl_forbid();
        END IF;
    END LOOP;
    RETURN v_orgs[1];
END;
$$;

-- Why a tag of `p_tags` cannot go on a plant (or lot) of the farm at the same
-- place in `p_farms`, as the sentence the app shows, for the first such tag in
-- list order; null when every tag can. `p_self` is a plant that may already
-- hold its tag. A few index probes per tag, in one statement.
CREATE FUNCTION public.tl_first_tag_problem(p_org uuid, p_tags text[], p_farms uuid[], p_self uuid DEFAULT NULL)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN x.on_plant THEN format('Tag %s is already assigned to another plant.', x.tag)
        WHEN x.on_lot THEN format('Tag %s is already assigned to a plant lot.', x.tag)
        WHEN x.stock_id IS NULL OR x.stock_farm IS DISTINCT FROM x.farm
            THEN format('Tag %s isn''t in this farm''s tag inventory. Log it in Tag inventory first.', x.tag)
        WHEN x.tag_type <> 'plant' THEN format('Tag %s is a package tag, not a plant tag.', x.tag)
        WHEN x.status = 'assigned' THEN format('Tag %s is already assigned.', x.tag)
        ELSE format('Tag %s is marked %s in the tag inventory.', x.tag, x.status)
    END
    FROM (
        SELECT t.tag, t.farm, t.n, i.id AS stock_id, i.premises_id AS stock_farm, i.tag_type, i.status,
               i.assigned_entity_id,
               EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = p_org AND p.official_uid = t.tag
                       AND p.id IS DISTINCT FROM p_self) AS on_plant,
               EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = p_org AND l.official_uid = t.tag) AS on_lot
        FROM unnest(p_tags, p_farms) WITH ORDINALITY AS t(tag, farm, n)
        LEFT JOIN tag_inventory i ON i.organization_id = p_org AND i.uid = t.tag
    ) x
    WHERE x.on_plant OR x.on_lot OR x.stock_id IS NULL OR x.stock_farm IS DISTINCT FROM x.farm
       OR x.tag_type <> 'plant'
       OR (x.status = 'assigned' AND (p_self IS NULL OR x.assigned_entity_id IS DISTINCT FROM p_self::text))
       OR x.status NOT IN ('available', 'assigned')
    ORDER BY x.n
    LIMIT 1
$$;

-- Refuses a run of tags for plants of one farm unless every tag is an available
-- plant tag of the farm's inventory that no plant or lot holds; names the first
-- tag of the run that cannot be used.
CREATE FUNCTION public.tl_require_usable_run(p_org uuid, p_farm uuid, p_tags text[])
RETURNS void
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_problem text := public.tl_first_tag_problem(p_org, p_tags, array_fill(p_farm, ARRAY[cardinality(p_tags)]));
BEGIN
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;
END;
$$;

-- A queue payload's `plant_tags` for one run of consecutive tags: "A through B",
-- or the tag alone; nothing for no tags.
CREATE FUNCTION public.tl_run_label(p_run text[])
RETURNS jsonb
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE coalesce(cardinality(p_run), 0)
        WHEN 0 THEN '[]'::jsonb
        WHEN 1 THEN jsonb_build_array(p_run[1])
        ELSE jsonb_build_array(p_run[1] || ' through ' || p_run[cardinality(p_run)])
    END
$$;

-- The tag a plant shows: its own, else its lot's.
CREATE FUNCTION public.tl_shown_tag(p_own text, p_lot text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT coalesce(nullif(p_own, ''), nullif(p_lot, '')) $$;

-- A queue payload's `plant_tags` for a set of plants: their distinct shown tags
-- as runs, and the untagged counted.
CREATE FUNCTION public.tl_plant_tag_list(p_ids uuid[])
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_tag_list(array_agg(public.tl_shown_tag(p.official_uid, l.official_uid))
                                  FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL),
                              count(*) FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL))
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids)
$$;

-- The names of spaces, in name order, as a JSON array.
CREATE FUNCTION public.tl_space_names(p_ids uuid[])
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(jsonb_agg(name ORDER BY name), '[]'::jsonb) FROM locations WHERE id = ANY (p_ids)
$$;

-- The history operation, plant events, Metrc entry and audit row of one tag
-- change on plants of one farm. `p_tags` is the payload's `plant_tags`.
CREATE FUNCTION public.tl_record_tag_change(p_org uuid, p_farm uuid, p_type text, p_queue_type text, p_source text,
                                            p_actor uuid, p_plant_ids uuid[], p_tags jsonb, p_lot_count bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_op uuid;
    v_locations uuid[];
    v_payload jsonb;
BEGIN
    v_op := public.tl_history_operation(p_org, p_farm, p_actor, p_type, cardinality(p_plant_ids), '{}', NULL, '{}',
                                        NULL, NULL, p_source, jsonb_build_object('plant_tags', p_tags));
    UPDATE history_operations SET lot_count = p_lot_count WHERE id = v_op;
    PERFORM public.tl_plant_events_for(v_op, p_type, p_plant_ids, NULL, NULL, NULL, p_source, p_actor, NULL);
    SELECT array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL) INTO v_locations
    FROM plants WHERE id = ANY (p_plant_ids);
    v_payload := jsonb_build_object('plant_count', cardinality(p_plant_ids), 'plant_tags', p_tags,
                                    'plant_ids', to_jsonb(p_plant_ids));
    PERFORM public.tl_queue(p_org, p_farm, CASE WHEN cardinality(v_locations) = 1 THEN v_locations[1] END,
                            p_queue_type, v_payload, p_actor, 'history_operations', v_op::text, NULL);
    PERFORM public.tl_audit(p_org, p_actor, 'plants.' || p_type, 'history_operations', v_op::text, NULL, p_source,
                            NULL, v_payload);
END;
$$;

-- Refuses tags of plants that are no longer growing: such a tag was used up by
-- that plant and never goes back to stock.
CREATE FUNCTION public.tl_require_growing_for_tag_removal(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    IF EXISTS (SELECT 1 FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
               WHERE p.id = ANY (p_ids) AND p.lifecycle_stage = ANY (public.tl_gone_stages())
                 AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL) THEN
        PERFORM public.tl_refuse('Plants that are no longer growing keep their tags for the records; leave them out '
                                 'and try again.');
    END IF;
END;
$$;

-- ===========================================================================
-- Creating plants
-- ===========================================================================

-- 1 to 10,000 plants of one stage on a farm, optionally in one of its growing
-- spaces, with an optional cultivar and, from a first tag, their official tags:
-- one each, or one lot tag per 100 plants in the lot stages. Rows go in as whole
-- sets, so the largest submission stays well under a second.
CREATE FUNCTION public.create_plants(p_premises text DEFAULT NULL, p_quantity numeric DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_planting_date text DEFAULT NULL,
                                     p_location text DEFAULT NULL, p_cultivar text DEFAULT NULL,
                                     p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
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
           CASE WHEN NOT v_lot_stage AND cardinality(v_tags) > 0 THEN v_tags[x.i] END,
           left(replace(gen_random_uuid()::text, '-', ''), 16), v_stage,
           CASE WHEN v_stage = 'seed' THEN 'seed' ELSE 'clone' END, v_planted,
           v_now + (x.i - 1) * interval '1 microsecond', v_pool
    FROM unnest(v_plant_ids) WITH ORDINALITY AS x(id, i);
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

-- ===========================================================================
-- Stage changes, destruction, health flags and moves of chosen plants
-- ===========================================================================

-- Plants of `p_ids` (in the order given: lowest tags first) that may legally
-- reach `p_to_stage` change to it, per farm with their history, Metrc entry and
-- audit row; the others are counted as skipped. Gives
-- {updated, skipped, first_tag?, last_tag?}.
CREATE FUNCTION public.tl_change_stage(p_org uuid, p_ids uuid[], p_to_stage text, p_reason text, p_source text,
                                       p_lot_group uuid)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_destroy boolean := p_to_stage = 'destroyed';
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_moving uuid[];
    v_first text;
    v_last text;
    v_reply jsonb;
    v_farm uuid;
    v_farm_ids uuid[];
    v_from_locations uuid[];
    v_from_stages text[];
    v_type text := CASE WHEN p_to_stage = 'destroyed' THEN 'destroyed' ELSE 'stage_change' END;
    v_op uuid;
    v_payload jsonb;
    v_lots uuid[];
BEGIN
    IF v_destroy AND v_reason IS NULL THEN
        PERFORM public.tl_refuse('Give a reason for destroying the plants.');
    END IF;
    SELECT coalesce(array_agg(c.id ORDER BY c.n) FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage,
                                                                                               p_to_stage)), '{}'),
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1],
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n DESC)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1]
    INTO v_moving, v_first, v_last
    FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    LEFT JOIN plant_lots l ON l.id = p.lot_id;

    v_reply := jsonb_build_object('updated', cardinality(v_moving), 'skipped', cardinality(p_ids) - cardinality(v_moving));
    IF v_first IS NOT NULL THEN
        v_reply := v_reply || jsonb_build_object('first_tag', v_first, 'last_tag', v_last);
    END IF;
    IF cardinality(v_moving) = 0 THEN
        RETURN v_reply;
    END IF;

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_moving) LOOP
        SELECT array_agg(id), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL),
               array_agg(DISTINCT lifecycle_stage), array_agg(DISTINCT lot_id) FILTER (WHERE lot_id IS NOT NULL)
        INTO v_farm_ids, v_from_locations, v_from_stages, v_lots
        FROM plants WHERE id = ANY (v_moving) AND premises_id = v_farm;
        v_op := public.tl_history_operation(p_org, v_farm, v_actor, v_type, cardinality(v_farm_ids),
                                            coalesce(v_from_locations::text[], '{}'), NULL, v_from_stages,
                                            p_to_stage, v_reason, v_source,
                                            CASE WHEN p_lot_group IS NOT NULL
                                                 THEN jsonb_build_object('group_id', p_lot_group) END);
        PERFORM public.tl_plant_events_for(v_op, v_type, v_farm_ids, p_to_stage, NULL, v_reason, v_source, v_actor,
                                           NULL);
        v_payload := jsonb_build_object('plant_count', cardinality(v_farm_ids),
                                        'plant_tags', public.tl_plant_tag_list(v_farm_ids),
                                        'locations', public.tl_space_names(v_from_locations))
                     || CASE WHEN v_destroy THEN jsonb_build_object('plant_disposition', 'destroy')
                             ELSE jsonb_build_object('to_stage', p_to_stage) END;
        UPDATE plants
        SET lifecycle_stage = p_to_stage,
            flowering_date = CASE WHEN p_to_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                                  ELSE flowering_date END,
            harvest_date = CASE WHEN p_to_stage = 'harvested' THEN coalesce(harvest_date, current_date)
                                ELSE harvest_date END,
            destruction_date = CASE WHEN p_to_stage = 'destroyed' THEN current_date ELSE destruction_date END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_sync_lot_stages(coalesce(v_lots, '{}'));
        PERFORM public.tl_queue(p_org, v_farm,
                                CASE WHEN cardinality(v_from_locations) = 1 THEN v_from_locations[1] END,
                                CASE WHEN v_destroy THEN 'plant_destroyed' ELSE 'plant_stage_changed' END,
                                v_payload, v_actor, 'history_operations', v_op::text, v_reason);
        PERFORM public.tl_audit(p_org, v_actor, 'plants.' || v_type, 'history_operations', v_op::text, v_reason,
                                v_source, NULL, v_payload);
    END LOOP;
    RETURN v_reply;
END;
$$;

-- A new stage parameter: required and one of the lifecycle stages.
CREATE FUNCTION public.tl_require_stage(p_stage text)
RETURNS text
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
BEGIN
    IF v_stage = '' THEN
        PERFORM public.tl_refuse('Choose a new stage.');
    END IF;
    IF NOT v_stage = ANY (public.tl_stages()) THEN
        PERFORM public.tl_refuse(format('%s is not a plant stage.', v_stage));
    END IF;
    RETURN v_stage;
END;
$$;

-- The plants of `p_ids` in the order the lot procedures choose from: lowest
-- shown tag first (prefix, digit count, text), untagged last, then oldest.
CREATE FUNCTION public.tl_in_tag_order(p_ids uuid[])
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(p.id ORDER BY public.tag_sort_key(public.tl_shown_tag(p.official_uid, l.official_uid))
                                  NULLS LAST, p.created_at, p.id), '{}')
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids)
$$;

CREATE FUNCTION public.update_plant_stage(p_plant_ids text[] DEFAULT NULL, p_to_stage text DEFAULT NULL,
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
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    v_stage := public.tl_require_stage(p_to_stage);
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    RETURN public.tl_change_stage(v_org, public.tl_in_tag_order(v_ids), v_stage, p_reason, p_source, NULL);
END;
$$;

-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names.
CREATE FUNCTION public.change_batch_stage(p_group_id text DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                          p_stage text DEFAULT NULL, p_source text DEFAULT NULL,
                                          p_from_location text DEFAULT NULL, p_reason text DEFAULT NULL,
                                          p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                          p_count numeric DEFAULT NULL)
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
    RETURN public.tl_change_stage(v_org, v_ids, v_to, p_reason, p_source, v_group);
END;
$$;

-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged.
CREATE FUNCTION public.flag_plant_health(p_plant_ids text[] DEFAULT NULL, p_issue text DEFAULT NULL,
                                         p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_issue text := public.tl_trimmed(coalesce(p_issue, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_living uuid[];
    v_line text;
    v_farm uuid;
    v_farm_ids uuid[];
    v_op uuid;
    v_detail jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF v_issue = '' THEN
        PERFORM public.tl_refuse('Choose an issue.');
    END IF;
    IF v_issue NOT IN ('disease', 'pests', 'mold', 'nutrient_deficiency', 'damage', 'other') THEN
        PERFORM public.tl_refuse(format('%s is not a health issue this app records.', v_issue));
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    SELECT coalesce(array_agg(id), '{}') INTO v_living FROM plants
    WHERE id = ANY (v_ids) AND lifecycle_stage <> ALL (public.tl_gone_stages());
    IF cardinality(v_living) = 0 THEN
        PERFORM public.tl_refuse('None of these plants is growing any more, so there is nothing to flag.');
    END IF;

    v_line := current_date::text || ' — ' || replace(v_issue, '_', ' ') || coalesce(': ' || v_note, '');
    v_detail := jsonb_build_object('issue', v_issue);
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_living) LOOP
        SELECT array_agg(id) INTO v_farm_ids FROM plants WHERE id = ANY (v_living) AND premises_id = v_farm;
        v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'health_flagged', cardinality(v_farm_ids), '{}',
                                            NULL, '{}', NULL, v_note, v_source, v_detail);
        PERFORM public.tl_plant_events_for(v_op, 'health_flagged', v_farm_ids, NULL, NULL, v_note, v_source, v_actor,
                                           v_detail);
        UPDATE plants
        SET notes = CASE WHEN notes IS NULL OR public.tl_trimmed(notes) = '' THEN v_line ELSE notes || E'\n' || v_line END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_audit(v_org, v_actor, 'plants.health_flagged', 'history_operations', v_op::text, v_note,
                                v_source, NULL,
                                jsonb_build_object('issue', v_issue, 'plant_count', cardinality(v_farm_ids),
                                                   'plant_tags', public.tl_plant_tag_list(v_farm_ids)));
    END LOOP;
    RETURN to_jsonb(cardinality(v_living));
END;
$$;

-- Moves living plants into an active growing space of their own farm. Plants
-- already there stay as they are; gives the number of plants moved.
CREATE FUNCTION public.move_plants(p_plant_ids text[] DEFAULT NULL, p_to_location text DEFAULT NULL,
                                   p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_to uuid;
    v_org uuid;
    v_farms uuid[];
    v_space locations%ROWTYPE;
    v_gone text;
    v_moving uuid[];
    v_from_locations uuid[];
    v_op uuid;
    v_payload jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose where the plants go.');
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    SELECT array_agg(DISTINCT premises_id) INTO v_farms FROM plants WHERE id = ANY (v_ids);
    IF cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse('Move plants of one farm at a time.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_space FROM locations WHERE id = v_to AND organization_id = v_org AND premises_id = v_farms[1];
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is archived; choose an active growing space.');
    END IF;
    IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
        PERFORM public.tl_refuse('Plants can only move to a space tagged for growing.');
    END IF;
    SELECT p.lifecycle_stage INTO v_gone
    FROM unnest(public.tl_in_tag_order(v_ids)) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    WHERE p.lifecycle_stage = ANY (public.tl_gone_stages())
    ORDER BY c.n LIMIT 1;
    IF v_gone IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Some of the selected plants are %s and can''t be moved.',
                                        replace(v_gone, '_', ' ')));
    END IF;
    SELECT coalesce(array_agg(id), '{}'), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL)
    INTO v_moving, v_from_locations
    FROM plants WHERE id = ANY (v_ids) AND location_id IS DISTINCT FROM v_to;
    IF cardinality(v_moving) = 0 THEN
        RETURN to_jsonb(0);
    END IF;

    v_op := public.tl_history_operation(v_org, v_farms[1], v_actor, 'moved', cardinality(v_moving),
                                        coalesce(v_from_locations::text[], '{}'), v_to::text, '{}', NULL, v_reason,
                                        NULL, NULL);
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, NULL, v_to, v_reason, NULL, v_actor, NULL);
    v_payload := jsonb_build_object('plant_count', cardinality(v_moving),
                                    'plant_tags', public.tl_plant_tag_list(v_moving),
                                    'locations', public.tl_space_names(v_from_locations),
                                    'to_location', v_space.name);
    UPDATE plants SET location_id = v_to WHERE id = ANY (v_moving);
    PERFORM public.tl_queue(v_org, v_farms[1], v_to, 'plant_moved', v_payload, v_actor, 'history_operations',
                            v_op::text, v_reason);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.moved', 'history_operations', v_op::text, v_reason, NULL, NULL,
                            v_payload);
    RETURN to_jsonb(cardinality(v_moving));
END;
$$;

-- ===========================================================================
-- Harvests and lots
-- ===========================================================================

-- A drying space parameter: null when not chosen; an id that is not one refuses
-- as a missing space.
CREATE FUNCTION public.tl_drying_location(p_location text)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF public.tl_trimmed(coalesce(p_location, '')) = '' THEN
        RETURN NULL;
    END IF;
    IF public.tl_uuid(p_location) IS NULL THEN
        PERFORM public.tl_refuse_reference('harvest_batches', 'harvest_location_id', 'locations', public.tl_trimmed(p_location));
    END IF;
    RETURN public.tl_uuid(p_location);
END;
$$;

-- Harvests chosen plants of one farm into a new harvest batch.
CREATE FUNCTION public.create_harvest(p_org text DEFAULT NULL, p_premises text DEFAULT NULL,
                                      p_batch_name text DEFAULT NULL, p_plant_ids text[] DEFAULT NULL,
                                      p_harvest_location text DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                      p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_org, '')) = '' THEN
        PERFORM public.tl_refuse('Choose an organization.');
    END IF;
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    v_ids := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    RETURN jsonb_build_object('harvest_id',
        public.tl_start_harvest(public.tl_uuid(p_org), public.tl_uuid(p_premises), public.tl_trimmed(p_batch_name),
                                v_ids, public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                nullif(public.tl_trimmed(coalesce(p_source, '')), ''), false));
END;
$$;

-- The living plants of the lot that p_group_id, p_stage and p_from_location
-- name (as the plant_batches view groups plants), lowest shown tags first, once
-- the caller holds `p_key` on its farm. A lot of another organization, of a farm
-- the caller does not see, or without living plants reads as not found.
CREATE FUNCTION public.tl_lot_plants(p_group_id text, p_stage text, p_from_location text, p_key text,
                                     OUT org uuid, OUT farm uuid, OUT stage text, OUT location uuid,
                                     OUT ids uuid[])
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'That lot has no living plants, or could not be found.';
    v_orgs uuid[];
    v_farms uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('p_group_id is required');
    END IF;
    stage := public.tl_trimmed(coalesce(p_stage, ''));
    IF stage = '' THEN
        PERFORM public.tl_refuse('p_stage is required');
    END IF;
    IF NOT stage = ANY (public.tl_stages()) OR stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        location := public.tl_uuid(p_from_location);
        IF location IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(p.id), '{}'), array_agg(DISTINCT p.organization_id), array_agg(DISTINCT p.premises_id)
    INTO ids, v_orgs, v_farms
    FROM plants p
    WHERE coalesce(p.batch_id, p.id) = public.tl_uuid(p_group_id) AND p.lifecycle_stage = stage
      AND p.location_id IS NOT DISTINCT FROM location AND p.deleted_at IS NULL;
    IF cardinality(ids) = 0 OR cardinality(v_orgs) <> 1 OR cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    org := v_orgs[1];
    farm := v_farms[1];
    PERFORM public.tl_require_farm(org, farm, p_key, v_missing);
    ids := public.tl_in_tag_order(ids);
END;
$$;

-- Harvests every living plant of a lot into one new harvest batch.
CREATE FUNCTION public.harvest_batch(p_group_id text DEFAULT NULL, p_batch_name text DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                     p_harvest_location text DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                     p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_lot record;
    v_harvest uuid;
BEGIN
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'harvests.create');
    v_harvest := public.tl_start_harvest(v_lot.org, v_lot.farm, public.tl_trimmed(p_batch_name), v_lot.ids,
                                         public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                         p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                         nullif(public.tl_trimmed(coalesce(p_source, '')), ''),
                                         v_lot.stage = ANY (public.tl_lot_tag_stages()));
    RETURN jsonb_build_object('harvest_id', v_harvest, 'harvested', cardinality(v_lot.ids));
END;
$$;

-- Harvests the listed tags of a lot ("harvest") or all but them ("leave"). A
-- listed tag matches a plant's own tag, or in the lot-tag stages (seed, clone,
-- immature) its lot tag; a tag that matches no plant of the lot, or a harvest of
-- no plant, is refused.
CREATE FUNCTION public.harvest_batch_tags(p_group_id text DEFAULT NULL, p_batch_name text DEFAULT NULL,
                                          p_tags text[] DEFAULT NULL, p_mode text DEFAULT NULL,
                                          p_stage text DEFAULT NULL, p_source text DEFAULT NULL,
                                          p_from_location text DEFAULT NULL, p_harvest_location text DEFAULT NULL,
                                          p_wet_weight_g numeric DEFAULT NULL,
                                          p_wet_weight_is_estimate boolean DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_lot record;
    v_mode text := public.tl_trimmed(coalesce(p_mode, ''));
    v_listed text[];
    v_lot_tagged boolean;
    v_strangers text[];
    v_harvested uuid[];
    v_harvest uuid;
BEGIN
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'harvests.create');
    IF v_mode NOT IN ('harvest', 'leave') THEN
        PERFORM public.tl_refuse('p_mode must be harvest or leave');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    IF EXISTS (SELECT 1 FROM unnest(p_tags) t WHERE coalesce(public.tl_normalized_tag(t), '') = '') THEN
        PERFORM public.tl_refuse('List tags, not blanks.');
    END IF;
    v_listed := ARRAY(SELECT DISTINCT public.tl_normalized_tag(t) FROM unnest(p_tags) t);
    IF cardinality(v_listed) = 0 THEN
        PERFORM public.tl_refuse('List at least one tag.');
    END IF;
    v_lot_tagged := v_lot.stage = ANY (public.tl_lot_tag_stages());

    WITH lot AS (
        SELECT c.id, c.n,
               CASE WHEN v_lot_tagged THEN coalesce(nullif(l.official_uid, ''), nullif(p.official_uid, ''))
                    ELSE nullif(p.official_uid, '') END AS tag
        FROM unnest(v_lot.ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
    )
    SELECT coalesce(array_agg(id ORDER BY n) FILTER (WHERE coalesce(tag = ANY (v_listed), false) = (v_mode = 'harvest')),
                    '{}'),
           (SELECT coalesce(array_agg(t ORDER BY t COLLATE "C"), '{}') FROM unnest(v_listed) t
            WHERE NOT EXISTS (SELECT 1 FROM lot WHERE lot.tag = t))
    INTO v_harvested, v_strangers
    FROM lot;
    IF cardinality(v_strangers) > 0 THEN
        PERFORM public.tl_refuse(format('Not on this lot: %s%s.', array_to_string(v_strangers[1:5], ', '),
                                        CASE WHEN cardinality(v_strangers) > 5
                                             THEN format(' and %s more', cardinality(v_strangers) - 5) ELSE '' END));
    END IF;
    IF cardinality(v_harvested) = 0 THEN
        PERFORM public.tl_refuse('That leaves nothing to harvest.');
    END IF;
    v_harvest := public.tl_start_harvest(v_lot.org, v_lot.farm, public.tl_trimmed(p_batch_name), v_harvested,
                                         public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                         p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                         nullif(public.tl_trimmed(coalesce(p_source, '')), ''), v_lot_tagged);
    RETURN jsonb_build_object('harvest_id', v_harvest, 'harvested', cardinality(v_harvested),
                              'leaving', cardinality(v_lot.ids) - cardinality(v_harvested));
END;
$$;

-- Moves plants of a lot into another growing space of the farm: by count, the
-- lowest tags first (a plant's own tag, else its lot tag; untagged last), or,
-- with p_start_tag and p_end_tag, every plant whose tag lies in that range in
-- tag order (prefix, digit count, text). Moving fewer than all plants gives the
-- moved ones a group of their own; a lot tag whose living plants all moved moves
-- with them. A new stage must be a legal change to a living stage (harvest and
-- destruction have their own procedures). Gives {moved}.
CREATE FUNCTION public.split_plant_batch(p_group_id text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                         p_stage text DEFAULT NULL, p_count numeric DEFAULT NULL,
                                         p_to_location text DEFAULT NULL, p_source text DEFAULT NULL,
                                         p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                         p_new_stage text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_lot record;
    v_to uuid;
    v_dest locations%ROWTYPE;
    v_new_stage text := nullif(public.tl_trimmed(coalesce(p_new_stage, '')), '');
    v_stage text;
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_first text;
    v_last text;
    v_moving uuid[];
    v_whole boolean;
    v_new_batch uuid;
    v_op uuid;
    v_tags jsonb;
    v_from_name text;
BEGIN
    IF public.tl_trimmed(coalesce(p_from_location, '')) = '' THEN
        PERFORM public.tl_refuse('This batch has no assigned grow space. Plants must be in a space before they can '
                                 'be moved or split.');
    END IF;
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'plants.update');
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose the space to move the plants into.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_dest FROM locations WHERE id = v_to AND organization_id = v_lot.org AND premises_id = v_lot.farm;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_dest.operational_status <> 'active'
       OR (v_dest.purposes IS NOT NULL AND NOT ('growing' = ANY (v_dest.purposes))) THEN
        PERFORM public.tl_refuse('Choose an active growing space of this farm.');
    END IF;
    IF v_to = v_lot.location THEN
        PERFORM public.tl_refuse('The lot is already in that space.');
    END IF;
    IF p_count IS NULL OR p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(v_lot.ids) THEN
        PERFORM public.tl_refuse(format('Move between 1 and %s plants.', cardinality(v_lot.ids)));
    END IF;
    IF v_new_stage IS NOT NULL AND (NOT public.tl_stage_change_is_legal(v_lot.stage, v_new_stage)
                                    OR v_new_stage = ANY (public.tl_gone_stages())) THEN
        PERFORM public.tl_refuse(format('Plants can''t move from %s to %s this way.', v_lot.stage, v_new_stage));
    END IF;

    -- Which plants move: a tag range, or the lowest tags first.
    IF p_start_tag IS NOT NULL OR p_end_tag IS NOT NULL THEN
        v_first := nullif(public.tl_normalized_tag(p_start_tag), '');
        v_last := nullif(public.tl_normalized_tag(p_end_tag), '');
        IF v_first IS NULL OR v_last IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag of the range.');
        END IF;
        IF public.tag_sort_key(v_last) < public.tag_sort_key(v_first) THEN
            PERFORM public.tl_refuse('The last tag must come after the first.');
        END IF;
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_moving
        FROM unnest(v_lot.ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tag_sort_key(public.tl_shown_tag(p.official_uid, l.official_uid))
              BETWEEN public.tag_sort_key(v_first) AND public.tag_sort_key(v_last);
        IF cardinality(v_moving) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s to %s.', v_first, v_last));
        END IF;
    ELSE
        v_moving := v_lot.ids[1:p_count::integer];
    END IF;

    v_whole := cardinality(v_moving) = cardinality(v_lot.ids);
    v_stage := coalesce(v_new_stage, v_lot.stage);
    -- Moving part of a lot makes the moved plants a lot of their own.
    IF NOT v_whole THEN
        v_new_batch := gen_random_uuid();
    END IF;
    v_op := public.tl_history_operation(v_lot.org, v_lot.farm, v_actor, CASE WHEN v_whole THEN 'moved' ELSE 'split' END,
                                        cardinality(v_moving), ARRAY[v_lot.location::text], v_to::text,
                                        ARRAY[v_lot.stage], v_new_stage, v_reason, v_source,
                                        jsonb_build_object('group_id', public.tl_uuid(p_group_id),
                                                           'new_group_id', v_new_batch));
    -- The history reads each plant as it is before the change.
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, v_stage, v_to, v_reason, v_source, v_actor, NULL);
    UPDATE plants
    SET location_id = v_to, lifecycle_stage = v_stage, batch_id = coalesce(v_new_batch, batch_id),
        flowering_date = CASE WHEN v_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                              ELSE flowering_date END
    WHERE id = ANY (v_moving);
    -- A lot tag whose living plants are all in the new space goes with them.
    UPDATE plant_lots l SET location_id = v_to
    WHERE l.id IN (SELECT DISTINCT p.lot_id FROM plants p WHERE p.id = ANY (v_moving) AND p.lot_id IS NOT NULL)
      AND NOT EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = l.id AND q.deleted_at IS NULL
                      AND q.location_id IS DISTINCT FROM v_to
                      AND q.lifecycle_stage <> ALL (public.tl_gone_stages()));
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL));

    PERFORM public.tl_audit(v_lot.org, v_actor, 'plants.split', 'plant_batches', public.tl_trimmed(p_group_id), v_reason, v_source,
                            jsonb_build_object('location_id', v_lot.location, 'lifecycle_stage', v_lot.stage),
                            jsonb_build_object('location_id', v_to, 'lifecycle_stage', v_stage,
                                               'plant_ids', to_jsonb(v_moving),
                                               'group_id', coalesce(v_new_batch::text, public.tl_trimmed(p_group_id))));
    v_tags := public.tl_plant_tag_list(v_moving);
    SELECT name INTO v_from_name FROM locations WHERE id = v_lot.location;
    PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_moved',
                            jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                               'from_locations', jsonb_build_array(v_from_name),
                                               'to_location', v_dest.name),
                            v_actor, 'history_operations', v_op::text, v_reason);
    IF v_new_stage IS NOT NULL THEN
        PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_stage_changed',
                                jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                                   'locations', jsonb_build_array(v_dest.name),
                                                   'to_stage', v_new_stage),
                                v_actor, 'history_operations', v_op::text, v_reason);
    END IF;
    RETURN jsonb_build_object('moved', cardinality(v_moving));
END;
$$;

-- ===========================================================================
-- A plant's history
-- ===========================================================================

-- Newest first, with space names and the actor's display name, as the plant
-- screen shows them. Needs plants.read on the plant's farm.
CREATE FUNCTION public.get_plant_history(p_plant text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This plant could not be found.';
    v_plant plants%ROWTYPE;
BEGIN
    IF public.tl_trimmed(coalesce(p_plant, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a plant first.');
    END IF;
    SELECT * INTO v_plant FROM plants WHERE id = public.tl_uuid(p_plant) AND deleted_at IS NULL;
    PERFORM public.tl_require_farm(v_plant.organization_id, v_plant.premises_id, 'plants.read', v_missing);
    RETURN (
        SELECT coalesce(jsonb_agg(jsonb_build_object(
                   'id', e.id,
                   'event_type', e.event_type,
                   'from_stage', e.from_stage,
                   'to_stage', e.to_stage,
                   'from_location', fl.name,
                   'to_location', tl.name,
                   'reason', e.reason,
                   'occurred_at', public.tl_ts(e.occurred_at),
                   'source', e.source,
                   'actor', coalesce(pr.display_name, pr.email),
                   'lot_level', e.lot_level,
                   'bulk_plant_count', e.bulk_plant_count)
                   ORDER BY e.occurred_at DESC, e.id DESC), '[]'::jsonb)
        FROM plant_events e
        LEFT JOIN locations fl ON fl.id = e.from_location_id
        LEFT JOIN locations tl ON tl.id = e.to_location_id
        LEFT JOIN user_profiles pr ON pr.id = e.actor_id
        WHERE e.plant_id = v_plant.id AND e.organization_id = v_plant.organization_id);
END;
$$;

-- ===========================================================================
-- Tags: suggestions
-- ===========================================================================

-- The farm, kind and tag set a suggestion draws from. The farm must be one the
-- caller sees; a space and a tag set named must be of that farm.
CREATE FUNCTION public.tl_suggestion_scope(p_premises text, p_kind text, p_tag_pool text, p_location text,
                                           OUT org uuid, OUT farm uuid, OUT kind text, OUT pool uuid)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_location uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    kind := public.tl_trimmed(coalesce(p_kind, ''));
    IF kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    farm := public.tl_uuid(p_premises);
    SELECT organization_id INTO org FROM premises WHERE id = farm;
    IF NOT coalesce(public.tl_farm_visible(org, farm), false) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        SELECT id INTO v_location FROM locations
        WHERE id = public.tl_uuid(p_location) AND organization_id = org AND premises_id = farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'location_id', 'locations', public.tl_trimmed(p_location));
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_tag_pool, '')) <> '' THEN
        SELECT id INTO pool FROM tag_pools
        WHERE id = public.tl_uuid(p_tag_pool) AND organization_id = org AND premises_id = farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'tag_pool_id', 'tag_pools', public.tl_trimmed(p_tag_pool));
        END IF;
    ELSIF v_location IS NOT NULL THEN
        SELECT tag_pool_id INTO pool FROM locations WHERE id = v_location;
    END IF;
END;
$$;

-- The first tag after the highest one of the scope (in tag order) that no tag
-- row, plant or lot of the organization uses yet; null when the scope has no
-- tags, or after 1,000 tags in use.
CREATE FUNCTION public.tl_continue_sequence(p_org uuid, p_farm uuid, p_kind text, p_pool uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT c.tag
    FROM (SELECT uid FROM tag_inventory
          WHERE organization_id = p_org AND premises_id = p_farm AND tag_type = p_kind
            AND (p_pool IS NULL OR tag_pool_id = p_pool)
          ORDER BY public.tag_sort_key(uid) DESC
          LIMIT 1) last
    CROSS JOIN LATERAL unnest(public.tl_tag_sequence(public.tl_next_tag(last.uid), 1000)) WITH ORDINALITY AS c(tag, n)
    WHERE NOT EXISTS (SELECT 1 FROM tag_inventory t WHERE t.organization_id = p_org AND t.uid = c.tag)
      AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = p_org AND p.official_uid = c.tag)
      AND NOT EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = p_org AND l.official_uid = c.tag)
    ORDER BY c.n
    LIMIT 1
$$;

-- The farm's (tag set's) lowest available tag of the kind, else the sequence
-- continued past the last known tag.
CREATE FUNCTION public.suggest_next_tag(p_premises text DEFAULT NULL, p_kind text DEFAULT NULL,
                                        p_location text DEFAULT NULL, p_tag_pool text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    s record;
    v_tag text;
BEGIN
    s := public.tl_suggestion_scope(p_premises, p_kind, p_tag_pool, p_location);
    SELECT t.uid INTO v_tag FROM tag_inventory t
    WHERE t.organization_id = s.org AND t.premises_id = s.farm AND t.tag_type = s.kind
      AND (s.pool IS NULL OR t.tag_pool_id = s.pool) AND t.status = 'available'
      AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = s.org AND p.official_uid = t.uid)
      AND NOT EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = s.org AND l.official_uid = t.uid)
    ORDER BY public.tag_sort_key(t.uid)
    LIMIT 1;
    IF v_tag IS NOT NULL THEN
        RETURN jsonb_build_object('next_tag', v_tag, 'source', 'available');
    END IF;
    v_tag := public.tl_continue_sequence(s.org, s.farm, s.kind, s.pool);
    RETURN jsonb_build_object('next_tag', v_tag, 'source', CASE WHEN v_tag IS NOT NULL THEN 'sequence' END);
END;
$$;

-- The first tag of the next run to issue into the inventory.
CREATE FUNCTION public.suggest_next_issue_tag(p_premises text DEFAULT NULL, p_kind text DEFAULT NULL,
                                              p_tag_pool text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    s record;
    v_tag text;
BEGIN
    s := public.tl_suggestion_scope(p_premises, p_kind, p_tag_pool, NULL);
    v_tag := public.tl_continue_sequence(s.org, s.farm, s.kind, s.pool);
    RETURN jsonb_build_object('next_tag', v_tag, 'source', CASE WHEN v_tag IS NOT NULL THEN 'sequence' END);
END;
$$;

-- ===========================================================================
-- Tags: assigning and taking off
-- ===========================================================================

-- Gives consecutive tags from p_start_tag to the untagged plants in creation
-- order: one each in individually tagged stages, one lot tag per up to 100
-- plants of one farm, space and stage in the lot stages. The dry run only
-- counts. Every tag of the run must be usable, or nothing is assigned.
CREATE FUNCTION public.bulk_assign_tags(p_plant_ids text[] DEFAULT NULL, p_dry_run boolean DEFAULT NULL,
                                        p_start_tag text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_dry boolean := coalesce(p_dry_run, false);
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_untagged bigint;
    v_individual bigint;
    v_batch bigint;
    v_needed bigint;
    v_start text;
    v_run text[];
    -- The plan, one entry per untagged plant in creation order.
    v_plan_ids uuid[];
    v_plan_farms uuid[];
    v_plan_tag_no bigint[];
    v_plan_lot boolean[];
    v_problem text;
    v_farm uuid;
BEGIN
    IF cardinality(v_ids) > 0 THEN
        v_org := public.tl_require_plants(v_ids, CASE WHEN v_dry THEN 'plants.read' ELSE 'plants.update' END,
                                          'Some of the selected plants could not be found.');
    END IF;

    WITH chosen AS (
        SELECT p.id, p.premises_id, p.location_id, p.lifecycle_stage, p.created_at,
               public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL AS needs,
               p.lifecycle_stage = ANY (public.tl_lot_tag_stages()) AS lot_stage
        FROM plants p
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE p.id = ANY (v_ids)
    ), numbered AS (
        SELECT c.*,
               CASE WHEN c.lot_stage THEN row_number() OVER (PARTITION BY c.lot_stage, c.premises_id, c.location_id,
                                                                          c.lifecycle_stage
                                                             ORDER BY c.created_at, c.id) END AS in_group
        FROM chosen c
        WHERE c.needs
    ), steps AS (
        SELECT n.*, NOT n.lot_stage OR (n.in_group - 1) % 100 = 0 AS new_tag FROM numbered n
    ), counted AS (
        SELECT s.*, sum(s.new_tag::int) OVER (ORDER BY s.created_at, s.id) AS running FROM steps s
    ), planned AS (
        SELECT c.*,
               CASE WHEN c.lot_stage
                    THEN first_value(c.running) OVER (PARTITION BY c.premises_id, c.location_id, c.lifecycle_stage,
                                                                   (c.in_group - 1) / 100
                                                      ORDER BY c.created_at, c.id)
                    ELSE c.running END AS tag_no
        FROM counted c
    )
    SELECT (SELECT count(*) FROM chosen WHERE needs),
           (SELECT count(*) FROM chosen WHERE needs AND NOT lot_stage),
           (SELECT count(*) FROM chosen WHERE needs AND lot_stage),
           coalesce(max(tag_no), 0),
           coalesce(array_agg(id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(premises_id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(tag_no ORDER BY created_at, id), '{}'),
           coalesce(array_agg(lot_stage ORDER BY created_at, id), '{}')
    INTO v_untagged, v_individual, v_batch, v_needed, v_plan_ids, v_plan_farms, v_plan_tag_no, v_plan_lot
    FROM planned;

    IF v_dry THEN
        RETURN jsonb_build_object('untagged', v_untagged, 'already_tagged', cardinality(v_ids) - v_untagged,
                                  'individual_count', v_individual, 'batch_count', v_batch,
                                  'tags_needed', v_needed);
    END IF;
    IF v_needed = 0 THEN
        RETURN jsonb_build_object('assigned', 0, 'tags_used', 0);
    END IF;
    IF v_needed > 10000 THEN
        PERFORM public.tl_refuse('One assignment can use at most 10000 tags. Select fewer plants.');
    END IF;
    v_start := public.tl_normalized_tag(p_start_tag);
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, v_needed);
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;

    -- Each tag must suit the farm of the plant (or lot) it goes on.
    SELECT public.tl_first_tag_problem(v_org, array_agg(v_run[u.tag_no] ORDER BY u.tag_no),
                                       array_agg(u.farm ORDER BY u.tag_no))
    INTO v_problem
    FROM (SELECT DISTINCT ON (tag_no) tag_no, farm
          FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
          ORDER BY tag_no) u;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    -- Tags of their own.
    UPDATE plants p SET official_uid = v_run[x.tag_no]
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE p.id = x.id AND NOT x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE NOT x.lot AND t.organization_id = v_org AND t.uid = v_run[x.tag_no];

    -- Lot tags: one lot per tag, in the first plant's space and stage.
    INSERT INTO plant_lots (organization_id, premises_id, location_id, official_uid, lifecycle_stage, tag_pool_id)
    SELECT v_org, p.premises_id, p.location_id, v_run[x.tag_no], p.lifecycle_stage,
           (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = v_run[x.tag_no])
    FROM (SELECT DISTINCT ON (tag_no) id, tag_no
          FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) WITH ORDINALITY AS x(id, tag_no, lot, n)
          WHERE x.lot ORDER BY tag_no, n) x
    JOIN plants p ON p.id = x.id;
    UPDATE plants p SET lot_id = l.id
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    JOIN plant_lots l ON l.organization_id = v_org AND l.official_uid = v_run[x.tag_no]
    WHERE p.id = x.id AND x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM plant_lots l
    WHERE l.organization_id = v_org AND l.official_uid = ANY (v_run)
      AND t.organization_id = v_org AND t.uid = l.official_uid;

    FOR v_farm IN SELECT DISTINCT f FROM unnest(v_plan_farms) f LOOP
        PERFORM public.tl_record_tag_change(
            v_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor,
            ARRAY(SELECT x.id FROM unnest(v_plan_ids, v_plan_farms) WITH ORDINALITY AS x(id, farm, n)
                  WHERE x.farm = v_farm ORDER BY x.n),
            (SELECT public.tl_run_label(array_agg(v_run[d.tag_no] ORDER BY d.tag_no))
             FROM (SELECT DISTINCT x.tag_no FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
                   WHERE x.farm = v_farm) d),
            (SELECT count(DISTINCT x.tag_no) FROM unnest(v_plan_tag_no, v_plan_farms, v_plan_lot) AS x(tag_no, farm, lot)
             WHERE x.farm = v_farm AND x.lot));
    END LOOP;
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(id), '{}') FROM plant_lots WHERE organization_id = v_org AND official_uid = ANY (v_run)));
    RETURN jsonb_build_object('assigned', v_untagged, 'tags_used', v_needed);
END;
$$;

-- Takes the tags off plants: a plant's own tag goes back to the farm's stock; a
-- plant on a lot tag leaves the lot, and the lot tag goes back when its last
-- plant has left. Tags of plants that no longer grow are never taken off.
CREATE FUNCTION public.tl_remove_tags(p_org uuid, p_ids uuid[], p_source text, p_dry_run boolean)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_individual bigint;
    v_lot bigint;
    v_skipped bigint;
    v_freed bigint := 0;
    v_n bigint;
    v_own_tags text[];
    v_lots uuid[];
    v_farm uuid;
    v_tags jsonb;
    v_farm_ids uuid[];
BEGIN
    SELECT count(*) FILTER (WHERE coalesce(p.official_uid, '') <> ''),
           count(*) FILTER (WHERE coalesce(p.official_uid, '') = '' AND coalesce(l.official_uid, '') <> ''),
           count(*) FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL)
    INTO v_individual, v_lot, v_skipped
    FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids);
    PERFORM public.tl_require_growing_for_tag_removal(p_ids);
    IF p_dry_run THEN
        RETURN jsonb_build_object('individual_count', v_individual, 'lot_count', v_lot,
                                  'skipped_untagged', v_skipped, 'actionable', v_individual + v_lot);
    END IF;
    IF v_individual + v_lot = 0 THEN
        RETURN jsonb_build_object('individual_unassigned', 0, 'lot_removed', 0, 'tags_freed', 0);
    END IF;

    -- The records name the tags as they are before they come off, per farm in creation order.
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        WITH tagged AS (
            SELECT p.id, public.tl_shown_tag(p.official_uid, l.official_uid) AS tag,
                   row_number() OVER (ORDER BY p.created_at, p.id) AS n
            FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
            WHERE p.id = ANY (p_ids) AND p.premises_id = v_farm
              AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL
        )
        SELECT (SELECT array_agg(id ORDER BY n) FROM tagged),
               (SELECT jsonb_agg(tag ORDER BY first_n) FROM (SELECT tag, min(n) AS first_n FROM tagged GROUP BY tag) d)
        INTO v_farm_ids, v_tags;
        IF v_farm_ids IS NOT NULL THEN
            PERFORM public.tl_record_tag_change(p_org, v_farm, 'untagged', 'plant_tags_unassigned', v_source, v_actor,
                                                v_farm_ids, v_tags, 0);
        END IF;
    END LOOP;

    SELECT coalesce(array_agg(official_uid), '{}') INTO v_own_tags
    FROM plants WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    UPDATE plants SET official_uid = NULL WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    UPDATE tag_inventory
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    WHERE organization_id = p_org AND uid = ANY (v_own_tags) AND status = 'assigned';
    GET DIAGNOSTICS v_n = ROW_COUNT;
    v_freed := v_freed + v_n;

    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    UPDATE plants SET lot_id = NULL WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    -- A lot tag goes back to stock when its last plant has left the lot.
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
    GET DIAGNOSTICS v_n = ROW_COUNT;
    v_freed := v_freed + v_n;
    PERFORM public.tl_sync_lot_stages(v_lots);

    RETURN jsonb_build_object('individual_unassigned', v_individual, 'lot_removed', v_lot, 'tags_freed', v_freed);
END;
$$;

CREATE FUNCTION public.unassign_plant_tags(p_plant_ids text[] DEFAULT NULL, p_dry_run boolean DEFAULT NULL,
                                           p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_dry boolean := coalesce(p_dry_run, false);
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_org uuid;
BEGIN
    IF cardinality(v_ids) > 0 THEN
        v_org := public.tl_require_plants(v_ids, CASE WHEN v_dry THEN 'plants.read' ELSE 'plants.update' END,
                                          'Some of the selected plants could not be found.');
    END IF;
    RETURN public.tl_remove_tags(v_org, v_ids, p_source, v_dry);
END;
$$;

-- One plant; a plant without a tag is left as it is, so a repeated call after
-- a failed follow-up write succeeds.
CREATE FUNCTION public.unassign_plant_tag(p_plant text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
    v_org uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_plant, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a plant first.');
    END IF;
    v_ids := public.tl_plant_id_list(ARRAY[p_plant], 'Choose a plant first.');
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    RETURN public.tl_remove_tags(v_org, v_ids, p_source, false);
END;
$$;

-- A client's edit of a plant's official tag (a PATCH of plants.official_uid):
-- the old tag goes back to stock, the new one must be an available plant tag of
-- the plant's farm and is marked assigned, and the change is recorded in the
-- history and the Metrc queue. Procedures keep the inventory themselves, so only
-- writes made as the request role run this.
CREATE FUNCTION public.tl_plant_tag_edited()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_old text := nullif(OLD.official_uid, '');
    v_new text := nullif(NEW.official_uid, '');
    v_problem text;
BEGIN
    IF v_old IS NOT NULL AND OLD.lifecycle_stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse('Plants that are no longer growing keep their tags for the records.');
    END IF;
    IF v_old IS NOT NULL THEN
        UPDATE tag_inventory
        SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
            assigned_at = NULL
        WHERE organization_id = NEW.organization_id AND uid = v_old AND status = 'assigned';
    END IF;
    IF v_new IS NOT NULL THEN
        v_problem := public.tl_first_tag_problem(NEW.organization_id, ARRAY[v_new], ARRAY[NEW.premises_id], NEW.id);
        IF v_problem IS NOT NULL THEN
            PERFORM public.tl_refuse(v_problem);
        END IF;
        UPDATE tag_inventory
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = NEW.id::text,
            assigned_by = v_actor, assigned_at = now()
        WHERE organization_id = NEW.organization_id AND uid = v_new;
    END IF;
    PERFORM public.tl_record_tag_change(NEW.organization_id, NEW.premises_id,
                                        CASE WHEN v_new IS NULL THEN 'untagged' ELSE 'tagged' END,
                                        CASE WHEN v_new IS NULL THEN 'plant_tags_unassigned'
                                             ELSE 'plant_tags_assigned' END,
                                        'edit', v_actor, ARRAY[NEW.id], jsonb_build_array(coalesce(v_new, v_old)), 0);
    RETURN NULL;
END;
$$;

CREATE TRIGGER plants_tag_edited
AFTER UPDATE OF official_uid ON plants
FOR EACH ROW
WHEN (OLD.official_uid IS DISTINCT FROM NEW.official_uid AND current_user = 'authenticated')
EXECUTE FUNCTION public.tl_plant_tag_edited();

-- ===========================================================================
-- Who may call what
-- ===========================================================================

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('create_plants', 'update_plant_stage', 'change_batch_stage', 'flag_plant_health',
                            'move_plants', 'create_harvest', 'harvest_batch', 'harvest_batch_tags',
                            'split_plant_batch', 'get_plant_history', 'suggest_next_tag', 'suggest_next_issue_tag',
                            'bulk_assign_tags', 'unassign_plant_tags', 'unassign_plant_tag')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace AND p.proname LIKE 'tl\_%'
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
END;
$$;

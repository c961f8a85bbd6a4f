-- The current definition of tag pools, the tag inventory and tag orders.
--
-- The tag inventory's procedures: issuing a run of official tags into a farm's
-- stock, removing an unused range again, asking for more tags and reminding
-- whoever orders them.
--
-- Every procedure runs as its owner (SECURITY DEFINER) and checks the caller
-- itself: a farm, tag set or task of another organization, or one the caller
-- cannot see, answers exactly as a missing one. A refused call writes nothing.
-- Ids arrive as text and are read leniently (tl_uuid): a malformed id names nothing.

CREATE TABLE public.tag_pools (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    license_id uuid,
    name text NOT NULL,
    is_default boolean DEFAULT false NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT tag_pools_name_check CHECK ((length(btrim(name)) > 0))
);

ALTER TABLE ONLY public.tag_pools
    ADD CONSTRAINT tag_pools_pkey PRIMARY KEY (id);

ALTER TABLE public.tag_pools
    ADD CONSTRAINT tag_pools_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

CREATE INDEX tag_pools_license_id_idx ON tag_pools (license_id);

-- At most one default tag set per farm.
CREATE UNIQUE INDEX tag_pools_one_default_per_farm_key ON tag_pools (premises_id) WHERE is_default;

CREATE INDEX tag_pools_organization_id_idx ON tag_pools (organization_id);

CREATE INDEX tag_pools_premises_id_idx ON tag_pools (premises_id);

ALTER TABLE ONLY public.tag_pools
    ADD CONSTRAINT tag_pools_license_id_fkey FOREIGN KEY (license_id) REFERENCES public.licenses(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.tag_pools
    ADD CONSTRAINT tag_pools_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.tag_pools
    ADD CONSTRAINT tag_pools_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE public.tag_pools ENABLE ROW LEVEL SECURITY;

CREATE POLICY tag_pools_read ON tag_pools FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[]));

GRANT ALL ON TABLE public.tag_pools TO service_role;
GRANT SELECT ON TABLE public.tag_pools TO authenticated;

ALTER TABLE ONLY public.locations
    ADD CONSTRAINT locations_tag_pool_id_fkey FOREIGN KEY (tag_pool_id) REFERENCES public.tag_pools(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.plant_lots
    ADD CONSTRAINT plant_lots_tag_pool_id_fkey FOREIGN KEY (tag_pool_id) REFERENCES public.tag_pools(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_tag_pool_id_fkey FOREIGN KEY (tag_pool_id) REFERENCES public.tag_pools(id) ON DELETE SET NULL;

CREATE TABLE public.tag_inventory (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    tag_pool_id uuid,
    -- The tag itself, upper-case; binary order is numeric order for one prefix.
    uid text NOT NULL COLLATE pg_catalog."C",
    tag_type text NOT NULL,
    status text DEFAULT 'available'::text NOT NULL,
    assigned_entity_type text,
    assigned_entity_id text,
    received_date date,
    issued_by uuid,
    issued_at timestamp with time zone,
    assigned_by uuid,
    assigned_at timestamp with time zone,
    CONSTRAINT tag_inventory_assigned_entity_type_check CHECK ((assigned_entity_type = ANY (ARRAY['plant'::text, 'plant_lot'::text, 'package'::text]))),
    CONSTRAINT tag_inventory_status_check CHECK ((status = ANY (ARRAY['available'::text, 'assigned'::text, 'damaged'::text, 'missing'::text, 'used'::text]))),
    CONSTRAINT tag_inventory_tag_type_check CHECK ((tag_type = ANY (ARRAY['plant'::text, 'package'::text]))),
    CONSTRAINT tag_inventory_uid_check CHECK (((uid = upper(uid)) AND (length(uid) > 0)))
);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_pkey PRIMARY KEY (id);

CREATE INDEX tag_inventory_assigned_entity_id_idx ON tag_inventory (assigned_entity_id);

CREATE UNIQUE INDEX tag_inventory_organization_id_uid_key ON tag_inventory (organization_id, uid);

CREATE INDEX tag_inventory_premises_id_uid_idx ON tag_inventory (premises_id, uid);

CREATE INDEX tag_inventory_tag_pool_id_idx ON tag_inventory (tag_pool_id);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_assigned_by_fkey FOREIGN KEY (assigned_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_issued_by_fkey FOREIGN KEY (issued_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.tag_inventory
    ADD CONSTRAINT tag_inventory_tag_pool_id_fkey FOREIGN KEY (tag_pool_id) REFERENCES public.tag_pools(id) ON DELETE SET NULL;

ALTER TABLE public.tag_inventory ENABLE ROW LEVEL SECURITY;

CREATE POLICY tag_inventory_read ON tag_inventory FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tags.read'))::uuid[]));

GRANT ALL ON TABLE public.tag_inventory TO service_role;
GRANT SELECT ON TABLE public.tag_inventory TO authenticated;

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

REVOKE ALL ON FUNCTION public.tl_next_tag(p_tag text) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_tag_sequence(p_first text, p_count bigint) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_first_tag_problem(p_org uuid, p_tags text[], p_farms uuid[], p_self uuid) FROM PUBLIC;

-- Row locks on the inventory rows of `p_tags`, lowest id first, taken before a
-- run of tags is checked and given: of two callers giving the same tag, the
-- second waits, then finds it taken and is refused.
CREATE FUNCTION public.tl_lock_tags(p_org uuid, p_tags text[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM tag_inventory WHERE organization_id = p_org AND uid = ANY (p_tags) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_tags(p_org uuid, p_tags text[]) FROM PUBLIC;

-- The tags of `p_tags` the state system holds: named by a queue entry of the organization that was
-- entered in Metrc (or verified). Such a tag is used for good: it never goes back to stock.
CREATE FUNCTION public.tl_tags_held(p_org uuid, p_tags text[])
RETURNS text[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_held text[];
BEGIN
    -- One probe of the entries' tag index per tag.
    SELECT coalesce(array_agg(DISTINCT t), '{}') INTO v_held
    FROM unnest(p_tags) t
    WHERE coalesce(t, '') <> ''
      AND EXISTS (SELECT 1 FROM metrc_submission_queue q
                  WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                    AND public.tl_entry_tags(q.payload) @> ARRAY[t] AND q.organization_id = p_org);
    RETURN v_held;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tags_held(p_org uuid, p_tags text[]) FROM PUBLIC;

-- Puts tags that came off a plant, lot or box back in the farm's stock: every path that frees a tag
-- goes through here. A tag the state system holds (tl_tags_held) is used for good: it is marked
-- "used", never offered or given again. Gives how many went back to stock.
CREATE FUNCTION public.tl_return_tags(p_org uuid, p_tags text[])
RETURNS bigint
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_held text[];
    v_n bigint;
BEGIN
    IF coalesce(cardinality(p_tags), 0) = 0 THEN
        RETURN 0;
    END IF;
    PERFORM public.tl_lock_tags(p_org, p_tags);
    -- Then the entries naming them (after the tags, as the lock order has it): an entry another person
    -- is marking entered at this moment is waited for and read as it committed, so a tag never goes
    -- back in stock as the state system takes it.
    PERFORM 1 FROM metrc_submission_queue q
    WHERE q.organization_id = p_org AND public.tl_entry_tags(q.payload) && p_tags
    ORDER BY q.id FOR SHARE;
    v_held := public.tl_tags_held(p_org, p_tags);
    UPDATE tag_inventory SET status = 'used'
    WHERE organization_id = p_org AND uid = ANY (v_held) AND status = 'assigned';
    UPDATE tag_inventory
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    WHERE organization_id = p_org AND uid = ANY (p_tags) AND status = 'assigned' AND NOT (uid = ANY (v_held));
    GET DIAGNOSTICS v_n = ROW_COUNT;
    RETURN v_n;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_return_tags(p_org uuid, p_tags text[]) FROM PUBLIC;

-- The history operation, plant events, Metrc entry and audit row of one tag
-- change on plants of one farm. `p_tags` is the payload's `plant_tags`.
-- A tag assignment also keeps, per plant, the tag it gave: the plant's own tag or
-- the lot it put the plant on. Behaviour otherwise as before.
CREATE OR REPLACE FUNCTION public.tl_record_tag_change(p_org uuid, p_farm uuid, p_type text, p_queue_type text,
                                                       p_source text, p_actor uuid, p_plant_ids uuid[], p_tags jsonb,
                                                       p_lot_count bigint)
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
    IF p_type = 'tagged' THEN
        UPDATE history_operations
        SET undo_state = jsonb_build_object('plants', (
            SELECT coalesce(jsonb_agg(jsonb_build_object(
                       'id', p.id,
                       'own_tag', p.official_uid,
                       'lot_id', CASE WHEN p.official_uid IS NULL THEN l.id END,
                       'lot_tag', CASE WHEN p.official_uid IS NULL THEN l.official_uid END)), '[]'::jsonb)
            FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
            WHERE p.id = ANY (p_plant_ids)))
        WHERE id = v_op;
    END IF;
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

REVOKE ALL ON FUNCTION public.tl_record_tag_change(p_org uuid, p_farm uuid, p_type text, p_queue_type text, p_source text, p_actor uuid, p_plant_ids uuid[], p_tags jsonb, p_lot_count bigint) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_require_growing_for_tag_removal(p_ids uuid[]) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_in_tag_order(p_ids uuid[]) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_continue_sequence(p_org uuid, p_farm uuid, p_kind text, p_pool uuid) FROM PUBLIC;

-- The farm's (tag set's) lowest available tag of the kind that the state
-- system does not hold, else the sequence continued past the last known tag.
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
    v_candidates text[];
    v_held text[];
BEGIN
    s := public.tl_suggestion_scope(p_premises, p_kind, p_tag_pool, p_location);
    -- The lowest stock tags, less any the state system holds (a tag left in stock by an older release).
    v_candidates := ARRAY(
        SELECT t.uid FROM tag_inventory t
        WHERE t.organization_id = s.org AND t.premises_id = s.farm AND t.tag_type = s.kind
          AND (s.pool IS NULL OR t.tag_pool_id = s.pool) AND t.status = 'available'
          AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = s.org AND p.official_uid = t.uid)
          AND NOT EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = s.org AND l.official_uid = t.uid)
        ORDER BY public.tag_sort_key(t.uid)
        LIMIT 100);
    v_held := public.tl_tags_held(s.org, v_candidates);
    SELECT c INTO v_tag FROM unnest(v_candidates) WITH ORDINALITY AS x(c, n) WHERE NOT (c = ANY (v_held)) ORDER BY n LIMIT 1;
    IF v_tag IS NOT NULL THEN
        RETURN jsonb_build_object('next_tag', v_tag, 'source', 'available');
    END IF;
    v_tag := public.tl_continue_sequence(s.org, s.farm, s.kind, s.pool);
    RETURN jsonb_build_object('next_tag', v_tag, 'source', CASE WHEN v_tag IS NOT NULL THEN 'sequence' END);
END;
$$;

REVOKE ALL ON FUNCTION public.suggest_next_tag(p_premises text, p_kind text, p_location text, p_tag_pool text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.suggest_next_tag(p_premises text, p_kind text, p_location text, p_tag_pool text) TO authenticated;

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

REVOKE ALL ON FUNCTION public.suggest_next_issue_tag(p_premises text, p_kind text, p_tag_pool text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.suggest_next_issue_tag(p_premises text, p_kind text, p_tag_pool text) TO authenticated;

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
    IF NOT v_dry THEN
        -- The tag sets of the plants' farms first (the lots made below name them), then the plants.
        PERFORM public.tl_lock_pools(v_org, ARRAY(SELECT id FROM tag_pools WHERE premises_id IN (
                                                      SELECT premises_id FROM plants WHERE id = ANY (v_ids))),
                                     'key share');
        PERFORM public.tl_lock_plants(v_org, v_ids);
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
    PERFORM public.tl_lock_tags(v_org, v_run);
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

REVOKE ALL ON FUNCTION public.bulk_assign_tags(p_plant_ids text[], p_dry_run boolean, p_start_tag text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.bulk_assign_tags(p_plant_ids text[], p_dry_run boolean, p_start_tag text, p_source text) TO authenticated;

-- Takes the tags off plants: a plant's own tag goes back to the farm's stock; a
-- plant on a lot tag leaves the lot, and the lot tag goes back when its last
-- plant has left. Tags of plants that no longer grow are never taken off, and a
-- tag the state system holds never goes back (tl_return_tags): `tags_freed`
-- counts the tags that did.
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
    v_own_tags text[];
    v_lot_tags text[];
    v_held text[];
    v_lots uuid[];
    v_farm uuid;
    v_tags jsonb;
    v_farm_ids uuid[];
BEGIN
    IF NOT p_dry_run THEN
        PERFORM public.tl_lock_plants(p_org, p_ids);
        PERFORM public.tl_lock_lots(p_org, ARRAY(SELECT lot_id FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL));
    END IF;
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
    v_freed := v_freed + public.tl_return_tags(p_org, v_own_tags);

    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    UPDATE plants SET lot_id = NULL WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    -- A lot tag goes back to stock when its last plant has left the lot, unless the state system
    -- holds it: then it stays used, with its emptied lot.
    SELECT coalesce(array_agg(l.official_uid), '{}') INTO v_lot_tags
    FROM plant_lots l
    WHERE l.id = ANY (v_lots) AND coalesce(l.official_uid, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
    v_held := public.tl_tags_held(p_org, v_lot_tags);
    UPDATE plant_lots SET official_uid = NULL
    WHERE id = ANY (v_lots) AND official_uid = ANY (v_lot_tags) AND NOT (official_uid = ANY (v_held));
    v_freed := v_freed + public.tl_return_tags(p_org, ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held)));
    PERFORM public.tl_sync_lot_stages(v_lots);

    RETURN jsonb_build_object('individual_unassigned', v_individual, 'lot_removed', v_lot, 'tags_freed', v_freed);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_remove_tags(p_org uuid, p_ids uuid[], p_source text, p_dry_run boolean) FROM PUBLIC;

CREATE FUNCTION public.set_location_tag_pool(p_location uuid DEFAULT NULL, p_tag_pool uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations := public.tl_checked_location(p_location, 'locations.update', 'That space could not be found.');
BEGIN
    -- A tag set of another farm or organization reads as one that does not exist.
    IF p_tag_pool IS NOT NULL AND NOT EXISTS (
        SELECT 1 FROM tag_pools
        WHERE id = p_tag_pool AND organization_id = v_space.organization_id AND premises_id = v_space.premises_id)
    THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'tag_pools', p_tag_pool::text);
    END IF;
    UPDATE locations SET tag_pool_id = p_tag_pool WHERE id = p_location;
    PERFORM public.tl_audit(v_space.organization_id, auth.uid(), 'locations.update', 'locations', p_location::text,
                            NULL, NULL, to_jsonb(v_space),
                            (SELECT to_jsonb(l) FROM locations l WHERE l.id = p_location));
END;
$$;

REVOKE ALL ON FUNCTION public.set_location_tag_pool(p_location uuid, p_tag_pool uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.set_location_tag_pool(p_location uuid, p_tag_pool uuid) TO authenticated;

-- Claims `p_quantity` consecutive tags counted up from `p_start_tag` (tl_tag_sequence:
-- the final digit run with carry, AB99 -> AB100) as available stock of the farm,
-- in the chosen tag set, else the farm's default set, else its first by name.
-- Refuses the whole run when any number of it is already in the organization's
-- inventory or on a plant, lot or harvest box: the app matches the phrases
-- "already in tag inventory" and "already assigned" in these refusals. Gives
-- {tags_used, first_tag, last_tag}. Also the one path by which a fulfilled tag
-- request puts its tags into stock.
CREATE FUNCTION public.issue_tag_range(p_premises text DEFAULT NULL, p_start_tag text DEFAULT NULL,
                                       p_quantity integer DEFAULT NULL, p_kind text DEFAULT NULL,
                                       p_source text DEFAULT NULL, p_tag_pool text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_kind text := public.tl_trimmed(coalesce(p_kind, ''));
    v_start text := public.tl_normalized_tag(coalesce(p_start_tag, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_pool uuid;
    v_tags text[];
    v_problem text;
    v_count bigint;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'tags.create', 'That farm could not be found.');
    IF v_kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    IF v_start = '' THEN
        PERFORM public.tl_refuse('Enter the starting tag.');
    END IF;
    IF length(v_start) > 64 THEN
        PERFORM public.tl_refuse('That starting tag is too long to be a tag number.');
    END IF;
    IF v_start !~ '[0-9]$' THEN
        PERFORM public.tl_refuse('The starting tag must end in a number so the range can count up.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Issue between 1 and 10,000 tags at a time.');
    END IF;

    IF public.tl_trimmed(coalesce(p_tag_pool, '')) <> '' THEN
        SELECT id INTO v_pool FROM tag_pools
        WHERE id = public.tl_uuid(public.tl_trimmed(p_tag_pool)) AND organization_id = v_org AND premises_id = v_farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'tag_pool_id', 'tag_pools',
                                               public.tl_trimmed(p_tag_pool));
        END IF;
    ELSE
        SELECT id INTO v_pool FROM tag_pools
        WHERE organization_id = v_org AND premises_id = v_farm
        ORDER BY is_default DESC, name, id
        LIMIT 1;
    END IF;

    v_tags := public.tl_tag_sequence(v_start, p_quantity);

    -- The first number of the run, in counting order, that is taken anywhere.
    SELECT CASE
        WHEN x.in_stock THEN format('Tag %s is already in tag inventory.', x.tag)
        WHEN x.on_plant THEN format('Tag %s is already assigned to a plant.', x.tag)
        WHEN x.on_lot THEN format('Tag %s is already assigned to a plant lot.', x.tag)
        ELSE format('Tag %s is already assigned to a harvest package.', x.tag)
    END
    INTO v_problem
    FROM (
        SELECT t.tag, t.n,
               EXISTS (SELECT 1 FROM tag_inventory i WHERE i.organization_id = v_org AND i.uid = t.tag) AS in_stock,
               EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = v_org AND p.official_uid = t.tag) AS on_plant,
               EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = v_org AND l.official_uid = t.tag) AS on_lot,
               EXISTS (SELECT 1 FROM harvest_boxes b WHERE b.organization_id = v_org
                       AND upper(public.tl_trimmed(b.metrc_tag)) = t.tag) AS on_box
        FROM unnest(v_tags) WITH ORDINALITY AS t(tag, n)
    ) x
    WHERE x.in_stock OR x.on_plant OR x.on_lot OR x.on_box
    ORDER BY x.n
    LIMIT 1;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    BEGIN
        INSERT INTO tag_inventory (organization_id, premises_id, tag_pool_id, uid, tag_type, status, received_date,
                                   issued_by, issued_at)
        SELECT v_org, v_farm, v_pool, t, v_kind, 'available', current_date, v_actor, now()
        FROM unnest(v_tags) AS t;
        GET DIAGNOSTICS v_count = ROW_COUNT;
    EXCEPTION WHEN unique_violation THEN
        -- Another claim of an overlapping run committed between the check and the insert.
        PERFORM public.tl_refuse('Some tags of that range are already in tag inventory.');
    END;

    PERFORM public.tl_audit(v_org, v_actor, 'tag_inventory.issue', 'premises', v_farm::text, NULL, v_source, NULL,
                            jsonb_build_object('tag_type', v_kind, 'tag_pool_id', v_pool, 'tags_used', v_count,
                                               'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]));
    RETURN jsonb_build_object('tags_used', v_count, 'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

REVOKE ALL ON FUNCTION public.issue_tag_range(p_premises text, p_start_tag text, p_quantity integer, p_kind text, p_source text, p_tag_pool text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.issue_tag_range(p_premises text, p_start_tag text, p_quantity integer, p_kind text, p_source text, p_tag_pool text) TO authenticated;

-- Deletes the unused tags of the farm from `p_first_tag` to `p_last_tag` (counted
-- up from the first, at most 20,000 tags; a last tag equal to the first, or none,
-- is that one tag). Only "available" rows that no plant or lot carries, and that
-- the state system does not hold, go; the others of the range stay and are
-- counted: assigned ones (also an available row whose number is on a plant or
-- lot, or held) and those of any other status. Gives
-- {deleted, kept_assigned, kept_other, first_tag?, last_tag?}, the two tags being
-- the first and last one deleted.
CREATE FUNCTION public.delete_tag_range(p_premises text DEFAULT NULL, p_first_tag text DEFAULT NULL,
                                        p_last_tag text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_first text := public.tl_normalized_tag(coalesce(p_first_tag, ''));
    v_last text := public.tl_normalized_tag(coalesce(p_last_tag, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_span bigint;
    v_tags text[];
    v_deleted text[];
    v_kept_assigned bigint;
    v_kept_other bigint;
    v_reply jsonb;
    v_held text[];
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'tags.create', 'That farm could not be found.');
    IF v_first = '' THEN
        PERFORM public.tl_refuse('Enter the first tag to remove.');
    END IF;
    IF v_last = '' THEN
        v_last := v_first;
    END IF;
    v_span := public.tl_tag_span(v_first, v_last, 19999);
    IF v_span IS NULL THEN
        PERFORM public.tl_refuse('The last tag must share the first tag''s format, come after it, and span at most '
                                 '20,000 tags.');
    END IF;
    v_tags := CASE WHEN v_span = 1 THEN ARRAY[v_first] ELSE public.tl_tag_sequence(v_first, v_span) END;
    -- By id, as every procedure locks tags: a run being given meanwhile waits, or this waits for it.
    PERFORM public.tl_lock_tags(v_org, v_tags);
    v_held := public.tl_tags_held(v_org, v_tags);

    WITH range_rows AS (
        SELECT i.id, i.uid, i.status,
               i.status <> 'available'
               OR EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = v_org AND p.official_uid = i.uid)
               OR EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = v_org AND l.official_uid = i.uid)
               OR i.uid = ANY (v_held)
                   AS in_use
        FROM tag_inventory i
        WHERE i.organization_id = v_org AND i.premises_id = v_farm AND i.uid = ANY (v_tags)
        FOR UPDATE OF i
    ), gone AS (
        DELETE FROM tag_inventory i USING range_rows r
        WHERE i.id = r.id AND NOT r.in_use
        RETURNING i.uid
    )
    SELECT (SELECT count(*) FROM range_rows WHERE in_use AND status IN ('assigned', 'available')),
           (SELECT count(*) FROM range_rows WHERE in_use AND status NOT IN ('assigned', 'available')),
           (SELECT coalesce(array_agg(uid ORDER BY public.tag_sort_key(uid)), '{}') FROM gone)
    INTO v_kept_assigned, v_kept_other, v_deleted;

    v_reply := jsonb_build_object('deleted', cardinality(v_deleted), 'kept_assigned', v_kept_assigned,
                                  'kept_other', v_kept_other);
    IF cardinality(v_deleted) > 0 THEN
        v_reply := v_reply || jsonb_build_object('first_tag', v_deleted[1], 'last_tag', v_deleted[cardinality(v_deleted)]);
        PERFORM public.tl_audit(v_org, v_actor, 'tag_inventory.delete_range', 'premises', v_farm::text, NULL, v_source,
                                jsonb_build_object('first_tag', v_first, 'last_tag', v_last), v_reply);
    END IF;
    RETURN v_reply;
END;
$$;

REVOKE ALL ON FUNCTION public.delete_tag_range(p_premises text, p_first_tag text, p_last_tag text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_tag_range(p_premises text, p_first_tag text, p_last_tag text, p_source text) TO authenticated;

-- Files a restock request as an open "tag_request" task of the farm for whoever
-- handles tag orders. Its details hold the count as a JSON integer.
CREATE FUNCTION public.request_tags(p_premises text DEFAULT NULL, p_quantity integer DEFAULT NULL,
                                    p_kind text DEFAULT NULL, p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_kind text := public.tl_trimmed(coalesce(p_kind, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_details jsonb;
    v_task uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.update', 'That farm could not be found.');
    IF v_kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Request between 1 and 10,000 tags at a time.');
    END IF;
    IF length(v_note) > 2000 THEN
        PERFORM public.tl_refuse('Keep the note under 2,000 characters.');
    END IF;

    v_details := jsonb_build_object('expected_tags', p_quantity, 'tag_kind', v_kind, 'requested_by', v_actor);
    IF v_note IS NOT NULL THEN
        v_details := v_details || jsonb_build_object('note', v_note);
    END IF;
    INSERT INTO tasks (organization_id, premises_id, task_type, title, status, created_by, details)
    VALUES (v_org, v_farm, 'tag_request', format('Request %s %s tags', p_quantity, v_kind), 'open', v_actor, v_details)
    RETURNING id INTO v_task;
    PERFORM public.tl_audit(v_org, v_actor, 'tasks.insert', 'tasks', v_task::text, NULL, v_source, NULL,
                            (SELECT to_jsonb(t) FROM tasks t WHERE t.id = v_task));
    RETURN jsonb_build_object('id', v_task);
END;
$$;

REVOKE ALL ON FUNCTION public.request_tags(p_premises text, p_quantity integer, p_kind text, p_source text, p_note text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.request_tags(p_premises text, p_quantity integer, p_kind text, p_source text, p_note text) TO authenticated;

-- Reminds whoever handles the farm's tag orders of an open tag request: the
-- person it is assigned to, else every active member holding `tags.create` on the
-- farm, leaving out the caller and anyone who turned these reminders off in the
-- app. At most one reminder per request in 900 seconds, counted from the
-- reminders themselves (a client cannot edit those): a second one inside that
-- time answers rate_limited and notifies nobody. Gives {notified, rate_limited}.
-- Reminds whoever handles the farm's tag orders of an open tag request: the
-- person it is assigned to, else every active member holding `tags.create` on the
-- farm; either way only people who may read the request itself (`tasks.read` on
-- its farm), since the reminder opens it, and never the caller or anyone who
-- turned these reminders off in the app. An assignee who may no longer read the
-- request is passed over for the handlers. At most one reminder per request in
-- 900 seconds, counted from the reminders themselves (a client cannot edit
-- those): a second one inside that time answers rate_limited and notifies nobody.
-- Gives {notified, rate_limited}.
CREATE OR REPLACE FUNCTION public.nudge_tag_request(p_task text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_task tasks;
    v_last timestamptz;
    v_farm_name text;
    v_count integer;
    v_kind text;
    v_notified integer;
    v_assignee_reads boolean;
BEGIN
    -- The lock makes two nudges at once take turns, so only one passes the limit.
    SELECT * INTO v_task FROM tasks
    WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_task, ''))) AND task_type = 'tag_request'
    FOR UPDATE;
    IF NOT FOUND OR NOT coalesce(public.tl_farm_visible(v_task.organization_id, v_task.premises_id), false) THEN
        PERFORM public.tl_refuse('That tag request could not be found.');
    END IF;
    IF NOT (coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'plants.update'), false)
            OR coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'tags.create'), false)) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF v_task.status NOT IN ('open', 'in_progress') THEN
        PERFORM public.tl_refuse('That tag request is already closed.');
    END IF;

    SELECT max(created_at) INTO v_last FROM notifications
    WHERE organization_id = v_task.organization_id AND kind = 'tag_request_nudge' AND entity_type = 'tasks'
      AND entity_id = v_task.id::text;
    IF v_last > now() - interval '900 seconds' THEN
        RETURN jsonb_build_object('notified', 0, 'rate_limited', true);
    END IF;

    SELECT name INTO v_farm_name FROM premises WHERE id = v_task.premises_id;
    v_count := CASE WHEN jsonb_typeof(v_task.details->'expected_tags') = 'number'
                    THEN (v_task.details->>'expected_tags')::numeric::integer END;
    v_kind := CASE WHEN v_task.details->>'tag_kind' IN ('plant', 'package') THEN v_task.details->>'tag_kind' || ' ' END;

    -- Without a kind, the recipients function asks the right alone, not the preference.
    v_assignee_reads := v_task.assigned_to IS NOT NULL
        AND v_task.assigned_to IN (SELECT r.user_id FROM public.tl_reminder_recipients(
                                       v_task.organization_id, v_task.premises_id, 'tasks.read', NULL) r);

    WITH readers AS (
        SELECT r.user_id FROM public.tl_reminder_recipients(v_task.organization_id, v_task.premises_id, 'tasks.read',
                                                            'tag_request_nudge') r
    ), handlers AS (
        SELECT v_task.assigned_to AS user_id
        WHERE v_assignee_reads AND v_task.assigned_to IN (SELECT user_id FROM readers)
        UNION
        SELECT r.user_id
        FROM public.tl_reminder_recipients(v_task.organization_id, v_task.premises_id, 'tags.create',
                                           'tag_request_nudge') r
        WHERE NOT v_assignee_reads AND r.user_id IN (SELECT user_id FROM readers)
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT v_task.organization_id, h.user_id, 'tag_request_nudge', 'Tag request waiting',
               CASE WHEN v_count IS NULL THEN format('A tag request for %s is waiting to be ordered.', v_farm_name)
                    ELSE format('A request for %s %stags for %s is waiting to be ordered.', v_count,
                                coalesce(v_kind, ''), v_farm_name) END,
               'tasks', v_task.id::text,
               jsonb_build_object('task_id', v_task.id, 'premises_id', v_task.premises_id, 'nudged_by', v_actor)
        FROM handlers h
        WHERE h.user_id IS DISTINCT FROM v_actor
        RETURNING 1
    )
    SELECT count(*) INTO v_notified FROM sent;

    IF v_notified > 0 THEN
        UPDATE tasks
        SET details = coalesce(details, '{}'::jsonb)
                      || jsonb_build_object('last_nudge_at', public.tl_ts(now()), 'last_nudge_by', v_actor)
        WHERE id = v_task.id;
    END IF;
    RETURN jsonb_build_object('notified', v_notified, 'rate_limited', false);
END;
$$;

REVOKE ALL ON FUNCTION public.nudge_tag_request(p_task text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.nudge_tag_request(p_task text) TO authenticated;

-- The open tag task named by `p_task`, locked for this fulfilment, once the
-- caller sees its farm and holds `p_key` there. A task of another organization,
-- or of a farm the caller cannot see, reads as missing.
CREATE FUNCTION public.tl_checked_tag_task(p_task text, p_type text, p_key text)
RETURNS tasks
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_task tasks;
BEGIN
    SELECT * INTO v_task FROM tasks WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_task, ''))) FOR UPDATE;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That task could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_task.organization_id, v_task.premises_id, p_key, 'That task could not be found.');
    IF v_task.task_type <> p_type THEN
        PERFORM public.tl_refuse(CASE p_type WHEN 'tag_request' THEN 'That task is not a tag request.'
                                             ELSE 'That task is not a tag assignment.' END);
    END IF;
    IF v_task.status NOT IN ('open', 'in_progress') THEN
        PERFORM public.tl_refuse('This task is already closed.');
    END IF;
    RETURN v_task;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_tag_task(p_task text, p_type text, p_key text) FROM PUBLIC;

-- Gives `p_start` and the tags counted up from it to the plants of one farm that
-- carry no tag yet, one each, in the order given; plants already tagged keep
-- theirs. Every tag of the run must be an available plant tag of the farm's
-- stock that no plant or lot holds, or nothing is assigned. Writes the plants,
-- the stock rows, and the history, audit and Metrc queue rows.
CREATE FUNCTION public.tl_assign_tags_in_order(p_org uuid, p_farm uuid, p_plant_ids uuid[], p_start text,
                                               p_actor uuid, p_source text)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_start text := public.tl_normalized_tag(p_start);
    v_plants uuid[];
    v_run text[];
    v_problem text;
BEGIN
    PERFORM public.tl_lock_plants(p_org, p_plant_ids);
    SELECT coalesce(array_agg(x.id ORDER BY x.n), '{}') INTO v_plants
    FROM (SELECT DISTINCT ON (i.id) i.id, i.n
          FROM unnest(p_plant_ids) WITH ORDINALITY AS i(id, n)
          JOIN plants p ON p.id = i.id
          LEFT JOIN plant_lots l ON l.id = p.lot_id
          WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL
            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
          ORDER BY i.id, i.n) x;
    IF cardinality(v_plants) = 0 THEN
        RETURN jsonb_build_object('assigned', 0, 'tags_used', 0);
    END IF;
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, cardinality(v_plants));
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;
    PERFORM public.tl_lock_tags(p_org, v_run);
    v_problem := public.tl_first_tag_problem(p_org, v_run, array_fill(p_farm, ARRAY[cardinality(v_run)]));
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    UPDATE plants p SET official_uid = v_run[x.n]
    FROM unnest(v_plants) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = p_actor, assigned_at = now()
    FROM unnest(v_plants) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    PERFORM public.tl_record_tag_change(p_org, p_farm, 'tagged', 'plant_tags_assigned', p_source, p_actor, v_plants,
                                        public.tl_run_label(v_run), 0);
    RETURN jsonb_build_object('assigned', cardinality(v_plants), 'tags_used', cardinality(v_run),
                              'first_tag', v_run[1], 'last_tag', v_run[cardinality(v_run)],
                              'next_tag', public.tl_next_tag(v_run[cardinality(v_run)]));
END;
$$;

REVOKE ALL ON FUNCTION public.tl_assign_tags_in_order(p_org uuid, p_farm uuid, p_plant_ids uuid[], p_start text, p_actor uuid, p_source text) FROM PUBLIC;

-- Closes a fulfilled tag task for the caller, with its history in the audit trail.
CREATE FUNCTION public.tl_close_tag_task(p_task tasks, p_actor uuid, p_result jsonb)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    UPDATE tasks SET status = 'completed', completed_by = p_actor, completed_at = now() WHERE id = p_task.id;
    PERFORM public.tl_audit(p_task.organization_id, p_actor, 'tasks.fulfilled', 'tasks', p_task.id::text, NULL, NULL,
                            jsonb_build_object('status', p_task.status), p_result);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_close_tag_task(p_task public.tasks, p_actor uuid, p_result jsonb) FROM PUBLIC;

-- Fulfils a tag assignment: `p_start_tag` and the next tags up go to the task's
-- plants in order, and the task is completed.
CREATE FUNCTION public.assign_tag_range(p_task text DEFAULT NULL, p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_task tasks := public.tl_checked_tag_task(p_task, 'tag_assignment', 'plants.update');
    v_plants uuid[] := public.tl_task_plants(v_task);
    v_result jsonb;
BEGIN
    IF cardinality(v_plants) = 0 THEN
        PERFORM public.tl_refuse('This task lists no plants to tag.');
    END IF;
    v_result := public.tl_assign_tags_in_order(v_task.organization_id, v_task.premises_id, v_plants, p_start_tag,
                                               v_actor, 'task');
    PERFORM public.tl_close_tag_task(v_task, v_actor, v_result);
    RETURN v_result;
END;
$$;

REVOKE ALL ON FUNCTION public.assign_tag_range(p_task text, p_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assign_tag_range(p_task text, p_start_tag text) TO authenticated;

-- Fulfils a tag request: the tags it asks for are issued into the farm's stock
-- from `p_next_tag` up, exactly as the tag inventory issues a range; a request
-- that lists plants then gives them those tags in order. The request is closed.
CREATE FUNCTION public.fulfill_tag_request(p_task text DEFAULT NULL, p_next_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_task tasks := public.tl_checked_tag_task(p_task, 'tag_request', 'tags.create');
    v_plants uuid[] := public.tl_task_plants(v_task);
    v_wanted bigint;
    v_issued jsonb;
    v_assigned jsonb := jsonb_build_object('assigned', 0);
    v_result jsonb;
BEGIN
    IF cardinality(v_plants) > 0
       AND NOT coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'plants.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    v_wanted := CASE
        WHEN jsonb_typeof(v_task.details -> 'expected_tags') = 'number' THEN (v_task.details ->> 'expected_tags')::numeric
        WHEN jsonb_typeof(v_task.details -> 'expected_count') = 'number' THEN (v_task.details ->> 'expected_count')::numeric
        ELSE cardinality(v_plants)
    END;
    IF v_wanted < cardinality(v_plants) THEN
        v_wanted := cardinality(v_plants);
    END IF;
    IF v_wanted < 1 THEN
        PERFORM public.tl_refuse('This request does not say how many tags it needs.');
    END IF;
    v_issued := public.issue_tag_range(v_task.premises_id::text, p_next_tag, v_wanted::integer,
                                       coalesce(nullif(v_task.details ->> 'tag_kind', ''), 'plant'), 'task', NULL);
    IF cardinality(v_plants) > 0 THEN
        v_assigned := public.tl_assign_tags_in_order(v_task.organization_id, v_task.premises_id, v_plants,
                                                     v_issued ->> 'first_tag', v_actor, 'task');
    END IF;
    v_result := jsonb_build_object('assigned', coalesce((v_assigned ->> 'assigned')::int, 0),
                                   'tags_used', v_issued -> 'tags_used',
                                   'first_tag', v_issued -> 'first_tag', 'last_tag', v_issued -> 'last_tag',
                                   'next_tag', public.tl_next_tag(v_issued ->> 'last_tag'));
    PERFORM public.tl_close_tag_task(v_task, v_actor, v_result);
    RETURN v_result;
END;
$$;

REVOKE ALL ON FUNCTION public.fulfill_tag_request(p_task text, p_next_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.fulfill_tag_request(p_task text, p_next_tag text) TO authenticated;

-- Where a farm's plant tags sit: for every tag of the farm's inventory that is
-- assigned to a plant, the name of the space holding the plant or the lot that
-- carries the tag. The tag inventory asked this a handful of tags at a time
-- (hundreds of reads for a large farm); this answers the whole farm in one.
--
-- Runs as the caller, so the rows it sees are exactly those the table reads
-- showed before: the caller's readable tags, plants (not deleted), lots and spaces.
CREATE FUNCTION public.get_tag_places(p_premises uuid)
RETURNS jsonb
LANGUAGE sql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
AS $$
    WITH placed AS (
        SELECT t.organization_id, t.uid
        FROM tag_inventory t
        WHERE t.premises_id = p_premises AND t.status = 'assigned' AND t.tag_type = 'plant'
    )
    SELECT jsonb_build_object(
        'plants', coalesce((SELECT jsonb_object_agg(p.official_uid, l.name)
                            FROM placed t
                            JOIN plants p ON p.organization_id = t.organization_id AND p.official_uid = t.uid
                            JOIN locations l ON l.id = p.location_id
                            WHERE p.premises_id = p_premises), '{}'::jsonb),
        'lots', coalesce((SELECT jsonb_object_agg(pl.official_uid, l.name)
                          FROM placed t
                          JOIN plant_lots pl ON pl.organization_id = t.organization_id AND pl.official_uid = t.uid
                          JOIN locations l ON l.id = pl.location_id
                          WHERE pl.premises_id = p_premises), '{}'::jsonb));
$$;

REVOKE ALL ON FUNCTION public.get_tag_places(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_tag_places(p_premises uuid) TO authenticated;
GRANT ALL ON FUNCTION public.get_tag_places(p_premises uuid) TO service_role;

-- Where each page of a farm's tag inventory starts, so the inventory is read in pages of one
-- range of tag numbers each, side by side. Pages read by OFFSET made the database walk every row
-- before the page again for each page: about fifteen times the inventory at 30,000 tags. Runs as
-- the caller, so the bounds are those of the rows the caller may read.
--
-- Answers the tag numbers that start the second, third, ... page of `p_page` tags each, in tag
-- order (an empty array for one page or none). Tag numbers are unique within an organization, so
-- the pages [start of page i, start of page i + 1) hold every row exactly once, rows added
-- meanwhile included.
CREATE FUNCTION public.get_tag_inventory_bounds(p_premises uuid, p_page integer)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_page IS NULL OR p_page < 1 THEN
        RAISE EXCEPTION USING MESSAGE = 'A page holds at least one tag.', ERRCODE = 'P0001';
    END IF;
    RETURN coalesce((SELECT jsonb_agg(r.uid ORDER BY r.uid)
                     FROM (SELECT t.uid, row_number() OVER (ORDER BY t.uid) AS n
                           FROM tag_inventory t
                           WHERE t.premises_id = p_premises) r
                     WHERE r.n > 1 AND (r.n - 1) % p_page = 0), '[]'::jsonb);
END;
$$;

REVOKE ALL ON FUNCTION public.get_tag_inventory_bounds(p_premises uuid, p_page integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_tag_inventory_bounds(p_premises uuid, p_page integer) TO authenticated;
GRANT ALL ON FUNCTION public.get_tag_inventory_bounds(p_premises uuid, p_page integer) TO service_role;

-- The tag set `p_pool` once the caller holds `p_key` on its farm; a set the caller cannot see
-- reads as missing.
CREATE FUNCTION public.tl_checked_pool(p_pool uuid, p_key text)
RETURNS tag_pools
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_pool tag_pools;
BEGIN
    SELECT * INTO v_pool FROM tag_pools WHERE id = p_pool;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That tag set could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_pool.organization_id, v_pool.premises_id, p_key,
                                   'That tag set could not be found.');
    RETURN v_pool;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_pool(p_pool uuid, p_key text) FROM PUBLIC;

-- A tag set's name: trimmed of spaces and tabs, not empty, at most 120 characters, not the name of
-- another set of the same farm.
CREATE FUNCTION public.tl_pool_name(p_premises uuid, p_name text, p_except uuid)
RETURNS text
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_name text := btrim(coalesce(p_name, ''), E' \t');
BEGIN
    IF v_name = '' THEN
        PERFORM public.tl_refuse('Enter a name for the tag set.');
    END IF;
    IF length(v_name) > 120 THEN
        PERFORM public.tl_refuse('A tag set name may have at most 120 characters.');
    END IF;
    IF EXISTS (SELECT 1 FROM tag_pools WHERE premises_id = p_premises AND lower(name) = lower(v_name)
                                         AND id IS DISTINCT FROM p_except) THEN
        PERFORM public.tl_refuse('This farm already has a tag set with that name.');
    END IF;
    RETURN v_name;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_pool_name(p_premises uuid, p_name text, p_except uuid) FROM PUBLIC;

-- The licence with number `p_number` (spaces and tabs around it dropped) of the organization, made
-- for this farm when there is none; NULL for no number. A licence another farm holds is not taken.
CREATE FUNCTION public.tl_pool_license(p_org uuid, p_premises uuid, p_number text)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_number text := btrim(coalesce(p_number, ''), E' \t');
    v_license licenses;
BEGIN
    IF v_number = '' THEN
        RETURN NULL;
    END IF;
    IF length(v_number) > 80 THEN
        PERFORM public.tl_refuse('A license number may have at most 80 characters.');
    END IF;
    SELECT * INTO v_license FROM licenses WHERE organization_id = p_org AND license_number = v_number;
    IF FOUND THEN
        IF v_license.premises_id IS NOT NULL AND v_license.premises_id <> p_premises THEN
            PERFORM public.tl_refuse('That license number belongs to another farm.');
        END IF;
        RETURN v_license.id;
    END IF;
    INSERT INTO licenses (organization_id, premises_id, license_number)
    VALUES (p_org, p_premises, v_number)
    RETURNING * INTO v_license;
    PERFORM public.tl_audit(p_org, auth.uid(), 'licenses.insert', 'licenses', v_license.id::text, NULL, NULL,
                            NULL, to_jsonb(v_license));
    RETURN v_license.id;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_pool_license(p_org uuid, p_premises uuid, p_number text) FROM PUBLIC;

-- One history entry of a tag set change, with the set's name and id in the detail.
CREATE FUNCTION public.tl_pool_history(p_pool tag_pools, p_type text, p_plants bigint, p_detail jsonb)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_history_operation(p_pool.organization_id, p_pool.premises_id, auth.uid(), p_type, p_plants,
                                        '{}', NULL, '{}', NULL, NULL, NULL,
                                        coalesce(p_detail, '{}'::jsonb)
                                            || jsonb_build_object('tag_pool_id', p_pool.id, 'tag_pool_name', p_pool.name),
                                        'tag_set');
END;
$$;

REVOKE ALL ON FUNCTION public.tl_pool_history(p_pool public.tag_pools, p_type text, p_plants bigint, p_detail jsonb) FROM PUBLIC;

-- A new tag set on farm `p_premises`, linked to the licence numbered `p_license_number` when one is
-- given. A farm's first set is its default. Needs `farms.update`. Gives {id}.
CREATE FUNCTION public.create_tag_pool(p_premises uuid DEFAULT NULL, p_name text DEFAULT NULL,
                                       p_license_number text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'farms.update');
    v_pool tag_pools;
BEGIN
    INSERT INTO tag_pools (organization_id, premises_id, license_id, name, is_default)
    VALUES (v_org, p_premises, public.tl_pool_license(v_org, p_premises, p_license_number),
            public.tl_pool_name(p_premises, p_name, NULL),
            NOT EXISTS (SELECT 1 FROM tag_pools WHERE premises_id = p_premises))
    RETURNING * INTO v_pool;
    PERFORM public.tl_audit(v_org, auth.uid(), 'tag_pools.insert', 'tag_pools', v_pool.id::text, NULL, NULL,
                            NULL, to_jsonb(v_pool));
    PERFORM public.tl_pool_history(v_pool, 'tag_set.created', 0, NULL);
    RETURN jsonb_build_object('id', v_pool.id);
END;
$$;

REVOKE ALL ON FUNCTION public.create_tag_pool(p_premises uuid, p_name text, p_license_number text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.create_tag_pool(p_premises uuid, p_name text, p_license_number text) TO authenticated;
GRANT ALL ON FUNCTION public.create_tag_pool(p_premises uuid, p_name text, p_license_number text) TO service_role;

-- Renames tag set `p_pool` and, when a number is given, links it to that licence (no number keeps
-- the licence it has). Needs `farms.update` on its farm.
CREATE FUNCTION public.update_tag_pool(p_pool uuid DEFAULT NULL, p_name text DEFAULT NULL,
                                       p_license_number text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_before tag_pools := public.tl_checked_pool(p_pool, 'farms.update');
    v_name text := public.tl_pool_name(v_before.premises_id, p_name, v_before.id);
    v_license uuid := public.tl_pool_license(v_before.organization_id, v_before.premises_id, p_license_number);
    v_after tag_pools;
BEGIN
    UPDATE tag_pools SET name = v_name, license_id = coalesce(v_license, license_id)
    WHERE id = v_before.id
    RETURNING * INTO v_after;
    PERFORM public.tl_audit(v_before.organization_id, auth.uid(), 'tag_pools.update', 'tag_pools', v_before.id::text,
                            NULL, NULL, to_jsonb(v_before), to_jsonb(v_after));
    PERFORM public.tl_pool_history(v_after, 'tag_set.updated', 0,
                                   jsonb_build_object('previous_name', v_before.name));
END;
$$;

REVOKE ALL ON FUNCTION public.update_tag_pool(p_pool uuid, p_name text, p_license_number text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.update_tag_pool(p_pool uuid, p_name text, p_license_number text) TO authenticated;
GRANT ALL ON FUNCTION public.update_tag_pool(p_pool uuid, p_name text, p_license_number text) TO service_role;

-- Moves every space, tag, plant and lot of tag set `p_source` onto `p_target` (another set of the
-- same farm), then removes `p_source`. The farm's default set is never merged away. Needs
-- `farms.update`. Gives the counts moved.
-- A tag set's tags are issued under its license: two sets of different licenses are never merged.
-- Replaced: merge_tag_pool (last defined in 20261224000100_farm_settings.sql).
CREATE OR REPLACE FUNCTION public.merge_tag_pool(p_source uuid DEFAULT NULL, p_target uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_source tag_pools := public.tl_checked_pool(p_source, 'farms.update');
    v_target tag_pools;
    v_spaces bigint;
    v_tags bigint;
    v_plants bigint;
    v_lots bigint;
BEGIN
    SELECT * INTO v_target FROM tag_pools
    WHERE id = p_target AND organization_id = v_source.organization_id AND premises_id = v_source.premises_id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('tag_pools', 'id', 'tag_pools', coalesce(p_target::text, ''));
    END IF;
    IF v_target.id = v_source.id THEN
        PERFORM public.tl_refuse('Choose another tag set to merge into.');
    END IF;
    IF v_source.is_default THEN
        PERFORM public.tl_refuse('The farm''s default tag set can''t be merged into another set.');
    END IF;
    IF v_source.license_id IS NOT NULL AND v_target.license_id IS NOT NULL
       AND v_source.license_id <> v_target.license_id THEN
        PERFORM public.tl_refuse('These tag sets belong to different licenses, so they can''t be merged.');
    END IF;
    -- Everything the merge changes, locked in the one order: both sets, the source's spaces, plants,
    -- lots and tags. A write naming the source set waits for the merge (or the merge for it), then
    -- finds the set gone.
    PERFORM public.tl_lock_pools(v_source.organization_id, ARRAY[v_source.id, v_target.id], 'update');
    IF NOT EXISTS (SELECT 1 FROM tag_pools WHERE id = v_source.id) OR NOT EXISTS (SELECT 1 FROM tag_pools WHERE id = v_target.id) THEN
        PERFORM public.tl_refuse('That tag set could not be found.');
    END IF;
    PERFORM public.tl_lock_spaces(v_source.organization_id,
                                  ARRAY(SELECT id FROM locations WHERE tag_pool_id = v_source.id), 'no key update');
    PERFORM public.tl_lock_plants(v_source.organization_id,
                                  ARRAY(SELECT id FROM plants WHERE tag_pool_id = v_source.id));
    PERFORM public.tl_lock_lots(v_source.organization_id,
                                ARRAY(SELECT id FROM plant_lots WHERE tag_pool_id = v_source.id));
    PERFORM public.tl_lock_tags(v_source.organization_id,
                                ARRAY(SELECT uid FROM tag_inventory WHERE tag_pool_id = v_source.id));
    UPDATE locations SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_spaces = ROW_COUNT;
    UPDATE tag_inventory SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_tags = ROW_COUNT;
    UPDATE plants SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_plants = ROW_COUNT;
    UPDATE plant_lots SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_lots = ROW_COUNT;
    DELETE FROM tag_pools WHERE id = v_source.id;
    PERFORM public.tl_audit(v_source.organization_id, auth.uid(), 'tag_pools.merge', 'tag_pools', v_source.id::text,
                            NULL, NULL, to_jsonb(v_source),
                            jsonb_build_object('merged_into', v_target.id, 'spaces', v_spaces, 'tags', v_tags,
                                               'plants', v_plants, 'lots', v_lots));
    PERFORM public.tl_pool_history(v_source, 'tag_set.merged', v_plants,
                                   jsonb_build_object('target_id', v_target.id, 'target_name', v_target.name,
                                                      'spaces', v_spaces, 'tags', v_tags, 'lots', v_lots));
    RETURN jsonb_build_object('spaces', v_spaces, 'tags', v_tags, 'plants', v_plants, 'lots', v_lots);
END;
$$;

REVOKE ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) TO authenticated;
GRANT ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) TO service_role;

-- Removes tag set `p_pool` when nothing points at it any more; never the farm's default set. Needs
-- `farms.update`.
CREATE FUNCTION public.delete_tag_pool(p_pool uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_pool tag_pools := public.tl_checked_pool(p_pool, 'farms.update');
BEGIN
    IF v_pool.is_default THEN
        PERFORM public.tl_refuse('The farm''s default tag set can''t be deleted.');
    END IF;
    IF EXISTS (SELECT 1 FROM locations WHERE tag_pool_id = v_pool.id)
       OR EXISTS (SELECT 1 FROM tag_inventory WHERE tag_pool_id = v_pool.id)
       OR EXISTS (SELECT 1 FROM plants WHERE tag_pool_id = v_pool.id)
       OR EXISTS (SELECT 1 FROM plant_lots WHERE tag_pool_id = v_pool.id) THEN
        PERFORM public.tl_refuse('This tag set still has spaces, tags or plants.');
    END IF;
    DELETE FROM tag_pools WHERE id = v_pool.id;
    PERFORM public.tl_audit(v_pool.organization_id, auth.uid(), 'tag_pools.delete', 'tag_pools', v_pool.id::text,
                            NULL, NULL, to_jsonb(v_pool), NULL);
    PERFORM public.tl_pool_history(v_pool, 'tag_set.deleted', 0, NULL);
END;
$$;

REVOKE ALL ON FUNCTION public.delete_tag_pool(p_pool uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_tag_pool(p_pool uuid) TO authenticated;
GRANT ALL ON FUNCTION public.delete_tag_pool(p_pool uuid) TO service_role;

-- Puts the spaces `p_location_ids` (active spaces of the set's farm) under tag set `p_pool`. With
-- `p_reattribute` the living plants in those spaces follow, with their lots (a lot whose plants all
-- live there) and the tags the plants and lots wear; harvested and destroyed plants keep the set
-- they were reported under. Needs `farms.update`. Gives {spaces, plants, lots, tags}: the rows whose
-- set changed.
CREATE FUNCTION public.reassign_spaces_to_pool(p_pool uuid DEFAULT NULL, p_location_ids uuid[] DEFAULT NULL,
                                               p_reattribute boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_pool tag_pools := public.tl_checked_pool(p_pool, 'farms.update');
    v_ids uuid[];
    v_missing uuid;
    v_spaces bigint;
    v_plant_ids uuid[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plants bigint := 0;
    v_lots bigint := 0;
    v_tags bigint := 0;
    v_result jsonb;
BEGIN
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids FROM unnest(coalesce(p_location_ids, '{}')) x
    WHERE x IS NOT NULL;
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose at least one space.');
    END IF;
    PERFORM public.tl_require_bounded('p_location_ids', cardinality(v_ids));
    -- A space of another farm or organization, or an archived one, reads as one that does not exist.
    SELECT x INTO v_missing FROM unnest(v_ids) x
    WHERE NOT EXISTS (SELECT 1 FROM locations l
                      WHERE l.id = x AND l.organization_id = v_pool.organization_id
                        AND l.premises_id = v_pool.premises_id AND l.operational_status = 'active')
    LIMIT 1;
    IF v_missing IS NOT NULL THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'locations', v_missing::text);
    END IF;

    -- Locks in the one order: the set (as the rows given to it name it), the spaces, their living
    -- plants, the lots and tags that follow them. What follows is read once they are held.
    PERFORM public.tl_lock_pools(v_pool.organization_id, ARRAY[v_pool.id], 'key share');
    PERFORM public.tl_lock_spaces(v_pool.organization_id, v_ids, 'no key update');
    IF EXISTS (SELECT 1 FROM locations WHERE id = ANY (v_ids) AND operational_status <> 'active') THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'locations',
                                           (SELECT min(id::text) FROM locations
                                            WHERE id = ANY (v_ids) AND operational_status <> 'active'));
    END IF;
    IF coalesce(p_reattribute, false) THEN
        v_plant_ids := public.tl_lock_space_plants(v_pool.organization_id, v_ids);
    END IF;

    UPDATE locations SET tag_pool_id = v_pool.id
    WHERE id = ANY (v_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
    GET DIAGNOSTICS v_spaces = ROW_COUNT;

    IF coalesce(p_reattribute, false) THEN
        -- A lot moves with its plants when every living plant of it is among them; a lot in the
        -- spaces without any plant record moves by where it stands.
        SELECT coalesce(array_agg(l.id), '{}') INTO v_lot_ids FROM plant_lots l
        WHERE l.organization_id = v_pool.organization_id
          AND (EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id AND p.id = ANY (v_plant_ids))
               OR (l.location_id = ANY (v_ids)
                   AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id AND p.deleted_at IS NULL)))
          AND NOT EXISTS (SELECT 1 FROM plants p
                          WHERE p.lot_id = l.id AND p.deleted_at IS NULL
                            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
                            AND NOT (p.id = ANY (v_plant_ids)));
        PERFORM public.tl_lock_lots(v_pool.organization_id, v_lot_ids);
        PERFORM public.tl_lock_tags(v_pool.organization_id, ARRAY(
            SELECT p.official_uid FROM plants p WHERE p.id = ANY (v_plant_ids) AND p.official_uid IS NOT NULL
            UNION ALL
            SELECT l.official_uid FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND l.official_uid IS NOT NULL));
        UPDATE plants SET tag_pool_id = v_pool.id
        WHERE id = ANY (v_plant_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        UPDATE plant_lots SET tag_pool_id = v_pool.id
        WHERE id = ANY (v_lot_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
        GET DIAGNOSTICS v_lots = ROW_COUNT;
        UPDATE tag_inventory t SET tag_pool_id = v_pool.id
        WHERE t.organization_id = v_pool.organization_id AND t.premises_id = v_pool.premises_id
          AND t.status = 'assigned' AND t.tag_pool_id IS DISTINCT FROM v_pool.id
          AND ((t.assigned_entity_type = 'plant' AND t.assigned_entity_id = ANY (v_plant_ids::text[]))
               OR (t.assigned_entity_type = 'plant_lot' AND t.assigned_entity_id = ANY (v_lot_ids::text[])));
        GET DIAGNOSTICS v_tags = ROW_COUNT;
    END IF;

    v_result := jsonb_build_object('spaces', v_spaces, 'plants', v_plants, 'lots', v_lots, 'tags', v_tags);
    PERFORM public.tl_audit(v_pool.organization_id, auth.uid(), 'tag_pools.reassign_spaces', 'tag_pools',
                            v_pool.id::text, NULL, NULL, NULL,
                            v_result || jsonb_build_object('location_ids', to_jsonb(v_ids),
                                                           'reattribute', coalesce(p_reattribute, false)));
    PERFORM public.tl_pool_history(v_pool, 'tag_set.spaces_reassigned', v_plants,
                                   v_result || jsonb_build_object('location_ids', to_jsonb(v_ids)));
    RETURN v_result;
END;
$$;

REVOKE ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) TO authenticated;
GRANT ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) TO service_role;

-- Gives the plants of `p_ids`, in that order, the consecutive plant tags from `p_start_tag`: each
-- plant leaves its lot, and the tags are recorded as an assignment with its Metrc entry, as Assign
-- tags records them. A lot tag stays with its lot when the last plant has left: the state system
-- holds it, so it is used and never offered again. The assignment is part of the stage change or
-- move that called for it (`tl_join_given_tags` links them), which is undone with it; it keeps
-- which lot each plant left, and its entry names that lot's tag as the source batch.
CREATE FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_run text[];
    v_problem text;
    v_lots uuid[];
    v_farm uuid;
    v_farm_ids uuid[];
    v_left jsonb;
    v_op uuid;
BEGIN
    IF cardinality(p_ids) = 0 THEN
        RETURN;
    END IF;
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first plant tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, cardinality(p_ids));
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;
    PERFORM public.tl_lock_tags(p_org, v_run);
    SELECT public.tl_first_tag_problem(p_org, v_run, array_agg(p.premises_id ORDER BY x.n))
    INTO v_problem
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    JOIN plants p ON p.id = x.id;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    -- Which lot (and lot tag) each plant leaves, read before it leaves.
    SELECT coalesce(jsonb_object_agg(p.id, jsonb_build_object('lot_id', p.lot_id, 'lot_tag', l.official_uid)),
                    '{}'::jsonb),
           coalesce(array_agg(DISTINCT p.lot_id) FILTER (WHERE p.lot_id IS NOT NULL), '{}')
    INTO v_left, v_lots
    FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids);
    UPDATE plants p SET official_uid = v_run[x.n], lot_id = NULL
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE p.id = x.id;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    WHERE t.organization_id = p_org AND t.uid = v_run[x.n];
    PERFORM public.tl_sync_lot_stages(v_lots);

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        v_farm_ids := ARRAY(SELECT x.id FROM unnest(p_ids) WITH ORDINALITY AS x(id, n) JOIN plants p ON p.id = x.id
                            WHERE p.premises_id = v_farm ORDER BY x.n);
        PERFORM public.tl_record_tag_change(
            p_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor, v_farm_ids,
            (SELECT public.tl_tag_list(array_agg(p.official_uid), 0) FROM plants p WHERE p.id = ANY (v_farm_ids)),
            0);
        -- The entry just queued is the newest of this transaction.
        SELECT public.tl_uuid(q.source_entity_id) INTO v_op
        FROM metrc_submission_queue q
        WHERE q.organization_id = p_org AND q.event_type = 'plant_tags_assigned'
          AND q.source_entity_type = 'history_operations' AND q.recorded_in_tilmora_at = now()
        ORDER BY q.created_at DESC LIMIT 1;
        UPDATE history_operations
        SET detail = coalesce(detail, '{}'::jsonb) || jsonb_build_object('awaiting_operation', true),
            undo_state = jsonb_build_object('plants', (
                SELECT jsonb_agg(jsonb_build_object('id', p.id, 'own_tag', p.official_uid,
                                                    'from_lot_id', v_left -> p.id::text ->> 'lot_id',
                                                    'from_lot_tag', v_left -> p.id::text ->> 'lot_tag'))
                FROM plants p WHERE p.id = ANY (v_farm_ids)))
        WHERE id = v_op;
        UPDATE metrc_submission_queue q
        SET payload = q.payload || jsonb_build_object('source_batch', public.tl_lot_tags_label(
                (SELECT array_agg(DISTINCT v_left -> x::text ->> 'lot_tag') FROM unnest(v_farm_ids) x)))
        WHERE q.source_entity_type = 'history_operations' AND q.source_entity_id = v_op::text
          AND EXISTS (SELECT 1 FROM unnest(v_farm_ids) x WHERE v_left -> x::text ->> 'lot_tag' IS NOT NULL);
        PERFORM public.tl_queue_by_lot(q.id) FROM metrc_submission_queue q
        WHERE q.source_entity_type = 'history_operations' AND q.source_entity_id = v_op::text;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_give_own_tags(p_org uuid, p_ids uuid[], p_start_tag text, p_source text) FROM PUBLIC;

-- A farm a person creates with a licence: the licence row is claimed for the farm (when it names
-- none yet) and the farm gets its default tag set on that licence, as every farm has.
CREATE FUNCTION public.tl_farm_default_tag_pool()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_license licenses;
    v_pool tag_pools;
BEGIN
    IF NEW.license_id IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT * INTO v_license FROM licenses WHERE id = NEW.license_id AND organization_id = NEW.organization_id;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    IF v_license.premises_id IS NULL THEN
        UPDATE licenses SET premises_id = NEW.id WHERE id = v_license.id;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM tag_pools WHERE premises_id = NEW.id) THEN
        INSERT INTO tag_pools (organization_id, premises_id, license_id, name, is_default)
        VALUES (NEW.organization_id, NEW.id, v_license.id, left(v_license.license_number, 115) || ' tags', true)
        RETURNING * INTO v_pool;
        PERFORM public.tl_audit(NEW.organization_id, auth.uid(), 'tag_pools.insert', 'tag_pools', v_pool.id::text,
                                NULL, NULL, NULL, to_jsonb(v_pool));
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_farm_default_tag_pool() FROM PUBLIC;

CREATE TRIGGER premises_default_tag_pool AFTER INSERT ON public.premises
    FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_farm_default_tag_pool();

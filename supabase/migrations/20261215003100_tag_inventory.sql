-- The tag inventory's procedures: issuing a run of official tags into a farm's
-- stock, removing an unused range again, asking for more tags and reminding
-- whoever orders them.
--
-- Every procedure runs as its owner (SECURITY DEFINER) and checks the caller
-- itself: a farm, tag set or task of another organization, or one the caller
-- cannot see, answers exactly as a missing one. A refused call writes nothing.
-- Ids arrive as text and are read leniently (tl_uuid): a malformed id names nothing.

-- ===========================================================================
-- Issuing
-- ===========================================================================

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
          AND p.proname IN ('issue_tag_range')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END;
$$;

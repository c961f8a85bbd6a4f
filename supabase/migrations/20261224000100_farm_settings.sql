-- A farm's settings: who reaches the farm and through which roles, roles granted and taken back on
-- that farm only, the farm's tag sets (one per licence: created, renamed, relinked, merged, deleted)
-- and moving spaces, with their living plants, lots and those plants' tags, from one tag set to
-- another.
--
-- Each procedure finds its rows, takes the organization and farm from them and checks the caller on
-- that farm (a farm the caller cannot see reads as missing). Every id it is given must belong to the
-- same organization, and tag sets and spaces to the same farm: anything else answers as a missing
-- reference. Each write records its history entry and audit row in the call's own transaction.

-- ===========================================================================
-- Farm access
-- ===========================================================================

-- Every active member who reaches farm `p_premises` through a role: organization-wide roles marked
-- "organization", roles held on this farm only marked "farm"; one entry per member, ordered by name.
-- Any member who sees the farm may read it.
CREATE FUNCTION public.get_farm_access(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid;
BEGIN
    IF p_premises IS NULL THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = p_premises;
    IF NOT coalesce(public.tl_farm_visible(v_org, p_premises), false) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    RETURN (
        SELECT coalesce(jsonb_agg(x.entry ORDER BY x.sort_name, x.membership_id), '[]'::jsonb)
        FROM (
            SELECT m.id AS membership_id,
                   lower(coalesce(nullif(btrim(p.display_name), ''), p.email, u.email, '')) AS sort_name,
                   jsonb_build_object(
                       'membership_id', m.id,
                       'user_id', m.user_id,
                       'display_name', nullif(btrim(p.display_name), ''),
                       'email', coalesce(nullif(btrim(p.email), ''), u.email),
                       'has_all_farms', bool_or(mr.resource_scope_id IS NULL),
                       'roles', jsonb_agg(jsonb_build_object(
                                    'membership_role_id', mr.id,
                                    'role_id', r.id,
                                    'role_name', r.name,
                                    'access', CASE WHEN mr.resource_scope_id IS NULL THEN 'organization' ELSE 'farm' END,
                                    'scope_type', CASE WHEN mr.resource_scope_id IS NULL THEN 'organization' ELSE 'premises' END)
                                ORDER BY mr.resource_scope_id IS NULL, r.name, mr.id)) AS entry
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
                                    AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = p_premises)
            JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
            JOIN auth.users u ON u.id = m.user_id
            LEFT JOIN user_profiles p ON p.id = m.user_id
            WHERE m.organization_id = v_org AND m.status = 'active'
            GROUP BY m.id, m.user_id, p.display_name, p.email, u.email
        ) x);
END;
$$;

-- The active membership `p_membership` of `p_org`, or a missing reference.
CREATE FUNCTION public.tl_checked_membership(p_org uuid, p_membership uuid)
RETURNS organization_memberships
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_member organization_memberships;
BEGIN
    SELECT * INTO v_member FROM organization_memberships
    WHERE id = p_membership AND organization_id = p_org AND status = 'active';
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('membership_roles', 'membership_id', 'organization_memberships',
                                           coalesce(p_membership::text, ''));
    END IF;
    RETURN v_member;
END;
$$;

-- Gives member `p_membership` role `p_role` on farm `p_premises` only. Needs `team.roles.manage` on
-- that farm and every key of the role there (nobody grants more than they hold). A role the member
-- already holds on this farm is left as it is.
CREATE FUNCTION public.grant_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL,
                                         p_role uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'team.roles.manage');
    v_member organization_memberships := public.tl_checked_membership(v_org, p_membership);
    v_role roles;
    v_grant membership_roles;
BEGIN
    SELECT * INTO v_role FROM roles WHERE id = p_role AND organization_id = v_org;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('membership_roles', 'role_id', 'roles', coalesce(p_role::text, ''));
    END IF;
    IF NOT public.holds_role(v_org, p_role, p_premises) THEN
        PERFORM public.tl_refuse('You can''t grant a role that has permissions you don''t have.');
    END IF;
    INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
    VALUES (v_member.id, p_role, p_premises)
    ON CONFLICT (membership_id, role_id, resource_scope_id) DO NOTHING
    RETURNING * INTO v_grant;
    IF v_grant.id IS NULL THEN
        RETURN;
    END IF;
    PERFORM public.tl_audit(v_org, auth.uid(), 'membership_roles.insert', 'membership_roles', v_grant.id::text,
                            NULL, NULL, NULL, to_jsonb(v_grant));
    PERFORM public.tl_history_operation(v_org, p_premises, auth.uid(), 'farm_access.granted', 0, '{}', NULL, '{}',
                                        NULL, NULL, NULL,
                                        jsonb_build_object('membership_id', v_member.id, 'user_id', v_member.user_id,
                                                           'role_id', v_role.id, 'role_name', v_role.name),
                                        'access');
END;
$$;

-- Takes back every role member `p_membership` holds on farm `p_premises` only; organization-wide
-- roles stay. Needs `team.roles.manage` on that farm and every key of each role taken back.
CREATE FUNCTION public.revoke_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'team.roles.manage');
    v_member organization_memberships := public.tl_checked_membership(v_org, p_membership);
    v_removed jsonb;
BEGIN
    IF EXISTS (SELECT 1 FROM membership_roles mr
               WHERE mr.membership_id = v_member.id AND mr.resource_scope_id = p_premises
                 AND NOT public.holds_role(v_org, mr.role_id, p_premises)) THEN
        PERFORM public.tl_refuse('You can''t remove a role that has permissions you don''t have.');
    END IF;
    WITH gone AS (
        DELETE FROM membership_roles mr
        WHERE mr.membership_id = v_member.id AND mr.resource_scope_id = p_premises
        RETURNING mr.*
    )
    SELECT jsonb_agg(to_jsonb(g) || jsonb_build_object('role_name', r.name) ORDER BY r.name)
    INTO v_removed
    FROM gone g JOIN roles r ON r.id = g.role_id;
    IF v_removed IS NULL THEN
        RETURN;
    END IF;
    PERFORM public.tl_audit(v_org, auth.uid(), 'membership_roles.delete', 'organization_memberships', v_member.id::text,
                            NULL, NULL, jsonb_build_object('farm_roles', v_removed), NULL);
    PERFORM public.tl_history_operation(v_org, p_premises, auth.uid(), 'farm_access.revoked', 0, '{}', NULL, '{}',
                                        NULL, NULL, NULL,
                                        jsonb_build_object('membership_id', v_member.id, 'user_id', v_member.user_id,
                                                           'role_names', (SELECT jsonb_agg(e->'role_name') FROM jsonb_array_elements(v_removed) e)),
                                        'access');
END;
$$;

-- ===========================================================================
-- Tag sets
-- ===========================================================================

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

-- Moves every space, tag, plant and lot of tag set `p_source` onto `p_target` (another set of the
-- same farm), then removes `p_source`. The farm's default set is never merged away. Needs
-- `farms.update`. Gives the counts moved.
CREATE FUNCTION public.merge_tag_pool(p_source uuid DEFAULT NULL, p_target uuid DEFAULT NULL)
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

    UPDATE locations SET tag_pool_id = v_pool.id
    WHERE id = ANY (v_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
    GET DIAGNOSTICS v_spaces = ROW_COUNT;

    IF coalesce(p_reattribute, false) THEN
        SELECT coalesce(array_agg(p.id), '{}') INTO v_plant_ids FROM plants p
        WHERE p.location_id = ANY (v_ids) AND p.deleted_at IS NULL
          AND p.lifecycle_stage <> ALL (public.tl_gone_stages());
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

-- ===========================================================================
-- Who may call what
-- ===========================================================================

REVOKE ALL ON FUNCTION public.tl_checked_membership(uuid, uuid), public.tl_checked_pool(uuid, text),
    public.tl_pool_name(uuid, text, uuid), public.tl_pool_license(uuid, uuid, text),
    public.tl_pool_history(tag_pools, text, bigint, jsonb)
    FROM PUBLIC, anon, authenticated;
REVOKE ALL ON FUNCTION public.get_farm_access(uuid), public.grant_farm_access(uuid, uuid, uuid),
    public.revoke_farm_access(uuid, uuid), public.create_tag_pool(uuid, text, text),
    public.update_tag_pool(uuid, text, text), public.merge_tag_pool(uuid, uuid), public.delete_tag_pool(uuid),
    public.reassign_spaces_to_pool(uuid, uuid[], boolean)
    FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_farm_access(uuid), public.grant_farm_access(uuid, uuid, uuid),
    public.revoke_farm_access(uuid, uuid), public.create_tag_pool(uuid, text, text),
    public.update_tag_pool(uuid, text, text), public.merge_tag_pool(uuid, uuid), public.delete_tag_pool(uuid),
    public.reassign_spaces_to_pool(uuid, uuid[], boolean)
    TO authenticated, service_role;

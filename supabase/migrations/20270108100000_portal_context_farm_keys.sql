-- The person's context also says what they may do where: the keys that hold for the organization as
-- a whole (roles granted without a farm scope) and, for every farm they see, the keys that hold on
-- that farm (those roles together with the roles granted for that farm alone). The app decides each
-- action on the farm in front of the person from these, as has_permission does on the server; the
-- flat `permissions` (the union over all roles) stays for the decisions about the organization's
-- tabs and notices.
CREATE OR REPLACE FUNCTION public.get_portal_context(p_preferred_org text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_user uuid := auth.uid();
    v_orgs jsonb;
    v_active jsonb;
    v_org uuid;
    v_out jsonb;
    v_name text;
    v_locale text;
BEGIN
    SELECT coalesce(jsonb_agg(jsonb_build_object('id', o.id, 'name', o.name) ORDER BY o.name, o.id), '[]'::jsonb)
    INTO v_orgs
    FROM organizations o
    JOIN organization_memberships m ON m.organization_id = o.id
    WHERE m.user_id = v_user AND m.status = 'active';
    SELECT e INTO v_active FROM jsonb_array_elements(v_orgs) e WHERE e ->> 'id' = lower(public.tl_trimmed(p_preferred_org));
    IF v_active IS NULL AND jsonb_array_length(v_orgs) > 0 THEN
        v_active := v_orgs -> 0;
    END IF;
    v_org := (v_active ->> 'id')::uuid;
    v_out := jsonb_build_object(
        'organizations', v_orgs,
        'active_org', coalesce(v_active, 'null'::jsonb),
        'permissions', coalesce((
            SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key)
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            JOIN role_permissions rp ON rp.role_id = mr.role_id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = v_user AND m.status = 'active'
              AND m.organization_id = v_org), '[]'::jsonb),
        'organization_permissions', coalesce((
            SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key)
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id AND mr.resource_scope_id IS NULL
            JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
            JOIN role_permissions rp ON rp.role_id = r.id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = v_user AND m.status = 'active'
              AND m.organization_id = v_org), '[]'::jsonb),
        'farm_permissions', coalesce((
            SELECT jsonb_object_agg(f.id, coalesce(k.keys, '[]'::jsonb))
            FROM premises f
            LEFT JOIN LATERAL (
                SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key) AS keys
                FROM organization_memberships m
                JOIN membership_roles mr ON mr.membership_id = m.id
                                        AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = f.id)
                JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
                JOIN role_permissions rp ON rp.role_id = r.id
                JOIN permissions p ON p.id = rp.permission_id
                WHERE m.user_id = v_user AND m.status = 'active'
                  AND m.organization_id = v_org) k ON true
            WHERE f.organization_id = v_org AND f.id = ANY (public.visible_farms())), '{}'::jsonb));
    SELECT display_name, preferred_locale INTO v_name, v_locale FROM user_profiles WHERE id = v_user;
    IF coalesce(v_name, '') <> '' THEN
        v_out := v_out || jsonb_build_object('display_name', v_name);
    END IF;
    IF coalesce(v_locale, '') <> '' THEN
        v_out := v_out || jsonb_build_object('preferred_locale', v_locale);
    END IF;
    RETURN v_out;
END;
$$;

REVOKE ALL ON FUNCTION public.get_portal_context(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_portal_context(text) TO authenticated;

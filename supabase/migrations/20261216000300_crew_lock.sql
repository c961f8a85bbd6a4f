-- The crew roster says "all farms" only for an operator who holds a grant without a farm. An operator
-- with no active grant at all (its membership ended or suspended) reaches no farm, and reading it as
-- "all farms" would let the next save of its edit sheet hand it every farm.
CREATE OR REPLACE FUNCTION public.list_crew_operators(p_organization_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_organization_id IS NULL THEN
        PERFORM public.tl_refuse('Choose an organization to list its crew operators.');
    END IF;
    IF NOT coalesce(public.is_member(p_organization_id), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object(
                   'id', c.id,
                   'display_name', c.display_name,
                   'email', coalesce(pr.email, u.email),
                   'avatar_url', c.avatar_url,
                   'locked_until', public.tl_ts(c.locked_until),
                   'is_active', c.is_active,
                   'sort_order', c.sort_order,
                   'role_ids', coalesce(g.role_ids, '[]'::jsonb),
                   'farm_ids', CASE WHEN coalesce(g.all_farms, false) THEN '[]'::jsonb
                                    ELSE coalesce(g.farm_ids, '[]'::jsonb) END,
                   'all_farms', coalesce(g.all_farms, false))
                   ORDER BY c.sort_order, c.display_name, c.id)
        FROM crew_operators c
        JOIN auth.users u ON u.id = c.user_id
        LEFT JOIN user_profiles pr ON pr.id = c.user_id
        LEFT JOIN LATERAL (
            SELECT jsonb_agg(DISTINCT mr.role_id) AS role_ids,
                   jsonb_agg(DISTINCT mr.resource_scope_id) FILTER (WHERE mr.resource_scope_id IS NOT NULL) AS farm_ids,
                   bool_or(mr.resource_scope_id IS NULL) AS all_farms
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            WHERE m.organization_id = p_organization_id AND m.user_id = c.user_id AND m.status = 'active'
        ) g ON true
        WHERE c.organization_id = p_organization_id), '[]'::jsonb);
END;
$$;

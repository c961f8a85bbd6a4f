-- A farm access row of the history names the member it was for, as they were named when it happened:
-- the member may leave the team later, and the row still says whom it concerned.

-- Gives member `p_membership` role `p_role` on farm `p_premises` only. Needs `team.roles.manage` on
-- that farm and every key of the role there (nobody grants more than they hold). A role the member
-- already holds on this farm is left as it is.
CREATE OR REPLACE FUNCTION public.grant_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL,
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
                                                           'member_name', (SELECT coalesce(nullif(btrim(up.display_name), ''), up.email) FROM user_profiles up WHERE up.id = v_member.user_id),
                                                           'role_id', v_role.id, 'role_name', v_role.name),
                                        'access');
END;
$$;

REVOKE ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) TO authenticated;
GRANT ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) TO service_role;

-- Takes back every role member `p_membership` holds on farm `p_premises` only; organization-wide
-- roles stay. Needs `team.roles.manage` on that farm and every key of each role taken back.
CREATE OR REPLACE FUNCTION public.revoke_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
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
                                                           'member_name', (SELECT coalesce(nullif(btrim(up.display_name), ''), up.email) FROM user_profiles up WHERE up.id = v_member.user_id),
                                                           'role_names', (SELECT jsonb_agg(e->'role_name') FROM jsonb_array_elements(v_removed) e)),
                                        'access');
END;
$$;

REVOKE ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) TO authenticated;
GRANT ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) TO service_role;

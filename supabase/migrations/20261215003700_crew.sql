-- Crew operators administered from a shared device: provisioning an operator (its user, membership,
-- role grants and PIN), replacing its roles and farms, resetting its PIN and turning it off or on.
--
-- The gateway's crew functions check the PIN's form, hash it and call these with the caller's claims
-- (auth.uid()) on the gateway's own connection; every rule about who may do what lives here. Nobody
-- calls them over the API: a caller could otherwise store a PIN "hash" of their choosing. Each answers
-- {"ok": true, ...} or {"ok": false, "error": <code>, "detail": <text>}, which the gateway passes on;
-- the app words the codes "conflict", "forbidden", "not_found" and "invalid_request".
--
-- An operator acts with its own roles: a grant without a farm counts on every farm, a grant per farm
-- on that farm only (has_permission), so an operator session reaches only the farms it was given.

-- A refusal in the answer shape of the crew functions.
CREATE FUNCTION public.tl_crew_failure(p_code text, p_detail text DEFAULT NULL)
RETURNS jsonb
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$ SELECT jsonb_strip_nulls(jsonb_build_object('ok', false, 'error', p_code, 'detail', p_detail)) $$;

-- What is wrong with the grants asked for an operator of p_org, or null: at least one role, roles and
-- farms of that organization only, and nothing the caller does not hold on each scope asked for
-- (p_farm_ids null = every farm).
CREATE FUNCTION public.tl_crew_grant_problem(p_org uuid, p_role_ids uuid[], p_farm_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    IF coalesce(cardinality(p_role_ids), 0) = 0 THEN
        RETURN public.tl_crew_failure('invalid_request', 'Choose at least one role.');
    END IF;
    PERFORM public.tl_require_bounded('role_ids', cardinality(p_role_ids));
    IF p_farm_ids IS NOT NULL THEN
        IF cardinality(p_farm_ids) = 0 THEN
            RETURN public.tl_crew_failure('invalid_request', 'Choose at least one farm, or all farms.');
        END IF;
        PERFORM public.tl_require_bounded('farm_ids', cardinality(p_farm_ids));
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(p_role_ids) r
               WHERE r IS NULL OR NOT EXISTS (SELECT 1 FROM roles WHERE id = r AND organization_id = p_org)) THEN
        RETURN public.tl_crew_failure('invalid_request', 'One of the roles no longer exists. Refresh and try again.');
    END IF;
    IF p_farm_ids IS NOT NULL AND EXISTS (
            SELECT 1 FROM unnest(p_farm_ids) f
            WHERE f IS NULL OR NOT EXISTS (SELECT 1 FROM premises WHERE id = f AND organization_id = p_org)) THEN
        RETURN public.tl_crew_failure('invalid_request', 'One of the farms no longer exists. Refresh and try again.');
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(p_role_ids) r, unnest(coalesce(p_farm_ids, ARRAY[NULL::uuid])) f
               WHERE NOT coalesce(public.holds_role(p_org, r, f), false)) THEN
        RETURN public.tl_crew_failure('forbidden', 'You can''t give an operator access you don''t have yourself.');
    END IF;
    RETURN NULL;
END;
$$;

-- Replaces the role grants of a user's membership in p_org (made active when missing).
CREATE FUNCTION public.tl_crew_replace_grants(p_org uuid, p_user uuid, p_role_ids uuid[], p_farm_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_membership uuid;
BEGIN
    INSERT INTO organization_memberships (organization_id, user_id, status)
    VALUES (p_org, p_user, 'active')
    ON CONFLICT (organization_id, user_id) DO UPDATE SET status = 'active'
    RETURNING id INTO v_membership;
    DELETE FROM membership_roles WHERE membership_id = v_membership;
    INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
    SELECT DISTINCT v_membership, r, f
    FROM unnest(p_role_ids) r, unnest(coalesce(p_farm_ids, ARRAY[NULL::uuid])) f;
END;
$$;

-- The operator a crew function works on, for the caller: its organization and user, or a problem. An
-- operator of an organization the caller does not belong to reads as missing; changing one needs
-- crew.manage for the whole organization, and nobody changes an operator who holds what they do not.
CREATE FUNCTION public.tl_crew_target(p_operator uuid, OUT o_org uuid, OUT o_user uuid, OUT o_problem jsonb)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    SELECT c.organization_id, c.user_id INTO o_org, o_user FROM crew_operators c WHERE c.id = p_operator;
    IF o_org IS NULL OR NOT coalesce(public.is_member(o_org), false) THEN
        o_org := NULL;
        o_user := NULL;
        o_problem := public.tl_crew_failure('not_found');
        RETURN;
    END IF;
    IF NOT coalesce(public.has_permission(o_org, NULL, 'crew.manage'), false) THEN
        o_problem := public.tl_crew_failure('forbidden');
        RETURN;
    END IF;
    IF EXISTS (SELECT 1 FROM organization_memberships m JOIN membership_roles mr ON mr.membership_id = m.id
               WHERE m.organization_id = o_org AND m.user_id = o_user
                 AND NOT coalesce(public.holds_role(o_org, mr.role_id, mr.resource_scope_id), false)) THEN
        o_problem := public.tl_crew_failure('forbidden', 'This operator has access you don''t have, so you can''t change them.');
    END IF;
END;
$$;

-- The operator's row for the audit trail: never the PIN hash.
CREATE FUNCTION public.tl_crew_snapshot(p_operator uuid)
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT jsonb_build_object('id', c.id, 'user_id', c.user_id, 'display_name', c.display_name,
                              'avatar_url', c.avatar_url, 'is_active', c.is_active, 'sort_order', c.sort_order,
                              'locked_until', public.tl_ts(c.locked_until),
                              'grants', coalesce((
                                  SELECT jsonb_agg(jsonb_build_object('role_id', mr.role_id, 'farm_id', mr.resource_scope_id)
                                                   ORDER BY mr.role_id, mr.resource_scope_id)
                                  FROM organization_memberships m JOIN membership_roles mr ON mr.membership_id = m.id
                                  WHERE m.organization_id = c.organization_id AND m.user_id = c.user_id), '[]'::jsonb))
    FROM crew_operators c WHERE c.id = p_operator
$$;

-- A new operator: its own sign-in identity (no e-mail, no password: it signs in only by PIN), its
-- profile, membership and role grants, and the operator row with the hashed PIN.
CREATE FUNCTION public.crew_provision_operator(p_organization_id uuid DEFAULT NULL, p_display_name text DEFAULT NULL,
                                               p_pin_hash text DEFAULT NULL, p_avatar_url text DEFAULT NULL,
                                               p_role_ids uuid[] DEFAULT NULL, p_farm_ids uuid[] DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_name text := public.tl_trimmed(coalesce(p_display_name, ''));
    v_avatar text := nullif(public.tl_trimmed(coalesce(p_avatar_url, '')), '');
    v_problem jsonb;
    v_user uuid;
    v_operator uuid;
BEGIN
    IF p_organization_id IS NULL OR NOT coalesce(public.is_member(p_organization_id), false)
       OR NOT coalesce(public.has_permission(p_organization_id, NULL, 'crew.manage'), false) THEN
        RETURN public.tl_crew_failure('forbidden');
    END IF;
    IF v_name = '' THEN
        RETURN public.tl_crew_failure('invalid_request', 'Enter a display name.');
    END IF;
    IF length(v_name) > 80 THEN
        RETURN public.tl_crew_failure('invalid_request', 'Keep the display name to 80 characters or fewer.');
    END IF;
    IF v_avatar IS NOT NULL AND (v_avatar !~ '^https://[^\s]+$' OR length(v_avatar) > 2000) THEN
        RETURN public.tl_crew_failure('invalid_request', 'The avatar URL must be a secure web address (https://).');
    END IF;
    IF coalesce(p_pin_hash, '') NOT LIKE '$argon2%' THEN
        RETURN public.tl_crew_failure('invalid_request', 'The PIN must be exactly 4 digits.');
    END IF;
    v_problem := public.tl_crew_grant_problem(p_organization_id, p_role_ids, p_farm_ids);
    IF v_problem IS NOT NULL THEN
        RETURN v_problem;
    END IF;
    -- Serialises two provisions of one name; the unique index is the last word.
    PERFORM pg_advisory_xact_lock(hashtextextended('crew:' || p_organization_id::text || ':' || v_name, 0));
    IF EXISTS (SELECT 1 FROM crew_operators WHERE organization_id = p_organization_id AND display_name = v_name) THEN
        RETURN public.tl_crew_failure('conflict');
    END IF;

    INSERT INTO auth.users (email, raw_user_meta_data, email_confirmed_at)
    VALUES (NULL, jsonb_build_object('name', v_name, 'crew_operator', true), now())
    RETURNING id INTO v_user;
    INSERT INTO user_profiles (id, display_name, avatar_url) VALUES (v_user, v_name, v_avatar);
    PERFORM public.tl_crew_replace_grants(p_organization_id, v_user, p_role_ids, p_farm_ids);
    INSERT INTO crew_operators (organization_id, user_id, display_name, avatar_url, pin_hash, is_active, sort_order,
                                created_by)
    VALUES (p_organization_id, v_user, v_name, v_avatar, p_pin_hash, true,
            (SELECT coalesce(max(sort_order), 0) + 1 FROM crew_operators WHERE organization_id = p_organization_id),
            auth.uid())
    RETURNING id INTO v_operator;
    PERFORM public.tl_audit(p_organization_id, auth.uid(), 'crew_operators.provision', 'crew_operators',
                            v_operator::text, NULL, 'crew', NULL, public.tl_crew_snapshot(v_operator));
    RETURN jsonb_build_object('ok', true, 'id', v_operator);
END;
$$;

-- Replaces an operator's roles and farms.
CREATE FUNCTION public.crew_update_operator(p_operator_id uuid DEFAULT NULL, p_role_ids uuid[] DEFAULT NULL,
                                            p_farm_ids uuid[] DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_target record;
    v_problem jsonb;
    v_before jsonb;
BEGIN
    PERFORM 1 FROM crew_operators WHERE id = p_operator_id FOR UPDATE;
    v_target := public.tl_crew_target(p_operator_id);
    IF v_target.o_problem IS NOT NULL THEN
        RETURN v_target.o_problem;
    END IF;
    v_problem := public.tl_crew_grant_problem(v_target.o_org, p_role_ids, p_farm_ids);
    IF v_problem IS NOT NULL THEN
        RETURN v_problem;
    END IF;
    v_before := public.tl_crew_snapshot(p_operator_id);
    PERFORM public.tl_crew_replace_grants(v_target.o_org, v_target.o_user, p_role_ids, p_farm_ids);
    PERFORM public.tl_audit(v_target.o_org, auth.uid(), 'crew_operators.update', 'crew_operators',
                            p_operator_id::text, NULL, 'crew', v_before, public.tl_crew_snapshot(p_operator_id));
    RETURN jsonb_build_object('ok', true);
END;
$$;

-- A new PIN for an operator; it also ends a lock-out and forgets the wrong PINs counted so far.
CREATE FUNCTION public.crew_set_pin(p_operator_id uuid DEFAULT NULL, p_pin_hash text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_target record;
    v_before jsonb;
BEGIN
    PERFORM 1 FROM crew_operators WHERE id = p_operator_id FOR UPDATE;
    v_target := public.tl_crew_target(p_operator_id);
    IF v_target.o_problem IS NOT NULL THEN
        RETURN v_target.o_problem;
    END IF;
    IF coalesce(p_pin_hash, '') NOT LIKE '$argon2%' THEN
        RETURN public.tl_crew_failure('invalid_request', 'The PIN must be exactly 4 digits.');
    END IF;
    v_before := public.tl_crew_snapshot(p_operator_id);
    UPDATE crew_operators SET pin_hash = p_pin_hash, failed_attempts = 0, lockouts = 0, locked_until = NULL
    WHERE id = p_operator_id;
    PERFORM public.tl_audit(v_target.o_org, auth.uid(), 'crew_operators.set_pin', 'crew_operators',
                            p_operator_id::text, NULL, 'crew', v_before,
                            public.tl_crew_snapshot(p_operator_id) || jsonb_build_object('pin_changed', true));
    RETURN jsonb_build_object('ok', true);
END;
$$;

-- Turns an operator off (its PIN stops working and its unlocked sessions can no longer refresh) or on.
CREATE FUNCTION public.crew_set_operator_active(p_operator_id uuid DEFAULT NULL, p_active boolean DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_target record;
    v_before jsonb;
BEGIN
    PERFORM 1 FROM crew_operators WHERE id = p_operator_id FOR UPDATE;
    v_target := public.tl_crew_target(p_operator_id);
    IF v_target.o_problem IS NOT NULL THEN
        RETURN v_target.o_problem;
    END IF;
    IF p_active IS NULL THEN
        RETURN public.tl_crew_failure('invalid_request', 'Say whether the operator is active.');
    END IF;
    v_before := public.tl_crew_snapshot(p_operator_id);
    UPDATE crew_operators SET is_active = p_active WHERE id = p_operator_id;
    IF NOT p_active THEN
        UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now()
        WHERE operator_id = p_operator_id AND revoked_at IS NULL;
    END IF;
    PERFORM public.tl_audit(v_target.o_org, auth.uid(),
                            CASE WHEN p_active THEN 'crew_operators.reactivate' ELSE 'crew_operators.deactivate' END,
                            'crew_operators', p_operator_id::text, NULL, 'crew', v_before,
                            public.tl_crew_snapshot(p_operator_id));
    RETURN jsonb_build_object('ok', true);
END;
$$;

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('tl_crew_failure', 'tl_crew_grant_problem', 'tl_crew_replace_grants', 'tl_crew_target',
                            'tl_crew_snapshot', 'crew_provision_operator', 'crew_update_operator', 'crew_set_pin',
                            'crew_set_operator_active')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
END;
$$;

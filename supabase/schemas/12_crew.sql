-- The current definition of crew operators on shared devices.
--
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

CREATE TABLE public.crew_operators (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    user_id uuid NOT NULL,
    display_name text NOT NULL,
    avatar_url text,
    pin_hash text,
    failed_attempts integer DEFAULT 0 NOT NULL,
    lockouts integer DEFAULT 0 NOT NULL,
    locked_until timestamp with time zone,
    is_active boolean DEFAULT true NOT NULL,
    sort_order integer DEFAULT 0 NOT NULL,
    created_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    pin_set_by uuid,
    CONSTRAINT crew_operators_display_name_check CHECK ((length(btrim(display_name)) > 0)),
    CONSTRAINT crew_operators_failed_attempts_check CHECK ((failed_attempts >= 0)),
    CONSTRAINT crew_operators_lockouts_check CHECK ((lockouts >= 0))
);

ALTER TABLE ONLY public.crew_operators
    ADD CONSTRAINT crew_operators_pkey PRIMARY KEY (id);

ALTER TABLE public.crew_operators
    ADD CONSTRAINT crew_operators_avatar_url_length CHECK ((char_length(avatar_url) <= 2000)) NOT VALID;

ALTER TABLE public.crew_operators
    ADD CONSTRAINT crew_operators_display_name_length CHECK ((char_length(display_name) <= 200)) NOT VALID;

CREATE UNIQUE INDEX crew_operators_organization_id_display_name_key ON crew_operators (organization_id, display_name);

CREATE UNIQUE INDEX crew_operators_organization_id_user_id_key ON crew_operators (organization_id, user_id);

CREATE INDEX crew_operators_user_id_idx ON crew_operators (user_id);

ALTER TABLE ONLY public.crew_operators
    ADD CONSTRAINT crew_operators_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.crew_operators
    ADD CONSTRAINT crew_operators_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.crew_operators
    ADD CONSTRAINT crew_operators_pin_set_by_fkey FOREIGN KEY (pin_set_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.crew_operators
    ADD CONSTRAINT crew_operators_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id);

ALTER TABLE public.crew_operators ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON crew_operators AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.crew_operators TO service_role;

-- Every crew operator of an organization, inactive ones too (the admin screen
-- shows them), with the roles and farms of the operator user's own membership.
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

REVOKE ALL ON FUNCTION public.list_crew_operators(p_organization_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.list_crew_operators(p_organization_id uuid) TO authenticated;

-- Whether the caller has a usable PIN of their own in an organization they belong to.
CREATE FUNCTION public.has_crew_pin()
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (
        SELECT 1
        FROM crew_operators c
        JOIN organization_memberships m ON m.organization_id = c.organization_id AND m.user_id = c.user_id
        WHERE c.user_id = auth.uid() AND m.status = 'active' AND c.pin_hash IS NOT NULL AND c.is_active)
$$;

REVOKE ALL ON FUNCTION public.has_crew_pin() FROM PUBLIC;
GRANT ALL ON FUNCTION public.has_crew_pin() TO authenticated;

-- A refusal in the answer shape of the crew functions.
CREATE FUNCTION public.tl_crew_failure(p_code text, p_detail text DEFAULT NULL)
RETURNS jsonb
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$ SELECT jsonb_strip_nulls(jsonb_build_object('ok', false, 'error', p_code, 'detail', p_detail)) $$;

REVOKE ALL ON FUNCTION public.tl_crew_failure(p_code text, p_detail text) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_crew_grant_problem(p_org uuid, p_role_ids uuid[], p_farm_ids uuid[]) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_crew_replace_grants(p_org uuid, p_user uuid, p_role_ids uuid[], p_farm_ids uuid[]) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_crew_target(p_operator uuid, OUT o_org uuid, OUT o_user uuid, OUT o_problem jsonb) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_crew_snapshot(p_operator uuid) FROM PUBLIC;

-- A new operator: its own sign-in identity (no e-mail, no password: it signs in only by PIN), its
-- profile, membership and role grants, and the operator row with the hashed PIN.
-- The operator's PIN is now set by the caller.
CREATE OR REPLACE FUNCTION public.crew_provision_operator(p_organization_id uuid DEFAULT NULL, p_display_name text DEFAULT NULL,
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
                                created_by, pin_set_by)
    VALUES (p_organization_id, v_user, v_name, v_avatar, p_pin_hash, true,
            (SELECT coalesce(max(sort_order), 0) + 1 FROM crew_operators WHERE organization_id = p_organization_id),
            auth.uid(), auth.uid())
    RETURNING id INTO v_operator;
    PERFORM public.tl_audit(p_organization_id, auth.uid(), 'crew_operators.provision', 'crew_operators',
                            v_operator::text, NULL, 'crew', NULL, public.tl_crew_snapshot(v_operator));
    RETURN jsonb_build_object('ok', true, 'id', v_operator);
END;
$$;

REVOKE ALL ON FUNCTION public.crew_provision_operator(p_organization_id uuid, p_display_name text, p_pin_hash text, p_avatar_url text, p_role_ids uuid[], p_farm_ids uuid[]) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.crew_update_operator(p_operator_id uuid, p_role_ids uuid[], p_farm_ids uuid[]) FROM PUBLIC;

-- A new PIN for an operator; it also ends a lock-out and forgets the wrong PINs counted so far.
CREATE OR REPLACE FUNCTION public.crew_set_pin(p_operator_id uuid DEFAULT NULL, p_pin_hash text DEFAULT NULL)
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
    UPDATE crew_operators SET pin_hash = p_pin_hash, pin_set_by = auth.uid(), failed_attempts = 0, lockouts = 0,
        locked_until = NULL
    WHERE id = p_operator_id;
    PERFORM public.tl_audit(v_target.o_org, auth.uid(), 'crew_operators.set_pin', 'crew_operators',
                            p_operator_id::text, NULL, 'crew', v_before,
                            public.tl_crew_snapshot(p_operator_id) || jsonb_build_object('pin_changed', true));
    RETURN jsonb_build_object('ok', true);
END;
$$;

REVOKE ALL ON FUNCTION public.crew_set_pin(p_operator_id uuid, p_pin_hash text) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.crew_set_operator_active(p_operator_id uuid, p_active boolean) FROM PUBLIC;

-- The person p_user counts as for the two-person control in p_org: the one who last set the PIN of
-- p_user's crew operator there (who can unlock as that operator at will), else p_user.
CREATE FUNCTION public.tl_two_person_identity(p_org uuid, p_user uuid)
RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT coalesce((SELECT c.pin_set_by FROM crew_operators c
                     WHERE c.organization_id = p_org AND c.user_id = p_user AND c.pin_hash IS NOT NULL), p_user)
$$;

REVOKE ALL ON FUNCTION public.tl_two_person_identity(p_org uuid, p_user uuid) FROM PUBLIC;

-- Whether p_a and p_b are one person for the two-person control in p_org.
CREATE FUNCTION public.tl_same_person(p_org uuid, p_a uuid, p_b uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(p_a = p_b
                    OR public.tl_two_person_identity(p_org, p_a) IN (p_b, public.tl_two_person_identity(p_org, p_b))
                    OR public.tl_two_person_identity(p_org, p_b) = p_a, false)
$$;

REVOKE ALL ON FUNCTION public.tl_same_person(p_org uuid, p_a uuid, p_b uuid) FROM PUBLIC;

-- An unlock's timestamps as the app reads them: UTC with six fraction digits.
CREATE FUNCTION public.tl_crew_stamp(p_at timestamptz)
RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"') $$;

REVOKE ALL ON FUNCTION public.tl_crew_stamp(p_at timestamp with time zone) FROM PUBLIC;

-- The operator an unlock or a proof is about, locked until the end of the transaction so that two
-- unlocks of one operator count their wrong PINs one after the other; none (a row of nulls) when
-- there is no such operator in an organization of the caller's or, for a proof, when it is someone
-- else: the same answer, so nothing is learnt of other organizations.
CREATE FUNCTION public.tl_crew_unlock_operator(p_operator uuid, p_proof boolean)
RETURNS crew_operators
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v crew_operators;
BEGIN
    SELECT * INTO v FROM crew_operators WHERE id = p_operator FOR UPDATE;
    IF NOT FOUND OR NOT coalesce(public.is_member(v.organization_id), false)
       OR (coalesce(p_proof, false) AND v.user_id IS DISTINCT FROM auth.uid()) THEN
        RETURN NULL;
    END IF;
    RETURN v;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_crew_unlock_operator(p_operator uuid, p_proof boolean) FROM PUBLIC;

-- Whether an unlock's PIN is to be verified: {"outcome": "check", "pin_hash"}, else why not:
-- "gone" (see above), "off" (turned off, or no longer a member), "locked" (with "locked_until")
-- or "no_pin".
CREATE FUNCTION public.crew_unlock_candidate(p_operator uuid, p_proof boolean)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v crew_operators := public.tl_crew_unlock_operator(p_operator, p_proof);
BEGIN
    IF v.id IS NULL THEN
        RETURN jsonb_build_object('outcome', 'gone');
    END IF;
    IF NOT v.is_active
       OR NOT EXISTS (SELECT 1 FROM auth.users u WHERE u.id = v.user_id AND u.disabled_at IS NULL
                                                   AND u.deleted_at IS NULL)
       OR NOT EXISTS (SELECT 1 FROM organization_memberships m
                      WHERE m.organization_id = v.organization_id AND m.user_id = v.user_id AND m.status = 'active') THEN
        RETURN jsonb_build_object('outcome', 'off');
    END IF;
    IF v.locked_until > now() THEN
        RETURN jsonb_build_object('outcome', 'locked', 'locked_until', public.tl_crew_stamp(v.locked_until));
    END IF;
    IF v.pin_hash IS NULL THEN
        RETURN jsonb_build_object('outcome', 'no_pin');
    END IF;
    RETURN jsonb_build_object('outcome', 'check', 'pin_hash', v.pin_hash);
END;
$$;

REVOKE ALL ON FUNCTION public.crew_unlock_candidate(p_operator uuid, p_proof boolean) FROM PUBLIC;

-- A wrong PIN: the fifth in a row locks the operator out, for five minutes the first time and twice
-- as long each further time (a day at most). Gives {"attempts_remaining"} or {"locked_until"};
-- {"outcome": "gone"} for an operator outside the caller's organizations.
CREATE FUNCTION public.crew_unlock_failed(p_operator uuid)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v crew_operators := public.tl_crew_unlock_operator(p_operator, false);
    v_failed integer;
    v_lockouts integer;
    v_until timestamptz;
BEGIN
    IF v.id IS NULL THEN
        RETURN jsonb_build_object('outcome', 'gone');
    END IF;
    v_failed := least(greatest(v.failed_attempts, 0), 5) + 1;
    IF v_failed < 5 THEN
        UPDATE crew_operators SET failed_attempts = v_failed, locked_until = NULL WHERE id = p_operator;
        RETURN jsonb_build_object('attempts_remaining', 5 - v_failed);
    END IF;
    v_lockouts := least(greatest(v.lockouts, 0), 20) + 1;
    UPDATE crew_operators
    SET failed_attempts = 0, lockouts = v_lockouts,
        locked_until = now() + make_interval(secs => least(86400, 300 * (2 ^ least(v_lockouts - 1, 10)))::double precision)
    WHERE id = p_operator
    RETURNING locked_until INTO v_until;
    PERFORM public.tl_audit(v.organization_id, auth.uid(), 'crew_operators.lockout', 'crew_operators',
                            p_operator::text, NULL, 'crew', NULL,
                            jsonb_build_object('locked_until', public.tl_crew_stamp(v_until)));
    RETURN jsonb_build_object('locked_until', public.tl_crew_stamp(v_until));
END;
$$;

REVOKE ALL ON FUNCTION public.crew_unlock_failed(p_operator uuid) FROM PUBLIC;

-- The right PIN: the counts start again, a hash made with older settings is replaced by
-- `p_rehash` (null to keep it), and the unlock or the proof is audited. Gives {"ok": true,
-- "user_id"} or {"outcome": "gone"}.
CREATE FUNCTION public.crew_unlock_succeeded(p_operator uuid, p_proof boolean, p_rehash text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v crew_operators := public.tl_crew_unlock_operator(p_operator, p_proof);
BEGIN
    IF v.id IS NULL THEN
        RETURN jsonb_build_object('outcome', 'gone');
    END IF;
    UPDATE crew_operators
    SET failed_attempts = 0, lockouts = 0, locked_until = NULL,
        pin_hash = CASE WHEN p_rehash LIKE '$argon2%' THEN p_rehash ELSE pin_hash END
    WHERE id = p_operator;
    IF coalesce(p_proof, false) THEN
        PERFORM public.tl_audit(v.organization_id, auth.uid(), 'crew_operators.proof', 'crew_operators',
                                p_operator::text, NULL, 'crew', NULL, '{}'::jsonb);
    ELSE
        PERFORM public.tl_audit(v.organization_id, auth.uid(), 'crew_operators.unlock', 'crew_operators',
                                p_operator::text, NULL, 'crew', NULL, jsonb_build_object('user_id', v.user_id));
    END IF;
    RETURN jsonb_build_object('ok', true, 'user_id', v.user_id);
END;
$$;

REVOKE ALL ON FUNCTION public.crew_unlock_succeeded(p_operator uuid, p_proof boolean, p_rehash text) FROM PUBLIC;

-- Sets the caller's own PIN in an organization they belong to, making them an operator there on
-- the first time. Their tile carries their own profile name (else their e-mail), whatever the
-- request says; a teammate with the same name has it told apart by the account (the part of the
-- e-mail before "@"), so nobody is stuck on the PIN screen with a name they cannot change here.
-- One statement writes the operator, so two devices setting the same person's PIN make one.
CREATE FUNCTION public.crew_set_own_pin(p_organization_id uuid, p_pin_hash text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_user uuid := auth.uid();
    v_name text;
    v_account text;
    v_operator uuid;
BEGIN
    IF v_user IS NULL OR NOT coalesce(public.is_member(p_organization_id), false) THEN
        RETURN public.tl_crew_failure('forbidden');
    END IF;
    IF coalesce(p_pin_hash, '') NOT LIKE '$argon2%' THEN
        RETURN public.tl_crew_failure('invalid_request', 'The PIN must be exactly 4 digits.');
    END IF;
    SELECT coalesce(nullif(btrim(p.display_name), ''), u.email), split_part(u.email, '@', 1)
    INTO v_name, v_account
    FROM auth.users u LEFT JOIN user_profiles p ON p.id = u.id
    WHERE u.id = v_user;
    IF EXISTS (SELECT 1 FROM crew_operators WHERE organization_id = p_organization_id AND display_name = v_name
                                                AND user_id <> v_user) THEN
        v_name := v_name || ' (' || coalesce(v_account, '') || ')';
        IF coalesce(v_account, '') = ''
           OR EXISTS (SELECT 1 FROM crew_operators WHERE organization_id = p_organization_id
                                                     AND display_name = v_name AND user_id <> v_user) THEN
            RETURN public.tl_crew_failure('conflict');
        END IF;
    END IF;
    INSERT INTO crew_operators (organization_id, user_id, display_name, pin_hash, is_active, sort_order, created_by,
                                pin_set_by)
    VALUES (p_organization_id, v_user, v_name, p_pin_hash, true,
            (SELECT coalesce(max(sort_order), 0) + 1 FROM crew_operators WHERE organization_id = p_organization_id),
            v_user, v_user)
    ON CONFLICT (organization_id, user_id) DO UPDATE
        SET display_name = EXCLUDED.display_name, pin_hash = EXCLUDED.pin_hash, pin_set_by = EXCLUDED.pin_set_by,
            failed_attempts = 0, lockouts = 0, locked_until = NULL
    RETURNING id INTO v_operator;
    PERFORM public.tl_audit(p_organization_id, v_user, 'crew_operators.set_own_pin', 'crew_operators',
                            v_operator::text, NULL, 'crew', NULL, jsonb_build_object('display_name', v_name));
    RETURN jsonb_build_object('ok', true);
END;
$$;

REVOKE ALL ON FUNCTION public.crew_set_own_pin(p_organization_id uuid, p_pin_hash text) FROM PUBLIC;

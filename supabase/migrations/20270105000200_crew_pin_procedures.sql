-- The crew PIN functions' rules as procedures: who an unlock (or a proof of presence) may be about,
-- counting wrong PINs into lock-outs, clearing the count on the right PIN, and setting one's own PIN.
-- As with the other crew procedures, the gateway checks the PIN's form and hashes or verifies it
-- (that stays native) and calls these with the caller's claims on its own connection; nobody calls
-- them over the API, since a caller could otherwise store a PIN "hash" of their choosing or clear a
-- lock-out without the PIN.

-- An unlock's timestamps as the app reads them: UTC with six fraction digits.
CREATE FUNCTION public.tl_crew_stamp(p_at timestamptz)
RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"') $$;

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

REVOKE ALL ON FUNCTION public.tl_crew_stamp(timestamptz), public.tl_crew_unlock_operator(uuid, boolean),
    public.crew_unlock_candidate(uuid, boolean),
    public.crew_unlock_failed(uuid), public.crew_unlock_succeeded(uuid, boolean, text),
    public.crew_set_own_pin(uuid, text) FROM PUBLIC, anon, authenticated;

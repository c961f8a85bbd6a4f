-- Access ends when access ends: the token check of every request asks one function whether the
-- token's user, sign-in, crew operator and memberships still stand, so a sign-out, an operator
-- turned off or a member removed loses every session at once rather than when the access token
-- expires. And the two-person control of the queue knows who set an operator's PIN: whoever did can
-- act as that operator, so the two count as one person.
--
-- Replaced: public.crew_provision_operator, public.crew_set_pin, public.tl_queue_client_write.

-- ===========================================================================
-- The token check
-- ===========================================================================

-- The e-mail (null for an operator, who has none) of the user an access token names, as one row
-- when the token may still act, no row when it may not: the user is usable (not switched off,
-- banned or deleted); its sign-in was not ended (sign-out and every revocation revoke all of a
-- sign-in's refresh tokens); a crew operator's sign-in needs the operator and its membership still
-- active; and a person whose every membership has ended (removed or suspended) acts no more.
CREATE FUNCTION public.tl_token_user(p_user uuid, p_session uuid)
RETURNS TABLE (email text)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT u.email
    FROM auth.users u
    JOIN auth.sessions s ON s.id = p_session AND s.user_id = u.id
    WHERE u.id = p_user
      AND u.disabled_at IS NULL AND u.deleted_at IS NULL AND (u.banned_until IS NULL OR u.banned_until <= now())
      AND (s.not_after IS NULL OR s.not_after > now())
      AND EXISTS (SELECT 1 FROM auth.refresh_tokens t WHERE t.session_id = s.id AND t.revoked_at IS NULL)
      AND NOT EXISTS (
          SELECT 1 FROM auth.refresh_tokens t
          WHERE t.session_id = s.id AND t.operator_id IS NOT NULL
            AND NOT EXISTS (SELECT 1 FROM crew_operators c
                            JOIN organization_memberships m ON m.organization_id = c.organization_id
                                 AND m.user_id = c.user_id AND m.status = 'active'
                            WHERE c.id = t.operator_id AND c.is_active))
      AND (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.user_id = u.id AND m.status = 'active')
           OR NOT EXISTS (SELECT 1 FROM organization_memberships m
                          WHERE m.user_id = u.id AND m.status IN ('removed', 'suspended')))
$$;
REVOKE ALL ON FUNCTION public.tl_token_user(uuid, uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.tl_token_user(uuid, uuid) TO service_role;

-- Ends every sign-in of p_user.
CREATE FUNCTION public.tl_end_sessions(p_user uuid)
RETURNS void
LANGUAGE sql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now()
    WHERE user_id = p_user AND revoked_at IS NULL
$$;
REVOKE ALL ON FUNCTION public.tl_end_sessions(uuid) FROM PUBLIC, anon, authenticated;

-- A member removed or suspended (by a client or a procedure) is signed out everywhere.
CREATE FUNCTION public.tl_membership_ended()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'DELETE' THEN
        IF OLD.status = 'active' THEN
            PERFORM public.tl_end_sessions(OLD.user_id);
        END IF;
        RETURN NULL;
    END IF;
    IF OLD.status = 'active' AND NEW.status <> 'active' THEN
        PERFORM public.tl_end_sessions(NEW.user_id);
    END IF;
    RETURN NULL;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_membership_ended() FROM PUBLIC, anon, authenticated;
CREATE TRIGGER organization_memberships_end_sessions AFTER UPDATE OF status OR DELETE ON organization_memberships
    FOR EACH ROW EXECUTE FUNCTION public.tl_membership_ended();

-- ===========================================================================
-- Who set an operator's PIN
-- ===========================================================================

ALTER TABLE crew_operators
    ADD COLUMN pin_set_by UUID CONSTRAINT crew_operators_pin_set_by_fkey REFERENCES auth.users (id);
-- Before this column the one who made the operator is the best answer there is.
UPDATE crew_operators SET pin_set_by = created_by WHERE pin_set_by IS NULL;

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
REVOKE ALL ON FUNCTION public.tl_two_person_identity(uuid, uuid) FROM PUBLIC, anon, authenticated;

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
REVOKE ALL ON FUNCTION public.tl_same_person(uuid, uuid, uuid) FROM PUBLIC, anon, authenticated;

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

REVOKE ALL ON FUNCTION public.crew_provision_operator(uuid, text, text, text, uuid[], uuid[]),
    public.crew_set_pin(uuid, text) FROM PUBLIC, anon, authenticated;

-- ===========================================================================
-- The queue: closed tasks stay closed; one person behind two accounts verifies by override only
-- ===========================================================================

CREATE OR REPLACE FUNCTION public.tl_queue_client_write()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_enter boolean := NEW.manually_entered_at IS DISTINCT FROM OLD.manually_entered_at;
    v_verify boolean := NEW.verified_at IS DISTINCT FROM OLD.verified_at;
    v_reason_sent boolean := NEW.sod_override_reason IS DISTINCT FROM OLD.sod_override_reason;
    v_ignore boolean := NEW.status IS DISTINCT FROM OLD.status;
    v_reason text;
    v_own boolean;
BEGIN
    IF NOT (v_enter OR v_verify OR v_reason_sent OR v_ignore) THEN
        RETURN NEW;
    END IF;
    IF v_actor IS NULL THEN
        PERFORM public.tl_forbid();
    END IF;

    IF v_ignore THEN
        IF NEW.status <> 'not_required' THEN
            PERFORM public.tl_refuse('A task can only be marked as not needed for Metrc.');
        END IF;
        IF v_enter OR v_verify OR v_reason_sent THEN
            PERFORM public.tl_refuse('Ignoring a task for Metrc cannot be combined with entering or verifying it.');
        END IF;
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.enter'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        IF OLD.manually_entered_at IS NOT NULL OR OLD.verified_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task was already entered in Metrc, so it can no longer be ignored.');
        END IF;
        NEW.ignored_by := v_actor;
        NEW.ignored_at := now();
        PERFORM public.tl_audit(OLD.organization_id, v_actor, 'metrc_submission_queue.ignored',
                                'metrc_submission_queue', OLD.id::text, NULL, NULL,
                                jsonb_build_object('status', OLD.status), jsonb_build_object('status', NEW.status));
        RETURN NEW;
    END IF;

    IF v_enter AND v_verify THEN
        PERFORM public.tl_refuse('A task is entered by one person and verified in a separate step.');
    END IF;
    IF v_reason_sent AND NOT v_verify THEN
        PERFORM public.tl_refuse('An override reason can only be given with a verification.');
    END IF;

    IF v_enter THEN
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.enter'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        IF NEW.manually_entered_at IS NULL THEN
            PERFORM public.tl_refuse('A Metrc entry cannot be taken back.');
        END IF;
        IF OLD.manually_entered_at IS NOT NULL OR OLD.verified_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task was already entered in Metrc.');
        END IF;
        IF OLD.status IN ('superseded', 'not_required') OR OLD.ignored_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task is closed, so it can''t be entered in Metrc.');
        END IF;
        IF cardinality(coalesce(OLD.missing_fields, '{}')) > 0 THEN
            PERFORM public.tl_refuse('This task is missing information and cannot be entered in Metrc yet.');
        END IF;
        NEW.manually_entered_at := now();
        NEW.entered_by := v_actor;
        NEW.status := 'verification_required';
        PERFORM public.tl_audit(OLD.organization_id, v_actor, 'metrc_submission_queue.entered',
                                'metrc_submission_queue', OLD.id::text, NULL, NULL,
                                jsonb_build_object('status', OLD.status),
                                jsonb_build_object('status', NEW.status, 'manually_entered_at', NEW.manually_entered_at));
        RETURN NEW;
    END IF;

    -- Verifying.
    IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.verify'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF NEW.verified_at IS NULL THEN
        PERFORM public.tl_refuse('A verification cannot be taken back.');
    END IF;
    IF OLD.verified_at IS NOT NULL THEN
        PERFORM public.tl_refuse('This task was already verified.');
    END IF;
    IF OLD.manually_entered_at IS NULL THEN
        PERFORM public.tl_refuse('This task has not been entered in Metrc yet, so there is nothing to verify.');
    END IF;
    -- An operator whose PIN the enterer set (or the reverse) is the enterer at the device.
    v_own := OLD.entered_by IS NOT DISTINCT FROM v_actor
             OR public.tl_same_person(OLD.organization_id, OLD.entered_by, v_actor);
    v_reason := public.tl_queue_reason(NEW.sod_override_reason);
    IF v_own THEN
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.sod.override'), false) THEN
            PERFORM public.tl_refuse('You entered this task, so a second person must verify it.');
        END IF;
        IF NOT v_reason_sent OR v_reason IS NULL OR char_length(v_reason) < 10 THEN
            PERFORM public.tl_refuse('Reason must be at least 10 characters.');
        END IF;
        NEW.sod_override_reason := v_reason;
    ELSIF v_reason_sent THEN
        PERFORM public.tl_refuse('An override reason is only given when verifying your own entry.');
    END IF;
    NEW.verified_at := now();
    NEW.verified_by := v_actor;
    NEW.status := 'verified';
    PERFORM public.tl_audit(OLD.organization_id, v_actor,
                            CASE WHEN v_own THEN 'metrc_submission_queue.sod_override'
                                 ELSE 'metrc_submission_queue.verified' END,
                            'metrc_submission_queue', OLD.id::text, CASE WHEN v_own THEN v_reason END, NULL,
                            jsonb_build_object('status', OLD.status, 'entered_by', OLD.entered_by),
                            jsonb_build_object('status', NEW.status, 'verified_at', NEW.verified_at));
    RETURN NEW;
END;
$$;
REVOKE ALL ON FUNCTION public.tl_queue_client_write() FROM PUBLIC, anon, authenticated;

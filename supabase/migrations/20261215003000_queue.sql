-- The two-person control of the Metrc entry queue, enforced where no client can step around it.
--
-- A client asserts one of four things about a task, and nothing else: "I entered it in Metrc"
-- (manually_entered_at), "I verified someone's entry" (verified_at, with sod_override_reason when it
-- was my own entry), or "it is not needed for Metrc" (status = 'not_required'). Who did it comes
-- from the acting token (the crew operator's while one is unlocked) and when from the server's
-- clock, whatever the request carried. The rules are checked row by row inside the one UPDATE
-- statement, so a request naming several tasks changes all of them or none.

-- Only the asserting columns are open to clients; the actors, stamps of ignoring and the status
-- that follows are the server's.
REVOKE UPDATE ON metrc_submission_queue FROM authenticated;
GRANT UPDATE (manually_entered_at, verified_at, sod_override_reason, status) ON metrc_submission_queue TO authenticated;

-- The reason as a person wrote it, without the white space and line breaks around it.
CREATE FUNCTION public.tl_queue_reason(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT nullif(regexp_replace(coalesce(p_text, ''), '^[[:space:]]+|[[:space:]]+$', '', 'g'), '') $$;

CREATE FUNCTION public.tl_queue_client_write()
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
    v_own := OLD.entered_by IS NOT DISTINCT FROM v_actor;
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
REVOKE ALL ON FUNCTION public.tl_queue_client_write(), public.tl_queue_reason(text) FROM PUBLIC, anon, authenticated;

-- Procedures (running as the owner) queue and close tasks by their own rules; only client
-- writes pass through this gate.
CREATE TRIGGER metrc_submission_queue_client_write BEFORE UPDATE ON metrc_submission_queue FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_queue_client_write();

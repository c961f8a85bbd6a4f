-- A tag-request reminder reaches only people who may open the request it points at.
--
-- Replaced: public.nudge_tag_request.

-- Reminds whoever handles the farm's tag orders of an open tag request: the
-- person it is assigned to, else every active member holding `tags.create` on the
-- farm; either way only people who may read the request itself (`tasks.read` on
-- its farm), since the reminder opens it, and never the caller or anyone who
-- turned these reminders off in the app. An assignee who may no longer read the
-- request is passed over for the handlers. At most one reminder per request in
-- 900 seconds, counted from the reminders themselves (a client cannot edit
-- those): a second one inside that time answers rate_limited and notifies nobody.
-- Gives {notified, rate_limited}.
CREATE OR REPLACE FUNCTION public.nudge_tag_request(p_task text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_task tasks;
    v_last timestamptz;
    v_farm_name text;
    v_count integer;
    v_kind text;
    v_notified integer;
    v_assignee_reads boolean;
BEGIN
    -- The lock makes two nudges at once take turns, so only one passes the limit.
    SELECT * INTO v_task FROM tasks
    WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_task, ''))) AND task_type = 'tag_request'
    FOR UPDATE;
    IF NOT FOUND OR NOT coalesce(public.tl_farm_visible(v_task.organization_id, v_task.premises_id), false) THEN
        PERFORM public.tl_refuse('That tag request could not be found.');
    END IF;
    IF NOT (coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'plants.update'), false)
            OR coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'tags.create'), false)) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF v_task.status NOT IN ('open', 'in_progress') THEN
        PERFORM public.tl_refuse('That tag request is already closed.');
    END IF;

    SELECT max(created_at) INTO v_last FROM notifications
    WHERE organization_id = v_task.organization_id AND kind = 'tag_request_nudge' AND entity_type = 'tasks'
      AND entity_id = v_task.id::text;
    IF v_last > now() - interval '900 seconds' THEN
        RETURN jsonb_build_object('notified', 0, 'rate_limited', true);
    END IF;

    SELECT name INTO v_farm_name FROM premises WHERE id = v_task.premises_id;
    v_count := CASE WHEN jsonb_typeof(v_task.details->'expected_tags') = 'number'
                    THEN (v_task.details->>'expected_tags')::numeric::integer END;
    v_kind := CASE WHEN v_task.details->>'tag_kind' IN ('plant', 'package') THEN v_task.details->>'tag_kind' || ' ' END;

    -- Without a kind, the recipients function asks the right alone, not the preference.
    v_assignee_reads := v_task.assigned_to IS NOT NULL
        AND v_task.assigned_to IN (SELECT r.user_id FROM public.tl_reminder_recipients(
                                       v_task.organization_id, v_task.premises_id, 'tasks.read', NULL) r);

    WITH readers AS (
        SELECT r.user_id FROM public.tl_reminder_recipients(v_task.organization_id, v_task.premises_id, 'tasks.read',
                                                            'tag_request_nudge') r
    ), handlers AS (
        SELECT v_task.assigned_to AS user_id
        WHERE v_assignee_reads AND v_task.assigned_to IN (SELECT user_id FROM readers)
        UNION
        SELECT r.user_id
        FROM public.tl_reminder_recipients(v_task.organization_id, v_task.premises_id, 'tags.create',
                                           'tag_request_nudge') r
        WHERE NOT v_assignee_reads AND r.user_id IN (SELECT user_id FROM readers)
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT v_task.organization_id, h.user_id, 'tag_request_nudge', 'Tag request waiting',
               CASE WHEN v_count IS NULL THEN format('A tag request for %s is waiting to be ordered.', v_farm_name)
                    ELSE format('A request for %s %stags for %s is waiting to be ordered.', v_count,
                                coalesce(v_kind, ''), v_farm_name) END,
               'tasks', v_task.id::text,
               jsonb_build_object('task_id', v_task.id, 'premises_id', v_task.premises_id, 'nudged_by', v_actor)
        FROM handlers h
        WHERE h.user_id IS DISTINCT FROM v_actor
        RETURNING 1
    )
    SELECT count(*) INTO v_notified FROM sent;

    IF v_notified > 0 THEN
        UPDATE tasks
        SET details = coalesce(details, '{}'::jsonb)
                      || jsonb_build_object('last_nudge_at', public.tl_ts(now()), 'last_nudge_by', v_actor)
        WHERE id = v_task.id;
    END IF;
    RETURN jsonb_build_object('notified', v_notified, 'rate_limited', false);
END;
$$;

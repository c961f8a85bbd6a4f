-- Tasks and the daily Metrc preparation checklist: what a client may write to
-- `tasks` itself, the two procedures that fulfil tag tasks, and the checklist's
-- items, counts and ticks.

-- ===========================================================================
-- Tasks written by the client
-- ===========================================================================

-- A client creates general tasks only, open and not yet done, as itself. The
-- farm (of the row's organization), the space (of that farm) and the assignee
-- (an active member) are checked by the reference trigger every client write
-- passes; the farm must be one where the caller holds tasks.create.
DROP POLICY tasks_insert ON tasks;
CREATE POLICY tasks_insert ON tasks FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('tasks.create'))::uuid[])
                AND created_by = (SELECT auth.uid())
                AND task_type = 'general' AND status = 'open'
                AND completed_by IS NULL AND completed_at IS NULL);

-- A change from a client is a status change and nothing else.
REVOKE UPDATE (premises_id, location_id, task_type, title, due_date, assigned_to, assigned_at, details)
    ON tasks FROM authenticated;

-- The server's clock and the caller's identity on what a client writes: an
-- insert is stamped now (and assigned now when it names an assignee); a status
-- change touches only open general tasks, moves them to in_progress, completed
-- or cancelled, and a completion is recorded for the caller at the server's
-- time. A completer other than the caller is refused, never rewritten.
CREATE FUNCTION public.tl_task_client_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.created_at := now();
        NEW.assigned_at := CASE WHEN NEW.assigned_to IS NOT NULL THEN now() END;
        RETURN NEW;
    END IF;
    IF OLD.task_type <> 'general' THEN
        PERFORM public.tl_refuse('Tag tasks are closed by fulfilling them.');
    END IF;
    IF OLD.status IN ('completed', 'cancelled') THEN
        PERFORM public.tl_refuse('This task is already closed.');
    END IF;
    IF NEW.status NOT IN ('in_progress', 'completed', 'cancelled') THEN
        PERFORM public.tl_refuse('A task can only be started, completed or cancelled.');
    END IF;
    IF NEW.status = 'completed' THEN
        IF NEW.completed_by IS DISTINCT FROM OLD.completed_by AND NEW.completed_by IS DISTINCT FROM auth.uid() THEN
            PERFORM public.tl_forbid();
        END IF;
        NEW.completed_by := auth.uid();
        NEW.completed_at := now();
    ELSIF NEW.completed_by IS DISTINCT FROM OLD.completed_by OR NEW.completed_at IS DISTINCT FROM OLD.completed_at THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION public.tl_task_client_write() FROM PUBLIC, anon, authenticated;

-- The WHEN clause reads current_user before the function takes the owner's
-- rights: procedures, running as the owner, write what they check themselves.
CREATE TRIGGER tasks_client_write BEFORE INSERT OR UPDATE ON tasks FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_task_client_write();

-- ===========================================================================
-- The Metrc preparation checklist
-- ===========================================================================

-- More templates for the checklist; the first six came with the schema.
INSERT INTO checklist_templates (template_key, title, description, cadence, severity, sort_order) VALUES
    ('harvest_weights', 'Record harvest weights', 'Wet weights of today''s harvests are entered before the day ends.',
     'daily', 'critical', 15),
    ('packages_review', 'Review new packages', 'Every package made this week carries its package tag in Metrc.',
     'weekly', 'high', 45),
    ('certificates_check', 'Check licences and certificates', 'Renew what expires within the next 60 days.',
     'monthly', 'medium', 70);

-- The day an item of `p_cadence` is due for the period that holds `p_day`: the
-- day itself (daily), the week's Sunday (weekly), the last day of the two-week
-- period counted from Monday 1 January 2024 (every other week), the month's
-- last day (monthly).
CREATE FUNCTION public.tl_checklist_due_day(p_cadence text, p_day date)
RETURNS date
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE p_cadence
        WHEN 'daily' THEN p_day
        WHEN 'weekly' THEN date_trunc('week', p_day)::date + 6
        WHEN 'every_other_week'
            THEN DATE '2024-01-01' + floor((p_day - DATE '2024-01-01') / 14.0)::int * 14 + 13
        WHEN 'monthly' THEN (date_trunc('month', p_day) + interval '1 month - 1 day')::date
    END
$$;

-- Today's checklist of a farm: every active template with the due day of the
-- period holding today (the server's local day) and its tick for that day, in
-- display order. The summary counts exactly these rows.
CREATE FUNCTION public.tl_checklist_today(p_premises uuid)
RETURNS TABLE (template_key text, title text, description text, cadence text, severity text, sort_order integer,
               due_date date, completed_at timestamptz, notes text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT t.template_key, t.title, t.description, t.cadence, t.severity, t.sort_order, d.due, c.completed_at, c.notes
    FROM checklist_templates t
    CROSS JOIN LATERAL (SELECT public.tl_checklist_due_day(t.cadence, current_date) AS due) d
    LEFT JOIN checklist_completions c
           ON c.premises_id = p_premises AND c.template_key = t.template_key AND c.due_date = d.due
    WHERE t.is_active
    ORDER BY t.sort_order, t.template_key
$$;

-- The farm's Metrc deadlines (its open queue entries: past due, due within 48
-- hours, all of them, and the next deadline still ahead) and today's checklist
-- counted as the checklist shows it. A list of one row.
CREATE OR REPLACE FUNCTION public.get_compliance_summary(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_checked_farm(p_premises, 'compliance.read');
    RETURN jsonb_build_array((
        WITH open AS (
            SELECT metrc_due_at FROM metrc_submission_queue
            WHERE premises_id = p_premises AND status NOT IN ('verified', 'superseded', 'not_required')
        ), today AS (
            SELECT completed_at FROM public.tl_checklist_today(p_premises)
        )
        SELECT jsonb_build_object(
            'overdue_count', (SELECT count(*) FROM open WHERE metrc_due_at < now()),
            'due_soon_count', (SELECT count(*) FROM open
                               WHERE metrc_due_at >= now() AND metrc_due_at <= now() + interval '48 hours'),
            'open_count', (SELECT count(*) FROM open),
            'next_due_at', (SELECT public.tl_ts(min(metrc_due_at)) FROM open WHERE metrc_due_at >= now()),
            'checklist_total', (SELECT count(*) FROM today),
            'checklist_done', (SELECT count(*) FROM today WHERE completed_at IS NOT NULL))));
END;
$$;

-- Today's checklist items of a farm, in display order. Titles and descriptions
-- are the app's source texts; `due_date` ("yyyy-MM-dd") is what a tick sends back.
CREATE FUNCTION public.get_compliance_checklist(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_checked_farm(p_premises, 'compliance.read');
    RETURN (
        SELECT coalesce(jsonb_agg(jsonb_build_object(
                   'template_key', i.template_key,
                   'title', i.title,
                   'description', i.description,
                   'cadence', i.cadence,
                   'severity', i.severity,
                   'sort_order', i.sort_order,
                   'due_date', to_char(i.due_date, 'YYYY-MM-DD'),
                   'completed', i.completed_at IS NOT NULL,
                   'completed_at', public.tl_ts(i.completed_at),
                   'notes', i.notes)
                   ORDER BY i.sort_order, i.template_key), '[]'::jsonb)
        FROM public.tl_checklist_today(p_premises) i);
END;
$$;

-- Ticks (or unticks) one checklist item of a farm for its due day, as the
-- caller at the server's time. The day must be a due day of the item's cadence
-- and not one of a period still to come: a late tick of yesterday's item is
-- kept, a tick ahead of time is refused.
CREATE FUNCTION public.set_checklist_item(p_premises uuid DEFAULT NULL, p_template_key text DEFAULT NULL,
                                          p_due_date text DEFAULT NULL, p_done boolean DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_org uuid := public.tl_checked_farm(p_premises, 'compliance.update');
    v_template checklist_templates;
    v_due date;
BEGIN
    SELECT * INTO v_template FROM checklist_templates
    WHERE template_key = public.tl_trimmed(coalesce(p_template_key, '')) AND is_active;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That checklist item could not be found.');
    END IF;
    IF p_done IS NULL THEN
        PERFORM public.tl_refuse('Say whether the item is done.');
    END IF;
    IF coalesce(p_due_date, '') !~ '^\d{4}-\d{2}-\d{2}$' THEN
        PERFORM public.tl_refuse('The due day must be written as yyyy-MM-dd.');
    END IF;
    BEGIN
        v_due := to_date(p_due_date, 'YYYY-MM-DD');
        IF to_char(v_due, 'YYYY-MM-DD') <> p_due_date THEN
            RAISE EXCEPTION USING ERRCODE = '22008';
        END IF;
    EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
        PERFORM public.tl_refuse('The due day must be written as yyyy-MM-dd.');
    END;
    IF public.tl_checklist_due_day(v_template.cadence, v_due) <> v_due
       OR v_due > public.tl_checklist_due_day(v_template.cadence, current_date) THEN
        PERFORM public.tl_refuse('That checklist item is not due on that day.');
    END IF;

    IF p_done THEN
        INSERT INTO checklist_completions (premises_id, template_key, due_date, completed_at, completed_by)
        VALUES (p_premises, v_template.template_key, v_due, now(), v_actor)
        ON CONFLICT (premises_id, template_key, due_date)
        DO UPDATE SET completed_at = now(), completed_by = v_actor;
    ELSE
        DELETE FROM checklist_completions
        WHERE premises_id = p_premises AND template_key = v_template.template_key AND due_date = v_due;
    END IF;
    PERFORM public.tl_audit(v_org, v_actor,
                            CASE WHEN p_done THEN 'compliance.checklist_ticked' ELSE 'compliance.checklist_unticked' END,
                            'checklist_completions', v_template.template_key, NULL, NULL, NULL,
                            jsonb_build_object('premises_id', p_premises, 'template_key', v_template.template_key,
                                               'due_date', p_due_date, 'done', p_done));
    RETURN jsonb_build_object('template_key', v_template.template_key, 'due_date', p_due_date, 'completed', p_done);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checklist_due_day(text, date), public.tl_checklist_today(uuid)
    FROM PUBLIC, anon, authenticated;
REVOKE ALL ON FUNCTION public.get_compliance_checklist(uuid), public.set_checklist_item(uuid, text, text, boolean)
    FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_compliance_checklist(uuid), public.set_checklist_item(uuid, text, text, boolean)
    TO authenticated;

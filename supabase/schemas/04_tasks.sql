-- The current definition of tasks and the compliance checklist.
--
-- Tasks and the daily Metrc preparation checklist: what a client may write to
-- `tasks` itself, the two procedures that fulfil tag tasks, and the checklist's
-- items, counts and ticks.

CREATE TABLE public.tasks (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    location_id uuid,
    task_type text NOT NULL,
    title text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    due_date date,
    assigned_to uuid,
    assigned_at timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    created_by uuid DEFAULT auth.uid(),
    completed_by uuid,
    completed_at timestamp with time zone,
    details jsonb,
    CONSTRAINT tasks_details_check CHECK (((details IS NULL) OR (jsonb_typeof(details) = 'object'::text))),
    CONSTRAINT tasks_status_check CHECK ((status = ANY (ARRAY['open'::text, 'in_progress'::text, 'completed'::text, 'cancelled'::text]))),
    CONSTRAINT tasks_task_type_check CHECK ((task_type = ANY (ARRAY['general'::text, 'tag_request'::text, 'tag_assignment'::text]))),
    CONSTRAINT tasks_title_check CHECK ((length(btrim(title)) > 0))
);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_pkey PRIMARY KEY (id);

ALTER TABLE public.tasks
    ADD CONSTRAINT tasks_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX tasks_assigned_to_idx ON tasks (assigned_to);

CREATE INDEX tasks_location_id_idx ON tasks (location_id);

CREATE INDEX tasks_organization_id_status_idx ON tasks (organization_id, status);

CREATE INDEX tasks_premises_id_idx ON tasks (premises_id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_assigned_to_fkey FOREIGN KEY (assigned_to) REFERENCES auth.users(id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_completed_by_fkey FOREIGN KEY (completed_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.tasks
    ADD CONSTRAINT tasks_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER tasks_references_in_organization BEFORE INSERT OR UPDATE ON public.tasks FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.tasks ENABLE ROW LEVEL SECURITY;

CREATE POLICY tasks_insert ON tasks FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('tasks.create'))::uuid[])
                AND created_by = (SELECT auth.uid())
                AND task_type = 'general' AND status = 'open'
                AND completed_by IS NULL AND completed_at IS NULL);

CREATE POLICY tasks_read ON tasks FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tasks.read'))::uuid[]));

CREATE POLICY tasks_update ON tasks FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tasks.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('tasks.update'))::uuid[]));

GRANT ALL ON TABLE public.tasks TO service_role;
GRANT SELECT ON TABLE public.tasks TO authenticated;

GRANT INSERT(id) ON TABLE public.tasks TO authenticated;

GRANT INSERT(organization_id) ON TABLE public.tasks TO authenticated;

GRANT INSERT(premises_id) ON TABLE public.tasks TO authenticated;

GRANT INSERT(location_id) ON TABLE public.tasks TO authenticated;

GRANT INSERT(task_type) ON TABLE public.tasks TO authenticated;

GRANT INSERT(title) ON TABLE public.tasks TO authenticated;

GRANT UPDATE(status) ON TABLE public.tasks TO authenticated;

GRANT INSERT(due_date) ON TABLE public.tasks TO authenticated;

GRANT INSERT(assigned_to) ON TABLE public.tasks TO authenticated;

GRANT INSERT(assigned_at) ON TABLE public.tasks TO authenticated;

GRANT INSERT(created_by) ON TABLE public.tasks TO authenticated;

GRANT UPDATE(completed_by) ON TABLE public.tasks TO authenticated;

GRANT UPDATE(completed_at) ON TABLE public.tasks TO authenticated;

GRANT INSERT(details) ON TABLE public.tasks TO authenticated;

CREATE TABLE public.checklist_templates (
    template_key text NOT NULL,
    title text NOT NULL,
    description text,
    cadence text NOT NULL,
    severity text NOT NULL,
    sort_order integer DEFAULT 0 NOT NULL,
    is_active boolean DEFAULT true NOT NULL,
    CONSTRAINT checklist_templates_cadence_check CHECK ((cadence = ANY (ARRAY['daily'::text, 'weekly'::text, 'every_other_week'::text, 'monthly'::text]))),
    CONSTRAINT checklist_templates_severity_check CHECK ((severity = ANY (ARRAY['critical'::text, 'high'::text, 'medium'::text, 'low'::text, 'info'::text])))
);

ALTER TABLE ONLY public.checklist_templates
    ADD CONSTRAINT checklist_templates_pkey PRIMARY KEY (template_key);

ALTER TABLE public.checklist_templates
    ADD CONSTRAINT checklist_templates_description_length CHECK ((char_length(description) <= 20000)) NOT VALID;

ALTER TABLE public.checklist_templates
    ADD CONSTRAINT checklist_templates_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

ALTER TABLE public.checklist_templates ENABLE ROW LEVEL SECURITY;

-- Tables only procedures and the gateway touch: no client reads or writes them.
CREATE POLICY procedures_only ON checklist_templates AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.checklist_templates TO service_role;

INSERT INTO public.checklist_templates (template_key, title, description, cadence, severity, sort_order, is_active) VALUES
    ('queue_review', 'Review the Metrc entry queue', 'Enter or verify every queue item that is due today.', 'daily', 'critical', 10, true),
    ('plant_moves', 'Record plant moves and stage changes', 'Every move and stage change made today is in the queue.', 'daily', 'high', 20, true),
    ('waste_log', 'Log plant waste', 'Weigh and record waste from trimming and destruction.', 'daily', 'medium', 30, true),
    ('tag_stock', 'Check tag stock', 'Order tags before the available count runs low.', 'weekly', 'medium', 40, true),
    ('drying_check', 'Check drying rooms', 'Record temperature and humidity of every drying space.', 'daily', 'low', 50, true),
    ('physical_count', 'Count plants by space', 'Compare plant counts in each space with the records.', 'every_other_week', 'high', 60, true),
    ('harvest_weights', 'Record harvest weights', 'Wet weights of today''s harvests are entered before the day ends.', 'daily', 'critical', 15, true),
    ('packages_review', 'Review new packages', 'Every package made this week carries its package tag in Metrc.', 'weekly', 'high', 45, true),
    ('certificates_check', 'Check licenses and certificates', 'Renew what expires within the next 60 days.', 'monthly', 'medium', 70, true);

CREATE TABLE public.checklist_completions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    premises_id uuid NOT NULL,
    template_key text NOT NULL,
    due_date date NOT NULL,
    completed_at timestamp with time zone DEFAULT now() NOT NULL,
    completed_by uuid,
    notes text
);

ALTER TABLE ONLY public.checklist_completions
    ADD CONSTRAINT checklist_completions_pkey PRIMARY KEY (id);

ALTER TABLE public.checklist_completions
    ADD CONSTRAINT checklist_completions_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

CREATE UNIQUE INDEX checklist_completions_premises_id_template_key_due_date_key ON checklist_completions (premises_id, template_key, due_date);

ALTER TABLE ONLY public.checklist_completions
    ADD CONSTRAINT checklist_completions_completed_by_fkey FOREIGN KEY (completed_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.checklist_completions
    ADD CONSTRAINT checklist_completions_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.checklist_completions
    ADD CONSTRAINT checklist_completions_template_key_fkey FOREIGN KEY (template_key) REFERENCES public.checklist_templates(template_key);

ALTER TABLE public.checklist_completions ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON checklist_completions AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.checklist_completions TO service_role;

-- The farm's Metrc deadlines and today's preparation checklist: the active daily
-- items, and how many of them are ticked for today (the server's local day).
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

REVOKE ALL ON FUNCTION public.get_compliance_summary(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_compliance_summary(p_premises uuid) TO authenticated;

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
    -- A completer other than the caller is refused first, whatever else the change holds.
    IF NEW.completed_by IS DISTINCT FROM OLD.completed_by AND NEW.completed_by IS DISTINCT FROM auth.uid() THEN
        PERFORM public.tl_forbid();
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
        NEW.completed_by := auth.uid();
        NEW.completed_at := now();
    ELSIF NEW.completed_by IS DISTINCT FROM OLD.completed_by OR NEW.completed_at IS DISTINCT FROM OLD.completed_at THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_task_client_write() FROM PUBLIC;

-- The WHEN clause reads current_user before the function takes the owner's
-- rights: procedures, running as the owner, write what they check themselves.
CREATE TRIGGER tasks_client_write BEFORE INSERT OR UPDATE ON tasks FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_task_client_write();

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

REVOKE ALL ON FUNCTION public.tl_checklist_due_day(p_cadence text, p_day date) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_checklist_today(p_premises uuid) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.get_compliance_checklist(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_compliance_checklist(p_premises uuid) TO authenticated;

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

REVOKE ALL ON FUNCTION public.set_checklist_item(p_premises uuid, p_template_key text, p_due_date text, p_done boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.set_checklist_item(p_premises uuid, p_template_key text, p_due_date text, p_done boolean) TO authenticated;

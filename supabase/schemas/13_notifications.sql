-- The current definition of notifications, e-mail and reminders.
--
-- Reminders that fall due with time rather than with a write: a tracked certificate nearing its
-- expiry, a Metrc queue entry past its due time, and a farm whose weekly water tank reading is
-- overdue. The gateway calls public.send_due_reminders() on a timer; each reminder is written
-- once, whatever the number of calls, because every row carries its reminder key and a unique
-- index refuses a second row of the same key for the same person.

CREATE TABLE public.notifications (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    -- The recipient; reads and updates touch only the caller's rows.
    user_id uuid NOT NULL,
    kind text NOT NULL,
    title text NOT NULL,
    body text,
    entity_type text,
    entity_id text,
    read_at timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    data jsonb,
    CONSTRAINT notifications_data_check CHECK (((data IS NULL) OR (jsonb_typeof(data) = 'object'::text))),
    CONSTRAINT notifications_kind_check CHECK ((kind = ANY (ARRAY['org_notice'::text, 'certificate_expiration'::text, 'water_report_due'::text, 'metrc_queue'::text, 'tag_request_nudge'::text])))
);

ALTER TABLE ONLY public.notifications
    ADD CONSTRAINT notifications_pkey PRIMARY KEY (id);

ALTER TABLE public.notifications
    ADD CONSTRAINT notifications_body_length CHECK ((char_length(body) <= 20000)) NOT VALID;

ALTER TABLE public.notifications
    ADD CONSTRAINT notifications_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX notifications_organization_id_idx ON notifications (organization_id);

CREATE UNIQUE INDEX notifications_reminder_key_idx ON notifications (user_id, (data->>'reminder_key'))
    WHERE data ? 'reminder_key';

-- The inbox reads a person's newest notices in one organization, newest first and by id among
-- notices made in the same instant: with the id after the time the read stops after the page's rows.
CREATE INDEX notifications_user_org_created_id_idx ON notifications (user_id, organization_id, created_at, id);

ALTER TABLE ONLY public.notifications
    ADD CONSTRAINT notifications_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.notifications
    ADD CONSTRAINT notifications_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id);

-- A person may change only `read_at`, which names nothing: the reference check runs only when a write
-- changes what the row refers to (it reads the catalog and runs dynamic SQL, 0.2 ms a row, which made
-- marking 10,000 notices read take seconds).
CREATE TRIGGER notifications_references_in_organization BEFORE INSERT OR UPDATE OF organization_id, user_id ON public.notifications FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.notifications ENABLE ROW LEVEL SECURITY;

CREATE POLICY notifications_own ON notifications FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY notifications_update_own ON notifications FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]))
    WITH CHECK (user_id = (SELECT auth.uid()));

GRANT ALL ON TABLE public.notifications TO service_role;
GRANT SELECT ON TABLE public.notifications TO authenticated;

GRANT UPDATE(read_at) ON TABLE public.notifications TO authenticated;

CREATE TABLE public.notification_preferences (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    user_id uuid NOT NULL,
    kind text NOT NULL,
    in_app boolean DEFAULT true NOT NULL,
    email boolean DEFAULT true NOT NULL,
    push boolean DEFAULT true NOT NULL,
    CONSTRAINT notification_preferences_kind_check CHECK ((kind = ANY (ARRAY['metrc_queue'::text, 'certificate_expiration'::text, 'water_report_due'::text, 'tag_request_nudge'::text, 'org_notice'::text])))
);

ALTER TABLE ONLY public.notification_preferences
    ADD CONSTRAINT notification_preferences_pkey PRIMARY KEY (id);

CREATE UNIQUE INDEX notification_preferences_organization_id_user_id_kind_key ON notification_preferences (organization_id, user_id, kind);

CREATE INDEX notification_preferences_user_id_idx ON notification_preferences (user_id);

ALTER TABLE ONLY public.notification_preferences
    ADD CONSTRAINT notification_preferences_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.notification_preferences
    ADD CONSTRAINT notification_preferences_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id);

CREATE TRIGGER notification_preferences_references_in_organization BEFORE INSERT OR UPDATE ON public.notification_preferences FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.notification_preferences ENABLE ROW LEVEL SECURITY;

CREATE POLICY notification_preferences_insert_own ON notification_preferences FOR INSERT TO authenticated
    WITH CHECK (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY notification_preferences_own ON notification_preferences FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY notification_preferences_update_own ON notification_preferences FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]))
    WITH CHECK (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

GRANT ALL ON TABLE public.notification_preferences TO service_role;
GRANT SELECT,INSERT ON TABLE public.notification_preferences TO authenticated;

GRANT UPDATE(in_app) ON TABLE public.notification_preferences TO authenticated;

GRANT UPDATE(email) ON TABLE public.notification_preferences TO authenticated;

GRANT UPDATE(push) ON TABLE public.notification_preferences TO authenticated;

CREATE TABLE public.email_templates (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    key text NOT NULL,
    subject text NOT NULL,
    body text NOT NULL,
    updated_at timestamp with time zone,
    CONSTRAINT email_templates_body_check CHECK ((length(btrim(body)) > 0)),
    CONSTRAINT email_templates_key_check CHECK ((key = ANY (ARRAY['invite'::text, 'welcome'::text, 'certificate_reminder'::text, 'certificate_expired'::text, 'notice'::text, 'metrc_queue'::text, 'water_report_due'::text]))),
    CONSTRAINT email_templates_subject_check CHECK ((length(btrim(subject)) > 0))
);

ALTER TABLE ONLY public.email_templates
    ADD CONSTRAINT email_templates_pkey PRIMARY KEY (id);

ALTER TABLE public.email_templates
    ADD CONSTRAINT email_templates_body_length CHECK ((char_length(body) <= 100000)) NOT VALID;

ALTER TABLE public.email_templates
    ADD CONSTRAINT email_templates_subject_length CHECK ((char_length(subject) <= 500)) NOT VALID;

CREATE UNIQUE INDEX email_templates_organization_id_key_key ON email_templates (organization_id, key);

ALTER TABLE ONLY public.email_templates
    ADD CONSTRAINT email_templates_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

CREATE TRIGGER email_templates_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.email_templates FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER email_templates_references_in_organization BEFORE INSERT OR UPDATE ON public.email_templates FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

CREATE TRIGGER email_templates_touch_updated_at BEFORE UPDATE ON public.email_templates FOR EACH ROW EXECUTE FUNCTION public.tl_touch_updated_at();

ALTER TABLE public.email_templates ENABLE ROW LEVEL SECURITY;

CREATE POLICY email_templates_read ON email_templates FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('settings.read', 'settings.update'))::uuid[]));

CREATE POLICY email_templates_update ON email_templates FOR UPDATE TO authenticated
    USING (organization_id = ANY ((SELECT public.permitted_organizations('settings.update'))::uuid[]))
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('settings.update'))::uuid[]));

GRANT ALL ON TABLE public.email_templates TO service_role;
GRANT SELECT ON TABLE public.email_templates TO authenticated;

GRANT UPDATE(subject) ON TABLE public.email_templates TO authenticated;

GRANT UPDATE(body) ON TABLE public.email_templates TO authenticated;

GRANT UPDATE(updated_at) ON TABLE public.email_templates TO authenticated;

CREATE TABLE public.email_outbox (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid,
    template_key text,
    to_email text NOT NULL,
    subject text NOT NULL,
    body text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    template_values jsonb DEFAULT '{}'::jsonb NOT NULL,
    delivered_at timestamp with time zone,
    attempts integer DEFAULT 0 NOT NULL,
    next_attempt_at timestamp with time zone DEFAULT now() NOT NULL,
    last_error text,
    CONSTRAINT email_outbox_attempts_check CHECK ((attempts >= 0)),
    CONSTRAINT email_outbox_template_values_check CHECK ((jsonb_typeof(template_values) = 'object'::text))
);

ALTER TABLE ONLY public.email_outbox
    ADD CONSTRAINT email_outbox_pkey PRIMARY KEY (id);

ALTER TABLE public.email_outbox
    ADD CONSTRAINT email_outbox_body_length CHECK ((char_length(body) <= 100000)) NOT VALID;

ALTER TABLE public.email_outbox
    ADD CONSTRAINT email_outbox_subject_length CHECK ((char_length(subject) <= 500)) NOT VALID;

CREATE INDEX email_outbox_organization_id_idx ON email_outbox (organization_id);

CREATE INDEX email_outbox_undelivered_idx ON email_outbox (next_attempt_at) WHERE delivered_at IS NULL;

ALTER TABLE ONLY public.email_outbox
    ADD CONSTRAINT email_outbox_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.email_outbox ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON email_outbox AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.email_outbox TO service_role;

-- The organization's template of `p_key`, or the built-in text when the organization has none.
CREATE FUNCTION public.tl_email_template(p_org uuid, p_key text, OUT subject text, OUT body text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(t.subject, d.subject), coalesce(t.body, d.body)
    FROM (VALUES
        ('invite', '{{ inviter_name }} invited you to {{ org_name }}',
         E'Hello,\n\n{{ inviter_name }} invited you to join {{ org_name }} as {{ role_name }}.\n\n{{ invite_url }}\n\nThis invitation expires on {{ expires_at }}.'),
        ('notice', '{{ title }}',
         E'Hi {{ recipient_name }},\n\n{{ message }}\n\n{{ sender_name }}, {{ org_name }}')
    ) AS d(key, subject, body)
    LEFT JOIN email_templates t ON t.organization_id = p_org AND t.key = d.key
    WHERE d.key = p_key
$$;

REVOKE ALL ON FUNCTION public.tl_email_template(p_org uuid, p_key text, OUT subject text, OUT body text) FROM PUBLIC;

-- The web portal's address this backend builds links with.
CREATE FUNCTION public.tl_portal_origin()
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_origin text := rtrim(coalesce(current_setting('tilmora.portal_origin', true), ''), '/');
BEGIN
    IF v_origin !~ '^https?://[^/\s?#]+$' THEN
        PERFORM public.tl_refuse('Invitations can''t be sent: the backend has no web portal address configured.');
    END IF;
    RETURN v_origin;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_portal_origin() FROM PUBLIC;

-- The date form the e-mails show ("Aug 01, 2026").
CREATE FUNCTION public.tl_email_date(p_at timestamptz)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'Mon DD, YYYY') $$;

REVOKE ALL ON FUNCTION public.tl_email_date(p_at timestamp with time zone) FROM PUBLIC;

-- A person's name as e-mails greet them.
CREATE FUNCTION public.tl_sender_name(p_user uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(nullif(btrim(p.display_name), ''), nullif(btrim(p.email), ''), u.email, 'A teammate')
    FROM auth.users u LEFT JOIN user_profiles p ON p.id = u.id
    WHERE u.id = p_user
$$;

REVOKE ALL ON FUNCTION public.tl_sender_name(p_user uuid) FROM PUBLIC;

-- Sends a notice to every active member of `p_org` (the sender too): an in-app notification and an
-- e-mail from the "notice" template, each unless the member turned that channel off for notices.
-- Needs `team.update`. Title and message are trimmed (line breaks too) and must hold something.
-- Gives the number of members reached.
CREATE FUNCTION public.send_org_notice(p_org uuid, p_title text, p_message text)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_title text := public.tl_trimmed(coalesce(p_title, ''));
    v_message text := public.tl_trimmed(coalesce(p_message, ''));
    v_org_name text;
    v_sender text;
    v_member record;
    v_reached integer := 0;
BEGIN
    IF NOT coalesce(public.has_permission(p_org, NULL, 'team.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF v_title = '' OR v_message = '' THEN
        PERFORM public.tl_refuse('A notice needs a title and a message.');
    END IF;
    IF length(v_title) > 200 OR length(v_message) > 5000 THEN
        PERFORM public.tl_refuse('A notice may have at most 200 characters of title and 5,000 of message.');
    END IF;
    SELECT name INTO v_org_name FROM organizations WHERE id = p_org;
    v_sender := public.tl_sender_name(auth.uid());

    FOR v_member IN
        SELECT m.user_id, coalesce(nullif(btrim(p.email), ''), u.email) AS email,
               coalesce(nullif(btrim(p.display_name), ''), 'there') AS name,
               coalesce(np.in_app, true) AS in_app, coalesce(np.email, true) AS by_email
        FROM organization_memberships m
        JOIN auth.users u ON u.id = m.user_id
        LEFT JOIN user_profiles p ON p.id = m.user_id
        LEFT JOIN notification_preferences np
               ON np.organization_id = m.organization_id AND np.user_id = m.user_id AND np.kind = 'org_notice'
        WHERE m.organization_id = p_org AND m.status = 'active'
        ORDER BY m.created_at
    LOOP
        IF v_member.in_app THEN
            INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id)
            VALUES (p_org, v_member.user_id, 'org_notice', v_title, v_message, 'organizations', p_org::text);
        END IF;
        IF v_member.by_email AND v_member.email IS NOT NULL THEN
            PERFORM public.tl_queue_email(p_org, 'notice', v_member.email, jsonb_build_object(
                'title', v_title, 'message', v_message, 'recipient_name', v_member.name,
                'sender_name', v_sender, 'org_name', v_org_name));
        END IF;
        v_reached := v_reached + 1;
    END LOOP;
    PERFORM public.tl_audit(p_org, auth.uid(), 'organizations.notice', 'organizations', p_org::text,
                            NULL, NULL, NULL, jsonb_build_object('title', v_title, 'members_reached', v_reached));
    RETURN v_reached;
END;
$$;

REVOKE ALL ON FUNCTION public.send_org_notice(p_org uuid, p_title text, p_message text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.send_org_notice(p_org uuid, p_title text, p_message text) TO authenticated;
GRANT ALL ON FUNCTION public.send_org_notice(p_org uuid, p_title text, p_message text) TO service_role;

-- The active members of `p_org` who hold `p_key` on farm `p_farm` (a role without a farm scope, or
-- one scoped to that farm; with no farm only the roles without a scope count) and who have not
-- turned the in-app channel of `p_kind` off.
CREATE FUNCTION public.tl_reminder_recipients(p_org uuid, p_farm uuid, p_key text, p_kind text)
RETURNS TABLE (user_id uuid)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT DISTINCT m.user_id
    FROM organization_memberships m
    JOIN membership_roles mr ON mr.membership_id = m.id
    JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
    JOIN role_permissions rp ON rp.role_id = r.id
    JOIN permissions p ON p.id = rp.permission_id
    WHERE m.organization_id = p_org AND m.status = 'active' AND p.key = p_key
      AND (mr.resource_scope_id IS NULL OR (p_farm IS NOT NULL AND mr.resource_scope_id = p_farm))
      AND NOT EXISTS (SELECT 1 FROM notification_preferences np
                      WHERE np.organization_id = p_org AND np.user_id = m.user_id AND np.kind = p_kind
                        AND NOT np.in_app)
$$;

REVOKE ALL ON FUNCTION public.tl_reminder_recipients(p_org uuid, p_farm uuid, p_key text, p_kind text) FROM PUBLIC;

-- Writes every reminder due at `p_now` that was not written before. Returns the number of rows
-- written. Certificates: the smallest of its reminder intervals that has been reached, once per
-- interval, until the expiry day. Queue entries: once when an open entry passes its due time.
-- Water: once per ISO week for a farm that has readings, none of them in the last 7 days.
CREATE FUNCTION public.send_due_reminders(p_now timestamptz DEFAULT now())
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_today date := (p_now AT TIME ZONE 'UTC')::date;
    v_written integer := 0;
    v_count integer;
BEGIN
    WITH due AS (
        SELECT c.id, c.organization_id, c.premises_id, c.title, c.expiration_date,
               (SELECT min(iv.days) FROM unnest(c.reminder_intervals_days) AS iv(days)
                WHERE iv.days >= 0 AND c.expiration_date - iv.days::integer <= v_today) AS days_before
        FROM certificates c
        WHERE c.status = 'active' AND c.expiration_date IS NOT NULL AND c.expiration_date >= v_today
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT d.organization_id, r.user_id, 'certificate_expiration',
               CASE d.expiration_date - v_today
                   WHEN 0 THEN format('%s expires today', d.title)
                   WHEN 1 THEN format('%s expires tomorrow', d.title)
                   ELSE format('%s expires in %s days', d.title, d.expiration_date - v_today) END,
               format('It expires on %s. Renew it or upload the new document.',
                      to_char(d.expiration_date, 'FMMonth FMDD, YYYY')),
               'certificates', d.id::text,
               jsonb_build_object('certificate_id', d.id::text, 'premises_id', d.premises_id::text,
                                  'reminder_key', format('certificate:%s:%s', d.id, d.days_before))
        FROM due d
        CROSS JOIN LATERAL public.tl_reminder_recipients(d.organization_id, d.premises_id, 'certificates.read',
                                                         'certificate_expiration') r
        WHERE d.days_before IS NOT NULL
        ON CONFLICT DO NOTHING
        RETURNING 1
    )
    SELECT count(*) INTO v_count FROM sent;
    v_written := v_written + v_count;

    WITH due AS (
        SELECT q.id, q.organization_id, q.premises_id, q.metrc_due_at
        FROM metrc_submission_queue q
        WHERE q.metrc_due_at < p_now
          AND q.status IN ('missing_information', 'needs_review', 'ready_for_entry', 'assigned', 'correction_required')
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT d.organization_id, r.user_id, 'metrc_queue', 'A Metrc entry is overdue',
               format('It was due %s.', to_char(d.metrc_due_at AT TIME ZONE 'UTC', 'FMMonth FMDD, YYYY')),
               'metrc_submission_queue', d.id::text,
               jsonb_build_object('queue_item_id', d.id::text, 'premises_id', d.premises_id::text,
                                  'reminder_key', format('queue:%s:overdue', d.id))
        FROM due d
        CROSS JOIN LATERAL public.tl_reminder_recipients(d.organization_id, d.premises_id, 'compliance.read',
                                                         'metrc_queue') r
        ON CONFLICT DO NOTHING
        RETURNING 1
    )
    SELECT count(*) INTO v_count FROM sent;
    v_written := v_written + v_count;

    WITH due AS (
        SELECT f.id, f.organization_id, f.name
        FROM premises f
        WHERE f.is_active
          AND EXISTS (SELECT 1 FROM water_level_readings w WHERE w.premises_id = f.id)
          AND NOT EXISTS (SELECT 1 FROM water_level_readings w
                          WHERE w.premises_id = f.id AND w.recorded_at > p_now - interval '7 days')
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT d.organization_id, r.user_id, 'water_report_due', 'Water report due',
               format('No tank level has been recorded at %s for a week.', d.name),
               'premises', d.id::text,
               jsonb_build_object('premises_id', d.id::text,
                                  'reminder_key', format('water:%s:%s', d.id, to_char(v_today, 'IYYY-IW')))
        FROM due d
        CROSS JOIN LATERAL public.tl_reminder_recipients(d.organization_id, d.id, 'locations.read',
                                                         'water_report_due') r
        ON CONFLICT DO NOTHING
        RETURNING 1
    )
    SELECT count(*) INTO v_count FROM sent;
    RETURN v_written + v_count;
END;
$$;

REVOKE ALL ON FUNCTION public.send_due_reminders(p_now timestamp with time zone) FROM PUBLIC;

-- Marks every unread notification of the caller in `p_org` read, at one time, under the caller's
-- own row policies (so only the caller's rows, and only in an organization the caller belongs to).
-- Gives {"marked": rows changed, "left": the caller's notices of `p_org` still unread after it}: a
-- notice read elsewhere meanwhile is neither; one the policies or a rule kept unread is left.
CREATE FUNCTION public.mark_notifications_read(p_org uuid)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_marked integer;
    v_left integer;
BEGIN
    UPDATE notifications SET read_at = now()
    WHERE organization_id = p_org AND user_id = auth.uid() AND read_at IS NULL;
    GET DIAGNOSTICS v_marked = ROW_COUNT;
    SELECT count(*) INTO v_left FROM notifications
    WHERE organization_id = p_org AND user_id = auth.uid() AND read_at IS NULL;
    RETURN jsonb_build_object('marked', v_marked, 'left', v_left);
END;
$$;

REVOKE ALL ON FUNCTION public.mark_notifications_read(p_org uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.mark_notifications_read(p_org uuid) TO authenticated;
GRANT ALL ON FUNCTION public.mark_notifications_read(p_org uuid) TO service_role;

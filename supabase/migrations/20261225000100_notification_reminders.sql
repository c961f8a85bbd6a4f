-- Reminders that fall due with time rather than with a write: a tracked certificate nearing its
-- expiry, a Metrc queue entry past its due time, and a farm whose weekly water tank reading is
-- overdue. The gateway calls public.send_due_reminders() on a timer; each reminder is written
-- once, whatever the number of calls, because every row carries its reminder key and a unique
-- index refuses a second row of the same key for the same person.

CREATE UNIQUE INDEX notifications_reminder_key_idx ON notifications (user_id, (data->>'reminder_key'))
    WHERE data ? 'reminder_key';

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

REVOKE ALL ON FUNCTION public.tl_reminder_recipients(uuid, uuid, text, text), public.send_due_reminders(timestamptz)
    FROM PUBLIC, anon, authenticated;

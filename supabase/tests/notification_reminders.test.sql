-- Notices are per recipient: a member reads and marks only their own, and preferences and devices
-- are written only under the caller's own user id. send_due_reminders writes each due reminder
-- once, only to members who may read its subject on its farm, and respects in-app preferences.
BEGIN;
SELECT plan(23);
SELECT tests.cast();

INSERT INTO notifications (id, organization_id, user_id, kind, title) VALUES
    ('aaaaaaaa-0000-4000-8000-00000000e001', tests.id('org_a'), tests.id('alice'), 'org_notice', 'For alice'),
    ('aaaaaaaa-0000-4000-8000-00000000e002', tests.id('org_a'), tests.id('bob'), 'org_notice', 'For bob');

SELECT tests.authenticate_as('bob');
SELECT results_eq($$SELECT title FROM notifications$$, $$VALUES ('For bob')$$, 'a member reads only their own notices');
SELECT is(tests.changed_rows($$UPDATE notifications SET read_at = now()
                               WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e001'$$), 0,
          'another member''s notice cannot be marked');
SELECT is(tests.changed_rows($$UPDATE notifications SET read_at = now()
                               WHERE organization_id = tests.id('org_a') AND read_at IS NULL$$), 1,
          'mark all marks only the caller''s notices');
UPDATE notifications SET read_at = NULL WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e002';
SELECT is(public.mark_notifications_read(tests.id('org_a')), '{"marked": 1, "left": 0}'::jsonb,
          'marking all in one call marks only the caller''s notices');
SELECT is(public.mark_notifications_read(tests.id('org_b')), '{"marked": 0, "left": 0}'::jsonb,
          'nothing is marked in an organization the caller does not belong to');
SELECT throws_ok($$INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email, push)
                   VALUES (tests.id('org_a'), tests.id('alice'), 'org_notice', false, false, false)$$,
                 '42501', NULL, 'a preference cannot be written for someone else');
SELECT lives_ok($$INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email, push)
                  VALUES (tests.id('org_a'), tests.id('bob'), 'org_notice', true, false, true)$$,
                'a member writes their own preference');
SELECT throws_ok($$INSERT INTO devices (user_id, device_identifier, platform)
                   VALUES (tests.id('alice'), 'D1', 'linux')$$,
                 '42501', NULL, 'a device cannot be registered under someone else');
SELECT lives_ok($$INSERT INTO devices (user_id, device_identifier, platform, organization_id)
                  VALUES (tests.id('bob'), 'D1', 'linux', tests.id('org_a'))$$, 'a member registers their own device');
SELECT tests.clear_authentication();
SELECT is((SELECT read_at FROM notifications WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e001'), NULL,
          'alice''s notice stays unread');

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.send_due_reminders()$$, '42501', NULL, 'members cannot call the reminder function');
SELECT tests.clear_authentication();

-- A certificate on North expiring in 5 days with reminders at 30 and 7 days; one on South in 40 days;
-- a queue entry on North overdue; South's last water reading 9 days old.
INSERT INTO certificates (id, organization_id, premises_id, kind, title, expiration_date, reminder_intervals_days)
VALUES ('aaaaaaaa-0000-4000-8000-00000000d001', tests.id('org_a'), tests.id('farm_a1'), 'license', 'Cultivation license',
        current_date + 5, '{30,7}'),
       ('aaaaaaaa-0000-4000-8000-00000000d002', tests.id('org_a'), tests.id('farm_a2'), 'permit', 'Well permit',
        current_date + 40, '{30}');
INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, status, metrc_due_at)
SELECT 'aaaaaaaa-0000-4000-8000-00000000d101', tests.id('org_a'), tests.id('farm_a1'), 'plant_move', 'ready_for_entry',
       now() - interval '1 day';
INSERT INTO water_level_readings (organization_id, premises_id, location_id, gallons, recorded_at)
VALUES (tests.id('org_a'), tests.id('farm_a2'), tests.id('space_a2'), 120, now() - interval '9 days');
-- bob turned in-app certificate reminders off.
INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email, push)
VALUES (tests.id('org_a'), tests.id('bob'), 'certificate_expiration', false, true, true);

SELECT ok(public.send_due_reminders() > 0, 'due reminders are written');
SELECT results_eq($$SELECT u.name FROM notifications n JOIN (VALUES ('alice'), ('bob'), ('carol'), ('dave'), ('erin'),
                                      ('frank'), ('gina')) AS u(name) ON tests.id(u.name) = n.user_id
                    WHERE n.kind = 'certificate_expiration' ORDER BY u.name$$,
                  $$VALUES ('alice'), ('frank')$$,
                  'the certificate reminder reaches those who read certificates on its farm and want it in the app');
SELECT results_eq($$SELECT DISTINCT title, entity_type, entity_id, data->>'certificate_id' FROM notifications
                    WHERE kind = 'certificate_expiration'$$,
                  $$VALUES ('Cultivation license expires in 5 days', 'certificates',
                            'aaaaaaaa-0000-4000-8000-00000000d001', 'aaaaaaaa-0000-4000-8000-00000000d001')$$,
                  'it names the certificate, and the one not yet due has none');
SELECT is((SELECT count(*)::int FROM notifications WHERE kind = 'metrc_queue'
             AND entity_id = 'aaaaaaaa-0000-4000-8000-00000000d101'
             AND user_id IN (tests.id('dave'), tests.id('gina'), tests.id('carol'))), 0,
          'the overdue entry skips members without the queue on that farm');
SELECT ok((SELECT count(*) FROM notifications WHERE kind = 'metrc_queue' AND user_id = tests.id('alice')
             AND data->>'queue_item_id' = 'aaaaaaaa-0000-4000-8000-00000000d101') = 1,
          'the overdue entry reaches a manager with its queue link');
SELECT results_eq($$SELECT DISTINCT entity_id FROM notifications WHERE kind = 'water_report_due'$$,
                  $$VALUES (tests.id('farm_a2')::text)$$, 'the water reminder names the farm without recent readings');
SELECT ok(EXISTS (SELECT 1 FROM notifications WHERE kind = 'water_report_due' AND user_id = tests.id('erin')),
          'a viewer of that farm is reminded');

CREATE TEMP TABLE before_second AS SELECT count(*) AS n FROM notifications;
SELECT is(public.send_due_reminders(), 0, 'a second call writes nothing');
SELECT is((SELECT count(*) FROM notifications), (SELECT n FROM before_second), 'no reminder is written twice');
SELECT ok(public.send_due_reminders(now() + interval '11 days') > 0, 'eleven days on, more reminders fall due');
SELECT is((SELECT count(*)::int FROM notifications WHERE entity_id = 'aaaaaaaa-0000-4000-8000-00000000d002'), 3,
          'South''s permit reaches its three readers once its 30-day mark is reached');
SELECT is(public.send_due_reminders(now() + interval '11 days'), 0, 'and only once');

SELECT * FROM finish();
ROLLBACK;

-- request_tags and nudge_tag_request: a request lands as a task with JSON integers, a nudge
-- reminds whoever handles tag orders once per 900 seconds, rights and foreign tasks refused.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

-- dave (Grower on North: plants.update) asks for tags.
SELECT tests.authenticate_as('dave');
SELECT lives_ok($$SELECT public.request_tags(p_premises => tests.id('farm_a1')::text, p_quantity => 500,
                  p_kind => 'plant', p_source => 'mac', p_note => '  Roll for the new room
 ')$$, 'a grower requests tags');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT task_type, status, premises_id, created_by, title, details
                    FROM tasks WHERE task_type = 'tag_request'$$,
                  $$VALUES ('tag_request', 'open', tests.id('farm_a1'), tests.id('dave'), 'Request 500 plant tags',
                            jsonb_build_object('expected_tags', 500, 'tag_kind', 'plant', 'requested_by', tests.id('dave'),
                                               'note', 'Roll for the new room'))$$,
                  'an open tag request task');
SELECT is((SELECT jsonb_typeof(details->'expected_tags') FROM tasks WHERE task_type = 'tag_request'), 'number',
          'the count is a JSON integer');
CREATE TEMP TABLE req AS SELECT id FROM tasks WHERE task_type = 'tag_request';
GRANT SELECT ON req TO authenticated;

SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.request_tags(p_premises => tests.id('farm_a1')::text, p_quantity => 5,
                   p_kind => 'plant', p_source => 'mac')$$, '42501', NULL, 'a viewer cannot request');
SELECT tests.clear_authentication();
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.request_tags(p_premises => tests.id('farm_b1')::text, p_quantity => 5,
                   p_kind => 'plant', p_source => 'mac')$$, 'P0001', 'That farm could not be found.',
                 'another organization''s farm');
SELECT throws_ok($$SELECT public.request_tags(p_premises => tests.id('farm_a1')::text, p_quantity => 10001,
                   p_kind => 'plant', p_source => 'mac')$$, 'P0001', 'Request between 1 and 10,000 tags at a time.',
                 'too many tags');
SELECT throws_ok($$SELECT public.request_tags(p_premises => tests.id('farm_a1')::text, p_quantity => 5,
                   p_kind => 'Plant', p_source => 'mac')$$, 'P0001', 'Tags are either plant or package tags.',
                 'an unknown kind');
SELECT tests.clear_authentication();

-- Who handles tag orders on North: alice (Manager everywhere), erin (Cultivator on North) and
-- frank (Manager on North). The nudger is left out; erin turned these reminders off (and cannot
-- open the request anyway).
INSERT INTO notification_preferences (organization_id, user_id, kind, in_app)
VALUES (tests.id('org_a'), tests.id('erin'), 'tag_request_nudge', false);
SELECT tests.authenticate_as('dave');
SELECT is(public.nudge_tag_request(p_task => (SELECT id::text FROM req)), '{"notified": 2, "rate_limited": false}'::jsonb,
          'the handlers are reminded');
SELECT tests.clear_authentication();
SELECT is((SELECT array_agg(u.email ORDER BY u.email) FROM notifications n JOIN auth.users u ON u.id = n.user_id
           WHERE n.kind = 'tag_request_nudge'),
          ARRAY['alice@example.test', 'frank@example.test'], 'one notification each, to alice and frank');
SELECT is((SELECT body FROM notifications WHERE kind = 'tag_request_nudge' LIMIT 1),
          'A request for 500 plant tags for North is waiting to be ordered.', 'the reminder says what waits');
SELECT ok((SELECT (details->>'last_nudge_at') ~ '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$' FROM tasks
           WHERE id = (SELECT id FROM req)), 'last_nudge_at in the app''s timestamp form');

-- A second nudge within 900 s is limited, even after the client rewrites last_nudge_at.
UPDATE tasks SET details = details || '{"last_nudge_at": "2020-01-01T00:00:00.000000+00:00"}'::jsonb
WHERE id = (SELECT id FROM req);
SELECT tests.authenticate_as('frank');
SELECT is(public.nudge_tag_request(p_task => (SELECT id::text FROM req)), '{"notified": 0, "rate_limited": true}'::jsonb,
          'a second nudge within 900 seconds is limited');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM notifications WHERE kind = 'tag_request_nudge'), 2::bigint, 'and notifies no one');
UPDATE notifications SET created_at = now() - interval '901 seconds' WHERE kind = 'tag_request_nudge';
SELECT tests.authenticate_as('frank');
SELECT is(public.nudge_tag_request(p_task => (SELECT id::text FROM req)), '{"notified": 1, "rate_limited": false}'::jsonb,
          'after 900 seconds the next nudge goes out (to alice; frank is the nudger)');
SELECT tests.clear_authentication();

-- An assigned request reminds its assignee alone.
UPDATE tasks SET assigned_to = tests.id('frank') WHERE id = (SELECT id FROM req);
DELETE FROM notification_preferences;
UPDATE notifications SET created_at = now() - interval '1 hour' WHERE kind = 'tag_request_nudge';
SELECT tests.authenticate_as('dave');
SELECT is(public.nudge_tag_request(p_task => (SELECT id::text FROM req)), '{"notified": 1, "rate_limited": false}'::jsonb,
          'an assigned request reminds its assignee');
SELECT tests.clear_authentication();

-- Foreign, missing and closed requests; a caller with read rights only.
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.nudge_tag_request(p_task => (SELECT id::text FROM req))$$, 'P0001',
                 'That tag request could not be found.', 'another organization''s request reads as missing');
SELECT throws_ok($$SELECT public.nudge_tag_request(p_task => 'not-a-task')$$, 'P0001',
                 'That tag request could not be found.', 'a malformed id');
SELECT tests.clear_authentication();
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.nudge_tag_request(p_task => (SELECT id::text FROM req))$$, '42501', NULL,
                 'a viewer cannot nudge');
SELECT tests.clear_authentication();
UPDATE tasks SET status = 'completed' WHERE id = (SELECT id FROM req);
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.nudge_tag_request(p_task => (SELECT id::text FROM req))$$, 'P0001',
                 'That tag request is already closed.', 'a closed request');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

-- Notices written by the events that cause them: who receives a tag-request reminder (the right to
-- open the request on its farm, the handler's key, the in-app switch) and who receives an
-- organization notice (every active member of that organization, the in-app switch).
BEGIN;
SELECT plan(11);
SELECT tests.cast();

-- gina handles tag orders on South only; bob may read tasks but orders no tags; erin orders tags on
-- North but may not open its tasks; frank turned these reminders off; carol is another organization.
SELECT tests.create_role(tests.id('org_a'), 'Tag clerk', ARRAY['tags.create', 'tasks.read']);
SELECT tests.make_member(tests.id('org_a'), tests.id('gina'), 'Tag clerk', tests.id('farm_a2'));
INSERT INTO notification_preferences (organization_id, user_id, kind, in_app)
VALUES (tests.id('org_a'), tests.id('frank'), 'tag_request_nudge', false);
INSERT INTO tasks (id, organization_id, premises_id, task_type, title, status, details)
VALUES ('aaaaaaaa-0000-4000-8000-00000000e101', tests.id('org_a'), tests.id('farm_a1'), 'tag_request',
        'Request 500 plant tags', 'open', '{"expected_tags": 500, "tag_kind": "plant"}');

CREATE FUNCTION pg_temp.nudge_by(p_who text) RETURNS jsonb
LANGUAGE plpgsql AS $$
DECLARE
    v jsonb;
BEGIN
    UPDATE notifications SET created_at = now() - interval '1 hour' WHERE kind = 'tag_request_nudge';
    PERFORM tests.authenticate_as(p_who);
    v := public.nudge_tag_request(p_task => 'aaaaaaaa-0000-4000-8000-00000000e101');
    PERFORM tests.clear_authentication();
    RETURN v;
END
$$;
-- Who got the latest reminder, by name.
CREATE FUNCTION pg_temp.last_reminded() RETURNS text[]
LANGUAGE sql AS $$
    SELECT coalesce(array_agg(w.name ORDER BY w.name), '{}')
    FROM notifications n
    JOIN unnest(ARRAY['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'gina']) w(name) ON tests.id(w.name) = n.user_id
    WHERE n.kind = 'tag_request_nudge' AND n.created_at = now()
$$;

SELECT is(pg_temp.nudge_by('dave'), '{"notified": 1, "rate_limited": false}'::jsonb, 'one handler reminded');
SELECT is(pg_temp.last_reminded(), ARRAY['alice'],
          'only a handler who may open the request on its farm and kept the reminders on');
SELECT results_eq($$SELECT title, body, entity_type, entity_id, data->>'task_id', data->>'premises_id'
                    FROM notifications WHERE kind = 'tag_request_nudge'$$,
                  $$VALUES ('Tag request waiting', 'A request for 500 plant tags for North is waiting to be ordered.',
                            'tasks', 'aaaaaaaa-0000-4000-8000-00000000e101', 'aaaaaaaa-0000-4000-8000-00000000e101',
                            tests.id('farm_a1')::text)$$,
                  'the reminder opens the request');

UPDATE tasks SET assigned_to = tests.id('bob') WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e101';
SELECT is(pg_temp.nudge_by('dave'), '{"notified": 1, "rate_limited": false}'::jsonb, 'an assigned request');
SELECT is(pg_temp.last_reminded(), ARRAY['bob'], 'reminds its assignee, who may open it, alone');

UPDATE tasks SET assigned_to = tests.id('erin') WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e101';
SELECT is(pg_temp.nudge_by('dave'), '{"notified": 1, "rate_limited": false}'::jsonb,
          'an assignee who may not open the request');
SELECT is(pg_temp.last_reminded(), ARRAY['alice'], 'is passed over for the handlers');

UPDATE tasks SET assigned_to = tests.id('frank') WHERE id = 'aaaaaaaa-0000-4000-8000-00000000e101';
SELECT is(pg_temp.nudge_by('dave'), '{"notified": 0, "rate_limited": false}'::jsonb,
          'an assignee who turned the reminders off gets none, and nobody else is reminded in their place');

-- An organization notice: gina has left, erin reads notices by e-mail only.
UPDATE organization_memberships SET status = 'removed'
WHERE organization_id = tests.id('org_a') AND user_id = tests.id('gina');
INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email)
VALUES (tests.id('org_a'), tests.id('erin'), 'org_notice', false, true);
SELECT tests.authenticate_as('alice');
SELECT is(public.send_org_notice(tests.id('org_a'), 'Inspection', 'Friday at nine'), 5,
          'the notice reaches the five active members');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT w.name, n.entity_type, n.entity_id
                    FROM notifications n
                    JOIN unnest(ARRAY['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'gina']) w(name)
                      ON tests.id(w.name) = n.user_id
                    WHERE n.kind = 'org_notice' ORDER BY w.name$$,
                  $$VALUES ('alice', 'organizations', tests.id('org_a')::text), ('bob', 'organizations', tests.id('org_a')::text),
                           ('dave', 'organizations', tests.id('org_a')::text), ('frank', 'organizations', tests.id('org_a')::text)$$,
                  'in the app of every active member of the organization who kept the in-app switch on');
SELECT is((SELECT count(*) FROM email_outbox WHERE template_key = 'notice'
           AND to_email = (SELECT email FROM auth.users WHERE id = tests.id('erin'))), 1::bigint,
          'the member without in-app notices still gets the e-mail');

SELECT * FROM finish();
ROLLBACK;

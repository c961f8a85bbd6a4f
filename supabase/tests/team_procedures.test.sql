-- invite_to_organization and send_org_notice: who may, the link from the backend's own portal
-- address whatever the caller sends, the e-mails they queue, and the invitation token that only
-- those who may invite can read.
BEGIN;
SELECT plan(26);
SELECT tests.cast();
SET LOCAL tilmora.portal_origin = 'https://portal.example.test';

SELECT tests.create_role(tests.id('org_a'), 'Inviter', ARRAY['team.read', 'team.invite', 'plants.read']);
SELECT tests.create_role(tests.id('org_a'), 'Field crew', ARRAY['plants.read']);
SELECT tests.create_user('ivy');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('ivy'), 'Inviter');
INSERT INTO email_templates (organization_id, key, subject, body)
VALUES (tests.id('org_a'), 'invite', 'Join {{ org_name }}', E'{{ inviter_name }} invited you.\n\n{{ invite_url }}');

-- Refusals, as one table: caller, call, SQLSTATE and message.
CREATE TEMP TABLE invite_cases (n int, who text, stmt text, state text, message text);
INSERT INTO invite_cases VALUES
    (1, 'bob', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'x@example.test'),
        '42501', 'permission denied'),
    (2, 'carol', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'x@example.test'),
        '42501', 'permission denied'),
    (3, 'carol', format('SELECT invite_to_organization(%L, %L)', gen_random_uuid(), 'x@example.test'),
        '42501', 'permission denied'),
    (4, 'ivy', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'a@b@example.test'),
        'P0001', 'Enter a valid email address.'),
    (5, 'ivy', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'person@example.'),
        'P0001', 'Enter a valid email address.'),
    (6, 'ivy', format('SELECT invite_to_organization(%L, %L, p_role_id => %L)', tests.id('org_a'), 'x@example.test',
                      (SELECT id FROM roles WHERE organization_id = tests.id('org_a') AND name = 'Manager')),
        'P0001', 'You can''t invite someone with a role that has permissions you don''t have.'),
    (7, 'ivy', format('SELECT invite_to_organization(%L, %L, p_role_id => %L)', tests.id('org_a'), 'x@example.test',
                      (SELECT id FROM roles WHERE organization_id = tests.id('org_b'))),
        '42501', 'permission denied to refer from "organization_invites"."role_id" to that row of "roles"'),
    (8, 'ivy', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'BOB@example.test'),
        'P0001', 'That person is already a member of this organization.'),
    (9, 'bob', format('SELECT send_org_notice(%L, %L, %L)', tests.id('org_a'), 'Hi', 'All hands'),
        '42501', 'permission denied'),
    (10, 'carol', format('SELECT send_org_notice(%L, %L, %L)', tests.id('org_a'), 'Hi', 'All hands'),
        '42501', 'permission denied'),
    (11, 'alice', format('SELECT send_org_notice(%L, %L, %L)', tests.id('org_a'), 'Hi', E'\n\n \t\n'),
        'P0001', 'A notice needs a title and a message.');

CREATE FUNCTION pg_temp.team_try(p_who text, p_stmt text) RETURNS text
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tests.authenticate_as(p_who);
    EXECUTE p_stmt;
    PERFORM tests.clear_authentication();
    RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
    PERFORM tests.clear_authentication();
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;
SELECT is(pg_temp.team_try(c.who, c.stmt), c.state || ' ' || c.message, format('case %s', c.n))
FROM invite_cases c ORDER BY c.n;
SELECT is((SELECT count(*) FROM organization_invites), 0::bigint, 'no refused call left an invitation');

-- A successful invitation: the link from the configured address, whatever p_origin says.
SELECT tests.authenticate_as('ivy');
CREATE TEMP TABLE invite_reply AS
SELECT invite_to_organization(tests.id('org_a'), E' \tNew.Hire@Example.test ', 'https://evil.example',
                              (SELECT id FROM roles WHERE organization_id = tests.id('org_a') AND name = 'Field crew')) AS r;
SELECT tests.clear_authentication();
SELECT matches((SELECT r->>'invite_url' FROM invite_reply), '^https://portal\.example\.test/invite/[0-9a-f]{64}$',
               'the link uses the backend''s portal address and a 256-bit token');
SELECT results_eq(
    $$SELECT email, status, expires_at > now() + interval '13 days 23 hours', invited_by, token
      FROM organization_invites$$,
    format($$VALUES ('New.Hire@Example.test', 'pending', true, %L::uuid,
                     (SELECT split_part(r->>'invite_url', '/invite/', 2) FROM invite_reply))$$, tests.user_id('ivy')),
    'one pending invitation for the trimmed address, 14 days, with the token of the link');
SELECT results_eq(
    $$SELECT to_email, template_key, subject, body, template_values->>'invite_url', template_values->>'role_name',
             template_values->>'inviter_name', delivered_at IS NULL FROM email_outbox$$,
    $$SELECT 'New.Hire@Example.test', 'invite', 'Join {{ org_name }}', E'{{ inviter_name }} invited you.\n\n{{ invite_url }}',
             (SELECT r->>'invite_url' FROM invite_reply), 'Field crew', 'ivy', true$$,
    'the invite e-mail is queued with the organization''s template and the values to fill in');

-- A second invitation of the same address replaces the first.
SELECT tests.authenticate_as('ivy');
SELECT invite_to_organization(tests.id('org_a'), 'new.hire@example.test');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, count(*) FROM organization_invites GROUP BY status ORDER BY status$$,
                  $$VALUES ('pending', 1::bigint), ('revoked', 1::bigint)$$, 'resending leaves one pending invitation');

-- Without a configured portal address nothing is invited.
SET LOCAL tilmora.portal_origin = '';
SELECT is(pg_temp.team_try('ivy', format('SELECT invite_to_organization(%L, %L)', tests.id('org_a'), 'z@example.test')),
          'P0001 Invitations can''t be sent: the backend has no web portal address configured.',
          'no portal address, no invitation');
SET LOCAL tilmora.portal_origin = 'https://portal.example.test';

CREATE TEMP TABLE pending_link AS
SELECT 'https://portal.example.test/invite/' || token AS link FROM organization_invites WHERE status = 'pending';
GRANT SELECT ON pending_link TO authenticated;

-- The token: never through the table, through the links view only with team.invite.
SELECT is(pg_temp.team_try('bob', 'SELECT token FROM organization_invites'),
          '42501 permission denied for table organization_invites', 'no table read returns the token');
SELECT tests.authenticate_as('bob');
SELECT is((SELECT count(*) FROM organization_invites WHERE status = 'pending'), 1::bigint,
          'team.read sees the pending invitation');
SELECT is((SELECT count(*) FROM organization_invite_links), 0::bigint, 'team.read alone sees no token');
SELECT tests.authenticate_as('ivy');
SELECT is((SELECT invite_url FROM organization_invite_links), (SELECT link FROM pending_link),
          'team.invite reads the pending invitation''s link, as the e-mail carries it');
SELECT tests.authenticate_as('carol');
SELECT is((SELECT count(*) FROM organization_invite_links), 0::bigint, 'another organization sees none');
SELECT tests.clear_authentication();

-- A notice: every active member reached (gina without a role too), one notification and e-mail each,
-- except where a member turned the channel off; the reply is the count.
INSERT INTO notification_preferences (organization_id, user_id, kind, in_app, email)
VALUES (tests.id('org_a'), tests.id('dave'), 'org_notice', true, false);
SELECT tests.authenticate_as('alice');
SELECT is(send_org_notice(tests.id('org_a'), E'  Inspection\t', E' Friday <9am> & bring PPE \n'),
          (SELECT count(*)::integer FROM organization_memberships WHERE organization_id = tests.id('org_a') AND status = 'active'),
          'the reply counts every active member');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM notifications WHERE kind = 'org_notice' AND title = 'Inspection'
           AND body = 'Friday <9am> & bring PPE'), 7::bigint, 'one notification per member, trimmed texts');
SELECT results_eq(
    $$SELECT count(*), bool_and(template_values->>'message' = 'Friday <9am> & bring PPE'),
             bool_and(template_values->>'sender_name' = 'alice') FROM email_outbox WHERE template_key = 'notice'$$,
    $$VALUES (6::bigint, true, true)$$, 'one notice e-mail per member but the one who turned e-mail off');
SELECT is((SELECT subject FROM email_outbox WHERE template_key = 'notice' LIMIT 1), '{{ title }}',
          'an organization without a notice template gets the built-in one');

SELECT * FROM finish();
ROLLBACK;

-- The team's table writes as the database judges them: removing members, role grants, revoking
-- invitations and template saves, each as one (caller, write, expected outcome) row, then the rows
-- those writes leave behind.
BEGIN;
SELECT plan(27);
SELECT tests.cast();

-- alice (Manager: every key) is an owner of org A; hank manages roles without holding everything,
-- for the escalation cases (and is an owner too until the last-owner cases).
SELECT tests.create_user('hank');
SELECT tests.create_role(tests.id('org_a'), 'Team lead', ARRAY['team.read', 'team.roles.manage', 'team.update',
                                                               'team.invite', 'plants.read']);
SELECT tests.create_role(tests.id('org_a'), 'Field crew', ARRAY['plants.read']);
SELECT tests.make_member(tests.id('org_a'), tests.user_id('hank'), 'Team lead');

CREATE TEMP TABLE team_ids AS
SELECT (SELECT id FROM organization_memberships WHERE user_id = tests.id('bob') AND organization_id = tests.id('org_a')) AS bob_m,
       (SELECT id FROM organization_memberships WHERE user_id = tests.id('alice')) AS alice_m,
       (SELECT id FROM organization_memberships WHERE user_id = tests.user_id('hank')) AS hank_m,
       (SELECT id FROM organization_memberships WHERE user_id = tests.id('carol')) AS carol_m,
       (SELECT id FROM roles WHERE organization_id = tests.id('org_a') AND name = 'Manager') AS manager_r,
       (SELECT id FROM roles WHERE organization_id = tests.id('org_a') AND name = 'Viewer') AS viewer_r,
       (SELECT id FROM roles WHERE organization_id = tests.id('org_a') AND name = 'Field crew') AS crew_r,
       (SELECT id FROM roles WHERE organization_id = tests.id('org_b') AND name = 'Manager') AS b_manager_r;
GRANT SELECT ON team_ids TO authenticated;

INSERT INTO organization_invites (id, organization_id, email, expires_at, token, status)
VALUES ('00000000-0000-4000-8000-00000000a001', tests.id('org_a'), 'new@example.test', now() + interval '3 days',
        'secret-token-a', 'pending');
INSERT INTO email_templates (id, organization_id, key, subject, body)
VALUES ('00000000-0000-4000-8000-00000000e001', tests.id('org_a'), 'notice', '{{ title }}', 'Hi {{ recipient_name }}');

-- One row per write: who, the statement, and the SQLSTATE and message it must end with (NULL: it
-- must succeed and change exactly `changed` rows).
CREATE TEMP TABLE team_cases (n int, who text, stmt text, state text, message text, changed int);
INSERT INTO team_cases VALUES
    (1, 'bob', 'UPDATE organization_memberships SET status = ''removed'' WHERE id = (SELECT hank_m FROM team_ids)',
        NULL, NULL, 0),
    (2, 'carol', 'UPDATE organization_memberships SET status = ''removed'' WHERE id = (SELECT bob_m FROM team_ids)',
        NULL, NULL, 0),
    (3, 'alice', 'UPDATE organization_memberships SET status = ''removed'' WHERE id = (SELECT alice_m FROM team_ids)',
        'P0001', 'You can''t remove yourself from the organization.', NULL),
    (4, 'alice', 'UPDATE organization_memberships SET user_id = user_id WHERE id = (SELECT bob_m FROM team_ids)',
        '42501', 'permission denied for table organization_memberships', NULL),
    (5, 'alice', 'UPDATE organization_memberships SET status = ''suspended'' WHERE id = (SELECT bob_m FROM team_ids)',
        'P0001', 'A member can only be removed here.', NULL),
    (6, 'hank', 'INSERT INTO membership_roles (membership_id, role_id) SELECT bob_m, manager_r FROM team_ids',
        '42501', 'new row violates row-level security policy for table "membership_roles"', NULL),
    (7, 'hank', 'INSERT INTO membership_roles (membership_id, role_id) SELECT bob_m, crew_r FROM team_ids',
        NULL, NULL, 1),
    (8, 'hank', 'INSERT INTO membership_roles (membership_id, role_id) SELECT bob_m, b_manager_r FROM team_ids',
        '42501', 'permission denied to refer from "membership_roles"."role_id" to that row of "roles"', NULL),
    (9, 'alice', 'INSERT INTO membership_roles (membership_id, role_id) SELECT carol_m, viewer_r FROM team_ids',
        '42501', 'permission denied to refer from "membership_roles"."role_id" to that row of "roles"', NULL),
    (10, 'bob', 'INSERT INTO membership_roles (membership_id, role_id) SELECT bob_m, crew_r FROM team_ids',
        '42501', 'new row violates row-level security policy for table "membership_roles"', NULL),
    (11, 'hank', 'DELETE FROM membership_roles WHERE membership_id = (SELECT alice_m FROM team_ids)', NULL, NULL, 0),
    (12, 'alice', 'DELETE FROM membership_roles WHERE membership_id = (SELECT bob_m FROM team_ids) AND resource_scope_id IS NULL',
        'P0001', 'A member needs at least one role.', NULL),
    (13, 'alice', 'DELETE FROM membership_roles WHERE membership_id = (SELECT bob_m FROM team_ids) AND role_id = (SELECT crew_r FROM team_ids)',
        NULL, NULL, 1),
    (14, 'bob', 'UPDATE organization_invites SET status = ''revoked'' WHERE id = ''00000000-0000-4000-8000-00000000a001''',
        NULL, NULL, 0),
    (15, 'alice', 'UPDATE organization_invites SET expires_at = now() + interval ''90 days'' WHERE id = ''00000000-0000-4000-8000-00000000a001''',
        'P0001', 'An invitation can last at most 14 days.', NULL),
    (16, 'bob', 'UPDATE email_templates SET subject = ''Hacked'' WHERE id = ''00000000-0000-4000-8000-00000000e001''',
        NULL, NULL, 0),
    (17, 'alice', 'UPDATE email_templates SET organization_id = organization_id WHERE id = ''00000000-0000-4000-8000-00000000e001''',
        '42501', 'permission denied for table email_templates', NULL),
    (18, 'alice', 'UPDATE email_templates SET subject = ''Notice: {{ title }}'', body = ''Hello'' WHERE id = ''00000000-0000-4000-8000-00000000e001''',
        NULL, NULL, 1),
    (19, 'alice', 'UPDATE organization_invites SET status = ''revoked'' WHERE id = ''00000000-0000-4000-8000-00000000a001''',
        NULL, NULL, 1),
    (20, 'alice', 'UPDATE organization_memberships SET status = ''removed'' WHERE id = (SELECT bob_m FROM team_ids)',
        NULL, NULL, 1);

CREATE FUNCTION pg_temp.team_run(p_who text, p_stmt text) RETURNS text
    LANGUAGE plpgsql AS $$
DECLARE
    v_count bigint;
BEGIN
    PERFORM tests.authenticate_as(p_who);
    EXECUTE p_stmt;
    GET DIAGNOSTICS v_count = ROW_COUNT;
    PERFORM tests.clear_authentication();
    RETURN 'ok ' || v_count;
EXCEPTION WHEN OTHERS THEN
    PERFORM tests.clear_authentication();
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;

SELECT is(pg_temp.team_run(c.who, c.stmt),
          CASE WHEN c.state IS NULL THEN 'ok ' || c.changed ELSE c.state || ' ' || c.message END,
          format('case %s: %s', c.n, left(c.stmt, 70)))
FROM team_cases c ORDER BY c.n;

-- The last owner: hank stops being one, alice is then the only one and cannot be removed by hank
-- (who keeps team.update) nor lose the role that makes her an owner.
SELECT tests.clear_authentication();
DELETE FROM role_permissions WHERE role_id = (SELECT id FROM roles WHERE name = 'Team lead')
    AND permission_id = (SELECT id FROM permissions WHERE key = 'team.roles.manage');
SELECT is(pg_temp.team_run('hank', 'UPDATE organization_memberships SET status = ''removed'' WHERE id = (SELECT alice_m FROM team_ids)'),
          'P0001 The organization''s last owner can''t be removed.', 'the last owner cannot be removed');
INSERT INTO membership_roles (membership_id, role_id) SELECT alice_m, viewer_r FROM team_ids;
SELECT is(pg_temp.team_run('alice', 'DELETE FROM membership_roles WHERE membership_id = (SELECT alice_m FROM team_ids) AND role_id = (SELECT manager_r FROM team_ids)'),
          'P0001 The organization''s last owner must keep a role that manages the team.',
          'the last owner keeps a role that manages the team');

-- What the successful writes left.
SELECT is((SELECT status FROM organization_memberships WHERE id = (SELECT bob_m FROM team_ids)), 'removed',
          'bob is removed');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'organization_memberships.update'
           AND entity_id = (SELECT bob_m FROM team_ids)::text AND actor_id = tests.id('alice')), 1::bigint,
          'the removal is audited with its actor');
SELECT tests.authenticate_as('bob');
SELECT is(public.has_permission(tests.id('org_a'), NULL, 'plants.read'), false, 'a removed member loses access at once');
SELECT tests.clear_authentication();
SELECT is((SELECT subject || '|' || body FROM email_templates WHERE id = '00000000-0000-4000-8000-00000000e001'),
          'Notice: {{ title }}|Hello', 'the template holds the saved subject and body');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'organization_invites.update'
           AND after_snapshot ? 'token'), 0::bigint, 'audit snapshots of invitations never hold the token');

SELECT * FROM finish();
ROLLBACK;

-- Access ends when access ends: the token check (public.tl_token_user) refuses a sign-in that was
-- ended, an operator turned off and a person removed. The two-person control counts an operator as
-- whoever last set its PIN, and a closed task of the queue is never entered.
BEGIN;
SELECT plan(18);
SELECT tests.cast();

-- A sign-in of p_user (with the operator it unlocked, if any): its session id.
CREATE FUNCTION pg_temp.sign_in(p_user uuid, p_operator uuid DEFAULT NULL) RETURNS uuid
    LANGUAGE plpgsql
AS $$
DECLARE
    v_session uuid;
BEGIN
    INSERT INTO auth.sessions (user_id) VALUES (p_user) RETURNING id INTO v_session;
    INSERT INTO auth.refresh_tokens (user_id, session_id, operator_id, token_hash, expires_at)
    VALUES (p_user, v_session, p_operator, md5(random()::text), now() + interval '30 days');
    RETURN v_session;
END
$$;

CREATE FUNCTION pg_temp.token_works(p_user uuid, p_session uuid) RETURNS boolean
    LANGUAGE sql STABLE
AS $$ SELECT EXISTS (SELECT 1 FROM public.tl_token_user(p_user, p_session)) $$;

CREATE TEMP TABLE signins (name text PRIMARY KEY, user_id uuid, session_id uuid);
GRANT ALL ON signins TO authenticated;

-- Sign-out.
INSERT INTO signins VALUES ('bob', tests.id('bob'), pg_temp.sign_in(tests.id('bob'))),
                           ('bob other', tests.id('bob'), pg_temp.sign_in(tests.id('bob')));
SELECT ok(pg_temp.token_works(tests.id('bob'), (SELECT session_id FROM signins WHERE name = 'bob')),
          'a live sign-in''s token works');
UPDATE auth.refresh_tokens SET revoked_at = now() WHERE session_id = (SELECT session_id FROM signins WHERE name = 'bob');
SELECT ok(NOT pg_temp.token_works(tests.id('bob'), (SELECT session_id FROM signins WHERE name = 'bob')),
          'a signed-out sign-in''s token stops at once');
SELECT ok(pg_temp.token_works(tests.id('bob'), (SELECT session_id FROM signins WHERE name = 'bob other')),
          'the person''s other sign-ins go on');
SELECT ok(NOT pg_temp.token_works(tests.id('carol'), (SELECT session_id FROM signins WHERE name = 'bob other')),
          'a token names its own sign-in only');

-- An operator turned off.
SELECT tests.create_role(tests.id('org_a'), 'Queue check',
                         ARRAY['compliance.read', 'compliance.queue.verify', 'compliance.sod.override']);
CREATE TEMP TABLE replies (name text PRIMARY KEY, reply jsonb);
-- The crew procedures run on the gateway's own connection with the caller's claims.
SELECT set_config('request.jwt.claims', json_build_object('sub', tests.id('alice'))::text, true);
INSERT INTO replies SELECT 'provision', public.crew_provision_operator(
    tests.id('org_a'), 'Oscar', '$argon2id$v=19$m=19456,t=2,p=1$c29tZXNhbHQ$aGFzaA',
    NULL, ARRAY[tests.role_id(tests.id('org_a'), 'Queue check')], NULL);
SELECT tests.clear_authentication();
SELECT is((SELECT pin_set_by FROM crew_operators WHERE display_name = 'Oscar'), tests.id('alice'),
          'an operator''s PIN is recorded as set by whoever provisioned it');
INSERT INTO signins SELECT 'oscar', c.user_id, pg_temp.sign_in(c.user_id, c.id)
FROM crew_operators c WHERE c.display_name = 'Oscar';
SELECT ok(pg_temp.token_works((SELECT user_id FROM signins WHERE name = 'oscar'),
                              (SELECT session_id FROM signins WHERE name = 'oscar')),
          'an unlocked operator''s token works');

-- Two-person control: Alice enters, then verifies as Oscar, whose PIN she chose.
INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, status)
VALUES ('aaaaaaaa-0000-4000-8000-0000000e0001', tests.id('org_a'), tests.id('farm_a1'), 'plant_created',
        'ready_for_entry');
SELECT tests.authenticate_as('alice');
UPDATE metrc_submission_queue SET manually_entered_at = now() WHERE id = 'aaaaaaaa-0000-4000-8000-0000000e0001';
SELECT tests.authenticate_as((SELECT user_id FROM signins WHERE name = 'oscar'));
SELECT throws_ok($$UPDATE metrc_submission_queue SET verified_at = now()
                   WHERE id = 'aaaaaaaa-0000-4000-8000-0000000e0001'$$,
                 'P0001', 'Reason must be at least 10 characters.',
                 'an operator whose PIN the enterer set is the enterer: a plain verification is refused');
SELECT lives_ok($$UPDATE metrc_submission_queue SET verified_at = now(), sod_override_reason = 'Checked the tags twice.'
                  WHERE id = 'aaaaaaaa-0000-4000-8000-0000000e0001'$$,
                'so only an override with its reason verifies it');
SELECT tests.clear_authentication();
SELECT is((SELECT string_agg(action, ',') FROM audit_events WHERE entity_id = 'aaaaaaaa-0000-4000-8000-0000000e0001'
           AND action IN ('metrc_submission_queue.verified', 'metrc_submission_queue.sod_override')),
          'metrc_submission_queue.sod_override', 'and it is recorded as an override');

-- Turning the operator off ends its sign-in.
SELECT set_config('request.jwt.claims', json_build_object('sub', tests.id('alice'))::text, true);
INSERT INTO replies SELECT 'off', public.crew_set_operator_active(
    (SELECT id FROM crew_operators WHERE display_name = 'Oscar'), false);
SELECT tests.clear_authentication();
SELECT ok(NOT pg_temp.token_works((SELECT user_id FROM signins WHERE name = 'oscar'),
                                  (SELECT session_id FROM signins WHERE name = 'oscar')),
          'an operator turned off acts no more');
UPDATE auth.refresh_tokens SET revoked_at = NULL
WHERE session_id = (SELECT session_id FROM signins WHERE name = 'oscar');
SELECT ok(NOT pg_temp.token_works((SELECT user_id FROM signins WHERE name = 'oscar'),
                                  (SELECT session_id FROM signins WHERE name = 'oscar')),
          'even with its refresh tokens untouched');

-- A removed member.
INSERT INTO signins VALUES ('dave', tests.id('dave'), pg_temp.sign_in(tests.id('dave')));
UPDATE organization_memberships SET status = 'removed' WHERE user_id = tests.id('dave');
SELECT ok(NOT pg_temp.token_works(tests.id('dave'), (SELECT session_id FROM signins WHERE name = 'dave')),
          'a member removed from the organization is signed out');
SELECT is((SELECT count(*) FROM auth.refresh_tokens WHERE user_id = tests.id('dave') AND revoked_at IS NULL),
          0::bigint, 'every sign-in of theirs ends');

-- A member of two organizations removed from one keeps working in the other.
SELECT tests.make_member(tests.id('org_b'), tests.id('erin'), 'Manager');
INSERT INTO signins VALUES ('erin', tests.id('erin'), pg_temp.sign_in(tests.id('erin')));
UPDATE organization_memberships SET status = 'removed'
WHERE user_id = tests.id('erin') AND organization_id = tests.id('org_a');
SELECT ok(pg_temp.token_works(tests.id('erin'), (SELECT session_id FROM signins WHERE name = 'erin')),
          'removed from one organization, still signed in for the other');
UPDATE organization_memberships SET status = 'removed' WHERE user_id = tests.id('erin');
SELECT ok(NOT pg_temp.token_works(tests.id('erin'), (SELECT session_id FROM signins WHERE name = 'erin')),
          'removed from the last one, signed out');

-- Closed tasks stay closed.
INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, status)
VALUES ('aaaaaaaa-0000-4000-8000-0000000e0002', tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'superseded'),
       ('aaaaaaaa-0000-4000-8000-0000000e0003', tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'not_required');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$UPDATE metrc_submission_queue SET manually_entered_at = now()
                   WHERE id = 'aaaaaaaa-0000-4000-8000-0000000e0002'$$,
                 'P0001', 'This task is closed, so it can''t be entered in Metrc.', 'a superseded task is not entered');
SELECT throws_ok($$UPDATE metrc_submission_queue SET manually_entered_at = now()
                   WHERE id = 'aaaaaaaa-0000-4000-8000-0000000e0003'$$,
                 'P0001', 'This task is closed, so it can''t be entered in Metrc.', 'a task not needed is not entered');
SELECT tests.clear_authentication();
SELECT is((SELECT string_agg(status, ',' ORDER BY id) FROM metrc_submission_queue
           WHERE id IN ('aaaaaaaa-0000-4000-8000-0000000e0002', 'aaaaaaaa-0000-4000-8000-0000000e0003')),
          'superseded,not_required', 'both stay closed');

SELECT * FROM finish();
ROLLBACK;

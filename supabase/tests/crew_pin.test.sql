-- The crew PIN rules: an unlock is about an operator of the caller's own organization (a proof
-- about the caller themselves), wrong PINs count into lock-outs that double, the right PIN clears
-- the count, and one's own PIN makes one an operator under one's own name.
BEGIN;
SELECT plan(21);
SELECT tests.cast();

-- The gateway calls these as their owner with the caller's claims (nobody reaches them over the API).
CREATE FUNCTION pg_temp.act_as(p_name text) RETURNS void
LANGUAGE sql AS $$
    SELECT set_config('request.jwt.claims',
                      json_build_object('sub', tests.user_id(p_name), 'role', 'authenticated')::text, true)
$$;

SELECT tests.create_user('olga');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('olga'), 'Viewer');
INSERT INTO crew_operators (id, organization_id, user_id, display_name, pin_hash, is_active, sort_order) VALUES
    ('dddddddd-0000-4000-8000-0000000c0001', tests.id('org_a'), tests.user_id('olga'), 'Olga', '$argon2id$olga', true, 1),
    ('dddddddd-0000-4000-8000-0000000c0002', tests.id('org_a'), tests.user_id('bob'), 'Bob', NULL, true, 2);

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0001', false)$$,
                 '42501', NULL, 'the API cannot reach the procedures');
SELECT tests.clear_authentication();

-- Who an unlock may be about.
SELECT pg_temp.act_as('carol');
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0001', false), '{"outcome": "gone"}',
          'an operator of another organization is no operator at all');
SELECT is(public.crew_unlock_failed('dddddddd-0000-4000-8000-0000000c0001'), '{"outcome": "gone"}',
          'and another organization counts no wrong PIN against it');
SELECT is(public.crew_unlock_succeeded('dddddddd-0000-4000-8000-0000000c0001', false), '{"outcome": "gone"}',
          'nor clears its count');
SELECT pg_temp.act_as('alice');
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0001', false),
          '{"outcome": "check", "pin_hash": "$argon2id$olga"}', 'a member unlocks an operator of their organization');
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0001', true), '{"outcome": "gone"}',
          'but proves nothing with someone else''s PIN');
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0002', false), '{"outcome": "no_pin"}',
          'an operator without a PIN');
UPDATE crew_operators SET is_active = false WHERE id = 'dddddddd-0000-4000-8000-0000000c0002';
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0002', false), '{"outcome": "off"}',
          'a turned-off operator');

-- Wrong PINs.
SELECT results_eq($$SELECT (public.crew_unlock_failed('dddddddd-0000-4000-8000-0000000c0001') ->> 'attempts_remaining')::int
                    FROM generate_series(1, 4)$$,
                  ARRAY[4, 3, 2, 1], 'each wrong PIN leaves one attempt fewer');
SELECT ok(public.crew_unlock_failed('dddddddd-0000-4000-8000-0000000c0001') ? 'locked_until', 'the fifth locks the operator out');
SELECT ok((SELECT locked_until BETWEEN now() + interval '299 seconds' AND now() + interval '301 seconds'
           FROM crew_operators WHERE id = 'dddddddd-0000-4000-8000-0000000c0001'), 'for five minutes the first time');
SELECT is(public.crew_unlock_candidate('dddddddd-0000-4000-8000-0000000c0001', false) ->> 'outcome', 'locked',
          'a locked operator''s PIN is not checked');
SELECT is((SELECT count(*)::int FROM audit_events WHERE action = 'crew_operators.lockout'
                                                   AND entity_id = 'dddddddd-0000-4000-8000-0000000c0001'), 1,
          'the lock-out is audited');
UPDATE crew_operators SET failed_attempts = 4, locked_until = NULL WHERE id = 'dddddddd-0000-4000-8000-0000000c0001';
SELECT ok(public.crew_unlock_failed('dddddddd-0000-4000-8000-0000000c0001') ? 'locked_until', 'locked out again');
SELECT ok((SELECT locked_until BETWEEN now() + interval '599 seconds' AND now() + interval '601 seconds'
           FROM crew_operators WHERE id = 'dddddddd-0000-4000-8000-0000000c0001'), 'for twice as long');

-- The right PIN.
UPDATE crew_operators SET locked_until = NULL WHERE id = 'dddddddd-0000-4000-8000-0000000c0001';
SELECT is(public.crew_unlock_succeeded('dddddddd-0000-4000-8000-0000000c0001', false, '$argon2id$rehashed'),
          jsonb_build_object('ok', true, 'user_id', tests.user_id('olga')), 'the right PIN unlocks');
SELECT results_eq($$SELECT failed_attempts, lockouts, locked_until, pin_hash FROM crew_operators
                    WHERE id = 'dddddddd-0000-4000-8000-0000000c0001'$$,
                  $$VALUES (0, 0, NULL::timestamptz, '$argon2id$rehashed')$$,
                  'and starts the counts again, with the hash made anew');

-- One's own PIN.
SELECT pg_temp.act_as('carol');
SELECT is(public.crew_set_own_pin(tests.id('org_a'), '$argon2id$c'), '{"ok": false, "error": "forbidden"}',
          'nobody sets a PIN in an organization they do not belong to');
SELECT pg_temp.act_as('olga');
SELECT is(public.crew_set_own_pin(tests.id('org_a'), 'plain'),
          '{"ok": false, "error": "invalid_request", "detail": "The PIN must be exactly 4 digits."}',
          'only a hash is stored');
UPDATE user_profiles SET display_name = 'Bob' WHERE id = tests.user_id('olga');
INSERT INTO user_profiles (id, display_name) SELECT tests.user_id('olga'), 'Bob'
WHERE NOT EXISTS (SELECT 1 FROM user_profiles WHERE id = tests.user_id('olga'));
SELECT pg_temp.act_as('olga');
SELECT is(public.crew_set_own_pin(tests.id('org_a'), '$argon2id$o'), '{"ok": true}', 'a member sets their own PIN');
SELECT results_eq($$SELECT display_name, pin_hash, pin_set_by FROM crew_operators WHERE user_id = tests.user_id('olga')$$,
                  $$VALUES ('Bob (' || split_part(tests.user_email(tests.user_id('olga')), '@', 1) || ')', '$argon2id$o',
                            tests.user_id('olga'))$$,
                  'under their own name, told apart from a teammate''s by the account');

SELECT * FROM finish();
ROLLBACK;

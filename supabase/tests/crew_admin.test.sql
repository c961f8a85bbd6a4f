-- Crew administration: who may provision, change, reset and turn off operators, what they may grant,
-- and what an operator's own session then reaches.
BEGIN;
SELECT plan(29);
SELECT tests.cast();

-- The gateway calls these as their owner with the caller's claims (nobody reaches them over the API).
CREATE FUNCTION pg_temp.act_as(p_name text) RETURNS void
LANGUAGE sql AS $$
    SELECT set_config('request.jwt.claims',
                      json_build_object('sub', tests.user_id(p_name), 'role', 'authenticated')::text, true)
$$;

-- A crew lead holds crew.manage for the whole organization but can only read plants.
SELECT tests.create_user('lena');
SELECT tests.create_role(tests.id('org_a'), 'Crew lead', ARRAY['crew.manage', 'plants.read']);
SELECT tests.create_role(tests.id('org_a'), 'Picker', ARRAY['plants.read']);
SELECT tests.make_member(tests.id('org_a'), tests.user_id('lena'), 'Crew lead');

SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.crew_provision_operator(%L, ''X'', ''$argon2id$h'', NULL, ARRAY[%L]::uuid[], NULL)',
                        tests.id('org_a'), tests.role_id(tests.id('org_a'), 'Picker')),
                 '42501', NULL, 'the API cannot reach the procedures');
SELECT tests.clear_authentication();

-- Who may provision.
SELECT pg_temp.act_as('bob');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Viewer')], NULL),
          '{"ok": false, "error": "forbidden"}'::jsonb, 'without crew.manage: forbidden');
SELECT pg_temp.act_as('frank');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Viewer')], ARRAY[tests.id('farm_a1')]),
          '{"ok": false, "error": "forbidden"}'::jsonb, 'crew.manage on one farm only is not enough');
SELECT pg_temp.act_as('carol');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Viewer')], NULL)->>'error',
          'forbidden', 'another organization: forbidden');

-- What may be granted.
SELECT pg_temp.act_as('lena');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Manager')], NULL)->>'error',
          'forbidden', 'a role with keys the caller lacks is refused');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_b'), 'Manager')], NULL)->>'error',
          'invalid_request', 'a role of another organization reads as missing');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Picker')], ARRAY[tests.id('farm_b1')])->>'error',
          'invalid_request', 'a farm of another organization reads as missing');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL, ARRAY[]::uuid[], NULL)->>'error',
          'invalid_request', 'at least one role');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '1234', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Picker')], NULL)->>'error',
          'invalid_request', 'a PIN in the clear is never stored');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', 'http://tracker.test/p.png',
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Picker')], NULL)->>'error',
          'invalid_request', 'avatars only from secure addresses');
SELECT is(public.crew_provision_operator(tests.id('org_a'), E' Pat\t', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Picker')], NULL)->>'ok',
          'true', 'the crew lead provisions a picker');
SELECT is(public.crew_provision_operator(tests.id('org_a'), 'Pat', '$argon2id$h', NULL,
                                         ARRAY[tests.role_id(tests.id('org_a'), 'Picker')], NULL),
          '{"ok": false, "error": "conflict"}'::jsonb, 'a taken name is a conflict');

SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM crew_operators c
           JOIN organization_memberships m ON m.user_id = c.user_id AND m.organization_id = c.organization_id
           JOIN membership_roles mr ON mr.membership_id = m.id
           WHERE c.display_name = 'Pat' AND mr.role_id = tests.role_id(tests.id('org_a'), 'Picker')
             AND mr.resource_scope_id IS NULL AND c.pin_hash = '$argon2id$h'), 1::bigint,
          'Pat has a user, membership, one organization-wide grant and the hashed PIN, name trimmed');

-- Alice gives Pat a farm of her own choosing; Pat's session then reaches that farm only.
SELECT pg_temp.act_as('alice');
SELECT is(public.crew_update_operator((SELECT id FROM crew_operators WHERE display_name = 'Pat'),
                                      ARRAY[tests.role_id(tests.id('org_a'), 'Viewer')], ARRAY[tests.id('farm_a2')]),
          '{"ok": true}'::jsonb, 'roles and farms replaced');
SELECT is((SELECT o->'farm_ids' FROM jsonb_array_elements(public.list_crew_operators(tests.id('org_a'))) o
           WHERE o->>'display_name' = 'Pat'),
          format('["%s"]', tests.id('farm_a2'))::jsonb, 'the roster shows the one farm');
SELECT tests.authenticate_as((SELECT user_id FROM crew_operators WHERE display_name = 'Pat'));
SELECT is(public.visible_farms(), ARRAY[tests.id('farm_a2')], 'the operator sees only its farm');
SELECT is((SELECT count(*) FROM plants WHERE premises_id = tests.id('farm_a1')), 0::bigint,
          'and no plant of another farm');
SELECT ok((SELECT count(*) FROM plants WHERE premises_id = tests.id('farm_a2')) > 0, 'but those of its own');
SELECT is(public.get_portal_context(tests.id('org_a')::text)->'permissions' ? 'crew.manage', false,
          'an operator holds only its roles');
SELECT tests.clear_authentication();

-- The crew lead may no longer change Pat, who now holds more than she does.
SELECT pg_temp.act_as('lena');
SELECT is(public.crew_set_pin((SELECT id FROM crew_operators WHERE display_name = 'Pat'), '$argon2id$new')->>'error',
          'forbidden', 'nobody changes an operator above them');

-- Another organization's operator answers like a missing one.
SELECT pg_temp.act_as('carol');
SELECT is(public.crew_set_operator_active((SELECT id FROM crew_operators WHERE display_name = 'Pat'), false),
          public.crew_set_operator_active('aaaaaaaa-0000-4000-8000-00000000ffff', false),
          'a foreign operator reads as missing');
SELECT is(public.crew_set_operator_active('aaaaaaaa-0000-4000-8000-00000000ffff', false),
          '{"ok": false, "error": "not_found"}'::jsonb, 'not_found');

-- A new PIN ends the lock-out.
SELECT tests.clear_authentication();
UPDATE crew_operators SET failed_attempts = 3, lockouts = 2, locked_until = now() + interval '1 hour'
WHERE display_name = 'Pat';
SELECT pg_temp.act_as('alice');
SELECT is(public.crew_set_pin((SELECT id FROM crew_operators WHERE display_name = 'Pat'), '$argon2id$new'),
          '{"ok": true}'::jsonb, 'PIN reset');
SELECT is((SELECT row(failed_attempts, lockouts, locked_until IS NULL, pin_hash)::text FROM crew_operators
           WHERE display_name = 'Pat'), '(0,0,t,$argon2id$new)', 'the lock-out and the count are gone');

-- Deactivation revokes the operator's sign-ins.
SELECT tests.clear_authentication();
INSERT INTO auth.refresh_tokens (user_id, operator_id, token_hash, expires_at)
SELECT user_id, id, 'pat-token', now() + interval '1 day' FROM crew_operators WHERE display_name = 'Pat';
SELECT pg_temp.act_as('alice');
SELECT is(public.crew_set_operator_active((SELECT id FROM crew_operators WHERE display_name = 'Pat'), false),
          '{"ok": true}'::jsonb, 'deactivated');
SELECT is((SELECT revoked_at IS NOT NULL FROM auth.refresh_tokens WHERE token_hash = 'pat-token'), true,
          'its refresh token is revoked');
SELECT is(public.crew_set_operator_active((SELECT id FROM crew_operators WHERE display_name = 'Pat'), true),
          '{"ok": true}'::jsonb, 'reactivated');

-- The audit trail names who acted and never holds a PIN hash.
SELECT tests.clear_authentication();
SELECT is((SELECT array_agg(action ORDER BY created_at, action) FROM audit_events WHERE entity_type = 'crew_operators'),
          ARRAY['crew_operators.deactivate', 'crew_operators.provision', 'crew_operators.reactivate',
                'crew_operators.set_pin', 'crew_operators.update'],
          'every change is audited');
SELECT is((SELECT count(*) FROM audit_events WHERE entity_type = 'crew_operators'
           AND (coalesce(before_snapshot::text, '') || coalesce(after_snapshot::text, '')) LIKE '%argon2%'), 0::bigint,
          'without PIN hashes');

SELECT * FROM finish();
ROLLBACK;

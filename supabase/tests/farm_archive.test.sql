-- archive_premises and reactivate_premises: the living-plant rule, lots whose plants are gone,
-- the audit rows, and who may: a farm-scoped role counts on its own farm only, and a farm of
-- another organization answers exactly like one that does not exist.
BEGIN;
SELECT plan(15);
SELECT tests.cast();

-- Living plants keep a farm open.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.archive_premises(p_premises => %L)', tests.id('farm_a1')),
                 'P0001', 'This farm still has living plants or immature lots. Move or destroy them first.',
                 'a farm with living plants stays active');

-- Every plant of farm_a1 is gone, the lot's plants too, but the lot row still says "immature".
SELECT tests.clear_authentication();
UPDATE plants SET lifecycle_stage = 'destroyed' WHERE premises_id = tests.id('farm_a1');
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format('SELECT public.archive_premises(p_premises => %L, p_reason => %L)',
                       tests.id('farm_a1'), '  Lease ended  '),
                'a farm whose lot plants are all gone can be archived');
SELECT tests.clear_authentication();
SELECT is((SELECT is_active FROM premises WHERE id = tests.id('farm_a1')), false, 'the farm is archived');
SELECT results_eq(
    format($$SELECT actor_id, reason, (before_snapshot->>'is_active')::boolean, (after_snapshot->>'is_active')::boolean
             FROM audit_events WHERE action = 'premises.archive' AND entity_id = %L$$, tests.id('farm_a1')),
    format($$VALUES (%L::uuid, 'Lease ended', true, false)$$, tests.id('alice')),
    'one audit row with the trimmed reason and both snapshots');

-- Reactivating brings it back, audited.
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format('SELECT public.reactivate_premises(p_premises => %L)', tests.id('farm_a1')),
                'a Manager reactivates the farm');
SELECT tests.clear_authentication();
SELECT is((SELECT is_active FROM premises WHERE id = tests.id('farm_a1')), true, 'the farm is active again');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'premises.reactivate' AND entity_id = tests.id('farm_a1')::text),
          1::bigint, 'the reactivation is audited');

-- Frank manages farm_a1 and only views farm_a2: his Manager role does not reach farm_a2.
UPDATE plants SET lifecycle_stage = 'destroyed' WHERE premises_id = tests.id('farm_a2');
SELECT tests.authenticate_as('frank');
SELECT throws_ok(format('SELECT public.archive_premises(p_premises => %L)', tests.id('farm_a2')),
                 '42501', 'permission denied', 'a Manager of one farm cannot archive another it only views');
SELECT tests.authenticate_as('alice');
SELECT public.archive_premises(p_premises => tests.id('farm_a2'));
SELECT tests.authenticate_as('frank');
SELECT throws_ok(format('SELECT public.reactivate_premises(p_premises => %L)', tests.id('farm_a2')),
                 '42501', 'permission denied', 'a Manager of one farm cannot reactivate another');
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format('SELECT public.reactivate_premises(p_premises => %L)', tests.id('farm_a2')),
                 '42501', 'permission denied', 'a Viewer cannot reactivate a farm');
SELECT tests.clear_authentication();
SELECT is((SELECT is_active FROM premises WHERE id = tests.id('farm_a2')), false, 'farm_a2 stays archived');

-- Another organization's farm reads exactly as an unknown one, for archive and reactivate alike.
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.archive_premises(p_premises => %L)', tests.id('farm_a1')),
                 'P0001', 'That farm could not be found.', 'a foreign farm could not be found');
SELECT throws_ok(format('SELECT public.archive_premises(p_premises => %L)', gen_random_uuid()),
                 'P0001', 'That farm could not be found.', 'an unknown farm could not be found');
SELECT throws_ok(format('SELECT public.reactivate_premises(p_premises => %L)', tests.id('farm_a2')),
                 'P0001', 'That farm could not be found.', 'reactivating a foreign farm: could not be found');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM audit_events WHERE actor_id = tests.id('carol')), 0::bigint,
          'the refusals wrote nothing');

SELECT * FROM finish();
ROLLBACK;

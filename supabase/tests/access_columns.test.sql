-- Table writes change only the columns a client may edit: archiving a farm or space, moving a space
-- to another farm and a plant's lifecycle go through the procedures, which check the rules.
BEGIN;
SELECT plan(22);
SELECT tests.cast();

-- alice holds every key in org A: the refusals below are about the columns, not about her rights.
SELECT tests.authenticate_as('alice');

SELECT throws_ok($$ UPDATE premises SET is_active = false WHERE id = tests.id('farm_a2') $$,
                 '42501', 'permission denied for table premises', 'a farm with living plants is not archived by a table write');
SELECT throws_ok($$ UPDATE locations SET operational_status = 'archived' WHERE id = tests.id('space_a1') $$,
                 '42501', 'permission denied for table locations', 'a space with living plants is not archived by a table write');
SELECT throws_ok($$ UPDATE locations SET archived_at = now() WHERE id = tests.id('space_a1') $$,
                 '42501', 'permission denied for table locations', 'a space''s archive time is not set by a table write');
SELECT throws_ok($$ UPDATE locations SET premises_id = tests.id('farm_a2') WHERE id = tests.id('space_a1') $$,
                 '42501', 'permission denied for table locations', 'a space is not moved to another farm by a table write');
SELECT throws_ok($$ UPDATE locations SET organization_id = tests.id('org_b') WHERE id = tests.id('space_a1') $$,
                 '42501', 'permission denied for table locations', 'a space is not given to another organization');
SELECT throws_ok($$ UPDATE plants SET lifecycle_stage = 'harvested' WHERE id = tests.id('plant_1') $$,
                 '42501', 'permission denied for table plants', 'a plant''s stage changes through the procedures only');
SELECT throws_ok($$ UPDATE plants SET location_id = tests.id('space_a2') WHERE id = tests.id('plant_1') $$,
                 '42501', 'permission denied for table plants', 'a plant moves through the procedures only');
SELECT throws_ok($$ UPDATE plants SET deleted_at = now() WHERE id = tests.id('plant_1') $$,
                 '42501', 'permission denied for table plants', 'a plant is not removed by a table write');
SELECT throws_ok($$ INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage)
                    VALUES (tests.id('org_a'), tests.id('farm_a1'), 'p-x', 'immature') $$,
                 '42501', 'permission denied for table plants', 'plants are added through the procedures only');
SELECT throws_ok($$ INSERT INTO audit_events (organization_id, action, entity_type) VALUES (tests.id('org_a'), 'x', 'y') $$,
                 '42501', 'permission denied for table audit_events', 'the audit trail is not written by clients');
SELECT throws_ok($$ UPDATE tag_inventory SET status = 'available' WHERE uid = 'TAG-0003' $$,
                 '42501', 'permission denied for table tag_inventory', 'a used tag does not go back to stock by a table write');

-- What a client may edit still works.
SELECT is(tests.changed_rows($$ UPDATE premises SET name = 'North field', city = 'Salem' WHERE id = tests.id('farm_a1') $$), 1,
          'a farm''s name and address are edited');
SELECT is(tests.changed_rows($$ UPDATE locations SET name = 'Greenhouse One', capacity = 120 WHERE id = tests.id('space_a1') $$), 1,
          'a space''s name and capacity are edited');
SELECT is(tests.changed_rows($$ UPDATE plants SET notes = 'audit me', planting_date = '2025-01-11' WHERE id = tests.id('plant_1') $$), 1,
          'a plant''s notes and planting date are edited');

-- The audit trail of those edits.
SELECT results_eq($$ SELECT action, actor_id, before_snapshot ->> 'notes', after_snapshot ->> 'notes'
                     FROM audit_events WHERE entity_id = tests.id('plant_1')::text $$,
                  $$ VALUES ('plants.update', tests.id('alice'), 'big', 'audit me') $$,
                  'a client''s plant edit is in the audit trail with the row before and after');
SELECT results_eq($$ SELECT count(*)::int FROM audit_events WHERE action IN ('premises.update', 'locations.update') $$, ARRAY[2],
                  'farm and space edits are audited');
SELECT tests.authenticate_as('bob');
SELECT is_empty($$ SELECT id FROM audit_events $$, 'without audit.read the trail is not shown');

-- Own rows only.
SELECT tests.authenticate_as('alice');
SELECT is(tests.changed_rows($$ UPDATE user_profiles SET preferred_locale = 'es' WHERE id = tests.id('bob') $$), 0,
          'another person''s profile is not edited');
SELECT is(tests.changed_rows($$ UPDATE user_profiles SET preferred_locale = 'es' WHERE id = tests.id('alice') $$), 1,
          'one''s own profile is edited');
SELECT throws_ok($$ INSERT INTO devices (user_id, device_identifier, platform) VALUES (tests.id('bob'), 'mac-x', 'mac') $$,
                 '42501', NULL, 'a device is registered for oneself only');

SELECT tests.clear_authentication();
SELECT results_eq($$ SELECT is_active FROM premises WHERE id = tests.id('farm_a2') $$, ARRAY[true], 'South is still active');
SELECT results_eq($$ SELECT operational_status || ' ' || premises_id::text FROM locations WHERE id = tests.id('space_a1') $$,
                  ARRAY['active ' || tests.id('farm_a1')::text], 'Greenhouse 1 is still active on North');

SELECT * FROM finish();
ROLLBACK;

-- A role granted for one farm counts on that farm only: never on another farm of the organization,
-- never for the organization as a whole.
BEGIN;
SELECT plan(39);
SELECT tests.cast();

-- erin: Cultivator on North (farm_a1), Viewer on South (farm_a2).
SELECT tests.authenticate_as('erin');
SELECT ok(public.has_permission(tests.id('org_a'), tests.id('farm_a1'), 'plants.create'), 'erin may add plants on North');
SELECT ok(NOT public.has_permission(tests.id('org_a'), tests.id('farm_a2'), 'plants.create'),
          'erin may not add plants on South, where she only views');
SELECT ok(NOT public.has_permission(tests.id('org_a'), tests.id('farm_a2'), 'plants.update'),
          'erin may not change plants on South');
SELECT ok(public.has_permission(tests.id('org_a'), tests.id('farm_a2'), 'plants.read'), 'erin may read plants on South');
SELECT ok(NOT public.has_permission(tests.id('org_a'), NULL, 'plants.create'),
          'a farm grant is not a grant for the organization as a whole');
SELECT ok(NOT public.has_permission(tests.id('org_a'), tests.id('farm_b1'), 'plants.read'), 'a farm of another organization grants nothing');
SELECT ok(NOT public.has_permission(tests.id('org_a'), gen_random_uuid(), 'plants.read'), 'an unknown farm grants nothing');
SELECT is(public.permitted_farms('plants.create'), ARRAY[tests.id('farm_a1')],
                  'the farms where erin may add plants: North only');

SELECT results_eq($$ SELECT count(*)::int FROM plants $$, ARRAY[4], 'erin reads the plants of both farms');
SELECT is(tests.changed_rows($$ UPDATE plants SET notes = 'erin' WHERE id = tests.id('plant_4') $$), 0,
          'erin''s update of a South plant changes nothing');
SELECT is(tests.changed_rows($$ UPDATE plants SET notes = 'erin' WHERE id = tests.id('plant_1') $$), 1,
          'erin''s update of a North plant is written');
SELECT throws_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'Erin''s room') $$,
                 '42501', NULL, 'erin cannot add a space on South');
SELECT lives_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_a'), tests.id('farm_a1'), 'Erin''s room') $$,
                'erin adds a space on North');
SELECT is(tests.changed_rows($$ UPDATE locations SET name = 'Renamed' WHERE id = tests.id('space_a2') $$), 0,
          'erin cannot rename a South space');
SELECT is(tests.changed_rows($$ UPDATE premises SET city = 'Elsewhere' WHERE id = tests.id('farm_a2') $$), 0,
          'erin cannot edit South');

-- A new farm comes back to the one who added it (insert with the row returned, as the app does).
SELECT tests.authenticate_as('alice');
SELECT results_eq($$ INSERT INTO premises (organization_id, name) VALUES (tests.id('org_a'), 'East Field') RETURNING name $$,
                  ARRAY['East Field'], 'an organization-wide manager adds a farm and reads it back in the same statement');
SELECT throws_ok($$ INSERT INTO premises (organization_id, name) VALUES (tests.id('org_a'), 'North') RETURNING id $$,
                 '23505', 'duplicate key value violates unique constraint "premises_organization_id_name_key"',
                 'a second farm of the same name reads as a duplicate name, not as a refusal');

-- frank: Manager on North, Viewer on South.
SELECT tests.authenticate_as('frank');
SELECT ok(public.has_permission(tests.id('org_a'), tests.id('farm_a1'), 'farms.update'), 'frank manages North');
SELECT ok(NOT public.has_permission(tests.id('org_a'), tests.id('farm_a2'), 'farms.update'), 'frank does not manage South');
SELECT is(tests.changed_rows($$ UPDATE premises SET city = 'Elsewhere' WHERE id = tests.id('farm_a2') $$), 0,
          'frank cannot edit South');
SELECT throws_ok($$ INSERT INTO premises (organization_id, name) VALUES (tests.id('org_a'), 'West') $$,
                 '42501', NULL, 'a farm manager cannot add farms to the organization');
-- Role grants follow the grant's own scope, and nobody grants more than they hold there.
SELECT throws_ok($$ INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
                    SELECT m.id, tests.role_id(tests.id('org_a'), 'Viewer'), tests.id('farm_a2')
                    FROM organization_memberships m WHERE m.user_id = tests.id('gina') $$,
                 '42501', NULL, 'frank cannot grant a role on South');
SELECT throws_ok($$ INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
                    SELECT m.id, tests.role_id(tests.id('org_a'), 'Viewer'), NULL
                    FROM organization_memberships m WHERE m.user_id = tests.id('gina') $$,
                 '42501', NULL, 'frank cannot grant a role for every farm');
SELECT lives_ok($$ INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
                   SELECT m.id, tests.role_id(tests.id('org_a'), 'Viewer'), tests.id('farm_a1')
                   FROM organization_memberships m WHERE m.user_id = tests.id('gina') $$,
                'frank grants a role on North');

-- dave: Grower on North only.
SELECT tests.authenticate_as('dave');
SELECT results_eq($$ SELECT DISTINCT premises_id FROM plants $$, ARRAY[tests.id('farm_a1')], 'dave reads North''s plants only');
SELECT results_eq($$ SELECT id FROM premises $$, ARRAY[tests.id('farm_a1')], 'dave sees North only');
SELECT results_eq($$ SELECT count(*)::int FROM locations WHERE premises_id <> tests.id('farm_a1') $$, ARRAY[0],
                  'dave sees no space of South');
SELECT throws_ok($$ INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
                    SELECT m.id, tests.role_id(tests.id('org_a'), 'Manager'), tests.id('farm_a1')
                    FROM organization_memberships m WHERE m.user_id = tests.id('dave') $$,
                 '42501', NULL, 'dave cannot raise his own rights');

-- Every kind of farm row of South stays out of dave's sight, and is there for someone with rights.
SELECT tests.clear_authentication();
INSERT INTO harvest_batches (organization_id, premises_id, batch_name) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'South harvest');
INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g)
SELECT organization_id, id, 'full_batch', false, 1200 FROM harvest_batches WHERE batch_name = 'South harvest';
INSERT INTO tasks (organization_id, premises_id, task_type, title) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'general', 'South task');
INSERT INTO certificates (organization_id, premises_id, kind, title) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'permit', 'South permit');
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'plant_moved');
INSERT INTO water_level_readings (organization_id, premises_id, location_id, gallons) VALUES (tests.id('org_a'), tests.id('farm_a2'), tests.id('space_a2'), 5);
INSERT INTO physical_count_sessions (organization_id, premises_id, title) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'South count');
INSERT INTO attachments (organization_id, premises_id, entity_type, entity_id, storage_path, file_name)
VALUES (tests.id('org_a'), tests.id('farm_a2'), 'document', 'E2', 'org/' || tests.id('org_a') || '/documents/s.pdf', 's.pdf');
CREATE TEMP VIEW south_rows WITH (security_invoker = true) AS
    SELECT 'plants' AS t FROM plants WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'plant_batches' FROM plant_batches WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'locations' FROM locations WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'premises' FROM premises WHERE id = tests.id('farm_a2')
    UNION ALL SELECT 'tag_inventory' FROM tag_inventory WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'harvest_batches' FROM harvest_batches WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'harvest_measurements' FROM harvest_measurements m JOIN harvest_batches h ON h.id = m.harvest_id
              WHERE h.premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'tasks' FROM tasks WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'certificates' FROM certificates WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'metrc_submission_queue' FROM metrc_submission_queue WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'water_level_readings' FROM water_level_readings WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'physical_count_sessions' FROM physical_count_sessions WHERE premises_id = tests.id('farm_a2')
    UNION ALL SELECT 'attachments' FROM attachments WHERE premises_id = tests.id('farm_a2');
GRANT SELECT ON south_rows TO authenticated;
SELECT tests.authenticate_as('dave');
SELECT is_empty($$ SELECT DISTINCT t FROM south_rows $$, 'no row of South shows for a member of North only');
SELECT tests.authenticate_as('alice');
SELECT results_eq($$ SELECT count(DISTINCT t)::int FROM south_rows $$, ARRAY[13], 'each kind of South row shows for a Manager of the organization');

-- A row of one farm names only spaces of that same farm, even for someone who manages both.
SELECT throws_ok($$ INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title)
                    VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a2'), 'general', 'Crossed') $$,
                 '42501', 'permission denied to refer from "tasks"."location_id" to that row of "locations"',
                 'a North task cannot name a South space');
SELECT throws_ok($$ UPDATE locations SET parent_id = tests.id('space_a2') WHERE id = tests.id('space_a1b') $$,
                 '42501', 'permission denied to refer from "locations"."parent_id" to that row of "locations"',
                 'a North space cannot be put inside a South space');
SELECT lives_ok($$ INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title)
                   VALUES (tests.id('org_a'), tests.id('farm_a2'), tests.id('space_a2'), 'general', 'South task 2') $$,
                'a South task names a South space');

-- bob: Viewer everywhere, given the right to manage roles but not the keys of a Manager.
SELECT tests.clear_authentication();
SELECT tests.create_role(tests.id('org_a'), 'Role keeper', ARRAY['team.read', 'team.roles.manage']);
SELECT tests.make_member(tests.id('org_a'), tests.id('bob'), 'Role keeper');
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$ INSERT INTO membership_roles (membership_id, role_id)
                    SELECT m.id, tests.role_id(tests.id('org_a'), 'Manager')
                    FROM organization_memberships m WHERE m.user_id = tests.id('gina') $$,
                 '42501', NULL, 'no one grants a role with keys they do not hold');
SELECT lives_ok($$ INSERT INTO membership_roles (membership_id, role_id)
                   SELECT m.id, tests.role_id(tests.id('org_a'), 'Viewer')
                   FROM organization_memberships m WHERE m.user_id = tests.id('gina') $$,
                'a role within one''s own keys can be granted');

-- gina: a member without any role sees the farms and nothing else.
SELECT tests.clear_authentication();
DELETE FROM membership_roles mr USING organization_memberships m
WHERE mr.membership_id = m.id AND m.user_id = tests.id('gina');
SELECT tests.authenticate_as('gina');
SELECT results_eq($$ SELECT count(*)::int FROM premises $$, ARRAY[3], 'a member without roles sees the farms (East Field too)');
SELECT is_empty($$ SELECT id FROM plants $$, 'a member without roles reads no plants');

SELECT tests.clear_authentication();
SELECT results_eq($$ SELECT notes FROM plants WHERE id = tests.id('plant_4') $$, ARRAY[NULL::text], 'the South plant kept its notes');
SELECT results_eq($$ SELECT city FROM premises WHERE id = tests.id('farm_a2') $$, ARRAY[NULL::text], 'South kept its address');

SELECT * FROM finish();
ROLLBACK;

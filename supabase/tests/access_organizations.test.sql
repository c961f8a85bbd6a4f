-- Another organization's rows do not exist for a caller: reads show nothing, writes change nothing,
-- and a reference to another organization's row answers exactly like a reference to a missing one.
BEGIN;
SELECT plan(32);
SELECT tests.cast();

SELECT tests.authenticate_as('carol');

SELECT is_empty($$ SELECT id FROM plants WHERE organization_id = tests.id('org_a') $$, 'plants of org A are invisible to org B');
SELECT is_empty($$ SELECT id FROM plants WHERE id = tests.id('plant_1') $$, 'a plant of org A read by id is invisible');
SELECT is_empty($$ SELECT group_id FROM plant_batches WHERE organization_id = tests.id('org_a') $$, 'plant groups of org A are invisible');
SELECT is_empty($$ SELECT id FROM locations WHERE premises_id = tests.id('farm_a1') $$, 'spaces of org A are invisible');
SELECT is_empty($$ SELECT id FROM premises WHERE id = tests.id('farm_a1') $$, 'farms of org A are invisible');
SELECT is_empty($$ SELECT id FROM organizations WHERE id = tests.id('org_a') $$, 'org A itself is invisible');
SELECT is_empty($$ SELECT id FROM user_profiles WHERE id = tests.id('alice') $$, 'profiles of org A''s people are invisible');
SELECT is_empty($$ SELECT id FROM tag_inventory WHERE organization_id = tests.id('org_a') $$, 'tags of org A are invisible');
SELECT is_empty($$ SELECT id FROM roles WHERE organization_id = tests.id('org_a') $$, 'roles of org A are invisible');
SELECT results_eq($$ SELECT count(*)::int FROM plants $$, ARRAY[3], 'org B''s own plants are all there');

SELECT is(tests.changed_rows($$ UPDATE plants SET notes = 'carol was here' WHERE id = tests.id('plant_1') $$), 0,
          'an update of org A''s plant changes no row');
SELECT is(tests.changed_rows($$ DELETE FROM cultivars WHERE id = tests.id('cultivar_a') $$), 0,
          'a delete of org A''s cultivar removes no row');

SELECT throws_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_a'), tests.id('farm_a1'), 'Intruder') $$,
                 '42501', 'new row violates row-level security policy for table "locations"',
                 'a space cannot be added to another organization');
-- A farm of another organization answers as a farm that does not exist.
SELECT throws_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_b'), tests.id('farm_a1'), 'Smuggled') $$,
                 '42501', 'permission denied to refer from "locations"."premises_id" to that row of "premises"',
                 'a space of org B cannot be put on a farm of org A');
SELECT throws_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_b'), gen_random_uuid(), 'Nowhere') $$,
                 '42501', 'permission denied to refer from "locations"."premises_id" to that row of "premises"',
                 '... exactly as a farm that does not exist');

SELECT throws_ok($$ INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title)
                    VALUES (tests.id('org_b'), tests.id('farm_b1'), tests.id('space_a1'), 'general', 'Water') $$,
                 '42501', 'permission denied to refer from "tasks"."location_id" to that row of "locations"',
                 'a task cannot name a space of another organization');
SELECT throws_ok($$ INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title)
                    VALUES (tests.id('org_b'), tests.id('farm_b1'), gen_random_uuid(), 'general', 'Water') $$,
                 '42501', 'permission denied to refer from "tasks"."location_id" to that row of "locations"',
                 '... exactly as a space that does not exist');
SELECT throws_ok($$ INSERT INTO tasks (organization_id, premises_id, task_type, title, assigned_to)
                    VALUES (tests.id('org_b'), tests.id('farm_b1'), 'general', 'Water', tests.id('alice')) $$,
                 '42501', 'permission denied to refer from "tasks"."assigned_to" to that row of "users"',
                 'a task cannot be given to someone outside the organization');
SELECT lives_ok($$ INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title, assigned_to)
                   VALUES (tests.id('org_b'), tests.id('farm_b1'), tests.id('space_b1'), 'general', 'Water', tests.id('carol')) $$,
                'a task naming the organization''s own space and member is written');
SELECT throws_ok($$ UPDATE plants SET cultivar_id = tests.id('cultivar_a') WHERE id = tests.id('plant_b1') $$,
                 '42501', 'permission denied to refer from "plants"."cultivar_id" to that row of "cultivars"',
                 'a plant cannot be given another organization''s cultivar');

SELECT throws_ok($$ INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name)
                    VALUES (tests.id('org_b'), 'document', 'E1', 'org/' || tests.id('org_a') || '/documents/1-a.pdf', 'a.pdf') $$,
                 '42501', NULL, 'an attachment cannot name a file in another organization''s folder');
SELECT throws_ok($$ INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, uploaded_by)
                    VALUES (tests.id('org_b'), 'document', 'E1', 'org/' || tests.id('org_b') || '/documents/1-a.pdf', 'a.pdf', tests.id('alice')) $$,
                 '42501', 'permission denied to refer from "attachments"."uploaded_by" to that row of "users"',
                 'an attachment cannot name an uploader outside the organization');
-- A row names a file already stored.
INSERT INTO storage.objects (bucket_id, name, owner) VALUES ('documents', 'org/' || tests.id('org_b') || '/documents/1-a.pdf', auth.uid());
SELECT results_eq($$ INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name)
                     VALUES (tests.id('org_b'), 'document', 'E1', 'org/' || tests.id('org_b') || '/documents/1-a.pdf', 'a.pdf')
                     RETURNING uploaded_by $$,
                  ARRAY[tests.id('carol')], 'an attachment in the own folder is written, with the caller as uploader');

-- Granting oneself a role of another organization.
SELECT throws_ok($$ INSERT INTO membership_roles (membership_id, role_id)
                    SELECT m.id, tests.role_id(tests.id('org_a'), 'Manager')
                    FROM organization_memberships m WHERE m.user_id = tests.id('carol') $$,
                 '42501', 'permission denied to refer from "membership_roles"."role_id" to that row of "roles"',
                 'a role of another organization cannot be granted');

-- Someone in both organizations still keeps each row inside its own organization.
SELECT tests.clear_authentication();
SELECT tests.make_member(tests.id('org_b'), tests.id('alice'), 'Manager');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$ INSERT INTO licenses (organization_id, premises_id, license_number) VALUES (tests.id('org_a'), tests.id('farm_b1'), 'L-1') $$,
                 '42501', NULL, 'a licence of org A cannot name a farm of org B');
SELECT throws_ok($$ INSERT INTO tasks (organization_id, premises_id, task_type, title) VALUES (tests.id('org_a'), tests.id('farm_b1'), 'general', 'Mixed') $$,
                 '42501', 'permission denied to refer from "tasks"."premises_id" to that row of "premises"',
                 'a task of org A cannot be put on a farm of org B');

-- A membership that is no longer active grants nothing.
SELECT tests.clear_authentication();
UPDATE organization_memberships SET status = 'removed' WHERE user_id = tests.id('bob');
SELECT tests.authenticate_as('bob');
SELECT ok(NOT public.is_member(tests.id('org_a')), 'a removed member is no member');
SELECT ok(NOT public.has_permission(tests.id('org_a'), tests.id('farm_a1'), 'plants.read'), 'a removed member holds no key');
SELECT is_empty($$ SELECT id FROM plants UNION ALL SELECT id FROM premises UNION ALL SELECT id FROM organizations $$,
                'a removed member reads nothing of the organization');

SELECT tests.clear_authentication();
SELECT results_eq($$ SELECT notes FROM plants WHERE id = tests.id('plant_1') $$, ARRAY['big'], 'org A''s plant kept its notes');
SELECT results_eq($$ SELECT count(*)::int FROM locations WHERE name IN ('Intruder', 'Smuggled', 'Nowhere') $$, ARRAY[0],
                  'no space was added');
SELECT results_eq($$ SELECT count(*)::int FROM cultivars WHERE id = tests.id('cultivar_a') $$, ARRAY[1], 'org A''s cultivar is still there');

SELECT * FROM finish();
ROLLBACK;

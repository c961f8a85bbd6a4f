-- Plant checks: a member who may add plants creates the row for a farm of their organization and
-- a photo in its plant-diagnosis folder; ticks are theirs to write, the status and the results only
-- the screening's; the messages are read through the check and written by no one else.
BEGIN;
SELECT plan(11);
SELECT tests.cast();

CREATE TEMP TABLE ids (name text PRIMARY KEY, id uuid);
GRANT ALL ON ids TO authenticated;

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, location_id, plant_id, photo_path)
                         VALUES (%L, %L, %L, %L, %L)$$,
                       tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), tests.id('plant_1'),
                       'org/' || tests.id('org_a') || '/plant-diagnosis/A1.jpg'),
                'a Manager creates a check for a plant of their farm');
INSERT INTO ids SELECT 'check', id FROM plant_diagnoses WHERE photo_path LIKE '%/A1.jpg';
SELECT is((SELECT status FROM plant_diagnoses WHERE id = (SELECT id FROM ids)), 'pending',
          'a new check is neither complete nor failed');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path, status)
                          VALUES (%L, %L, %L, 'complete')$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/plant-diagnosis/A2.jpg'),
                 '42501', NULL, 'nobody creates a check that says it is complete');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/documents/A3.jpg'),
                 '42501', NULL, 'the photo lies in the plant-diagnosis folder');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_b'), tests.id('farm_a1'), 'org/' || tests.id('org_b') || '/plant-diagnosis/A4.jpg'),
                 NULL, NULL, 'the organization is the farm''s own');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path) VALUES (%L, %L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), tests.id('plant_4'),
                        'org/' || tests.id('org_a') || '/plant-diagnosis/A5.jpg'),
                 NULL, NULL, 'the plant stands on that farm');

SELECT lives_ok(format($$UPDATE plant_diagnoses SET completed_steps = ARRAY['Immediate-0'] WHERE id = %L$$,
                       (SELECT id FROM ids)),
                'ticks are saved by people');
SELECT throws_ok(format($$UPDATE plant_diagnoses SET status = 'complete', severity = 'healthy' WHERE id = %L$$,
                        (SELECT id FROM ids)),
                 '42501', NULL, 'results are written by the screening only');
SELECT throws_ok(format($$INSERT INTO plant_diagnosis_messages (diagnosis_id, role, content) VALUES (%L, 'assistant', 'x')$$,
                        (SELECT id FROM ids)),
                 '42501', NULL, 'answers are written by the chat function only');

SELECT tests.authenticate_as('bob');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/plant-diagnosis/B1.jpg'),
                 '42501', NULL, 'a Viewer does not start checks');

SELECT tests.authenticate_as('carol');
SELECT is((SELECT count(*) FROM plant_diagnoses), 0::bigint, 'another organization sees none of the checks');

SELECT * FROM finish();
ROLLBACK;

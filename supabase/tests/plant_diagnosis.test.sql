-- Plant checks: a member who may add plants creates the row for a farm of their organization and
-- a photo in its plant-diagnosis folder; ticks are theirs to write, the status and the results only
-- the screening's; the messages are read through the check and written by no one else. The photo
-- folder asks the same key as the check.
BEGIN;
SELECT plan(26);
SELECT tests.cast();

CREATE TEMP TABLE ids (name text PRIMARY KEY, id uuid);
GRANT ALL ON ids TO authenticated, service_role;

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, location_id, plant_id, photo_path)
                         VALUES (%L, %L, %L, %L, %L)$$,
                       tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), tests.id('plant_1'),
                       'org/' || tests.id('org_a') || '/plant-diagnosis/A1.jpg'),
                'a Manager creates a check for a plant of their farm');
INSERT INTO ids SELECT 'check', id FROM plant_diagnoses WHERE photo_path LIKE '%/A1.jpg';
SELECT is((SELECT status FROM plant_diagnoses WHERE id = (SELECT id FROM ids WHERE name = 'check')), 'pending',
          'a new check is neither complete nor failed');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path, status)
                          VALUES (%L, %L, %L, 'complete')$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/plant-diagnosis/A2.jpg'),
                 '42501', NULL, 'nobody creates a check that says it is complete');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/documents/A3.jpg'),
                 '42501', NULL, 'the photo lies in the plant-diagnosis folder');
-- A row whose references disagree (a farm of another organization, a plant of another farm) is
-- answered as a missing reference, before any permission is asked.
SELECT tests.clear_authentication();
SELECT tests.make_member(tests.id('org_b'), tests.id('alice'));
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_b'), tests.id('farm_a1'), 'org/' || tests.id('org_b') || '/plant-diagnosis/A4.jpg'),
                 '42501', 'permission denied to refer from "plant_diagnoses"."premises_id" to that row of "premises"',
                 'the organization is the farm''s own');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path) VALUES (%L, %L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), tests.id('plant_4'),
                        'org/' || tests.id('org_a') || '/plant-diagnosis/A5.jpg'),
                 '42501', 'permission denied to refer from "plant_diagnoses"."plant_id" to that row of "plants"',
                 'the plant stands on that farm');
-- Consistent references still need the key on that farm: alice is a member of Org B without a
-- role, erin adds plants on North but only views South.
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path) VALUES (%L, %L, %L, %L)$$,
                        tests.id('org_b'), tests.id('farm_b1'), tests.id('plant_b1'),
                        'org/' || tests.id('org_b') || '/plant-diagnosis/A6.jpg'),
                 '42501', 'new row violates row-level security policy for table "plant_diagnoses"',
                 'a member of another organization without the key there starts no check in it');
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path) VALUES (%L, %L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a2'), tests.id('plant_4'),
                        'org/' || tests.id('org_a') || '/plant-diagnosis/A7.jpg'),
                 '42501', 'new row violates row-level security policy for table "plant_diagnoses"',
                 'nor for a plant of a farm where they only view plants');
SELECT lives_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, plant_id, photo_path) VALUES (%L, %L, %L, %L)$$,
                       tests.id('org_a'), tests.id('farm_a1'), tests.id('plant_1'),
                       'org/' || tests.id('org_a') || '/plant-diagnosis/A8.jpg'),
                'but starts one on the farm where they add plants');
SELECT tests.authenticate_as('alice');

SELECT lives_ok(format($$UPDATE plant_diagnoses SET completed_steps = ARRAY['Immediate-0'] WHERE id = %L$$,
                       (SELECT id FROM ids WHERE name = 'check')),
                'ticks are saved by people');
SELECT throws_ok(format($$UPDATE plant_diagnoses SET status = 'complete', severity = 'healthy' WHERE id = %L$$,
                        (SELECT id FROM ids WHERE name = 'check')),
                 '42501', NULL, 'results are written by the screening only');
SELECT throws_ok(format($$INSERT INTO plant_diagnosis_messages (diagnosis_id, role, content) VALUES (%L, 'assistant', 'x')$$,
                        (SELECT id FROM ids WHERE name = 'check')),
                 '42501', NULL, 'answers are written by the chat function only');

SELECT tests.authenticate_as('bob');
SELECT throws_ok(format($$INSERT INTO plant_diagnoses (organization_id, premises_id, photo_path) VALUES (%L, %L, %L)$$,
                        tests.id('org_a'), tests.id('farm_a1'), 'org/' || tests.id('org_a') || '/plant-diagnosis/B1.jpg'),
                 '42501', NULL, 'a Viewer does not start checks');

SELECT tests.authenticate_as('carol');
SELECT is((SELECT count(*) FROM plant_diagnoses), 0::bigint, 'another organization sees none of the checks');

-- The photo folder answers to the same key as the check: a new photo under plant-diagnosis/ needs
-- plants.create, whatever other key writes photos elsewhere.
SELECT tests.clear_authentication();
SELECT tests.create_role(tests.id('org_a'), 'Filer', ARRAY['documents.create', 'documents.read']);
SELECT tests.make_member(tests.id('org_a'), tests.id('gina'), 'Filer');
CREATE TEMP TABLE uploads (who text, path text, refused text);
GRANT ALL ON uploads TO authenticated;
CREATE FUNCTION pg_temp.upload(p_who text, p_folder text) RETURNS text
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tests.authenticate_as(p_who);
    INSERT INTO storage.objects (bucket_id, name, owner)
    VALUES ('photos', format('org/%s/%s/%s.jpg', tests.id('org_a'), p_folder, p_who), auth.uid());
    PERFORM tests.clear_authentication();
    RETURN 'stored';
EXCEPTION WHEN OTHERS THEN
    PERFORM tests.clear_authentication();
    RETURN SQLSTATE;
END
$$;
SELECT results_eq($$SELECT w, pg_temp.upload(w, 'plant-diagnosis'), pg_temp.upload(w, 'photos')
                    FROM unnest(ARRAY['alice', 'erin', 'dave', 'gina', 'bob']) w$$,
                  $$VALUES ('alice', 'stored', 'stored'), ('erin', 'stored', 'stored'), ('dave', '42501', 'stored'),
                           ('gina', '42501', 'stored'), ('bob', '42501', '42501')$$,
                  'plant-diagnosis photos need plants.create; other photos still take documents.create or plants.update');

-- Replacing the photo a check names needs plants.create on the check's farm too.
INSERT INTO ids SELECT 'photo check', id FROM plant_diagnoses WHERE photo_path LIKE '%/A8.jpg';
SELECT tests.authenticate_as('erin');
INSERT INTO storage.objects (bucket_id, name, owner)
VALUES ('photos', 'org/' || tests.id('org_a') || '/plant-diagnosis/A8.jpg', auth.uid());
CREATE FUNCTION pg_temp.replace_check_photo(p_who text) RETURNS integer
LANGUAGE plpgsql AS $$
DECLARE
    v integer;
BEGIN
    PERFORM tests.authenticate_as(p_who);
    v := tests.changed_rows(format($q$UPDATE storage.objects SET metadata = '{"size": 9}' WHERE name = %L$q$,
                                   'org/' || tests.id('org_a') || '/plant-diagnosis/A8.jpg'));
    PERFORM tests.clear_authentication();
    RETURN v;
END
$$;
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT w, pg_temp.replace_check_photo(w) FROM unnest(ARRAY['bob', 'dave', 'gina', 'frank']) w$$,
                  $$VALUES ('bob', 0), ('dave', 0), ('gina', 0), ('frank', 1)$$,
                  'a check''s photo is replaced only by someone who adds plants on its farm');

-- The screening's answer goes through its procedure, which people cannot call.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.record_plant_screening(%L, '{"status": "failed", "error": "x"}')$$,
                        (SELECT id FROM ids WHERE name = 'check')),
                 '42501', NULL, 'people do not write a screening''s answer');
-- A Viewer may read the check but not rewrite it: neither by asking for a screening (the gateway
-- records it as the caller) nor by ticking its steps.
SELECT tests.serve_as('bob');
SELECT throws_ok(format($$SELECT public.record_plant_screening(%L, '{"status": "failed", "error": "x"}')$$,
                        (SELECT id FROM ids WHERE name = 'check')),
                 '42501', 'You don''t have permission to check plants on this farm.',
                 'a screening is recorded only for someone who may add checks on the farm');
SELECT tests.authenticate_as('bob');
SELECT is(tests.changed_rows(format($$UPDATE plant_diagnoses SET completed_steps = ARRAY['Immediate-1'] WHERE id = %L$$,
                                    (SELECT id FROM ids WHERE name = 'check'))),
          0, 'a Viewer ticks no treatment step');
SELECT tests.clear_authentication();
SELECT is((SELECT completed_steps FROM plant_diagnoses WHERE id = (SELECT id FROM ids WHERE name = 'check')),
          ARRAY['Immediate-0'], 'the ticks stay as their owner left them');
SELECT tests.serve_as('alice');
SELECT is(public.record_plant_screening((SELECT id FROM ids WHERE name = 'check'),
              '{"status": "complete", "summary": "Local colour screening.", "severity": "low",
                "findings": [{"name": "Overwatering", "category": "environment", "confidence": 0.22,
                              "evidence": "Dark green tissue covers 30 % of the leaf area."}],
                "treatment_plan": {"immediate": ["Feel the medium."], "ongoing": [], "prevention": []},
                "confidence": 0.22}'),
          'complete', 'the gateway writes a complete answer');
SELECT results_eq($$SELECT status, severity, findings->0->>'name', treatment_plan->'immediate'->>0, confidence, error
                    FROM plant_diagnoses WHERE id = (SELECT id FROM ids WHERE name = 'check')$$,
                  $$VALUES ('complete', 'low', 'Overwatering', 'Feel the medium.', 0.22::double precision, NULL::text)$$,
                  'with every field of the answer');
SELECT is(public.record_plant_screening((SELECT id FROM ids WHERE name = 'check'), '{"status": "failed", "error": " "}'),
          'failed', 'a failure');
SELECT is((SELECT error FROM plant_diagnoses WHERE id = (SELECT id FROM ids WHERE name = 'check')),
          'The analysis failed.', 'always says why');
SELECT throws_ok(format($$SELECT public.record_plant_screening(%L, '{"status": "running"}')$$,
                        (SELECT id FROM ids WHERE name = 'check')),
                 'P0001', 'A screening ends complete or failed.', 'nothing but an end is written');
SELECT throws_ok($$SELECT public.record_plant_screening('aaaaaaaa-0000-4000-8000-0000000ff001', '{"status": "failed"}')$$,
                 'P0002', 'That plant check could not be found.', 'a missing check');

SELECT * FROM finish();
ROLLBACK;

-- The values a Metrc entry carries are the values a person keys: a planting without a cultivar
-- and a package without a weight wait for them (and are ready once given), boxes on one package
-- tag are one package, a finished harvest is not packed, and the entry correcting an undone move
-- goes from where the plants were moved to back to where they came from.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-5001', 'package'),
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-5002', 'package'),
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-5003', 'package');
INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000050e2', tests.id('org_a'), tests.id('farm_a2'), 'Hoop 8', 'bed', '{growing}');
CREATE TEMP TABLE made (name text PRIMARY KEY, id uuid);
GRANT ALL ON made TO authenticated;

-- A planting without a cultivar waits for one; it is ready once every plant of it has one.
SELECT tests.authenticate_as('alice');
INSERT INTO made SELECT 'group', (public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 2,
                                                       p_stage => 'clone', p_planting_date => '2026-03-01',
                                                       p_location => tests.id('space_a1')::text) ->> 'group_id')::uuid;
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields FROM metrc_submission_queue WHERE event_type = 'plant_created'$$,
                  $$VALUES ('missing_information', '{cultivar}'::text[])$$,
                  'a planting without a cultivar lacks it');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$UPDATE metrc_submission_queue SET manually_entered_at = now() WHERE event_type = 'plant_created'$$,
                 'P0001', 'This task is missing information and cannot be entered in Metrc yet.',
                 'it cannot be entered');
UPDATE plants SET cultivar_id = tests.id('cultivar_a')
WHERE id = (SELECT min(id::text)::uuid FROM plants WHERE batch_id = (SELECT id FROM made WHERE name = 'group'));
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields, payload ->> 'cultivar' FROM metrc_submission_queue
                    WHERE event_type = 'plant_created'$$,
                  $$VALUES ('missing_information', '{cultivar}'::text[], '')$$,
                  'one plant of two with a cultivar is not yet the planting''s cultivar');
SELECT tests.authenticate_as('alice');
UPDATE plants SET cultivar_id = tests.id('cultivar_a') WHERE batch_id = (SELECT id FROM made WHERE name = 'group');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields, payload ->> 'cultivar' FROM metrc_submission_queue
                    WHERE event_type = 'plant_created'$$,
                  $$VALUES ('ready_for_entry', '{}'::text[], 'Blue Dream')$$,
                  'with every plant given the cultivar the entry names it and is ready');

-- Two boxes on one package tag are one package: its box count and their total weight.
SELECT tests.authenticate_as('alice');
INSERT INTO made SELECT 'harvest', (public.create_harvest(p_org => tests.id('org_a')::text,
                                                          p_premises => tests.id('farm_a1')::text,
                                                          p_batch_name => 'North 9',
                                                          p_plant_ids => ARRAY[tests.id('plant_1')::text]) ->> 'harvest_id')::uuid;
SELECT public.record_wet_weight(p_harvest => (SELECT id FROM made WHERE name = 'harvest'), p_kind => 'full_batch',
                                p_total_weight_g => 3000, p_is_estimate => false);
SELECT lives_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 2, p_tags => ARRAY['PKG-5002'],
                                                    p_box_weights_g => ARRAY[500, 600])$$,
                       (SELECT id FROM made WHERE name = 'harvest')), 'two boxes are packed on one tag');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields, payload -> 'packages', payload ? 'box_weights_g'
                    FROM metrc_submission_queue WHERE event_type = 'package_created'$$,
                  $$VALUES ('ready_for_entry', '{}'::text[],
                            '[{"tag": "PKG-5002", "box_count": 2, "weight_g": 1100}]'::jsonb, false)$$,
                  'the entry lists one package of two boxes weighing 1,100 g');

SELECT tests.authenticate_as('alice');
SELECT is((SELECT e -> 'detail' FROM jsonb_array_elements(public.get_org_history(p_org => tests.id('org_a'))
                                                           -> 'entries') e
           WHERE e ->> 'type' = 'harvest_packed'),
          '{"batch_name": "North 9", "box_count": 2}'::jsonb, 'the history''s packing entry counts its boxes');
SELECT tests.clear_authentication();

-- A box packed unweighed: its package waits for the weight, which is given afterwards.
SELECT tests.authenticate_as('alice');
SELECT public.pack_harvest(p_harvest => (SELECT id FROM made WHERE name = 'harvest'), p_box_count => 2,
                           p_tags => ARRAY['PKG-5001', 'PKG-5003']);
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields, payload -> 'packages' FROM metrc_submission_queue
                    WHERE event_type = 'package_created' AND payload ->> 'first_box_number' = '3'$$,
                  $$VALUES ('missing_information', '{weight_g}'::text[],
                            '[{"tag": "PKG-5001", "box_count": 1}, {"tag": "PKG-5003", "box_count": 1}]'::jsonb)$$,
                  'packages without a weight lack it');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.record_box_weight(p_box => gen_random_uuid(), p_weight_g => 10)$$,
                 'P0001', 'That box could not be found.', 'a box that is not there');
SELECT throws_ok(format($$SELECT public.record_box_weight(p_box => %L, p_weight_g => 0)$$,
                        (SELECT id FROM harvest_boxes WHERE box_number = 3)),
                 'P0001', 'Each box''s weight must be more than 0.', 'a weight of nothing');
SELECT public.record_box_weight(p_box => (SELECT id FROM harvest_boxes WHERE box_number = 3), p_weight_g => 250);
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields FROM metrc_submission_queue
                    WHERE event_type = 'package_created' AND payload ->> 'first_box_number' = '3'$$,
                  $$VALUES ('missing_information', '{weight_g}'::text[])$$,
                  'one package of two weighed still leaves one to weigh');
SELECT tests.authenticate_as('alice');
SELECT public.record_box_weight(p_box => (SELECT id FROM harvest_boxes WHERE box_number = 4), p_weight_g => 260.5);
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, missing_fields, payload -> 'packages' FROM metrc_submission_queue
                    WHERE event_type = 'package_created' AND payload ->> 'first_box_number' = '3'$$,
                  $$VALUES ('ready_for_entry', '{}'::text[],
                            '[{"tag": "PKG-5001", "box_count": 1, "weight_g": 250},
                              {"tag": "PKG-5003", "box_count": 1, "weight_g": 260.5}]'::jsonb)$$,
                  'with both weighed the entry is ready');
SELECT tests.authenticate_as('alice');
UPDATE metrc_submission_queue SET manually_entered_at = now()
WHERE event_type = 'package_created' AND payload ->> 'first_box_number' = '3';
SELECT throws_ok(format($$SELECT public.record_box_weight(p_box => %L, p_weight_g => 300)$$,
                        (SELECT id FROM harvest_boxes WHERE box_number = 3)),
                 'P0001', 'This box''s package was already entered in Metrc, so its weight stays as entered.',
                 'a box entered in Metrc keeps its weight');
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format($$SELECT public.record_box_weight(p_box => %L, p_weight_g => 300)$$,
                        (SELECT id FROM harvest_boxes WHERE box_number = 1)),
                 '42501', 'permission denied', 'a viewer cannot weigh a box');

-- Packages are made from a harvest before it is finished.
SELECT tests.authenticate_as('alice');
SELECT public.finish_harvest(p_harvest => (SELECT id FROM made WHERE name = 'harvest'), p_dry_weight_g => 1200);
SELECT throws_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 1, p_tags => ARRAY['PKG-5009'])$$,
                        (SELECT id FROM made WHERE name = 'harvest')),
                 'P0001', 'A finished harvest can''t be packed: Metrc takes new packages only from a harvest that isn''t finished.',
                 'a finished harvest is not packed');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'package_created'), 2::bigint,
          'no package entry follows the finish');

-- The entry correcting an undone move that was already entered goes back the whole way.
SELECT tests.authenticate_as('alice');
SELECT public.move_plants(p_plant_ids => ARRAY[tests.id('plant_4')::text],
                          p_to_location => 'aaaaaaaa-0000-4000-8000-0000000050e2');
SELECT tests.clear_authentication();
UPDATE metrc_submission_queue SET status = 'entered_manually', manually_entered_at = now()
WHERE event_type = 'plant_moved';
INSERT INTO made SELECT 'move', id FROM history_operations WHERE type = 'moved';
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.undo_history_entry(p_bulk => %L)$$, (SELECT id FROM made WHERE name = 'move')),
                'the entered move is undone');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload -> 'from_locations', payload -> 'locations', payload ->> 'to_location',
                           payload ->> 'reverses_entry' = (SELECT id::text FROM metrc_submission_queue
                                                           WHERE event_type = 'plant_moved'
                                                             AND status = 'entered_manually')
                    FROM metrc_submission_queue WHERE event_type = 'plant_moved' AND status = 'ready_for_entry'$$,
                  $$VALUES ('["Hoop 8"]'::jsonb, '["Hoop 8"]'::jsonb, 'Hoop 7', true)$$,
                  'the correcting entry moves the plant from Hoop 8 back to Hoop 7');
SELECT is((SELECT location_id FROM plants WHERE id = tests.id('plant_4')), tests.id('space_a2'), 'the plant is back');

SELECT * FROM finish();
ROLLBACK;

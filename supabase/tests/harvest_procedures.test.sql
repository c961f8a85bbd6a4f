-- A harvest from start to finish: starting it from plants (the shared start the plant procedures
-- call), the wet weight reported to Metrc, drying, packing with package tags of the harvest's own
-- farm, and finishing with weights no larger than the harvest can hold. Another organization's
-- harvest reads as missing; a farm-scoped role cannot change a harvest of a farm it only views.
BEGIN;
SELECT plan(36);
SELECT tests.cast();

INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-0001', 'package'),
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-0002', 'package'),
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-0003', 'package'),
    (tests.id('org_a'), tests.id('farm_a2'), 'PKG-0201', 'package');
INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, source_plant_count) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000040a2', tests.id('org_a'), tests.id('farm_a2'), 'South 1', 'active', 2),
    ('bbbbbbbb-0000-4000-8000-0000000040b1', tests.id('org_b'), tests.id('farm_b1'), 'East 1', 'active', 3);
CREATE TEMP TABLE started (id uuid);
GRANT ALL ON started TO authenticated;

-- A name of only blanks and line breaks is no name.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.create_harvest(p_org => %L, p_premises => %L, p_batch_name => E' \t\n',
                                                      p_plant_ids => ARRAY[%L])$$,
                        tests.id('org_a'), tests.id('farm_a1'), tests.id('plant_1')),
                 'P0001', 'Give the harvest batch a name.', 'a blank batch name is refused');
SELECT tests.clear_authentication();

-- Start: the flowering plant of farm_a1 is harvested into a new batch waiting for its wet weight.
SELECT tests.authenticate_as('alice');
INSERT INTO started SELECT (public.create_harvest(p_org => tests.id('org_a')::text, p_premises => tests.id('farm_a1')::text,
                                                  p_batch_name => ' North 7 ', p_plant_ids => ARRAY[tests.id('plant_1')::text],
                                                  p_source => 'mac')->>'harvest_id')::uuid;
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT batch_name, status, source_plant_count FROM harvest_batches WHERE id = (SELECT id FROM started)$$,
    $$VALUES ('North 7', 'active', 1)$$, 'the harvest is named and counts its plants');
SELECT results_eq(
    format($$SELECT lifecycle_stage, harvest_id, harvest_date FROM plants WHERE id = %L$$, tests.id('plant_1')),
    $$SELECT 'harvested'::text, (SELECT id FROM started), current_date$$, 'the plant is harvested into it today');
SELECT results_eq(
    $$SELECT status, missing_fields, payload FROM metrc_submission_queue WHERE event_type = 'harvest_created'$$,
    $$VALUES ('missing_information', '{wet_weight_g}'::text[],
              '{"harvest_batch_name": "North 7", "plant_count": 1, "plant_tags": ["TAG-0003"]}'::jsonb)$$,
    'the Metrc entry waits for the wet weight');
SELECT is((SELECT count(*) FROM plant_events WHERE plant_id = tests.id('plant_1') AND event_type = 'harvested'), 1::bigint,
          'the plant''s history shows the harvest');

-- A Metrc entry's tag list reads in counting order: by prefix, then digit count, then text.
SELECT is(public.tl_tag_list(ARRAY['B1', 'A009', 'A11', 'A9', 'A10', 'A10'], 2),
          '["A9 through A11", "A009", "B1", "untagged (2)"]'::jsonb, 'runs of tags in counting order');

-- Wet weights: an estimate is selected only while nothing is; a final weight replaces it.
SELECT tests.authenticate_as('alice');
SELECT is(public.record_wet_weight(p_harvest => (SELECT id FROM started), p_kind => 'full_batch',
                                   p_total_weight_g => 900, p_is_estimate => true)->'selected', 'true'::jsonb,
          'a first estimate is selected');
SELECT is(public.record_wet_weight(p_harvest => (SELECT id FROM started), p_kind => 'summed_scales',
                                   p_total_weight_g => 1000, p_is_estimate => false)->'selected', 'true'::jsonb,
          'a final weight replaces it');
SELECT is(public.record_wet_weight(p_harvest => (SELECT id FROM started), p_kind => 'full_batch',
                                   p_total_weight_g => 1200, p_is_estimate => true)->'selected', 'false'::jsonb,
          'a later estimate does not');
SELECT throws_ok(format($$SELECT public.record_wet_weight(p_harvest => %L, p_kind => 'full_batch',
                                                         p_total_weight_g => 1e9, p_is_estimate => false)$$,
                        (SELECT id FROM started)),
                 'P0001', 'That weight is too large; enter it in grams, below 100,000 kg.', 'an impossible wet weight');
SELECT throws_ok(format($$SELECT public.record_wet_weight(p_harvest => %L, p_kind => 'sample_estimate',
                                                         p_total_weight_g => 50, p_is_estimate => true)$$,
                        (SELECT id FROM started)),
                 'P0001', 'p_sampled_count must be a whole number greater than zero', 'a sample needs its counts');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT h.selected_wet_weight_g, q.status, q.missing_fields, (q.payload->>'wet_weight_g')::numeric
      FROM harvest_batches h JOIN metrc_submission_queue q ON q.source_entity_id = h.id::text
      WHERE h.id = (SELECT id FROM started) AND q.event_type = 'harvest_created'$$,
    $$VALUES (1000::double precision, 'ready_for_entry', '{}'::text[], 1000::numeric)$$,
    'the final weight is reported, and the entry is ready for entry');

-- Choosing another weighing for Metrc.
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.select_wet_weight_for_metrc(p_harvest => %L, p_measurement => %L)$$,
                       (SELECT id FROM started),
                       (SELECT id FROM harvest_measurements WHERE total_weight_g = 1200)),
                'an estimate is chosen for Metrc');
SELECT throws_ok(format($$SELECT public.select_wet_weight_for_metrc(p_harvest => %L, p_measurement => %L)$$,
                        (SELECT id FROM started), gen_random_uuid()),
                 'P0001', 'That wet weight does not belong to this harvest.', 'a weighing of no harvest');
SELECT tests.clear_authentication();
SELECT is((SELECT selected_wet_weight_g FROM harvest_batches WHERE id = (SELECT id FROM started)), 1200::double precision,
          'the chosen weight is the one reported');

-- Drying: a drying space of the farm; moving replaces the current placement.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.assign_drying_placement(p_harvest => %L, p_location => %L)$$,
                        (SELECT id FROM started), tests.id('space_a1')),
                 'P0001', 'That space is not a drying or processing space.', 'a growing space is refused');
SELECT throws_ok(format($$SELECT public.assign_drying_placement(p_harvest => %L, p_location => %L)$$,
                        (SELECT id FROM started), tests.id('space_a2')),
                 '42501', 'permission denied to refer from "drying_placements"."location_id" to that row of "locations"',
                 'a space of another farm reads as a missing reference');
SELECT lives_ok(format($$SELECT public.assign_drying_placement(p_harvest => %L, p_location => %L)$$,
                       (SELECT id FROM started), tests.id('space_a1b')), 'the harvest goes to the Dry Room');
SELECT throws_ok(format($$SELECT public.assign_drying_placement(p_harvest => %L, p_location => %L)$$,
                        (SELECT id FROM started), tests.id('space_a1b')),
                 'P0001', 'The harvest is already drying there.', 'placing it there twice is refused');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT h.status, d.location_id, d.plant_count FROM harvest_batches h JOIN drying_placements d ON d.harvest_id = h.id
      WHERE h.id = (SELECT id FROM started)$$,
    format($$VALUES ('drying', %L::uuid, 1)$$, tests.id('space_a1b')), 'the harvest is drying');

-- Packing: package tags come from the harvest's own farm and are used once.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 1, p_tags => ARRAY['pkg-0201'])$$,
                        (SELECT id FROM started)),
                 'P0001', 'Package tag PKG-0201 isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                 'a package tag of another farm is refused');
SELECT throws_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 1, p_tags => ARRAY['TAG-0100'])$$,
                        (SELECT id FROM started)),
                 'P0001', 'Package tag TAG-0100 is not an available package tag.', 'a plant tag is refused');
SELECT throws_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 2,
                                                     p_tags => ARRAY['pkg-0001', ' PKG-0001'])$$, (SELECT id FROM started)),
                 'P0001', 'Each box needs its own package tag; a tag is listed twice.', 'a tag twice, in any case');
SELECT lives_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 2,
                                                    p_tags => ARRAY[' pkg-0001', 'PKG-0002'], p_notes => 'cured')$$,
                       (SELECT id FROM started)), 'two boxes are packed');
SELECT throws_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 1, p_tags => ARRAY['PKG-0002'])$$,
                        (SELECT id FROM started)),
                 'P0001', 'Package tag PKG-0002 is already on a box.', 'a used package tag is refused');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT b.box_number, b.metrc_tag COLLATE "default", t.status, t.assigned_entity_id = b.id::text
      FROM harvest_boxes b JOIN tag_inventory t ON t.uid = b.metrc_tag ORDER BY b.box_number$$,
    $$VALUES (1, 'PKG-0001', 'assigned', true), (2, 'PKG-0002', 'assigned', true)$$,
    'the boxes are numbered and their tags assigned to them');
SELECT results_eq(
    $$SELECT h.status, d.status FROM harvest_batches h JOIN drying_placements d ON d.harvest_id = h.id
      WHERE h.id = (SELECT id FROM started)$$,
    $$VALUES ('packaged', 'packaged')$$, 'the harvest and its placement are packaged');

-- Finishing: dry and waste weights at most the wet weight reported.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.finish_harvest(p_harvest => %L, p_dry_weight_g => 5000)$$, (SELECT id FROM started)),
                 'P0001', 'The dry weight can''t be more than the harvest''s wet weight (1200 g).',
                 'a dry weight above the wet weight is refused');
SELECT throws_ok(format($$SELECT public.finish_harvest(p_harvest => %L, p_waste_weight_g => 1201)$$, (SELECT id FROM started)),
                 'P0001', 'The waste weight can''t be more than the harvest''s wet weight (1200 g).',
                 'a waste weight above the wet weight is refused');
SELECT throws_ok(format($$SELECT public.finish_harvest(p_harvest => %L, p_dry_weight_g => -1)$$, (SELECT id FROM started)),
                 'P0001', 'Weights can''t be negative.', 'a negative weight is refused');
SELECT lives_ok(format($$SELECT public.finish_harvest(p_harvest => %L, p_dry_weight_g => 300, p_waste_weight_g => 100,
                                                      p_notes => 'Good cure')$$, (SELECT id FROM started)),
                'the harvest is finished');
SELECT throws_ok(format($$SELECT public.finish_harvest(p_harvest => %L)$$, (SELECT id FROM started)),
                 'P0001', 'This harvest is already finished.', 'finishing twice is refused');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT h.status, h.dry_weight_g, h.waste_weight_g, q.payload->'dry_weight_g', q.metrc_due_at > now() + interval '2 days'
      FROM harvest_batches h JOIN metrc_submission_queue q ON q.source_entity_id = h.id::text
      WHERE h.id = (SELECT id FROM started) AND q.event_type = 'harvest_finished'$$,
    $$VALUES ('finished', 300::double precision, 100::double precision, '300'::jsonb, true)$$,
    'the weights are kept and reported within three days');

-- Who may: another organization's harvest reads as missing; a farm one only views is refused.
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.finish_harvest(p_harvest => %L)$$, (SELECT id FROM started)),
                 'P0001', 'That harvest could not be found.', 'another organization''s harvest');
SELECT tests.authenticate_as('erin');
SELECT throws_ok($$SELECT public.record_wet_weight(p_harvest => 'aaaaaaaa-0000-4000-8000-0000000040a2', p_kind => 'full_batch',
                                                  p_total_weight_g => 10, p_is_estimate => false)$$,
                 '42501', 'permission denied', 'a cultivator of farm_a1 cannot weigh a harvest of farm_a2');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM harvest_measurements WHERE harvest_id = 'aaaaaaaa-0000-4000-8000-0000000040a2'), 0::bigint,
          'nothing was recorded on the farm she only views');

SELECT * FROM finish();
ROLLBACK;

-- The space page's other procedures: replanting (archived farms take no plants), deleting a space
-- without history, choosing its tag set, merging plant groups (bounded lists), drying racks and
-- placements, the farm's live status, and the bounds on capacities and drying conditions. Every
-- one refuses a farm-scoped role on a farm it only views.
BEGIN;
SELECT plan(39);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type) VALUES
    ('aaaaaaaa-0000-4000-8000-00000000c0e1', tests.id('org_a'), tests.id('farm_a1'), 'Empty Bay', 'veg_room'),
    ('aaaaaaaa-0000-4000-8000-00000000c0e2', tests.id('org_a'), tests.id('farm_a2'), 'South Dry', 'drying_room');
INSERT INTO tag_pools (id, organization_id, premises_id, name, is_default) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000030a1', tests.id('org_a'), tests.id('farm_a1'), 'North set', true),
    ('aaaaaaaa-0000-4000-8000-0000000030a2', tests.id('org_a'), tests.id('farm_a2'), 'South set', true);
INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, source_plant_count,
                             selected_wet_weight_g) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000040a1', tests.id('org_a'), tests.id('farm_a1'), 'North 1', 'drying', 4, 900),
    ('aaaaaaaa-0000-4000-8000-0000000040a2', tests.id('org_a'), tests.id('farm_a2'), 'South 1', 'drying', 2, NULL);
INSERT INTO drying_placements (id, organization_id, premises_id, harvest_id, location_id, plant_count, status) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000050a1', tests.id('org_a'), tests.id('farm_a1'),
     'aaaaaaaa-0000-4000-8000-0000000040a1', tests.id('space_a1b'), 4, 'drying'),
    ('aaaaaaaa-0000-4000-8000-0000000050a2', tests.id('org_a'), tests.id('farm_a2'),
     'aaaaaaaa-0000-4000-8000-0000000040a2', 'aaaaaaaa-0000-4000-8000-00000000c0e2', 2, 'drying');
-- Hank reads spaces on farm_a1 and may only read tasks on farm_a2.
SELECT tests.create_user('hank');
SELECT tests.create_role(tests.id('org_a'), 'Tasks', ARRAY['tasks.read']);
SELECT tests.make_member(tests.id('org_a'), tests.user_id('hank'), 'Grower', tests.id('farm_a1'));
SELECT tests.make_member(tests.id('org_a'), tests.user_id('hank'), 'Tasks', tests.id('farm_a2'));

-- Erin cultivates farm_a1 and views farm_a2: nothing she holds on farm_a1 counts on farm_a2.
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$SELECT public.replant_location(p_location => %L, p_quantity => 3,
                                                        p_planting_date => '2026-12-01', p_source => 'mac')$$,
                        tests.id('space_a2')),
                 '42501', 'permission denied', 'replanting a space of a farm one only views');
SELECT throws_ok($$SELECT public.delete_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e2', p_source => 'mac')$$,
                 '42501', 'permission denied', 'deleting a space of a farm one only views');
SELECT throws_ok(format($$SELECT public.set_location_tag_pool(p_location => %L)$$, tests.id('space_a2')),
                 '42501', 'permission denied', 'clearing the tag set of a space of a farm one only views');
SELECT throws_ok($$SELECT public.set_drying_rack(p_placement => 'aaaaaaaa-0000-4000-8000-0000000050a2', p_rack => 'R1')$$,
                 '42501', 'permission denied', 'naming a rack on a farm one only views');
SELECT tests.authenticate_as('hank');
SELECT throws_ok(format($$SELECT public.get_location_live_status(p_premises => %L)$$, tests.id('farm_a2')),
                 '42501', 'permission denied', 'the live status needs locations.read on that farm');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.get_location_live_status(p_premises => %L)$$, tests.id('farm_a1')),
                 'P0001', 'That farm could not be found.', 'a foreign farm''s live status: could not be found');
SELECT throws_ok(format($$SELECT public.get_location_live_status(p_premises => %L)$$, gen_random_uuid()),
                 'P0001', 'That farm could not be found.', 'an unknown farm''s live status: could not be found');
SELECT throws_ok(format($$SELECT public.set_location_tag_pool(p_location => %L)$$, tests.id('space_a1')),
                 'P0001', 'That space could not be found.', 'a foreign space reads as missing');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM plants WHERE location_id = tests.id('space_a2')), 1::bigint, 'no plant was added');
SELECT is((SELECT rack_label FROM drying_placements WHERE id = 'aaaaaaaa-0000-4000-8000-0000000050a2'), NULL,
          'no rack was named');

-- Live status: one row per active space, counts per space itself.
SELECT tests.authenticate_as('erin');
SELECT is((SELECT jsonb_agg(r - 'location_id' ORDER BY r->>'location_name')
           FROM jsonb_array_elements(public.get_location_live_status(p_premises => tests.id('farm_a1'))) r),
          '[{"location_name": "Dry Room", "plant_count": 1, "drying_count": 4, "open_queue_items": 0,
             "active_harvests": 0, "lifecycle_stages": {"immature": 1}, "cultivars": [], "flowering_capacity": null,
             "flowering_count": 0},
            {"location_name": "Empty Bay", "plant_count": 0, "drying_count": 0, "open_queue_items": 0,
             "active_harvests": 0, "lifecycle_stages": {}, "cultivars": [], "flowering_capacity": null,
             "flowering_count": 0},
            {"location_name": "Greenhouse 1", "plant_count": 2, "drying_count": 0, "open_queue_items": 0,
             "active_harvests": 0, "lifecycle_stages": {"flowering": 1, "immature": 1}, "cultivars": ["Blue Dream"],
             "flowering_capacity": 40, "flowering_count": 1}]'::jsonb,
          'the live status counts plants, stages, cultivars and drying per space');

-- Drying placements of a space and the spaces inside it; a rack name.
SELECT is((SELECT jsonb_agg(r - 'started_at' - 'placement_id')
           FROM jsonb_array_elements(public.get_drying_placements(p_location => tests.id('space_a1'))) r),
          '[{"harvest_id": "aaaaaaaa-0000-4000-8000-0000000040a1", "location_id": "aaaaaaaa-0000-4000-8000-00000000c002",
             "location_name": "Dry Room", "batch_name": "North 1", "status": "drying", "plant_count": 4,
             "rack_label": null, "wet_weight_g": 900, "wet_weight_is_estimate": false,
             "source_location_names": []}]'::jsonb,
          'a parent space lists the harvests drying in the space inside it');
SELECT matches((public.get_drying_placements(p_location => tests.id('space_a1b'))->0->>'started_at'),
               '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$', 'start times carry six fraction digits in UTC');
SELECT lives_ok($$SELECT public.set_drying_rack(p_placement => 'aaaaaaaa-0000-4000-8000-0000000050a1', p_rack => ' Rack 3 ')$$,
                'a grower names the rack');
SELECT tests.clear_authentication();
SELECT is((SELECT rack_label FROM drying_placements WHERE id = 'aaaaaaaa-0000-4000-8000-0000000050a1'), 'Rack 3',
          'the rack name is stored trimmed');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'drying_placements.update'), 1::bigint,
          'the rack change is audited');

-- Replanting: untagged immature plants in one group, a task to tag them, the Metrc entry.
SELECT tests.authenticate_as('erin');
SELECT lives_ok($$SELECT public.replant_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_quantity => 3,
                                                p_planting_date => '2026-12-01', p_source => 'mac',
                                                p_cultivar => 'aaaaaaaa-0000-4000-8000-0000000020a1')$$,
                'a cultivator replants an empty space');
SELECT throws_ok($$SELECT public.replant_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_quantity => 10001,
                                                 p_planting_date => '2026-12-01')$$,
                 'P0001', 'Enter a whole number between 1 and 10,000.', 'at most 10,000 plants at once');
SELECT throws_ok($$SELECT public.replant_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_quantity => 2,
                                                 p_planting_date => '2026-12-01',
                                                 p_cultivar => 'bbbbbbbb-0000-4000-8000-0000000020b1')$$,
                 'P0001', 'That cultivar is not grown on this farm.', 'another organization''s cultivar is refused');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT lifecycle_stage, official_uid IS NULL, cultivar_id, planting_date, tag_pool_id, count(DISTINCT batch_id),
             count(*) FROM plants WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0e1' GROUP BY 1, 2, 3, 4, 5$$,
    $$VALUES ('immature', true, 'aaaaaaaa-0000-4000-8000-0000000020a1'::uuid, '2026-12-01'::date,
              'aaaaaaaa-0000-4000-8000-0000000030a1'::uuid, 1::bigint, 3::bigint)$$,
    'three untagged immature plants in one group, in the farm''s default tag set');
SELECT is((SELECT details->'plant_count' FROM tasks WHERE task_type = 'tag_assignment'), '3'::jsonb,
          'a tag assignment task for the new plants');
SELECT is((SELECT payload FROM metrc_submission_queue WHERE event_type = 'plant_created'),
          '{"plant_count": 3, "plant_tags": ["untagged (3)"], "cultivar": "Blue Dream", "location": "Empty Bay"}'::jsonb,
          'the Metrc entry counts the untagged plants');

-- An archived farm takes no new plants.
UPDATE premises SET is_active = false WHERE id = tests.id('farm_a2');
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.replant_location(p_location => %L, p_quantity => 2,
                                                        p_planting_date => '2026-12-01')$$, tests.id('space_a2')),
                 'P0001', 'This farm is archived. Reactivate it before adding plants.',
                 'replanting on an archived farm is refused');

-- Tag sets: one of the space's own farm, or none; another farm's set reads as missing.
SELECT throws_ok(format($$SELECT public.set_location_tag_pool(p_location => %L,
                                                             p_tag_pool => 'aaaaaaaa-0000-4000-8000-0000000030a2')$$,
                        tests.id('space_a1')),
                 '42501', 'permission denied to refer from "locations"."tag_pool_id" to that row of "tag_pools"',
                 'a tag set of another farm is refused as a missing reference');
SELECT lives_ok(format($$SELECT public.set_location_tag_pool(p_location => %L,
                                                            p_tag_pool => 'aaaaaaaa-0000-4000-8000-0000000030a1')$$,
                       tests.id('space_a1')), 'a tag set of the farm is chosen');
SELECT tests.clear_authentication();
SELECT is((SELECT tag_pool_id FROM locations WHERE id = tests.id('space_a1')), 'aaaaaaaa-0000-4000-8000-0000000030a1'::uuid,
          'the space uses the chosen tag set');

-- Deleting: a space with history or with spaces inside it stays; an unused one goes, audited.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.delete_location(p_location => %L, p_source => 'mac')$$, tests.id('space_a1')),
                 'P0001', 'This space has spaces inside it. Move those spaces out first.', 'a parent space stays');
SELECT throws_ok($$SELECT public.delete_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_source => 'mac')$$,
                 'P0001', 'This space has plant or compliance history, so it can''t be deleted. Archive it instead.',
                 'a space with plants stays');
INSERT INTO locations (id, organization_id, premises_id, name)
VALUES ('aaaaaaaa-0000-4000-8000-00000000c0e3', tests.id('org_a'), tests.id('farm_a1'), 'Never Used');
SELECT lives_ok($$SELECT public.delete_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e3', p_source => 'mac')$$,
                'an unused space is deleted');
SELECT tests.clear_authentication();
SELECT is((SELECT before_snapshot->>'name' FROM audit_events WHERE action = 'locations.delete'), 'Never Used',
          'the deletion is audited with the space as it was');

-- Merging: groups of one space, stage and cultivar become one; lists are bounded.
UPDATE plants SET batch_id = 'aaaaaaaa-0000-4000-8000-0000000060a2', cultivar_id = NULL,
                  location_id = 'aaaaaaaa-0000-4000-8000-00000000c0e1'
WHERE id = tests.id('plant_2');
CREATE TEMP TABLE merge_args AS
SELECT (SELECT batch_id FROM plants WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0e1'
          AND id <> tests.id('plant_2') LIMIT 1) AS primary_group;
GRANT SELECT ON merge_args TO authenticated;
SELECT tests.authenticate_as('erin');
SELECT throws_ok($$SELECT public.merge_plant_batches(
                     p_group_ids => ARRAY[(SELECT primary_group FROM merge_args), 'aaaaaaaa-0000-4000-8000-0000000060a2'],
                     p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_stage => 'immature',
                     p_primary_group => (SELECT primary_group FROM merge_args), p_source => 'mac')$$,
                 'P0001', 'These batches can''t be merged: they are of different cultivars.',
                 'groups of different cultivars stay apart');
SELECT throws_ok($$SELECT public.merge_plant_batches(
                     p_group_ids => ARRAY(SELECT gen_random_uuid() FROM generate_series(1, 10001)),
                     p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_stage => 'immature',
                     p_primary_group => (SELECT primary_group FROM merge_args), p_source => 'mac')$$,
                 '22023', NULL, 'more than 10,000 group ids are refused');
SELECT tests.clear_authentication();
UPDATE plants SET cultivar_id = tests.id('cultivar_a') WHERE id = tests.id('plant_2');
SELECT tests.authenticate_as('erin');
SELECT is(public.merge_plant_batches(
              p_group_ids => ARRAY[(SELECT primary_group FROM merge_args), 'aaaaaaaa-0000-4000-8000-0000000060a2',
                                   'aaaaaaaa-0000-4000-8000-0000000060a2'],
              p_location => 'aaaaaaaa-0000-4000-8000-00000000c0e1', p_stage => 'immature',
              p_primary_group => (SELECT primary_group FROM merge_args), p_source => 'mac', p_reason => 'tidy'),
          '{"plant_count": 4, "batches_merged": 2}'::jsonb, 'two groups merged, a repeated id counted once');
SELECT tests.clear_authentication();
SELECT is((SELECT batch_id FROM plants WHERE id = tests.id('plant_2')), (SELECT primary_group FROM merge_args),
          'the merged plant joins the kept group');
SELECT is((SELECT count(*) FROM plant_events WHERE event_type = 'merged'), 1::bigint, 'one merged event per moved plant');

-- Capacities and drying conditions typed into the tables are bounded, with a sentence.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('UPDATE locations SET capacity = 5000000 WHERE id = %L', tests.id('space_a1')),
                 'P0001', 'A space holds at most 1,000,000 plants; check the capacity.', 'an impossible capacity');
SELECT throws_ok($$UPDATE drying_placements SET temperature_f = 450 WHERE id = 'aaaaaaaa-0000-4000-8000-0000000050a1'$$,
                 'P0001', 'Enter a drying temperature between -40 °F and 200 °F.', 'an impossible drying temperature');
SELECT throws_ok($$UPDATE drying_placements SET humidity_pct = 140 WHERE id = 'aaaaaaaa-0000-4000-8000-0000000050a1'$$,
                 'P0001', 'Enter a humidity between 0% and 100%.', 'an impossible humidity');
SELECT lives_ok($$UPDATE drying_placements SET temperature_f = 64, humidity_pct = 58
                  WHERE id = 'aaaaaaaa-0000-4000-8000-0000000050a1'$$, 'ordinary drying conditions are kept');

SELECT * FROM finish();
ROLLBACK;

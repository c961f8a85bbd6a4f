-- create_plants: the rows a creation leaves, lot tags, refusals that write nothing, farm-scoped
-- rights, archived farms, bounded quantities and tags that were used up.
BEGIN;
SELECT plan(24);
SELECT tests.cast();

CREATE TEMP TABLE created (name text PRIMARY KEY, reply jsonb);
GRANT ALL ON created TO authenticated;

-- Alice (Manager) creates 3 tagged vegetative plants in Greenhouse 1, the first tag typed in lower case.
SELECT tests.authenticate_as('alice');
INSERT INTO created SELECT 'tagged', public.create_plants(
    p_premises => tests.id('farm_a1')::text, p_quantity => 3, p_stage => 'vegetative',
    p_planting_date => '2026-12-01', p_location => tests.id('space_a1')::text,
    p_cultivar => tests.id('cultivar_a')::text, p_start_tag => ' tag-0100');
SELECT is((SELECT reply - 'group_id' FROM created WHERE name = 'tagged'),
          '{"plant_count": 3, "tags_used": 3, "first_tag": "TAG-0100", "last_tag": "TAG-0102"}'::jsonb,
          'the reply names the tags used');
SELECT tests.clear_authentication();

SELECT results_eq(
    $$SELECT official_uid COLLATE "default", lifecycle_stage, location_id, cultivar_id, planting_date FROM plants
      WHERE batch_id = (SELECT (reply->>'group_id')::uuid FROM created WHERE name = 'tagged') ORDER BY created_at$$,
    $$VALUES ('TAG-0100', 'vegetative', tests.id('space_a1'), tests.id('cultivar_a'), '2026-12-01'::date),
             ('TAG-0101', 'vegetative', tests.id('space_a1'), tests.id('cultivar_a'), '2026-12-01'::date),
             ('TAG-0102', 'vegetative', tests.id('space_a1'), tests.id('cultivar_a'), '2026-12-01'::date)$$,
    'one tag each, in creation order');
SELECT is((SELECT count(*) FROM tag_inventory t JOIN plants p ON p.id::text = t.assigned_entity_id
           AND p.official_uid = t.uid WHERE t.status = 'assigned' AND t.uid IN ('TAG-0100', 'TAG-0101', 'TAG-0102')),
          3::bigint, 'the tags are marked assigned to their plants');
SELECT is((SELECT count(*) FROM plant_events e JOIN plants p ON p.id = e.plant_id
           WHERE p.batch_id = (SELECT (reply->>'group_id')::uuid FROM created WHERE name = 'tagged')
             AND e.event_type = 'created' AND e.to_stage = 'vegetative'), 3::bigint, 'one created event per plant');
SELECT is((SELECT payload->'plant_tags' FROM metrc_submission_queue WHERE event_type = 'plant_created'),
          '["TAG-0100 through TAG-0102"]'::jsonb, 'one Metrc entry naming the run');
SELECT is((SELECT count(*) FROM history_operations WHERE type = 'planted'), 1::bigint, 'one history operation');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'plants.insert'), 1::bigint, 'one audit row');

-- Lot stages share one lot tag per 100 plants.
SELECT tests.authenticate_as('alice');
INSERT INTO created SELECT 'lots', public.create_plants(
    p_premises => tests.id('farm_a1')::text, p_quantity => 150, p_stage => 'clone',
    p_planting_date => '2026-12-01', p_start_tag => 'TAG-0103');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT l.official_uid COLLATE "default", l.lifecycle_stage, count(p.id) FROM plant_lots l JOIN plants p ON p.lot_id = l.id
      WHERE p.batch_id = (SELECT (reply->>'group_id')::uuid FROM created WHERE name = 'lots')
      GROUP BY l.id ORDER BY 1$$,
    $$VALUES ('TAG-0103', 'clone', 100::bigint), ('TAG-0104', 'clone', 50::bigint)$$,
    'one lot tag per 100 plants of a lot stage');
SELECT is((SELECT count(*) FROM plants WHERE official_uid IS NULL
           AND batch_id = (SELECT (reply->>'group_id')::uuid FROM created WHERE name = 'lots')), 150::bigint,
          'lot plants carry no tag of their own');

-- Refusals answer with the sentence and write nothing.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_location => %L)$$,
                        tests.id('farm_a1'), tests.id('space_a2')),
                 'P0001', 'That space belongs to another farm.', 'a space of another farm');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_location => %L)$$,
                        tests.id('farm_a1'), tests.id('space_b1')),
                 'P0001', 'That space could not be found.', 'a space of another organization reads as missing');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_location => %L)$$,
                        tests.id('farm_a1'), tests.id('space_a1b')),
                 'P0001', 'That space is not set up for growing plants.', 'a drying room');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_start_tag => 'TAG-0003')$$, tests.id('farm_a1')),
                 'P0001', 'Tag TAG-0003 is already assigned to another plant.', 'a tag already in use');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_start_tag => 'TAG-0200')$$, tests.id('farm_a1')),
                 'P0001', 'Tag TAG-0200 isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                 'a tag of another farm''s inventory');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 10001, p_stage => 'seed',
                          p_planting_date => '2026-12-01')$$, tests.id('farm_a1')),
                 'P0001', 'Enter a whole number of plants between 1 and 10,000.', 'more plants than one call takes');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 1e19, p_stage => 'seed',
                          p_planting_date => '2026-12-01')$$, tests.id('farm_a1')),
                 'P0001', 'Enter a whole number of plants between 1 and 10,000.', 'an absurd quantity');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'seed',
                          p_planting_date => '12/01/2026')$$, tests.id('farm_a1')),
                 'P0001', 'Choose a planting date.', 'a date in another form');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'seed',
                          p_planting_date => '2026-12-01')$$, tests.id('farm_b1')),
                 'P0001', 'That farm could not be found.', 'another organization''s farm reads as a missing one');
SELECT throws_ok($$SELECT public.create_plants(p_premises => 'aaaaaaaa-0000-4000-8000-00000000ffff', p_quantity => 2,
                   p_stage => 'seed', p_planting_date => '2026-12-01')$$,
                 'P0001', 'That farm could not be found.', 'an unknown farm');

-- Erin is a Cultivator on North only and a Viewer on South: no plants on South.
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'seed',
                          p_planting_date => '2026-12-01')$$, tests.id('farm_a2')),
                 '42501', NULL, 'a farm-scoped right does not count on another farm');
SELECT lives_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'seed',
                         p_planting_date => '2026-12-01')$$, tests.id('farm_a1')),
                'but it counts on its own farm');

-- An archived farm takes no new plants.
SELECT tests.clear_authentication();
UPDATE premises SET is_active = false WHERE id = tests.id('farm_a2');
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'seed',
                          p_planting_date => '2026-12-01')$$, tests.id('farm_a2')),
                 'P0001', 'This farm is archived. Reactivate it before adding plants.', 'an archived farm');

-- A tag that was on a destroyed plant is used up: it never goes on a new plant.
SELECT tests.clear_authentication();
UPDATE tag_inventory SET status = 'available' WHERE uid = 'TAG-0003';
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'destroyed',
                         p_reason => 'Mold')$$, tests.id('plant_1')), 'a tagged plant is destroyed');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 1, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_start_tag => 'TAG-0003')$$, tests.id('farm_a1')),
                 'P0001', 'Tag TAG-0003 is already assigned to another plant.',
                 'its tag is not reused, even when the stock row reads available');

SELECT * FROM finish();
ROLLBACK;

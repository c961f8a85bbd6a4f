-- The entries a person keys for plants drawn from several lots: the state system changes a phase,
-- moves, destroys and tags plants batch by batch, so each lot the plants come from is an entry of its
-- own with its count, tags and source batch; a correction counts and names what it corrects; open
-- entries of the older, combined shape are rewritten the same way. A harvest's drying room given
-- later goes into its open Harvest Created entry, and a finished harvest no longer dries.
BEGIN;
SELECT plan(18);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e3', tests.id('org_a'), tests.id('farm_a1'), 'Veg Room', 'room', '{growing}'),
       ('aaaaaaaa-0000-4000-8000-0000000000e4', tests.id('org_a'), tests.id('farm_a1'), 'Dry Two', 'drying_room', '{drying}');
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'LT' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(1000, 1005) n
UNION ALL
SELECT tests.id('org_a'), tests.id('farm_a1'), 'PT' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(2000, 2039) n;
CREATE TEMP TABLE lots (name text PRIMARY KEY, group_id text);
CREATE TEMP TABLE made (name text PRIMARY KEY, id uuid);
GRANT ALL ON lots, made TO authenticated;

-- Lots LT01000 (6 plants) and LT01001 (4 plants) in Greenhouse 1, merged into one batch.
SELECT tests.authenticate_as('alice');
INSERT INTO lots SELECT 'a', public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 6,
                                                  p_stage => 'immature', p_planting_date => '2026-01-05',
                                                  p_location => tests.id('space_a1')::text,
                                                  p_cultivar => tests.id('cultivar_a')::text,
                                                  p_start_tag => 'LT01000') ->> 'group_id';
INSERT INTO lots SELECT 'b', public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 4,
                                                  p_stage => 'immature', p_planting_date => '2026-01-05',
                                                  p_location => tests.id('space_a1')::text,
                                                  p_cultivar => tests.id('cultivar_a')::text,
                                                  p_start_tag => 'LT01001') ->> 'group_id';
SELECT public.merge_plant_batches(p_group_ids => ARRAY[(SELECT group_id FROM lots WHERE name = 'b')::uuid],
                                  p_location => tests.id('space_a1'), p_stage => 'immature',
                                  p_primary_group => (SELECT group_id FROM lots WHERE name = 'a')::uuid,
                                  p_source => 'mac');

-- The whole merged batch moves: one Moved entry per lot.
SELECT is(public.split_plant_batch(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'), p_stage => 'immature',
                                   p_from_location => tests.id('space_a1')::text, p_count => 10,
                                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e3'),
          '{"moved": 10}'::jsonb, 'the merged batch moves whole');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload - 'plant_ids' FROM metrc_submission_queue WHERE event_type = 'plant_moved'
                    ORDER BY created_at$$,
                  $$VALUES ('{"plant_count": 6, "plant_tags": ["LT01000"], "source_batch": "LT01000",
                              "from_locations": ["Greenhouse 1"], "to_location": "Veg Room"}'::jsonb),
                           ('{"plant_count": 4, "plant_tags": ["LT01001"], "source_batch": "LT01001",
                              "from_locations": ["Greenhouse 1"], "to_location": "Veg Room"}'::jsonb)$$,
                  'each lot is moved as an entry of its own: its count, its tag, its batch');
SELECT is((SELECT count(DISTINCT source_entity_id) FROM metrc_submission_queue WHERE event_type = 'plant_moved'),
          1::bigint, 'both entries belong to the one move');

-- The batch goes vegetative with tags of its own: each lot's plants, their tags and their lot.
SELECT tests.authenticate_as('alice');
SELECT is(public.change_batch_stage(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'),
                                    p_to_stage => 'vegetative', p_stage => 'immature',
                                    p_from_location => 'aaaaaaaa-0000-4000-8000-0000000000e3',
                                    p_plant_start_tag => 'PT02000') ->> 'updated',
          '10', 'the merged batch goes vegetative');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload ->> 'plant_count', payload -> 'plant_tags', payload ->> 'source_batch',
                           payload -> 'locations', jsonb_array_length(payload -> 'plant_ids')
                    FROM metrc_submission_queue WHERE event_type = 'plant_stage_changed' ORDER BY created_at$$,
                  $$VALUES ('6', '["PT02000 through PT02005"]'::jsonb, 'LT01000', '["Veg Room"]'::jsonb, 6),
                           ('4', '["PT02006 through PT02009"]'::jsonb, 'LT01001', '["Veg Room"]'::jsonb, 4)$$,
                  'Stage Changed: 6 plants of LT01000 take PT02000-PT02005, 4 of LT01001 take PT02006-PT02009');
SELECT results_eq($$SELECT payload ->> 'plant_count', payload -> 'plant_tags', payload ->> 'source_batch'
                    FROM metrc_submission_queue WHERE event_type = 'plant_tags_assigned' ORDER BY created_at$$,
                  $$VALUES ('6', '["PT02000 through PT02005"]'::jsonb, 'LT01000'),
                           ('4', '["PT02006 through PT02009"]'::jsonb, 'LT01001')$$,
                  'Tags Assigned the same, lot by lot');
INSERT INTO made SELECT 'stage', id FROM history_operations WHERE type = 'stage_change';

-- Plants of no lot picked with a lot's plants: the loose plants are an entry of their own.
SELECT tests.authenticate_as('alice');
SELECT is(public.update_plant_stage(p_plant_ids => ARRAY[tests.id('plant_1')::text] ||
                                                   (SELECT array_agg(p.id::text) FROM plants p
                                                    JOIN plant_lots l ON l.id = p.lot_id WHERE l.official_uid = 'LOT-0001'),
                                    p_to_stage => 'destroyed', p_reason => 'Root rot in the tray') ->> 'updated',
          '3', 'a flowering plant and a lot''s two plants are destroyed together');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload ->> 'plant_count', payload -> 'plant_tags', payload ->> 'source_batch',
                           payload -> 'locations'
                    FROM metrc_submission_queue WHERE event_type = 'plant_destroyed' ORDER BY created_at$$,
                  $$VALUES ('2', '["LOT-0001"]'::jsonb, 'LOT-0001', '["Dry Room", "Greenhouse 1"]'::jsonb),
                           ('1', '["TAG-0003"]'::jsonb, NULL, '["Greenhouse 1"]'::jsonb)$$,
                  'Destroyed: the lot''s plants with their batch and spaces, the tagged plant on its own');

-- An entered part corrected by an undo: the correction counts that part's plants and names the batch
-- they stand on once it is made.
UPDATE metrc_submission_queue SET status = 'entered_manually', manually_entered_at = now(),
                                  entered_by = tests.id('alice')
WHERE event_type = 'plant_stage_changed' AND payload ->> 'source_batch' = 'LT01001';
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.undo_history_entry(p_bulk => %L)$$, (SELECT id FROM made WHERE name = 'stage')),
                'the stage change is undone');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload ->> 'plant_count', payload ->> 'source_batch', payload ->> 'to_stage',
                           payload ->> 'reverses_entry' = (SELECT id::text FROM metrc_submission_queue
                                                           WHERE status = 'entered_manually')
                    FROM metrc_submission_queue WHERE event_type = 'plant_stage_changed' AND payload ? 'reverses_entry'$$,
                  $$VALUES ('4', 'LT01001', 'immature', true)$$,
                  'the correction is of the 4 plants of LT01001, which stand on LT01001 again');
SELECT is((SELECT count(*) FROM metrc_submission_queue
           WHERE event_type = 'plant_stage_changed' AND payload ->> 'source_batch' = 'LT01000' AND status = 'superseded'),
          1::bigint, 'the part not yet entered is withdrawn');

-- An open entry of the older shape (one entry for both lots) is rewritten into one per lot.
UPDATE metrc_submission_queue
SET payload = (payload - 'plant_ids') || '{"plant_count": 10, "plant_tags": ["LT01000 through LT01001"],
                                         "source_batch": "LT01000 through LT01001"}'::jsonb
WHERE event_type = 'plant_moved' AND payload ->> 'source_batch' = 'LT01000';
DELETE FROM metrc_submission_queue WHERE event_type = 'plant_moved' AND payload ->> 'source_batch' = 'LT01001';
SELECT public.tl_queue_by_lot(id) FROM metrc_submission_queue WHERE event_type = 'plant_moved';
SELECT results_eq($$SELECT payload ->> 'plant_count', payload -> 'plant_tags', payload ->> 'source_batch'
                    FROM metrc_submission_queue WHERE event_type = 'plant_moved' ORDER BY created_at$$,
                  $$VALUES ('6', '["LT01000"]'::jsonb, 'LT01000'), ('4', '["LT01001"]'::jsonb, 'LT01001')$$,
                  'the combined entry becomes one per lot again');
UPDATE metrc_submission_queue SET status = 'entered_manually', manually_entered_at = now(),
                                  payload = payload || '{"plant_count": 10}'
WHERE event_type = 'plant_moved' AND payload ->> 'source_batch' = 'LT01000';
SELECT public.tl_queue_by_lot(id) FROM metrc_submission_queue WHERE event_type = 'plant_moved';
SELECT is((SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'plant_moved'), 2::bigint,
          'an entry already entered stays as it was entered');

-- A harvest begun without a room: the room given later goes into its open entry.
SELECT tests.authenticate_as('alice');
SELECT public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 2, p_stage => 'flowering',
                            p_planting_date => '2026-01-05', p_location => tests.id('space_a1')::text,
                            p_cultivar => tests.id('cultivar_a')::text, p_start_tag => 'PT02030');
INSERT INTO made SELECT 'harvest', (public.create_harvest(p_org => tests.id('org_a')::text,
                                                          p_premises => tests.id('farm_a1')::text,
                                                          p_batch_name => 'North 9',
                                                          p_wet_weight_g => 900,
                                                          p_plant_ids => (SELECT array_agg(id::text) FROM plants
                                                                          WHERE official_uid IN ('PT02030', 'PT02031'))
                                                          ) ->> 'harvest_id')::uuid;
SELECT tests.clear_authentication();
SELECT is((SELECT payload ? 'location_name' FROM metrc_submission_queue WHERE event_type = 'harvest_created'), false,
          'begun without a room, the entry names none');
SELECT tests.authenticate_as('alice');
SELECT public.assign_drying_placement(p_harvest => (SELECT id FROM made WHERE name = 'harvest'),
                                      p_location => tests.id('space_a1b'));
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT payload ->> 'location_name', location_id FROM metrc_submission_queue
                    WHERE event_type = 'harvest_created'$$,
                  $$VALUES ('Dry Room', tests.id('space_a1b'))$$,
                  'the room given later is in the open entry');
UPDATE metrc_submission_queue SET status = 'entered_manually', manually_entered_at = now()
WHERE event_type = 'harvest_created';
SELECT tests.authenticate_as('alice');
SELECT public.assign_drying_placement(p_harvest => (SELECT id FROM made WHERE name = 'harvest'),
                                      p_location => 'aaaaaaaa-0000-4000-8000-0000000000e4');
SELECT tests.clear_authentication();
SELECT is((SELECT payload ->> 'location_name' FROM metrc_submission_queue WHERE event_type = 'harvest_created'),
          'Dry Room', 'an entered entry keeps the room it was entered with');

-- Finishing the harvest ends its drying.
SELECT tests.authenticate_as('alice');
SELECT public.finish_harvest(p_harvest => (SELECT id FROM made WHERE name = 'harvest'), p_dry_weight_g => 300);
SELECT is(jsonb_array_length(public.get_drying_placements(p_location => 'aaaaaaaa-0000-4000-8000-0000000000e4')), 0,
          'the room no longer lists the finished harvest');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, ended_at IS NOT NULL FROM drying_placements
                    WHERE harvest_id = (SELECT id FROM made WHERE name = 'harvest') ORDER BY started_at, status$$,
                  $$VALUES ('removed', true), ('removed', true)$$,
                  'no placement of the finished harvest is current');

SELECT * FROM finish();
ROLLBACK;

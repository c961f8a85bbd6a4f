-- Tags through a lot's life: the tags plants take as they leave a lot belong to the stage change or
-- move that gave them and are undone with it; a lot's tag stays used once its plants have left; the
-- entries name the lot the plants come from; part of a lot moved elsewhere becomes a lot of its own.
BEGIN;
SELECT plan(29);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e2', tests.id('org_a'), tests.id('farm_a1'), 'Veg Room', 'room', '{growing}');
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'LT' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(1000, 1003) n
UNION ALL
SELECT tests.id('org_a'), tests.id('farm_a1'), 'PT' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(2000, 2039) n;
CREATE TEMP TABLE ops (name text PRIMARY KEY, id text);
CREATE TEMP TABLE lots (name text PRIMARY KEY, group_id text);
GRANT ALL ON ops, lots TO authenticated;

-- Twenty immature plants on lot tag LT01000 in Greenhouse 1.
SELECT tests.authenticate_as('alice');
INSERT INTO lots SELECT 'clones', public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 20,
                                                      p_stage => 'immature', p_planting_date => '2026-01-05',
                                                      p_location => tests.id('space_a1')::text,
                                                      p_start_tag => 'LT01000') ->> 'group_id';
SELECT tests.clear_authentication();

-- Part of the lot moved elsewhere is a new batch for the state system: it needs a lot tag of its own.
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.move_plants(
                       p_plant_ids => (SELECT array_agg(id::text) FROM (SELECT id FROM plants
                                       WHERE coalesce(batch_id, id)::text = (SELECT group_id FROM lots) LIMIT 4) x),
                       p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2')$$,
                 'P0001', '16 plants of lot LT01000 would stay behind. Move the whole lot, or move part of it from '
                          'the lot''s page, which gives the moved plants a lot tag of their own.',
                 'moving plants by selection does not leave a lot tag in two places');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                   p_from_location => tests.id('space_a1')::text, p_count => 4,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2')$$,
                 'P0001', 'Moving 4 plants of this lot makes them a lot of their own: enter its lot tag.',
                 'a part of a lot-tagged lot is not moved on the lot''s tag');
SELECT is(public.split_plant_batch(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                                   p_from_location => tests.id('space_a1')::text, p_count => 4,
                                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2', p_lot_tag => 'lt01001'),
          '{"moved": 4}'::jsonb, 'with a lot tag the part moves');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'part', id::text FROM history_operations WHERE type = 'split';
SELECT results_eq($$SELECT l.official_uid COLLATE "default", p.location_id, count(*) FROM plants p
                    JOIN plant_lots l ON l.id = p.lot_id WHERE p.batch_id IS NOT NULL AND p.lifecycle_stage = 'immature'
                    GROUP BY 1, 2 ORDER BY 1$$,
                  $$VALUES ('LT01000', tests.id('space_a1'), 16::bigint),
                           ('LT01001', 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid, 4::bigint)$$,
                  'the moved part is a lot of its own in its own room');
SELECT is((SELECT payload - 'plant_ids' FROM metrc_submission_queue WHERE event_type = 'plant_moved'),
          '{"plant_count": 4, "plant_tags": ["LT01001"], "source_batch": "LT01000",
            "from_locations": ["Greenhouse 1"], "to_location": "Veg Room"}'::jsonb,
          'its entry names the new lot tag and the lot it came from');
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'LT01001'), 'assigned', 'the new lot tag is used');

-- Undoing the split before it was entered puts the plants back on their lot and gives the new tag back.
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'part')) -> 'bullets',
          '["4 plants move back from Veg Room to Greenhouse 1", "4 plants rejoin the lot they were split from",
            "4 plants leave lot tag LT01001 and go back on lot tag LT01000, which stands in Greenhouse 1",
            "Lot tag LT01001 goes back to available inventory",
            "The Moved entry, not yet entered in Metrc, is withdrawn"]'::jsonb,
          'the preview says what becomes of the lot tags and the entry');
SELECT lives_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'part'))$$,
                'the split is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM plants p JOIN plant_lots l ON l.id = p.lot_id
           WHERE l.official_uid = 'LT01000' AND p.location_id = tests.id('space_a1')), 20::bigint,
          'all twenty are back on their lot tag');
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'LT01001'), 'available', 'the new lot tag is back in stock');

-- All twenty go vegetative, each with a tag of its own.
SELECT tests.authenticate_as('alice');
SELECT is(public.change_batch_stage(p_group_id => (SELECT group_id FROM lots), p_to_stage => 'vegetative',
                                    p_stage => 'immature', p_from_location => tests.id('space_a1')::text,
                                    p_plant_start_tag => 'PT02000') ->> 'updated',
          '20', 'the lot goes vegetative');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'stage', id::text FROM history_operations WHERE type = 'stage_change';
INSERT INTO ops SELECT 'tagged', id::text FROM history_operations WHERE type = 'tagged' AND NOT undone;

-- The lot's tag stays used with the emptied lot: never offered again, never taken again.
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'LT01000'), 'assigned', 'the lot tag is not back in stock');
SELECT is((SELECT official_uid COLLATE "default" FROM plant_lots WHERE official_uid = 'LT01000'), 'LT01000',
          'the emptied lot keeps its tag');
SELECT tests.authenticate_as('alice');
SELECT is(public.suggest_next_tag(p_premises => tests.id('farm_a1')::text, p_kind => 'plant') ->> 'next_tag',
          'LT01001', 'the next tag suggested skips it');
SELECT throws_ok($$SELECT public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 10,
                   p_stage => 'immature', p_planting_date => '2026-01-06', p_start_tag => 'LT01000')$$,
                 'P0001', 'Tag LT01000 is already assigned to a plant lot.', 'and new plants cannot take it');
SELECT tests.clear_authentication();

-- Both entries name the lot the plants came from.
SELECT is((SELECT payload ->> 'source_batch' FROM metrc_submission_queue WHERE event_type = 'plant_tags_assigned'),
          'LT01000', 'Tags Assigned names the source batch');
SELECT is((SELECT payload ->> 'source_batch' FROM metrc_submission_queue WHERE event_type = 'plant_stage_changed'),
          'LT01000', 'Stage Changed names the source batch');

-- The tags are part of the stage change: not undone apart from it.
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'tagged')) ->> 'blocked_reason',
          'These tags were given with the stage change of the same plants: undo that entry, and they come off with it.',
          'the tag entry alone is not offered');
SELECT throws_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'tagged'))$$,
                 'P0001', 'These tags were given with the stage change of the same plants: undo that entry, and they come off with it.',
                 'nor undone');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'stage')) -> 'bullets',
          '["20 plants go back from vegetative to immature",
            "20 plants lose their own tags (PT02000 through PT02019) and go back on lot tag LT01000",
            "Tags PT02000 through PT02019 go back to available inventory",
            "The Stage Changed entry, not yet entered in Metrc, is withdrawn",
            "The Tags Assigned entry, not yet entered in Metrc, is withdrawn"]'::jsonb,
          'the stage change''s preview says what becomes of the tags and of each entry');
SELECT lives_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'stage'))$$,
                'the stage change is undone');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT p.lifecycle_stage, p.official_uid COLLATE "default", l.official_uid COLLATE "default",
                           count(*) FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
                    WHERE p.batch_id = (SELECT group_id FROM lots)::uuid GROUP BY 1, 2, 3$$,
                  $$VALUES ('immature', NULL::text, 'LT01000', 20::bigint)$$,
                  'the plants are immature on their lot tag again, without tags of their own');
SELECT is((SELECT count(*) FROM tag_inventory WHERE uid LIKE 'PT%' AND status = 'available'), 40::bigint,
          'the tags given are back in stock');
SELECT is((SELECT array_agg(status ORDER BY event_type) FROM metrc_submission_queue
           WHERE event_type IN ('plant_stage_changed', 'plant_tags_assigned')),
          ARRAY['superseded', 'superseded'], 'both entries are withdrawn');
SELECT is((SELECT undone FROM history_operations WHERE id = (SELECT id FROM ops WHERE name = 'tagged')::uuid), true,
          'the tag entry is undone with its stage change');

-- A move with a new stage: the tags come off with the split.
SELECT tests.authenticate_as('alice');
SELECT is(public.split_plant_batch(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                                   p_from_location => tests.id('space_a1')::text, p_count => 5,
                                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2',
                                   p_new_stage => 'vegetative', p_plant_start_tag => 'PT02020'),
          '{"moved": 5}'::jsonb, 'five move on to vegetative');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'veg move', id::text FROM history_operations WHERE type = 'split' AND NOT undone;
SELECT tests.authenticate_as('alice');
SELECT is((SELECT payload ->> 'source_batch' FROM metrc_submission_queue
           WHERE event_type = 'plant_moved' AND status = 'ready_for_entry'),
          'LT01000', 'the move names the lot they came from');
SELECT lives_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'veg move'))$$,
                'the split is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM plants p JOIN plant_lots l ON l.id = p.lot_id
           WHERE l.official_uid = 'LT01000' AND p.official_uid IS NULL AND p.lifecycle_stage = 'immature'), 20::bigint,
          'the five are immature on the lot tag again');

SELECT * FROM finish();
ROLLBACK;

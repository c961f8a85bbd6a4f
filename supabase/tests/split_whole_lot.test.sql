-- A split judges what stays behind against the whole lot (every plant on its tag), not the stage
-- group: a lot's tag never ends up in two rooms, the lot left behind keeps the stage its plants give
-- it, and an undo never puts plants back on a lot that stands elsewhere or is gone.
BEGIN;
SELECT plan(15);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e2', tests.id('org_a'), tests.id('farm_a1'), 'Veg Room', 'room', '{growing}'),
       ('aaaaaaaa-0000-4000-8000-0000000000e3', tests.id('org_a'), tests.id('farm_a1'), 'Bloom Room', 'room', '{growing}');
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'ST' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(1000, 1009) n;
CREATE TEMP TABLE lots (name text PRIMARY KEY, group_id text);
CREATE TEMP TABLE ops (name text PRIMARY KEY, id text);
GRANT ALL ON lots, ops TO authenticated;
-- The cast's lot stands in two spaces: brought together, so the record holds before these changes.
UPDATE plants SET location_id = tests.id('space_a1') WHERE id = tests.id('plant_3');

-- Five clones on lot tag ST01000 in Greenhouse 1; two of them go on to immature (they keep the lot tag).
SELECT tests.authenticate_as('alice');
INSERT INTO lots SELECT 'a', public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 5,
                                                  p_stage => 'clone', p_planting_date => '2026-01-05',
                                                  p_location => tests.id('space_a1')::text,
                                                  p_start_tag => 'ST01000') ->> 'group_id';
SELECT lives_ok($$SELECT public.change_batch_stage(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'),
                    p_stage => 'clone', p_to_stage => 'immature', p_from_location => tests.id('space_a1')::text,
                    p_count => 2)$$, 'two clones go on to immature');
SELECT tests.clear_authentication();
SELECT is((SELECT lifecycle_stage FROM plant_lots WHERE official_uid = 'ST01000'), 'clone', 'the lot is still clones');

-- Every clone of the lot is only part of it: the immature plants stay behind on its tag.
SELECT tests.authenticate_as('alice');
SELECT is(public.get_own_tags_needed(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'), p_stage => 'clone',
                                     p_from_location => tests.id('space_a1')::text, p_to_stage => 'clone',
                                     p_count => 3, p_move => true),
          '{"plants": 3, "needing": 0, "lot_part": 3}'::jsonb, 'the sheet is told the three need a lot tag');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'),
                   p_stage => 'clone', p_from_location => tests.id('space_a1')::text, p_count => 3,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2')$$,
                 'P0001', 'Moving 3 plants of this lot makes them a lot of their own: enter its lot tag.',
                 'every clone of a lot with immature plants is part of the lot');
SELECT is(public.split_plant_batch(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'), p_stage => 'clone',
                                   p_from_location => tests.id('space_a1')::text, p_count => 3,
                                   p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2', p_lot_tag => 'st01001'),
          '{"moved": 3}'::jsonb, 'with a lot tag the clones move');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT l.official_uid COLLATE "default", l.location_id, l.lifecycle_stage COLLATE "default",
                           p.location_id, p.lifecycle_stage COLLATE "default", count(*)
                    FROM plants p JOIN plant_lots l ON l.id = p.lot_id WHERE l.official_uid LIKE 'ST%' GROUP BY 1, 2, 3, 4, 5 ORDER BY 1$$,
                  $$VALUES ('ST01000', tests.id('space_a1'), 'immature', tests.id('space_a1'), 'immature', 2::bigint),
                           ('ST01001', 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid, 'clone',
                            'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid, 'clone', 3::bigint)$$,
                  'the clones are a lot of their own in their room; the lot left behind is immature where it stands');
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'ST01001'), 'assigned', 'the new lot tag is used');
SELECT is_empty('SELECT * FROM public.tl_record_faults()', 'the record holds');
INSERT INTO ops SELECT 'split', id::text FROM history_operations WHERE type = 'split';

-- The lot left behind moves whole; then the split cannot be undone onto it: it stands elsewhere.
SELECT tests.authenticate_as('alice');
SELECT lives_ok($$SELECT public.split_plant_batch(p_group_id => (SELECT group_id FROM lots WHERE name = 'a'),
                    p_stage => 'immature', p_from_location => tests.id('space_a1')::text, p_count => 2,
                    p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e3')$$, 'the rest of the lot moves');
SELECT is((SELECT public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'split'))
                  ->> 'blocked_reason'),
          'Lot ST01000 has moved to Bloom Room since; move it back first.',
          'the preview says why the split cannot be undone');
SELECT throws_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'split'))$$,
                 'P0001', 'Lot ST01000 has moved to Bloom Room since; move it back first.',
                 'the split is not undone onto a lot that stands elsewhere');

-- Moved back, the split undoes: the clones rejoin their lot where it stands.
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'move', id::text FROM history_operations WHERE type = 'moved';
SELECT tests.authenticate_as('alice');
SELECT lives_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'move'))$$,
                'the lot''s move is undone');
SELECT lives_ok($$SELECT public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'split'))$$,
                'now the split is undone');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT l.official_uid COLLATE "default", l.location_id, l.lifecycle_stage COLLATE "default", count(*)
                    FROM plants p JOIN plant_lots l ON l.id = p.lot_id WHERE l.official_uid LIKE 'ST%' GROUP BY 1, 2, 3 ORDER BY 1$$,
                  $$VALUES ('ST01000', tests.id('space_a1'), 'clone', 5::bigint)$$,
                  'the lot is whole again, in its room, clones as most of its plants are');
SELECT is_empty('SELECT * FROM public.tl_record_faults()', 'and the record holds');

SELECT * FROM finish();
ROLLBACK;

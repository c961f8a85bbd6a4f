-- The count a sheet promises plant tags from: the plants a stage change or a move with a new stage
-- would take, chosen as the procedure chooses them, less those that have a tag of their own. The
-- change then gives exactly that many tags.
BEGIN;
SELECT plan(12);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e3', tests.id('org_a'), tests.id('farm_a1'), 'Veg Room', 'room', '{growing}');
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'LT01000', 'plant', 'available'
UNION ALL
SELECT tests.id('org_a'), tests.id('farm_a1'), 'PT' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(2000, 2019) n;
CREATE TEMP TABLE lots (group_id text);
GRANT ALL ON lots TO authenticated;

-- Ten immature plants on lot tag LT01000, four of which carry tags of their own (AA0001-AA0004,
-- which come before the lot tag in tag order).
SELECT tests.authenticate_as('alice');
INSERT INTO lots SELECT public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 10,
                                             p_stage => 'immature', p_planting_date => '2026-01-05',
                                             p_location => tests.id('space_a1')::text,
                                             p_start_tag => 'LT01000') ->> 'group_id';
SELECT tests.clear_authentication();
UPDATE plants p SET official_uid = 'AA' || lpad(x.n::text, 4, '0'), lot_id = NULL
FROM (SELECT id, row_number() OVER (ORDER BY id) AS n FROM plants WHERE batch_id = (SELECT group_id FROM lots)::uuid) x
WHERE p.id = x.id AND x.n <= 4;

CREATE FUNCTION pg_temp.needed(p_count numeric, p_start text, p_end text, p_move boolean) RETURNS jsonb
LANGUAGE sql AS $$
    SELECT public.get_own_tags_needed(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                                                p_from_location => tests.id('space_a1')::text,
                                                p_to_stage => 'vegetative', p_count => p_count,
                                                p_start_tag => p_start, p_end_tag => p_end, p_move => p_move)
$$;

SELECT tests.authenticate_as('alice');
SELECT is(pg_temp.needed(NULL, NULL, NULL, false), '{"plants": 10, "needing": 6}', 'a stage change of the whole lot tags the 6 without their own');
SELECT is(pg_temp.needed(10, NULL, NULL, true), '{"plants": 10, "needing": 6, "lot_part": 0}', 'so does a move of all 10');
SELECT is(pg_temp.needed(5, NULL, NULL, false), '{"plants": 5, "needing": 1}', 'the 5 lowest tags are the 4 own tags and one on the lot tag');
SELECT is(pg_temp.needed(5, NULL, NULL, true), '{"plants": 5, "needing": 1, "lot_part": 0}', 'a move counts its lowest tags the same way');
SELECT is(pg_temp.needed(NULL, 'aa0001', 'AA0004', false), '{"plants": 4, "needing": 0}', 'a stage change''s range of own tags needs none');
SELECT is(pg_temp.needed(1, 'AA0003', 'LT01000', true), '{"plants": 8, "needing": 6, "lot_part": 0}',
          'a move''s range takes every plant whose tag sorts within it');
SELECT is(public.get_own_tags_needed(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                                               p_from_location => tests.id('space_a1')::text, p_to_stage => 'flowering')
          -> 'needing', '6', 'straight to flowering the same 6 need one');
SELECT throws_ok($$SELECT pg_temp.needed(11, NULL, NULL, false)$$, 'P0001', 'Enter a number between 1 and 10.',
                 'a count the stage change would refuse is refused');
SELECT tests.clear_authentication();

-- Only a person who may see the lot's plants is told about them.
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT pg_temp.needed(NULL, NULL, NULL, false)$$, 'P0001',
                 'This lot could not be found. It may have changed; reload and try again.',
                 'another organization''s lot is not found');
SELECT tests.clear_authentication();

-- The stage change gives exactly the tags counted.
SELECT tests.authenticate_as('alice');
SELECT is(public.change_batch_stage(p_group_id => (SELECT group_id FROM lots), p_stage => 'immature',
                                    p_from_location => tests.id('space_a1')::text, p_to_stage => 'vegetative',
                                    p_plant_start_tag => 'PT02000') ->> 'updated',
          '10', 'all 10 plants change stage');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT uid COLLATE "default" FROM tag_inventory WHERE uid LIKE 'PT%' AND status = 'assigned' ORDER BY uid$$,
                  $$VALUES ('PT02000'), ('PT02001'), ('PT02002'), ('PT02003'), ('PT02004'), ('PT02005')$$,
                  'the change takes the 6 tags counted, PT02000 through PT02005');
SELECT is((SELECT count(*) FROM plants WHERE batch_id = (SELECT group_id FROM lots)::uuid
           AND lifecycle_stage = 'vegetative' AND official_uid LIKE 'AA%'), 4::bigint,
          'the 4 plants with tags of their own keep them');

SELECT * FROM finish();
ROLLBACK;

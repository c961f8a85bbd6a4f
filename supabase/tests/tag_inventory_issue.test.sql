-- issue_tag_range: runs counted up with carry into the farm's stock and tag set, overlaps refused
-- whole with the phrases the app matches, rights and foreign farms refused as missing.
BEGIN;
SELECT plan(22);
SELECT tests.cast();

INSERT INTO tag_pools (id, organization_id, premises_id, name, is_default) VALUES
    ('bbbbbbbb-0000-4000-8000-000000000001', tests.id('org_a'), tests.id('farm_a1'), 'Licence 1', true),
    ('bbbbbbbb-0000-4000-8000-000000000002', tests.id('org_a'), tests.id('farm_a1'), 'Licence 2', false),
    ('bbbbbbbb-0000-4000-8000-000000000003', tests.id('org_a'), tests.id('farm_a2'), 'South set', false);
INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name)
VALUES ('bbbbbbbb-0000-4000-8000-0000000000a1', tests.id('org_a'), tests.id('farm_a1'), 'Harvest 1');
INSERT INTO harvest_boxes (organization_id, harvest_id, box_number, metrc_tag)
VALUES (tests.id('org_a'), 'bbbbbbbb-0000-4000-8000-0000000000a1', 1, 'box00005');
CREATE TEMP TABLE snapshot AS SELECT count(*) AS n FROM tag_inventory;
GRANT SELECT ON snapshot TO authenticated;

-- A run across the carry, typed in lower case with blanks; the default tag set.
SELECT tests.authenticate_as('frank');
SELECT is(public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => ' ab98 ', p_quantity => 4,
                                 p_kind => 'plant', p_source => 'mac'),
          '{"tags_used": 4, "first_tag": "AB98", "last_tag": "AB101"}'::jsonb, 'the reply names the run');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT uid COLLATE "default", tag_type, status, premises_id, tag_pool_id, issued_by,
                           issued_at IS NOT NULL
                    FROM tag_inventory WHERE uid LIKE 'AB%' ORDER BY tag_sort_key(uid)$$,
                  $$SELECT t, 'plant', 'available', tests.id('farm_a1'), 'bbbbbbbb-0000-4000-8000-000000000001'::uuid,
                           tests.id('frank'), true
                    FROM unnest(ARRAY['AB98', 'AB99', 'AB100', 'AB101']) t$$,
                  'available stock of the farm, counted over the carry, in the default set, issued by the caller');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'tag_inventory.issue' AND source = 'mac'), 1::bigint,
          'one audit row for the run');

-- Another tag set chosen; package tags; a run of one; the whole 10,000.
SELECT tests.authenticate_as('alice');
SELECT is(public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'PK0001', p_quantity => 1,
                                 p_kind => 'package', p_source => 'mac',
                                 p_tag_pool => 'bbbbbbbb-0000-4000-8000-000000000002'),
          '{"tags_used": 1, "first_tag": "PK0001", "last_tag": "PK0001"}'::jsonb, 'a run of one');
SELECT is(public.issue_tag_range(p_premises => tests.id('farm_a2')::text, p_start_tag => '1A4F0000000000000000',
                                 p_quantity => 10000, p_kind => 'plant', p_source => 'mac')->>'last_tag',
          '1A4F0000000000009999', 'ten thousand tags at once; the farm''s only set without a default');
SELECT tests.clear_authentication();
SELECT is((SELECT tag_type || ' ' || tag_pool_id FROM tag_inventory WHERE uid = 'PK0001'),
          'package bbbbbbbb-0000-4000-8000-000000000002', 'the kind and the chosen set');
SELECT is((SELECT count(DISTINCT tag_pool_id)::text || ' ' || min(tag_pool_id::text) FROM tag_inventory
           WHERE uid LIKE '1A4F%'),
          '1 bbbbbbbb-0000-4000-8000-000000000003', 'the farm''s only set');
TRUNCATE snapshot;
INSERT INTO snapshot SELECT count(*) FROM tag_inventory;

-- Overlaps are refused whole, naming the first number taken, with the phrases the app matches.
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'AB90',
                   p_quantity => 20, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Tag AB98 is already in tag inventory.', 'a run reaching into stock');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a2')::text, p_start_tag => 'TAG-0100',
                   p_quantity => 1, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Tag TAG-0100 is already in tag inventory.', 'stock of another farm of the organization');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'LOT-0000',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Tag LOT-0001 is already assigned to a plant lot.', 'a lot''s tag');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'BOX00001',
                   p_quantity => 9, p_kind => 'package', p_source => 'mac')$$,
                 'P0001', 'Tag BOX00005 is already assigned to a harvest package.', 'a harvest box''s tag');
SELECT tests.clear_authentication();
-- A plant's tag that never was in stock.
UPDATE plants SET official_uid = 'ZZ0007' WHERE id = tests.id('plant_1');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'ZZ0001',
                   p_quantity => 10, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Tag ZZ0007 is already assigned to a plant.', 'a plant''s tag');

-- Bad requests.
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'AB01X',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'The starting tag must end in a number so the range can count up.', 'a tag that cannot count');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'CC0001',
                   p_quantity => 10001, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Issue between 1 and 10,000 tags at a time.', 'more than 10,000 tags');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'CC0001',
                   p_quantity => 0, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'Issue between 1 and 10,000 tags at a time.', 'no tags');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'box', p_source => 'mac')$$,
                 'P0001', 'Tags are either plant or package tags.', 'an unknown kind');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac',
                   p_tag_pool => 'bbbbbbbb-0000-4000-8000-000000000003')$$,
                 '42501', NULL, 'a tag set of another farm answers as a missing one');

-- Another organization's farm reads as missing, and so does a malformed id; a caller without
-- tags.create on the farm is refused.
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_b1')::text, p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'That farm could not be found.', 'another organization''s farm');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => 'farm', p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 'P0001', 'That farm could not be found.', 'a malformed farm id');
SELECT tests.clear_authentication();
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a1')::text, p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 '42501', NULL, 'a viewer without tags.create');
SELECT tests.clear_authentication();
SELECT tests.authenticate_as('erin');
SELECT throws_ok($$SELECT public.issue_tag_range(p_premises => tests.id('farm_a2')::text, p_start_tag => 'CC0001',
                   p_quantity => 5, p_kind => 'plant', p_source => 'mac')$$,
                 '42501', NULL, 'tags.create on one farm does not count on another');
SELECT tests.clear_authentication();

SELECT is((SELECT count(*) FROM tag_inventory), (SELECT max(n) FROM snapshot), 'refusals wrote nothing');

SELECT * FROM finish();
ROLLBACK;

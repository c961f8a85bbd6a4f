-- delete_tag_range: only unused tags of the farm go, tags in use are kept and counted, ranges
-- walked across the carry and capped at 20,000, rights and foreign farms refused.
BEGIN;
SELECT plan(13);
SELECT tests.cast();

-- RM0098..RM0105 on North: two assigned, one damaged, one available but on a plant (a stale row).
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'RM' || lpad(n::text, 4, '0'),
       CASE WHEN n = 105 THEN 'package' ELSE 'plant' END,
       CASE n WHEN 99 THEN 'assigned' WHEN 101 THEN 'assigned' WHEN 102 THEN 'damaged' ELSE 'available' END
FROM generate_series(98, 105) n;
UPDATE plants SET official_uid = 'RM0103' WHERE id = tests.id('plant_1');
-- The same numbers on South stay whatever happens on North.
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
VALUES (tests.id('org_a'), tests.id('farm_a2'), 'RM00100X1', 'plant', 'available');

SELECT tests.authenticate_as('frank');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => ' rm0098',
                                  p_last_tag => 'RM0105', p_source => 'mac'),
          '{"deleted": 4, "kept_assigned": 3, "kept_other": 1, "first_tag": "RM0098", "last_tag": "RM0105"}'::jsonb,
          'unused tags go, assigned and damaged ones are counted as kept');
SELECT tests.clear_authentication();
SELECT is((SELECT array_agg(uid || ':' || status ORDER BY uid) FROM tag_inventory WHERE uid LIKE 'RM%'),
          ARRAY['RM00100X1:available', 'RM0099:assigned', 'RM0101:assigned', 'RM0102:damaged', 'RM0103:available'],
          'the kept tags and the other farm''s tag stay');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'tag_inventory.delete_range' AND source = 'mac'), 1::bigint,
          'an audit row for the removal');

-- A single tag; an empty last tag; a range across the carry; nothing to delete.
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'CR' || n, 'plant', 'available' FROM generate_series(97, 102) n;
SELECT tests.authenticate_as('alice');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'CR97', p_last_tag => '',
                                  p_source => 'mac'),
          '{"deleted": 1, "kept_assigned": 0, "kept_other": 0, "first_tag": "CR97", "last_tag": "CR97"}'::jsonb,
          'an empty last tag removes the first tag alone');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'CR98',
                                  p_last_tag => 'CR101', p_source => 'mac'),
          '{"deleted": 4, "kept_assigned": 0, "kept_other": 0, "first_tag": "CR98", "last_tag": "CR101"}'::jsonb,
          'a range across the carry, reported in counting order');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'CR98',
                                  p_last_tag => 'CR101', p_source => 'mac'),
          '{"deleted": 0, "kept_assigned": 0, "kept_other": 0}'::jsonb, 'nothing left to delete names no tags');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'ZZ00001',
                                  p_last_tag => 'ZZ20000', p_source => 'mac')->'deleted',
          '0'::jsonb, 'a range of exactly 20,000 tags is taken');

-- Refusals.
SELECT throws_ok($$SELECT public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'ZZ00001',
                   p_last_tag => 'ZZ20001', p_source => 'mac')$$,
                 'P0001', 'The last tag must share the first tag''s format, come after it, and span at most 20,000 tags.',
                 'a range past 20,000 tags');
SELECT throws_ok($$SELECT public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'CR102',
                   p_last_tag => 'CR100', p_source => 'mac')$$,
                 'P0001', 'The last tag must share the first tag''s format, come after it, and span at most 20,000 tags.',
                 'a last tag before the first');
SELECT throws_ok($$SELECT public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'CR100',
                   p_last_tag => 'XX101', p_source => 'mac')$$,
                 'P0001', 'The last tag must share the first tag''s format, come after it, and span at most 20,000 tags.',
                 'another prefix');
SELECT throws_ok($$SELECT public.delete_tag_range(p_premises => tests.id('farm_b1')::text, p_first_tag => 'B00100',
                   p_last_tag => 'B00104', p_source => 'mac')$$,
                 'P0001', 'That farm could not be found.', 'another organization''s farm');
SELECT tests.clear_authentication();
SELECT tests.authenticate_as('erin');
SELECT throws_ok($$SELECT public.delete_tag_range(p_premises => tests.id('farm_a2')::text, p_first_tag => 'TAG-0200',
                   p_last_tag => 'TAG-0204', p_source => 'mac')$$,
                 '42501', NULL, 'a caller without tags.create on that farm');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM tag_inventory WHERE uid LIKE 'TAG-02%' OR uid LIKE 'B001%'), 10::bigint,
          'refused removals deleted nothing');

SELECT * FROM finish();
ROLLBACK;

-- bulk_assign_tags and the tag suggestions: dry runs that equal the real run and write nothing,
-- lot tags per 100 plants, refusals that assign nothing, rights per farm.
BEGIN;
SELECT plan(20);
SELECT tests.cast();

-- Three untagged vegetative plants and 150 untagged clones on North, in creation order.
INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, lifecycle_stage, created_at)
SELECT ('aaaaaaaa-0000-4000-8000-' || lpad(to_hex(n), 12, '0'))::uuid, tests.id('org_a'), tests.id('farm_a1'),
       tests.id('space_a1'), 'bulk-' || n, CASE WHEN n <= 3 THEN 'vegetative' ELSE 'clone' END,
       '2026-01-01'::timestamptz + n * interval '1 second'
FROM generate_series(1, 153) n;
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'AB' || lpad(n::text, 5, '0'), 'plant', 'available'
FROM generate_series(98, 107) n;
CREATE TEMP TABLE chosen AS
SELECT array_agg(id::text ORDER BY created_at) AS ids FROM plants WHERE internal_code LIKE 'bulk-%';
GRANT SELECT ON chosen TO authenticated;
CREATE TEMP TABLE snapshot AS SELECT 0 AS n;
GRANT ALL ON snapshot TO authenticated;

SELECT tests.authenticate_as('alice');
SELECT is(public.bulk_assign_tags(p_plant_ids => (SELECT ids FROM chosen) || tests.id('plant_1')::text,
                                  p_dry_run => true),
          '{"untagged": 153, "already_tagged": 1, "individual_count": 3, "batch_count": 150, "tags_needed": 5}'::jsonb,
          'the dry run counts');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM tag_inventory WHERE status = 'assigned' AND uid LIKE 'AB%'), 0::bigint,
          'a dry run writes nothing');

SELECT tests.authenticate_as('alice');
SELECT is(public.bulk_assign_tags(p_plant_ids => (SELECT ids FROM chosen), p_start_tag => ' ab00098',
                                  p_source => 'mac'),
          '{"assigned": 153, "tags_used": 5}'::jsonb, 'the real run assigns what the dry run counted');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT official_uid COLLATE "default" FROM plants WHERE internal_code IN ('bulk-1', 'bulk-2', 'bulk-3')
                    ORDER BY created_at$$,
                  $$VALUES ('AB00098'), ('AB00099'), ('AB00100')$$, 'one tag each, counting over the carry');
SELECT results_eq($$SELECT l.official_uid COLLATE "default", count(*) FROM plants p JOIN plant_lots l ON l.id = p.lot_id
                    WHERE p.internal_code LIKE 'bulk-%' GROUP BY 1 ORDER BY 1$$,
                  $$VALUES ('AB00101', 100::bigint), ('AB00102', 50::bigint)$$, 'one lot tag per 100 clones');
SELECT is((SELECT array_agg(status ORDER BY uid) FROM tag_inventory WHERE uid BETWEEN 'AB00098' AND 'AB00103'),
          ARRAY['assigned', 'assigned', 'assigned', 'assigned', 'assigned', 'available'], 'the run is marked assigned');
SELECT is((SELECT payload->'plant_tags' FROM metrc_submission_queue WHERE event_type = 'plant_tags_assigned'),
          '["AB00098 through AB00102"]'::jsonb, 'one Metrc entry naming the run');

-- Refusals assign nothing and name the first tag that cannot be used.
INSERT INTO plants (id, organization_id, premises_id, internal_code, lifecycle_stage)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e1', tests.id('org_a'), tests.id('farm_a1'), 'more-1', 'vegetative'),
       ('aaaaaaaa-0000-4000-8000-0000000000e2', tests.id('org_a'), tests.id('farm_a1'), 'more-2', 'vegetative');
INSERT INTO snapshot SELECT count(*) FROM history_operations;
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e1',
                   'aaaaaaaa-0000-4000-8000-0000000000e2'], p_start_tag => 'AB00102')$$,
                 'P0001', 'Tag AB00102 is already assigned to a plant lot.', 'a tag of the run is taken');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e1',
                   'aaaaaaaa-0000-4000-8000-0000000000e2'], p_start_tag => 'AB00107')$$,
                 'P0001', 'Tag AB00108 isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                 'the run leaves the inventory');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e1'],
                   p_start_tag => 'AB0010X')$$,
                 'P0001', 'The first tag must end in a number so it can count up.', 'a tag that cannot count up');
SELECT tests.clear_authentication();
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'DM1', 'plant', 'damaged'),
    (tests.id('org_a'), tests.id('farm_a1'), 'PK1', 'package', 'available');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e1'],
                   p_start_tag => 'dm1')$$,
                 'P0001', 'Tag DM1 is marked damaged in the tag inventory.', 'a damaged tag');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e1'],
                   p_start_tag => 'PK1')$$,
                 'P0001', 'Tag PK1 is a package tag, not a plant tag.', 'a package tag');
SELECT throws_ok($$SELECT public.bulk_assign_tags(
                   p_plant_ids => ARRAY(SELECT gen_random_uuid()::text FROM generate_series(1, 10001)),
                   p_start_tag => 'AB00098')$$,
                 '22023', NULL, 'more plants than one assignment takes');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM history_operations), (SELECT max(n)::bigint FROM snapshot), 'refusals wrote nothing');

-- Rights per farm: Erin may tag on North, not on South (where she is a Viewer); Carol sees neither.
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY[%L, %L], p_start_tag => 'TAG-0200')$$,
                        tests.id('plant_4'), 'aaaaaaaa-0000-4000-8000-0000000000e1'),
                 '42501', NULL, 'a right on one farm does not count on another');
SELECT lives_ok(format($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY[%L], p_dry_run => true)$$,
                       tests.id('plant_4')), 'a Viewer may preview');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY[%L], p_dry_run => true)$$,
                        tests.id('plant_4')),
                 'P0001', 'Some of the selected plants could not be found.', 'another organization''s plant is missing');

-- Suggestions: the lowest available tag of the farm, else the sequence past the last known tag.
SELECT tests.authenticate_as('alice');
SELECT is(public.suggest_next_tag(p_premises => tests.id('farm_a1')::text, p_kind => 'plant'),
          '{"next_tag": "AB00103", "source": "available"}'::jsonb, 'the lowest available tag, in counting order');
SELECT is(public.suggest_next_issue_tag(p_premises => tests.id('farm_a1')::text, p_kind => 'plant'),
          '{"next_tag": "TAG-0105", "source": "sequence"}'::jsonb, 'the next tag after the highest known one');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.suggest_next_tag(p_premises => %L, p_kind => 'plant')$$, tests.id('farm_a1')),
                 'P0001', 'That farm could not be found.', 'another organization''s farm reads as missing');

SELECT * FROM finish();
ROLLBACK;

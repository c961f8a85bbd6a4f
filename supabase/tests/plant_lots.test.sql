-- The lot procedures: harvesting a whole lot or its listed tags, and moving or splitting a lot,
-- lowest tags first in counting order.
BEGIN;
SELECT plan(16);
SELECT tests.cast();

-- A flowering lot of five plants in Greenhouse 1, tagged F8, F9, F10, F11 and one untagged.
INSERT INTO plants (organization_id, premises_id, location_id, batch_id, official_uid, internal_code, lifecycle_stage)
SELECT tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'aaaaaaaa-0000-4000-8000-0000000000b2',
       nullif(t, ''), 'lot-' || n, 'flowering'
FROM unnest(ARRAY['F10', 'F8', '', 'F11', 'F9']) WITH ORDINALITY AS x(t, n);
INSERT INTO locations (id, organization_id, premises_id, name, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-00000000c0a3', tests.id('org_a'), tests.id('farm_a1'), 'Bed 2', '{growing}');

-- Split by count: the lowest tags in counting order (F8, F9), not in text order (F10, F11).
SELECT tests.authenticate_as('alice');
SELECT is(public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                                   p_from_location => tests.id('space_a1')::text, p_stage => 'flowering',
                                   p_count => 2, p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3',
                                   p_source => 'mac'),
          '{"moved": 2}'::jsonb, 'two plants move');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT official_uid COLLATE "default" FROM plants
                    WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0a3' ORDER BY 1$$,
                  $$VALUES ('F8'), ('F9')$$, 'the lowest tags moved');
SELECT is((SELECT count(DISTINCT batch_id) FROM plants WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0a3'
           AND batch_id <> 'aaaaaaaa-0000-4000-8000-0000000000b2'), 1::bigint, 'into a lot of their own');
SELECT is((SELECT payload->'plant_tags' FROM metrc_submission_queue WHERE event_type = 'plant_moved'),
          '["F8 through F9"]'::jsonb, 'with a Metrc entry');

-- A range in counting order: F9 (now moved) .. F11 leaves F10 and F11 of the lot.
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c001', p_stage => 'flowering', p_count => 1,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3', p_start_tag => 'F11',
                   p_end_tag => 'F9')$$,
                 'P0001', 'The last tag must come after the first.', 'F9 comes before F11 in counting order');
SELECT is(public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                                   p_from_location => tests.id('space_a1')::text, p_stage => 'flowering',
                                   p_count => 1, p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3',
                                   p_start_tag => ' f9', p_end_tag => 'F11 '),
          '{"moved": 2}'::jsonb, 'a range moves the lot''s plants within it');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c001', p_stage => 'flowering', p_count => 1,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c001')$$,
                 'P0001', 'The lot is already in that space.', 'not into its own space');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c001', p_stage => 'flowering', p_count => 2,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3')$$,
                 'P0001', 'Move between 1 and 1 plants.', 'a count larger than the lot');
SELECT throws_ok($$SELECT public.split_plant_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c001', p_stage => 'flowering', p_count => 1,
                   p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c003')$$,
                 '42501', NULL, 'a space of another farm answers as a missing one');

-- Harvest listed tags of the lot F10, F11 now forms in Bed 2.
SELECT is(public.harvest_batch_tags(p_group_id => (SELECT batch_id::text FROM plants WHERE official_uid = 'F10'),
                                    p_batch_name => 'H1',
                                    p_tags => ARRAY['f10'], p_mode => 'harvest', p_stage => 'flowering',
                                    p_source => 'mac',
                                    p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3') - 'harvest_id',
          '{"harvested": 1, "leaving": 1}'::jsonb, 'a listed tag is harvested, the others stay');
SELECT throws_ok($$SELECT public.harvest_batch_tags(p_group_id => (SELECT batch_id::text FROM plants
                   WHERE official_uid = 'F11'), p_batch_name => 'H2', p_tags => ARRAY['F11', 'ZZ9'], p_mode => 'harvest', p_stage => 'flowering',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3')$$,
                 'P0001', 'Not on this lot: ZZ9.', 'a tag not on the lot');
SELECT throws_ok($$SELECT public.harvest_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2',
                   p_batch_name => E' \t\n', p_stage => 'flowering',
                   p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c001')$$,
                 'P0001', 'Give the harvest batch a name.', 'a name of white space only');

SELECT is(public.harvest_batch(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b2', p_batch_name => 'H3',
                               p_stage => 'flowering', p_from_location => tests.id('space_a1')::text,
                               p_wet_weight_g => 1200) - 'harvest_id',
          '{"harvested": 1}'::jsonb, 'the whole lot left in its space is harvested');

-- Rights per farm and organization.
SELECT tests.authenticate_as('dave');
SELECT throws_ok(format($$SELECT public.harvest_batch(p_group_id => %L, p_batch_name => 'H4',
                   p_stage => 'flowering', p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3')$$,
                        (SELECT batch_id FROM plants WHERE official_uid = 'F8')),
                 '42501', NULL, 'a Grower may not start harvests');
SELECT tests.clear_authentication();
CREATE TEMP TABLE f8 AS SELECT batch_id FROM plants WHERE official_uid = 'F8';
GRANT SELECT ON f8 TO authenticated;
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.harvest_batch(p_group_id => %L, p_batch_name => 'H4',
                   p_stage => 'flowering', p_from_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3')$$,
                        (SELECT batch_id FROM f8)),
                 'P0001', 'That lot has no living plants, or could not be found.',
                 'another organization''s lot reads as missing');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM plants WHERE batch_id = (SELECT batch_id FROM f8) AND lifecycle_stage = 'flowering'),
          2::bigint, 'refused harvests changed nothing');

SELECT * FROM finish();
ROLLBACK;

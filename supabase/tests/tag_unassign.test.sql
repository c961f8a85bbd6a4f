-- Taking tags off plants and editing a plant's tag: stickers go back to stock, a lot tag when its
-- last plant leaves, a dry run writes nothing, tags of plants that no longer grow are used up for
-- good, and rights are checked per farm.
BEGIN;
SELECT plan(18);
SELECT tests.cast();
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, assigned_entity_type, assigned_entity_id)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'LOT-0001', 'plant', 'assigned', 'plant_lot', tests.id('lot_a1')::text);

-- plant_1 has its own tag, plant_2 is on lot LOT-0001 with plant_3.
SELECT tests.authenticate_as('alice');
SELECT is(public.unassign_plant_tags(p_plant_ids => ARRAY[tests.id('plant_1')::text, tests.id('plant_2')::text],
                                     p_dry_run => true),
          '{"individual_count": 1, "lot_count": 1, "skipped_untagged": 0, "actionable": 2}'::jsonb, 'the dry run counts');
SELECT tests.clear_authentication();
SELECT is((SELECT official_uid COLLATE "default" FROM plants WHERE id = tests.id('plant_1')), 'TAG-0003',
          'and takes nothing off');
SELECT tests.authenticate_as('alice');
SELECT is(public.unassign_plant_tags(p_plant_ids => ARRAY[tests.id('plant_1')::text, tests.id('plant_2')::text],
                                     p_source => 'mac'),
          '{"individual_unassigned": 1, "lot_removed": 1, "tags_freed": 1}'::jsonb,
          'the own tag goes back; the lot tag stays with plant_3');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'TAG-0003'), 'available', 'the own tag is in stock again');
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'LOT-0001'), 'assigned', 'the lot tag is still in use');
SELECT is((SELECT payload->'plant_tags' FROM metrc_submission_queue WHERE event_type = 'plant_tags_unassigned'),
          '["TAG-0003", "LOT-0001"]'::jsonb, 'the Metrc entry names the tags taken off');

-- The lot's last plant leaves: its tag goes back too; a repeated call finds nothing to do.
SELECT tests.authenticate_as('alice');
SELECT is(public.unassign_plant_tag(p_plant => tests.id('plant_3')::text, p_source => 'mac'),
          '{"individual_unassigned": 0, "lot_removed": 1, "tags_freed": 1}'::jsonb, 'the last lot plant leaves');
SELECT is(public.unassign_plant_tag(p_plant => tests.id('plant_3')::text, p_source => 'mac'),
          '{"individual_unassigned": 0, "lot_removed": 0, "tags_freed": 0}'::jsonb, 'a second call changes nothing');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'LOT-0001'), 'available', 'the lot tag is in stock again');

-- A destroyed plant's tag is used up: it stays with the plant and never goes back to stock.
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'destroyed',
                         p_reason => 'Mold')$$, tests.id('plant_4')), 'a tagged plant is destroyed');
SELECT throws_ok(format($$SELECT public.unassign_plant_tag(p_plant => %L)$$, tests.id('plant_4')),
                 'P0001', 'Plants that are no longer growing keep their tags for the records; leave them out and try again.',
                 'its tag cannot be taken off');
SELECT throws_ok(format($$SELECT public.unassign_plant_tags(p_plant_ids => ARRAY[%L], p_dry_run => true)$$,
                        tests.id('plant_4')),
                 'P0001', 'Plants that are no longer growing keep their tags for the records; leave them out and try again.',
                 'nor offered in a preview');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'TAG-0001'), 'assigned', 'its sticker stays used');

-- Editing a tag through the table keeps the stock in step, once per change.
SELECT tests.authenticate_as('alice');
UPDATE plants SET official_uid = 'tag-0100' WHERE id = tests.id('plant_1');
UPDATE plants SET official_uid = 'TAG-0101' WHERE id = tests.id('plant_1');
SELECT tests.clear_authentication();
SELECT is((SELECT array_agg(status ORDER BY uid) FROM tag_inventory WHERE uid IN ('TAG-0100', 'TAG-0101')),
          ARRAY['available', 'assigned'], 'the old tag goes back, the new one is assigned');
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$UPDATE plants SET official_uid = 'NOPE1' WHERE id = %L$$, tests.id('plant_2')),
                 'P0001', 'Tag NOPE1 isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                 'a tag outside the farm''s stock is refused');
SELECT throws_ok(format($$UPDATE plants SET official_uid = 'TAG-0101' WHERE id = %L$$, tests.id('plant_2')),
                 '23505', NULL, 'a tag on another plant is a duplicate');

-- Rights per farm: Erin is only a Viewer on South.
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$SELECT public.unassign_plant_tags(p_plant_ids => ARRAY[%L], p_source => 'mac')$$,
                        tests.id('plant_4')),
                 '42501', NULL, 'a right on one farm does not count on another');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.unassign_plant_tag(p_plant => %L)$$, tests.id('plant_1')),
                 'P0001', 'Some of the selected plants could not be found.', 'another organization''s plant is missing');

SELECT * FROM finish();
ROLLBACK;

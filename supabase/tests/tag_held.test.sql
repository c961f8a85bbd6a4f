-- A tag the state system holds (named by a Metrc entry someone entered or verified) is used for good:
-- taking it off a plant or emptying its lot, undoing its assignment and deleting a range never put it
-- back in stock, and the next-tag suggestion never offers it. Tags the state system never heard of go
-- back as before.
BEGIN;
SELECT plan(17);
SELECT tests.cast();
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, assigned_entity_type, assigned_entity_id)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'LOT-0001', 'plant', 'assigned', 'plant_lot', tests.id('lot_a1')::text),
       (tests.id('org_a'), tests.id('farm_a1'), 'TAG-0050', 'plant', 'available', NULL, NULL);
-- The plants' creation was verified in Metrc: its entry names plant_1's tag inside a run, and the lot tag.
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, payload)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'plant_created', 'verified',
        '{"plant_tags": ["TAG-0002 through TAG-0004", "LOT-0001"]}'),
       (tests.id('org_a'), tests.id('farm_a1'), 'plant_created', 'entered_manually', '{"plant_tags": ["TAG-0050"]}'),
       (tests.id('org_a'), tests.id('farm_a1'), 'plant_created', 'ready_for_entry', '{"plant_tags": ["TAG-0101"]}');

-- "Unassign tags" of plant_1 and of both plants of the lot.
SELECT tests.authenticate_as('alice');
SELECT is(public.unassign_plant_tags(p_plant_ids => ARRAY[tests.id('plant_1')::text, tests.id('plant_2')::text,
                                                          tests.id('plant_3')::text], p_source => 'mac'),
          '{"individual_unassigned": 1, "lot_removed": 2, "tags_freed": 0}'::jsonb,
          'the plants come off their tags, and no tag is freed');
SELECT is(public.suggest_next_tag(p_premises => tests.id('farm_a1')::text, p_kind => 'plant') ->> 'next_tag', 'TAG-0100',
          'the next-tag suggestion passes over the tag taken off');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'TAG-0003'), 'used', 'the own tag is used up');
SELECT is((SELECT official_uid COLLATE "default" FROM plants WHERE id = tests.id('plant_1')), NULL, 'though the plant is untagged');
SELECT is((SELECT t.status || '/' || l.official_uid FROM tag_inventory t JOIN plant_lots l ON l.id = tests.id('lot_a1')
           WHERE t.uid = 'LOT-0001'), 'assigned/LOT-0001', 'the lot tag stays used, with its emptied lot');

-- The tag cannot be given again.
INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, lifecycle_stage)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e3'::uuid, tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'),
        'p-new', 'vegetative');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e3'],
                                                 p_start_tag => 'TAG-0003', p_source => 'mac')$$,
                 'P0001', 'Tag TAG-0003 is marked used in the tag inventory.', 'giving it again is refused');

-- An assignment entered in Metrc, then undone: the correcting entry is queued and the tag stays used.
SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e3'], p_start_tag => 'TAG-0102',
                               p_source => 'mac');
SELECT tests.clear_authentication();
UPDATE metrc_submission_queue SET status = 'entered_manually' WHERE event_type = 'plant_tags_assigned';
CREATE TEMP TABLE ops AS SELECT 'tag'::text AS name, id::text AS id FROM history_operations WHERE type = 'tagged';
GRANT ALL ON ops TO authenticated;
SELECT tests.authenticate_as('alice');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'tag'), p_source => 'mac') ->> 'type', 'tagged',
          'the entered assignment is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'TAG-0102'), 'used', 'its tag is used up');
SELECT is((SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'plant_tags_removed'), 1::bigint,
          'and the state system is told the tag came off');

-- A tag only named by an entry not yet entered goes back as before.
UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = 'plant',
                         assigned_entity_id = 'aaaaaaaa-0000-4000-8000-0000000000e3'
WHERE uid = 'TAG-0101';
UPDATE plants SET official_uid = 'TAG-0101' WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e3'::uuid;
SELECT tests.authenticate_as('alice');
SELECT is(public.unassign_plant_tag(p_plant => 'aaaaaaaa-0000-4000-8000-0000000000e3', p_source => 'mac') -> 'tags_freed',
          '1'::jsonb, 'a tag the state system does not hold is freed');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM tag_inventory WHERE uid = 'TAG-0101'), 'available', 'and is in stock again');

-- A lot moved on to tags of their own by a stage change, entered in Metrc, then undone: the plants go back
-- on their lot, and the tags they were given stay used.
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), t, 'plant', 'available' FROM unnest(ARRAY['UND-0001', 'UND-0002', 'UND-0010']) t;
SELECT tests.authenticate_as('alice');
CREATE TEMP TABLE made AS
SELECT public.create_plants(p_premises => tests.id('farm_a1')::text, p_quantity => 2, p_stage => 'immature',
                            p_planting_date => current_date::text, p_location => tests.id('space_a1')::text,
                            p_start_tag => 'UND-0010') ->> 'group_id' AS group_id;
SELECT is(public.change_batch_stage(p_group_id => (SELECT group_id FROM made), p_to_stage => 'vegetative',
                                    p_stage => 'immature', p_from_location => tests.id('space_a1')::text,
                                    p_plant_start_tag => 'UND-0001') -> 'updated', '2'::jsonb,
          'the lot moves on with tags of its own');
SELECT tests.clear_authentication();
UPDATE metrc_submission_queue SET status = 'entered_manually'
WHERE event_type IN ('plant_stage_changed', 'plant_tags_assigned') AND status = 'ready_for_entry';
INSERT INTO ops SELECT 'stage', id::text FROM history_operations WHERE type = 'stage_change' AND NOT undone;
SELECT tests.authenticate_as('alice');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'stage'), p_source => 'mac') ->> 'type',
          'stage_change', 'the entered stage change is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT array_agg(status ORDER BY uid) FROM tag_inventory WHERE uid IN ('UND-0001', 'UND-0002')),
          ARRAY['used', 'used'], 'the tags it gave are used up');

-- Deleting a range keeps the held tags, also one left in stock by an older release.
SELECT tests.authenticate_as('frank');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'TAG-0050'),
          '{"deleted": 0, "kept_assigned": 1, "kept_other": 0}'::jsonb, 'a held tag in stock is kept');
SELECT is(public.delete_tag_range(p_premises => tests.id('farm_a1')::text, p_first_tag => 'TAG-0003'),
          '{"deleted": 0, "kept_assigned": 0, "kept_other": 1}'::jsonb, 'and so is a used tag');
SELECT tests.clear_authentication();

-- What the checks at commit would say of the tags (TAG-0050 was left in stock on purpose, above).
SELECT is_empty($$SELECT * FROM public.tl_record_faults(tests.id('org_a'))
                  WHERE invariant LIKE 'tag%' AND detail NOT LIKE '%TAG-0050%'$$,
                'every used tag is held by nothing and in stock no more');

SELECT * FROM finish();
ROLLBACK;

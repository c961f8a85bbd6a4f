-- Undo of the four reversible operations: the preview says exactly what changes,
-- the undo restores spaces, stages, tags and harvested plants, marks the entry,
-- records its own entry and audit rows, and keeps the Metrc queue truthful. A
-- plant changed since blocks the undo; rights and organizations are checked.
BEGIN;
SELECT plan(32);
SELECT tests.cast();

INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e2', tests.id('org_a'), tests.id('farm_a1'), 'Bed 2', 'bed', '{growing}');
CREATE TEMP TABLE ops (name text PRIMARY KEY, id text);
CREATE TEMP TABLE replies (name text PRIMARY KEY, reply jsonb);
GRANT ALL ON ops, replies TO authenticated;

-- A move, undone while its Metrc entry is still open.
SELECT tests.authenticate_as('alice');
SELECT public.move_plants(p_plant_ids => ARRAY[tests.id('plant_1')::text], p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid::text);
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'move', id::text FROM history_operations WHERE type = 'moved';
SELECT tests.authenticate_as('alice');
INSERT INTO replies SELECT 'move preview', public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'move'));
SELECT is((SELECT reply FROM replies WHERE name = 'move preview'),
          '{"type": "moved", "undoable": true, "undone": false,
            "bullets": ["1 plant move back from Bed 2 to Greenhouse 1",
                        "The Moved entry, not yet entered in Metrc, is withdrawn"]}'::jsonb,
          'the preview lists each change');
SELECT is(public.get_org_history(p_org => tests.id('org_a')) #> '{entries,0,undoable}', 'true'::jsonb,
          'the feed offers the undo');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'move'), p_source => 'mac'),
          '{"type": "moved", "plants_restored": 1, "lots_restored": 0}'::jsonb, 'the undo reports what it restored');
SELECT tests.clear_authentication();
SELECT is((SELECT location_id FROM plants WHERE id = tests.id('plant_1')), tests.id('space_a1'), 'the plant is back');
SELECT is((SELECT status FROM metrc_submission_queue WHERE event_type = 'plant_moved'), 'superseded',
          'the open Metrc entry is withdrawn');
SELECT is((SELECT undone FROM history_operations WHERE id = (SELECT id FROM ops WHERE name = 'move')::uuid), true,
          'the entry is marked undone');
SELECT is((SELECT reason || '/' || source FROM history_operations WHERE type = 'history.undo'),
          'Undid a move of 1 plant/mac', 'the undo has its own entry with a readable sentence');
SELECT is((SELECT count(*) FROM audit_events WHERE entity_type = 'plants' AND entity_id = tests.id('plant_1')::text
           AND before_snapshot ->> 'location_id' = 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid::text
           AND after_snapshot ->> 'location_id' = tests.id('space_a1')::text), 1::bigint,
          'the plant''s audit trail shows the undo with both values');
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$SELECT public.undo_history_entry(p_bulk => %L, p_source => 'mac')$$,
                        (SELECT id FROM ops WHERE name = 'move')),
                 'P0001', 'This entry has already been undone.', 'an entry is undone once');
SELECT is(public.get_org_history(p_org => tests.id('org_a'), p_types => ARRAY['moved']) #> '{entries,0}'
              -> 'undone', 'true'::jsonb, 'the feed shows it undone');

-- A stage change already entered in Metrc gets a correcting entry.
SELECT public.update_plant_stage(p_plant_ids => ARRAY[tests.id('plant_4')::text], p_to_stage => 'flowering',
                                 p_source => 'mac');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'stage', id::text FROM history_operations WHERE type = 'stage_change';
SELECT tests.authenticate_as('alice');
SELECT tests.clear_authentication();
UPDATE metrc_submission_queue SET status = 'entered_manually' WHERE event_type = 'plant_stage_changed';
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'stage')) -> 'bullets',
          '["1 plant go back from flowering to vegetative",
            "The Stage Changed entry, already entered in Metrc, gets a correcting entry in the queue"]'::jsonb,
          'the preview names the stage and the correcting entry');
SELECT ok(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'stage')) ? 'warning',
          'with a warning to enter the correction in Metrc');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'stage'), p_source => 'mac') -> 'type',
          '"stage_change"'::jsonb, 'the stage change is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT lifecycle_stage FROM plants WHERE id = tests.id('plant_4')), 'vegetative', 'the stage is back');
SELECT results_eq($$SELECT status, payload ->> 'to_stage' FROM metrc_submission_queue
                    WHERE event_type = 'plant_stage_changed' ORDER BY created_at, status$$,
                  $$VALUES ('entered_manually', 'flowering'), ('ready_for_entry', 'vegetative')$$,
                  'the entered entry stays and a correcting one back to vegetative is queued');

-- A started harvest: the plants come back and the batch goes.
SELECT tests.authenticate_as('alice');
SELECT public.create_harvest(p_org => tests.id('org_a')::text, p_premises => tests.id('farm_a1')::text,
                             p_batch_name => 'B-7', p_plant_ids => ARRAY[tests.id('plant_1')::text]);
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'harvest', id::text FROM history_operations WHERE type = 'harvested';
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'harvest')) -> 'bullets' -> 1,
          '"Harvest batch \"B-7\" is deleted with its weights and drying placement"'::jsonb,
          'the preview names the batch that goes');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'harvest'), p_source => 'mac'),
          '{"type": "harvested", "plants_restored": 1, "lots_restored": 0, "batch_name": "B-7"}'::jsonb,
          'the harvest is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT lifecycle_stage || '/' || coalesce(harvest_id::text, 'none') FROM plants WHERE id = tests.id('plant_1')),
          'flowering/none', 'the plant grows again');
SELECT is((SELECT count(*) FROM harvest_batches WHERE batch_name = 'B-7'), 0::bigint, 'the batch is gone');
SELECT is((SELECT status FROM metrc_submission_queue WHERE event_type = 'harvest_created'), 'superseded',
          'its open Metrc entry is withdrawn');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'harvest_batches.delete'
           AND before_snapshot ->> 'batch_name' = 'B-7'), 1::bigint, 'the deleted batch keeps its audit row');

-- A tag assignment: the tag goes back to available inventory.
INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, lifecycle_stage)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e3'::uuid, tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'p-new', 'vegetative');
SELECT tests.authenticate_as('alice');
SELECT public.bulk_assign_tags(p_plant_ids => ARRAY['aaaaaaaa-0000-4000-8000-0000000000e3'::uuid::text], p_start_tag => 'TAG-0100',
                               p_source => 'mac');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'tag', id::text FROM history_operations WHERE type = 'tagged';
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'tag')) -> 'bullets' -> 0,
          '"1 plant lose their own tag"'::jsonb, 'the preview names the tags taken off');
SELECT is(public.undo_history_entry(p_bulk => (SELECT id FROM ops WHERE name = 'tag'), p_source => 'mac') -> 'type',
          '"tagged"'::jsonb, 'the tag assignment is undone');
SELECT tests.clear_authentication();
SELECT is((SELECT coalesce(official_uid, 'none') FROM plants WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e3'::uuid), 'none',
          'the plant has no tag again');
SELECT is((SELECT status || '/' || coalesce(assigned_entity_id, 'none') FROM tag_inventory WHERE uid = 'TAG-0100'),
          'available/none', 'the tag is available again');

-- Changed since: a move followed by a stage change cannot be undone; the stage change can.
SELECT tests.authenticate_as('alice');
SELECT public.move_plants(p_plant_ids => ARRAY[tests.id('plant_1')::text], p_to_location => 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid::text);
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'move 2', id::text FROM history_operations WHERE type = 'moved' AND NOT undone;
UPDATE history_operations SET occurred_at = occurred_at - interval '1 minute' WHERE id = (SELECT id FROM ops WHERE name = 'move 2')::uuid;
UPDATE plant_events SET occurred_at = occurred_at - interval '1 minute' WHERE operation_id = (SELECT id FROM ops WHERE name = 'move 2')::uuid;
SELECT tests.authenticate_as('alice');
SELECT public.update_plant_stage(p_plant_ids => ARRAY[tests.id('plant_1')::text], p_to_stage => 'mature');
SELECT tests.clear_authentication();
INSERT INTO ops SELECT 'mature', id::text FROM history_operations WHERE type = 'stage_change' AND to_stage = 'mature';
SELECT tests.authenticate_as('alice');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'move 2')),
          '{"type": "moved", "undoable": false, "undone": false,
            "blocked_reason": "Some of these plants were changed since. Undo the later entries first."}'::jsonb,
          'a plant changed since blocks the preview');
SELECT throws_ok(format($$SELECT public.undo_history_entry(p_bulk => %L, p_source => 'mac')$$,
                        (SELECT id FROM ops WHERE name = 'move 2')),
                 'P0001', 'Some of these plants were changed since. Undo the later entries first.',
                 'and the undo checks again');
SELECT is((SELECT location_id FROM plants WHERE id = tests.id('plant_1')), 'aaaaaaaa-0000-4000-8000-0000000000e2'::uuid, 'nothing was changed');
SELECT is(jsonb_path_query_first(public.get_org_history(p_org => tests.id('org_a'), p_types => ARRAY['moved']),
                                 '$.entries[*] ? (@.undone == false).undo_blocked'),
          '"Some of these plants were changed since. Undo the later entries first."'::jsonb,
          'the feed gives the same reason');

-- Rights: a viewer sees why, without the right the undo is refused; another organization reads as missing.
SELECT tests.authenticate_as('bob');
SELECT is(public.get_undo_preview(p_bulk => (SELECT id FROM ops WHERE name = 'mature')) -> 'blocked_reason',
          '"You don''t have permission to undo plant changes."'::jsonb, 'a viewer is told why');
SELECT throws_ok(format($$SELECT public.undo_history_entry(p_bulk => %L, p_source => 'mac')$$,
                        (SELECT id FROM ops WHERE name = 'mature')),
                 '42501', 'permission denied', 'a viewer cannot undo');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.get_undo_preview(p_bulk => %L)$$,
                        (SELECT id FROM ops WHERE name = 'move 2')),
                 'P0001', 'That history entry could not be found.', 'an entry of another organization reads as missing');

SELECT * FROM finish();
ROLLBACK;

-- assign_tag_range and fulfill_tag_request: tags counted up to a task's plants in order, a request's
-- tags issued exactly as the tag inventory issues a range, taken tags refused with nothing written,
-- the task closed for the caller, and tasks of other organizations or without the right refused.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

-- Untagged plants on North, and one that already holds TAG-0103.
INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, lifecycle_stage, created_at, official_uid)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000d1', tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'task-1',
        'vegetative', '2026-01-01', NULL),
       ('aaaaaaaa-0000-4000-8000-0000000000d2', tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'task-2',
        'vegetative', '2026-01-02', NULL),
       ('aaaaaaaa-0000-4000-8000-0000000000d3', tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'task-3',
        'vegetative', '2026-01-03', NULL),
       ('aaaaaaaa-0000-4000-8000-0000000000d4', tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'task-4',
        'vegetative', '2026-01-04', NULL),
       ('aaaaaaaa-0000-4000-8000-0000000000d5', tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'task-5',
        'vegetative', '2026-01-05', 'TAG-0103');
UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = 'plant',
       assigned_entity_id = 'aaaaaaaa-0000-4000-8000-0000000000d5' WHERE uid = 'TAG-0103';

INSERT INTO tasks (id, organization_id, premises_id, task_type, title, created_by, details) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000000e1', tests.id('org_a'), tests.id('farm_a1'), 'tag_assignment', 'Tag 2 plants',
     tests.id('alice'), '{"plant_ids": ["aaaaaaaa-0000-4000-8000-0000000000d2", "aaaaaaaa-0000-4000-8000-0000000000d1"]}'),
    ('aaaaaaaa-0000-4000-8000-0000000000e2', tests.id('org_a'), tests.id('farm_a1'), 'tag_assignment', 'Tag 2 more',
     tests.id('alice'), '{"plant_ids": ["aaaaaaaa-0000-4000-8000-0000000000d3", "aaaaaaaa-0000-4000-8000-0000000000d4"]}'),
    ('aaaaaaaa-0000-4000-8000-0000000000e3', tests.id('org_a'), tests.id('farm_a1'), 'tag_request', 'Request 3 plant tags',
     tests.id('dave'), jsonb_build_object('expected_tags', 3, 'tag_kind', 'plant', 'requested_by', tests.id('dave'))),
    ('aaaaaaaa-0000-4000-8000-0000000000e4', tests.id('org_a'), tests.id('farm_a1'), 'tag_request', 'Request 2 more',
     tests.id('dave'), '{"expected_tags": 2}');

SELECT tests.authenticate_as('alice');
SELECT is(public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e1', ' tag-0100 '),
          '{"assigned": 2, "tags_used": 2, "first_tag": "TAG-0100", "last_tag": "TAG-0101", "next_tag": "TAG-0102"}'::jsonb,
          'the run goes to the task''s plants');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT official_uid COLLATE "default" FROM plants WHERE internal_code IN ('task-2', 'task-1')
                    ORDER BY internal_code DESC$$,
                  $$VALUES ('TAG-0100'), ('TAG-0101')$$, 'in the task''s order, not the plants'' own');
SELECT results_eq($$SELECT uid COLLATE "default", status, assigned_by FROM tag_inventory
                    WHERE uid IN ('TAG-0100', 'TAG-0101') ORDER BY uid$$,
                  $$VALUES ('TAG-0100', 'assigned'::text, tests.id('alice')), ('TAG-0101', 'assigned', tests.id('alice'))$$,
                  'the stock rows are marked assigned by her');
SELECT results_eq($$SELECT status, completed_by, completed_at = now() FROM tasks
                    WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e1'$$,
                  $$VALUES ('completed'::text, tests.id('alice'), true)$$, 'the task is completed by her');
SELECT is((SELECT payload -> 'plant_tags' FROM metrc_submission_queue WHERE event_type = 'plant_tags_assigned'),
          '["TAG-0100 through TAG-0101"]'::jsonb, 'one Metrc entry names the run');
SELECT is((SELECT count(*) FROM history_operations WHERE type = 'tagged' AND organization_id = tests.id('org_a')),
          1::bigint, 'one history entry');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'tasks.fulfilled'), 1::bigint, 'the fulfilment is audited');

-- A taken tag in the run refuses the whole call.
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e2', 'TAG-0102')$$,
                 'P0001', 'Tag TAG-0103 is already assigned to another plant.', 'a taken tag refuses the run');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT (SELECT count(*) FROM plants WHERE internal_code IN ('task-3', 'task-4') AND official_uid IS NOT NULL),
                           (SELECT status FROM tag_inventory WHERE uid = 'TAG-0102'),
                           (SELECT status FROM tasks WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e2')$$,
                  $$VALUES (0::bigint, 'available'::text, 'open'::text)$$, 'and writes nothing');

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e1', 'TAG-0102')$$,
                 'P0001', 'This task is already closed.', 'a task is fulfilled once');
SELECT throws_ok($$SELECT public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e3', 'TAG-0102')$$,
                 'P0001', 'That task is not a tag assignment.', 'a request is not an assignment');
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e2', 'TAG-0104')$$,
                 'P0001', 'That task could not be found.', 'another organization''s task reads as missing');
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.assign_tag_range('aaaaaaaa-0000-4000-8000-0000000000e2', 'TAG-0104')$$,
                 '42501', 'permission denied', 'without plants.update no tags are assigned');

-- Requests.
SELECT tests.authenticate_as('alice');
SELECT is(public.fulfill_tag_request('aaaaaaaa-0000-4000-8000-0000000000e3', 'tag-0300'),
          '{"assigned": 0, "tags_used": 3, "first_tag": "TAG-0300", "last_tag": "TAG-0302", "next_tag": "TAG-0303"}'::jsonb,
          'the requested tags are issued');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT uid COLLATE "default", status, premises_id, issued_by FROM tag_inventory
                    WHERE uid LIKE 'TAG-03%' ORDER BY uid$$,
                  $$VALUES ('TAG-0300', 'available'::text, tests.id('farm_a1'), tests.id('alice')),
                           ('TAG-0301', 'available', tests.id('farm_a1'), tests.id('alice')),
                           ('TAG-0302', 'available', tests.id('farm_a1'), tests.id('alice'))$$,
                  'into the farm''s stock, as an issued range');
SELECT results_eq($$SELECT status, completed_by FROM tasks WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e3'$$,
                  $$VALUES ('completed'::text, tests.id('alice'))$$, 'the request is closed');

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.fulfill_tag_request('aaaaaaaa-0000-4000-8000-0000000000e4', 'TAG-0302')$$,
                 'P0001', 'Tag TAG-0302 is already in tag inventory.', 'a run that overlaps the stock is refused');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT (SELECT status FROM tasks WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e4'),
                           (SELECT count(*) FROM tag_inventory WHERE uid = 'TAG-0303')$$,
                  $$VALUES ('open'::text, 0::bigint)$$, 'and issues nothing');
SELECT tests.authenticate_as('dave');
SELECT throws_ok($$SELECT public.fulfill_tag_request('aaaaaaaa-0000-4000-8000-0000000000e4', 'TAG-0400')$$,
                 '42501', 'permission denied', 'without tags.create no request is fulfilled');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

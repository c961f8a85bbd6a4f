-- What a client may write to tasks itself: general tasks created as the caller on a farm, space and
-- assignee of its own organization; status changes of open general tasks, completed as the caller at
-- the server's time. Every identity the client sends is checked, never trusted.
BEGIN;
SELECT plan(21);
SELECT tests.cast();

CREATE TEMP TABLE task_ids (name text PRIMARY KEY, id uuid);
GRANT ALL ON task_ids TO authenticated;

-- Inserts -------------------------------------------------------------------------------------------
SELECT tests.authenticate_as('alice');
SELECT lives_ok($$
    WITH t AS (
        INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title, created_by, assigned_to,
                           assigned_at, due_date)
        VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'general', 'Water the mothers',
                tests.id('alice'), tests.id('alice'), '2001-01-01T00:00:00Z', '2026-12-20')
        RETURNING id)
    INSERT INTO task_ids SELECT 'general', id FROM t$$, 'a general task of her own farm, space and person');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, created_by, assigned_to, created_at = now(), assigned_at = now()
                    FROM tasks WHERE id = (SELECT id FROM task_ids WHERE name = 'general')$$,
                  $$VALUES ('open'::text, tests.id('alice'), tests.id('alice'), true, true)$$,
                  'open, hers, and stamped by the server''s clock');

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), 'general', 'Forged', tests.id('bob'))$$,
                 '42501', NULL, 'a forged created_by is refused');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by)
                   VALUES (tests.id('org_b'), tests.id('farm_b1'), 'general', 'Elsewhere', tests.id('alice'))$$,
                 '42501', NULL, 'another organization''s farm reads as missing');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by)
                   VALUES (tests.id('org_a'), tests.id('farm_b1'), 'general', 'Mixed', tests.id('alice'))$$,
                 '42501', NULL, 'a farm of another organization under her own organization reads as missing');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title, created_by)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a2'), 'general', 'Wrong space',
                           tests.id('alice'))$$,
                 '42501', NULL, 'a space of another farm is refused');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by, assigned_to)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), 'general', 'For a stranger', tests.id('alice'),
                           tests.id('carol'))$$,
                 '42501', NULL, 'an assignee who is not a member is refused');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by, details)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), 'tag_request', 'Tags please', tests.id('alice'),
                           '{"expected_tags": 5}')$$,
                 '42501', NULL, 'tag tasks come from their procedures only');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by, status,
                                      completed_by, completed_at)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), 'general', 'Done already', tests.id('alice'),
                           'completed', tests.id('bob'), now())$$,
                 '42501', NULL, 'a client names no status and no completer when it creates a task');
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$INSERT INTO tasks (organization_id, premises_id, task_type, title, created_by)
                   VALUES (tests.id('org_a'), tests.id('farm_a1'), 'general', 'Viewer task', tests.id('bob'))$$,
                 '42501', NULL, 'without tasks.create nothing is created');
SELECT tests.clear_authentication();

-- Status changes ------------------------------------------------------------------------------------
INSERT INTO task_ids VALUES ('request', gen_random_uuid()), ('other_org', gen_random_uuid());
INSERT INTO tasks (id, organization_id, premises_id, task_type, title, created_by, details)
VALUES ((SELECT id FROM task_ids WHERE name = 'request'), tests.id('org_a'), tests.id('farm_a1'), 'tag_request',
        'Request 5 plant tags', tests.id('alice'), '{"expected_tags": 5}'),
       ((SELECT id FROM task_ids WHERE name = 'other_org'), tests.id('org_b'), tests.id('farm_b1'), 'general',
        'Carol''s task', tests.id('carol'), NULL);

SELECT tests.authenticate_as('alice');
SELECT is(tests.changed_rows(format($$UPDATE tasks SET status = 'in_progress' WHERE id = %L$$,
                                    (SELECT id FROM task_ids WHERE name = 'general'))), 1, 'she starts the task');
SELECT throws_ok(format($$UPDATE tasks SET title = 'Renamed' WHERE id = %L$$,
                        (SELECT id FROM task_ids WHERE name = 'general')),
                 '42501', NULL, 'a client changes nothing but the status');
SELECT throws_ok(format($$UPDATE tasks SET status = 'open' WHERE id = %L$$,
                        (SELECT id FROM task_ids WHERE name = 'general')),
                 'P0001', 'A task can only be started, completed or cancelled.', 'no task goes back to open');
SELECT throws_ok(format($$UPDATE tasks SET status = 'cancelled', completed_by = %L WHERE id = %L$$,
                        tests.id('alice'), (SELECT id FROM task_ids WHERE name = 'general')),
                 '42501', NULL, 'a completer only comes with a completion');
SELECT throws_ok(format($$UPDATE tasks SET status = 'completed', completed_by = %L, completed_at = now() WHERE id = %L$$,
                        tests.id('bob'), (SELECT id FROM task_ids WHERE name = 'general')),
                 '42501', NULL, 'a forged completed_by is refused');
SELECT throws_ok(format($$UPDATE tasks SET status = 'completed' WHERE id = %L$$,
                        (SELECT id FROM task_ids WHERE name = 'request')),
                 'P0001', 'Tag tasks are closed by fulfilling them.', 'a tag task is not completed by a status change');
SELECT is(tests.changed_rows(format($$UPDATE tasks SET status = 'completed' WHERE id = %L$$,
                                    (SELECT id FROM task_ids WHERE name = 'other_org'))), 0,
          'another organization''s task is not hers to change');
SELECT is(tests.changed_rows(format($$UPDATE tasks SET status = 'completed', completed_by = %L,
                                             completed_at = '2001-01-01T00:00:00Z' WHERE id = %L$$,
                                    tests.id('alice'), (SELECT id FROM task_ids WHERE name = 'general'))), 1,
          'she completes the task');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, completed_by, completed_at = now() FROM tasks
                    WHERE id = (SELECT id FROM task_ids WHERE name = 'general')$$,
                  $$VALUES ('completed'::text, tests.id('alice'), true)$$,
                  'completed by her at the server''s time, whatever time the client sent');

SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$UPDATE tasks SET status = 'cancelled' WHERE id = %L$$,
                        (SELECT id FROM task_ids WHERE name = 'general')),
                 'P0001', 'This task is already closed.', 'a closed task stays closed');
SELECT tests.authenticate_as('bob');
SELECT is(tests.changed_rows(format($$UPDATE tasks SET status = 'cancelled' WHERE id = %L$$,
                                    (SELECT id FROM task_ids WHERE name = 'request'))), 0,
          'without tasks.update no task changes');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

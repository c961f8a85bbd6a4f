-- start_physical_count, record_count_entry, complete_physical_count and resolve_discrepancy:
-- expected counts from living plants, whole counts only while open, completion only when every
-- space is counted and only once, the discrepancies with their differences and severities, the
-- resolution's trim rule and audit row, and who may.
BEGIN;
SELECT plan(42);
SELECT tests.cast();

-- A third space on farm_a1 with eleven living plants and one destroyed one, and an archived space.
INSERT INTO locations (id, organization_id, premises_id, name) VALUES
    ('aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Bay 10');
INSERT INTO locations (id, organization_id, premises_id, name, operational_status) VALUES
    ('aaaaaaaa-0000-4000-8000-00000000c0a4'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Old shed', 'archived');
INSERT INTO plants (organization_id, premises_id, location_id, internal_code, lifecycle_stage)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid, 'bay10-' || n, 'vegetative'
FROM generate_series(1, 11) n;
INSERT INTO plants (organization_id, premises_id, location_id, internal_code, lifecycle_stage)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid, 'bay10-gone', 'destroyed');

-- Starting: every active space, each expecting the living plants in it now.
SELECT tests.authenticate_as('alice');
CREATE TEMP TABLE started (name text PRIMARY KEY, id uuid);
GRANT ALL ON started TO authenticated;
INSERT INTO started VALUES ('all', public.start_physical_count(p_premises => tests.id('farm_a1'),
                                                               p_note => E'  Monthly count \n'));
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT l.name, e.expected_count, e.counted_count FROM physical_count_entries e
      JOIN locations l ON l.id = e.location_id WHERE e.session_id = (SELECT id FROM started WHERE name = 'all')
      ORDER BY l.name$$,
    $$VALUES ('Bay 10', 11, NULL::bigint), ('Dry Room', 1, NULL), ('Greenhouse 1', 2, NULL)$$,
    'one entry per active space, expecting its living plants; archived spaces and gone plants left out');
SELECT results_eq(
    $$SELECT organization_id, premises_id, status, started_by, notes, completed_at IS NULL
      FROM physical_count_sessions WHERE id = (SELECT id FROM started WHERE name = 'all')$$,
    format($$VALUES (%L::uuid, %L::uuid, 'in_progress', %L::uuid, 'Monthly count', true)$$,
           tests.id('org_a'), tests.id('farm_a1'), tests.id('alice')),
    'the session is open, started by the caller, with the trimmed note');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'physical_count.start'), 1::bigint, 'the start is audited');

-- Picked spaces: only those, and only active spaces of that farm.
SELECT tests.authenticate_as('alice');
INSERT INTO started VALUES ('picked', public.start_physical_count(
    p_premises => tests.id('farm_a1'), p_location_ids => ARRAY[tests.id('space_a1'), tests.id('space_a1')],
    p_note => E' \n '));
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L, p_location_ids => ARRAY[%L]::uuid[])',
                        tests.id('farm_a1'), tests.id('space_a2')),
                 'P0001', 'A chosen space is not an active space of this farm.', 'a space of another farm is refused');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L, p_location_ids => ARRAY[%L]::uuid[])',
                        tests.id('farm_a1'), tests.id('space_b1')),
                 'P0001', 'A chosen space is not an active space of this farm.',
                 'a space of another organization is refused the same way');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L, p_location_ids => ARRAY[%L]::uuid[])',
                        tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-00000000c0a4'::uuid),
                 'P0001', 'A chosen space is not an active space of this farm.', 'an archived space is refused');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L, p_location_ids => ARRAY[]::uuid[])',
                        tests.id('farm_a1')),
                 'P0001', 'Choose at least one space to count.', 'an empty pick is refused');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT e.location_id, s.notes FROM physical_count_entries e JOIN physical_count_sessions s ON s.id = e.session_id
      WHERE s.id = (SELECT id FROM started WHERE name = 'picked')$$,
    format($$VALUES (%L::uuid, NULL::text)$$, tests.id('space_a1')),
    'a picked space listed twice gives one entry; a note of blanks and line breaks is no note');

-- Who may start: counts.create on that farm; another organization's farm reads as unknown.
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L)', tests.id('farm_a1')),
                 '42501', 'permission denied', 'a Viewer cannot start a count');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L)', tests.id('farm_a1')),
                 'P0001', 'That farm could not be found.', 'another organization''s farm could not be found');
SELECT throws_ok(format('SELECT public.start_physical_count(p_premises => %L)', gen_random_uuid()),
                 'P0001', 'That farm could not be found.', 'an unknown farm could not be found');

-- Recording: whole numbers of 0 or more, spaces of the count only.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => -1)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                 'P0001', 'Enter the plants counted as a whole number of 0 or more.', 'a negative count is refused');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                 'P0001', 'Enter the plants counted as a whole number of 0 or more.', 'a missing count is refused');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => 3)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a2')),
                 'P0001', 'That space is not part of this count.', 'a space outside the count is refused');
SELECT lives_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => 0)',
                       (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                'a count of 0 is recorded');
SELECT lives_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, '
                       'p_counted => 9007199254740993)',
                       (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                'a count past 32 bits is recorded');
SELECT is((SELECT counted_count FROM physical_count_entries
           WHERE session_id = (SELECT id FROM started WHERE name = 'all') AND location_id = tests.id('space_a1')),
          9007199254740993::bigint, 'and kept to the last digit');

-- Completing with a space left uncounted is refused and changes nothing.
SELECT throws_ok(format('SELECT public.complete_physical_count(p_session => %L)', (SELECT id FROM started WHERE name = 'all')),
                 'P0001', 'Count every space before completing.', 'completion waits for every space');
SELECT tests.clear_authentication();
SELECT is((SELECT status FROM physical_count_sessions WHERE id = (SELECT id FROM started WHERE name = 'all')),
          'in_progress', 'the refused completion left the count open');
SELECT is((SELECT count(*) FROM reconciliation_sessions), 0::bigint, 'and made no reconciliation');

SELECT tests.authenticate_as('alice');
SELECT public.record_count_entry(p_session => (SELECT id FROM started WHERE name = 'all'),
                                 p_location => tests.id('space_a1'), p_counted => 4);
SELECT public.record_count_entry(p_session => (SELECT id FROM started WHERE name = 'all'),
                                 p_location => tests.id('space_a1b'), p_counted => 1);
SELECT public.record_count_entry(p_session => (SELECT id FROM started WHERE name = 'all'),
                                 p_location => 'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid, p_counted => 0);
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT counted_count, counted_by, counted_at IS NOT NULL FROM physical_count_entries
      WHERE session_id = (SELECT id FROM started WHERE name = 'all') AND location_id = tests.id('space_a1')$$,
    format($$VALUES (4::bigint, %L::uuid, true)$$, tests.id('alice')),
    'a later count replaces the earlier one, with who and when');

-- Who may record and complete: counts.create; another organization's count reads as unknown.
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => 1)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                 '42501', 'permission denied', 'a Viewer cannot record a count');
SELECT throws_ok(format('SELECT public.complete_physical_count(p_session => %L)', (SELECT id FROM started WHERE name = 'all')),
                 '42501', 'permission denied', 'a Viewer cannot complete a count');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => 1)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                 'P0001', 'That count could not be found.', 'another organization''s count could not be found');
SELECT throws_ok(format('SELECT public.complete_physical_count(p_session => %L)', (SELECT id FROM started WHERE name = 'all')),
                 'P0001', 'That count could not be found.', 'nor completed from another organization');
SELECT throws_ok(format('SELECT public.complete_physical_count(p_session => %L)', gen_random_uuid()),
                 'P0001', 'That count could not be found.', 'an unknown count reads the same');

-- Completing: the reply, one reconciliation, an entry per space, a discrepancy per difference.
SELECT tests.authenticate_as('alice');
SELECT is(public.complete_physical_count(p_session => (SELECT id FROM started WHERE name = 'all')),
          '{"discrepancy_count": 2}'::jsonb, 'the reply holds the number of discrepancies as a JSON integer');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT status, completed_at IS NOT NULL FROM physical_count_sessions WHERE id = (SELECT id FROM started WHERE name = 'all')$$,
    $$VALUES ('completed', true)$$, 'the count is completed');
SELECT is((SELECT count(*) FROM reconciliation_sessions
           WHERE physical_count_session_id = (SELECT id FROM started WHERE name = 'all')), 1::bigint,
          'one reconciliation for the count');
SELECT results_eq(
    $$SELECT e.entity_ref, e.expected_value, e.physical_value FROM reconciliation_entries e
      JOIN reconciliation_sessions r ON r.id = e.session_id
      WHERE r.physical_count_session_id = (SELECT id FROM started WHERE name = 'all') ORDER BY e.expected_value$$,
    format($$VALUES (%L, 1::float8, 1::float8), (%L, 2, 4), (%L, 11, 0)$$,
           tests.id('space_a1b'), tests.id('space_a1'), 'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid),
    'one reconciliation entry per space, naming the space');
SELECT results_eq(
    $$SELECT e.entity_ref, d.title, d.expected_value, d.physical_value, d.difference, d.severity, d.status,
             d.organization_id, d.premises_id
      FROM discrepancies d JOIN reconciliation_entries e ON e.id = d.entry_id
      JOIN reconciliation_sessions r ON r.id = d.session_id
      WHERE r.physical_count_session_id = (SELECT id FROM started WHERE name = 'all') ORDER BY d.difference$$,
    format($$VALUES (%L, 'Bay 10: counted 0, expected 11', 11::float8, 0::float8, -11::float8, 'critical', 'open', %L::uuid, %L::uuid),
                    (%L, 'Greenhouse 1: counted 4, expected 2', 2, 4, 2, 'medium', 'open', %L, %L)$$,
           'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid, tests.id('org_a'), tests.id('farm_a1'),
           tests.id('space_a1'), tests.id('org_a'), tests.id('farm_a1')),
    'a discrepancy per differing space: difference = counted - expected, severity by size');
SELECT is(ARRAY[public.tl_count_severity(1), public.tl_count_severity(-2), public.tl_count_severity(4),
                public.tl_count_severity(5), public.tl_count_severity(-9), public.tl_count_severity(10)],
          ARRAY['low', 'medium', 'medium', 'high', 'high', 'critical'], 'severity grows with the size of the difference');

-- A completed count takes no more counts and is not completed twice.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.record_count_entry(p_session => %L, p_location => %L, p_counted => 2)',
                        (SELECT id FROM started WHERE name = 'all'), tests.id('space_a1')),
                 'P0001', 'This count is completed; its counts can no longer change.', 'an entry after completion is refused');
SELECT throws_ok(format('SELECT public.complete_physical_count(p_session => %L)', (SELECT id FROM started WHERE name = 'all')),
                 'P0001', 'This count is already completed.', 'a second completion is refused');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM reconciliation_sessions), 1::bigint, 'still exactly one reconciliation');

-- Resolving: a reason is required (white space and line breaks do not count), then recorded and audited.
CREATE TEMP TABLE found_disc AS
    SELECT d.id FROM discrepancies d JOIN reconciliation_entries e ON e.id = d.entry_id
    WHERE e.entity_ref = 'aaaaaaaa-0000-4000-8000-00000000c0a3'::uuid::text;
GRANT ALL ON found_disc TO authenticated;
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.resolve_discrepancy(p_discrepancy => %L, p_resolution => %L)',
                        (SELECT id FROM found_disc), E' \n\t\r\n '),
                 'P0001', 'Explain what caused the mismatch.', 'a reason of blanks and line breaks is refused');
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format('SELECT public.resolve_discrepancy(p_discrepancy => %L, p_resolution => %L)',
                        (SELECT id FROM found_disc), 'moved'),
                 '42501', 'permission denied', 'resolving needs reconciliation.update');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.resolve_discrepancy(p_discrepancy => %L, p_resolution => %L)',
                        (SELECT id FROM found_disc), 'moved'),
                 'P0001', 'That discrepancy could not be found.', 'another organization''s discrepancy could not be found');
SELECT tests.authenticate_as('alice');
SELECT lives_ok(format('SELECT public.resolve_discrepancy(p_discrepancy => %L, p_resolution => %L)',
                       (SELECT id FROM found_disc), E'\n  Harvested yesterday, not yet recorded \n'),
                'a reason resolves the discrepancy');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT status, root_cause, resolved_by, resolved_at IS NOT NULL FROM discrepancies WHERE id = (SELECT id FROM found_disc)$$,
    format($$VALUES ('resolved', 'Harvested yesterday, not yet recorded', %L::uuid, true)$$, tests.id('alice')),
    'the trimmed reason is the root cause; resolved by the caller');
SELECT results_eq(
    $$SELECT actor_id, reason, before_snapshot->>'status', after_snapshot->>'status' FROM audit_events
      WHERE action = 'discrepancy.resolve'$$,
    format($$VALUES (%L::uuid, 'Harvested yesterday, not yet recorded', 'open', 'resolved')$$, tests.id('alice')),
    'the resolution is audited with its reason');
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.resolve_discrepancy(p_discrepancy => %L, p_resolution => %L)',
                        (SELECT id FROM found_disc), 'again'),
                 'P0001', 'This discrepancy is already resolved.', 'a settled discrepancy keeps its resolution');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

-- What the count screens read is confined to the caller's organization and to the farms the caller
-- may count on, also through the embedded farm name and reconciliation entry and the session
-- screen's spaces read, which carries no organization filter; and nobody writes the count tables
-- except through the procedures.
BEGIN;
SELECT plan(12);
SELECT tests.cast();

-- A completed count with a discrepancy on farm_a1, an open one on farm_a2, and one in org_b.
CREATE TEMP TABLE counts_made (name text PRIMARY KEY, id uuid);
GRANT ALL ON counts_made TO authenticated;
SELECT tests.authenticate_as('alice');
INSERT INTO counts_made VALUES ('a1', public.start_physical_count(p_premises => tests.id('farm_a1'),
                                                                  p_location_ids => ARRAY[tests.id('space_a1')]));
SELECT public.record_count_entry(p_session => (SELECT id FROM counts_made WHERE name = 'a1'),
                                 p_location => tests.id('space_a1'), p_counted => 5);
SELECT public.complete_physical_count(p_session => (SELECT id FROM counts_made WHERE name = 'a1'));
INSERT INTO counts_made VALUES ('a2', public.start_physical_count(p_premises => tests.id('farm_a2')));
SELECT tests.authenticate_as('carol');
INSERT INTO counts_made VALUES ('b1', public.start_physical_count(p_premises => tests.id('farm_b1')));
SELECT public.record_count_entry(p_session => (SELECT id FROM counts_made WHERE name = 'b1'),
                                 p_location => tests.id('space_b1'), p_counted => 1);
SELECT public.complete_physical_count(p_session => (SELECT id FROM counts_made WHERE name = 'b1'));

-- Another organization sees none of org_a's rows, whichever table or filter it asks with.
SELECT results_eq(
    $$SELECT (SELECT count(*) FROM physical_count_sessions WHERE organization_id = tests.id('org_a')),
             (SELECT count(*) FROM physical_count_entries
              WHERE session_id IN (SELECT id FROM counts_made WHERE name IN ('a1', 'a2'))),
             (SELECT count(*) FROM reconciliation_sessions WHERE organization_id = tests.id('org_a')),
             (SELECT count(*) FROM reconciliation_entries WHERE entity_ref = tests.id('space_a1')::text),
             (SELECT count(*) FROM discrepancies WHERE organization_id = tests.id('org_a')),
             (SELECT count(*) FROM locations WHERE premises_id = tests.id('farm_a1'))$$,
    $$VALUES (0::bigint, 0::bigint, 0::bigint, 0::bigint, 0::bigint, 0::bigint)$$,
    'carol reads no count, entry, reconciliation, discrepancy or space of org_a');
SELECT results_eq(
    $$SELECT s.id, p.name FROM physical_count_sessions s LEFT JOIN premises p ON p.id = s.premises_id$$,
    $$SELECT id, 'East' FROM counts_made WHERE name = 'b1'$$,
    'carol lists her own count with its farm name');

-- Bob views all of org_a: every count, with the farm named; the discrepancy reaches him with its entry.
SELECT tests.authenticate_as('bob');
SELECT results_eq(
    $$SELECT p.name FROM physical_count_sessions s LEFT JOIN premises p ON p.id = s.premises_id ORDER BY p.name$$,
    $$VALUES ('North'), ('South')$$, 'a Viewer of the organization lists both farms'' counts');
SELECT results_eq(
    $$SELECT e.entity_ref, d.difference FROM discrepancies d LEFT JOIN reconciliation_entries e ON e.id = d.entry_id$$,
    format($$VALUES (%L, 3::float8)$$, tests.id('space_a1')),
    'the discrepancy and its reconciliation entry are readable within the organization');
SELECT is((SELECT count(*) FROM locations WHERE premises_id = tests.id('farm_a1')), 2::bigint,
          'the spaces of the counted farm are readable without an organization filter');

-- Erin counts nothing on farm_a1 (no counts.read there) and views farm_a2.
SELECT tests.authenticate_as('erin');
SELECT results_eq($$SELECT premises_id FROM physical_count_sessions$$, format($$VALUES (%L::uuid)$$, tests.id('farm_a2')),
                  'a member sees the counts of the farms where a role gives counts.read');
SELECT is((SELECT count(*) FROM physical_count_entries WHERE session_id = (SELECT id FROM counts_made WHERE name = 'a1')),
          0::bigint, 'nor the entries of a count she may not read');
SELECT is((SELECT count(*) FROM discrepancies), 0::bigint, 'nor its discrepancies');

-- Gina, a member without a role, reads nothing.
SELECT tests.authenticate_as('gina');
SELECT is((SELECT count(*) FROM physical_count_sessions), 0::bigint, 'a member without a role reads no count');

-- The tables take no direct writes, even from a Manager.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$UPDATE physical_count_entries SET counted_count = 1 WHERE session_id = %L$$,
                        (SELECT id FROM counts_made WHERE name = 'a2')),
                 '42501', NULL, 'entries change only through record_count_entry');
SELECT throws_ok(format($$UPDATE discrepancies SET status = 'resolved'$$),
                 '42501', NULL, 'discrepancies change only through resolve_discrepancy');
SELECT throws_ok(format($$INSERT INTO physical_count_sessions (organization_id, premises_id, title) VALUES (%L, %L, 'x')$$,
                        tests.id('org_a'), tests.id('farm_a1')),
                 '42501', NULL, 'sessions start only through start_physical_count');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

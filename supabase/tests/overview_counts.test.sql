-- The dashboard's counts: each one counts only the farms where the caller holds the read right it
-- needs (a right on one farm never counts on another), rows tied to no farm only for a caller who
-- holds the right organization-wide, and a farm of another organization reads as missing.
BEGIN;
SELECT plan(22);
SELECT tests.cast();

INSERT INTO harvest_batches (organization_id, premises_id, batch_name, status) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'North 1', 'active'),
    (tests.id('org_a'), tests.id('farm_a2'), 'South 1', 'active'),
    -- Active is neither finished nor cancelled: drying counts.
    (tests.id('org_a'), tests.id('farm_a2'), 'South 2', 'drying'),
    (tests.id('org_a'), tests.id('farm_a2'), 'South 3', 'finished'),
    (tests.id('org_a'), tests.id('farm_a2'), 'South 4', 'cancelled');
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, metrc_due_at) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'ready_for_entry', now() - interval '1 day'),
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'ready_for_entry', now() + interval '1 day'),
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'verified', now() - interval '1 day'),
    (tests.id('org_a'), tests.id('farm_a2'), 'plant_moved', 'ready_for_entry', now() - interval '1 day'),
    (tests.id('org_a'), NULL, 'plant_moved', 'ready_for_entry', now() - interval '1 day');
INSERT INTO physical_count_sessions (id, organization_id, premises_id, title) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000070a1', tests.id('org_a'), tests.id('farm_a1'), 'Count');
INSERT INTO reconciliation_sessions (id, organization_id, premises_id, physical_count_session_id) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000071a1', tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-0000000070a1');
INSERT INTO discrepancies (organization_id, premises_id, session_id, title, severity, status) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-0000000071a1', 'North short', 'high', 'open'),
    (tests.id('org_a'), tests.id('farm_a2'), 'aaaaaaaa-0000-4000-8000-0000000071a1', 'South short', 'low', 'open'),
    (tests.id('org_a'), tests.id('farm_a2'), 'aaaaaaaa-0000-4000-8000-0000000071a1', 'South done', 'low', 'resolved');
-- Ivy reads harvests, the queue and discrepancies on farm_a1, and plants and tags on farm_a2.
SELECT tests.create_user('ivy');
SELECT tests.create_role(tests.id('org_a'), 'North office', ARRAY['harvests.read', 'compliance.read', 'reconciliation.read']);
SELECT tests.create_role(tests.id('org_a'), 'South stock', ARRAY['plants.read', 'tags.read']);
SELECT tests.make_member(tests.id('org_a'), tests.user_id('ivy'), 'North office', tests.id('farm_a1'));
SELECT tests.make_member(tests.id('org_a'), tests.user_id('ivy'), 'South stock', tests.id('farm_a2'));

-- Alice reads everything, rows of no farm included.
SELECT tests.authenticate_as('alice');
SELECT is(public.get_overview_summary(p_org => tests.id('org_a')),
          '{"active_harvests": 3, "queue_open": 4, "queue_overdue": 3, "plants_added": true}'::jsonb, 'an organization-wide reader counts all');
SELECT is(public.get_overview_summary(p_org => tests.id('org_a'), p_premises => tests.id('farm_a1')),
          '{"active_harvests": 1, "queue_open": 2, "queue_overdue": 1, "plants_added": true}'::jsonb, 'one farm''s counts');
SELECT is(public.get_living_plant_counts_by_premises(p_org => tests.id('org_a')),
          format('[{"premises_id": "%s", "living_count": 3}, {"premises_id": "%s", "living_count": 1}]',
                 tests.id('farm_a1'), tests.id('farm_a2'))::jsonb,
          'living plants per farm, by farm name');
SELECT throws_ok(format('SELECT public.get_overview_summary(p_org => %L, p_premises => %L)', tests.id('org_a'),
                        tests.id('farm_b1')),
                 'P0001', 'That farm could not be found.', 'a farm of another organization reads as missing');
SELECT throws_ok(format('SELECT public.get_overview_summary(p_org => %L, p_premises => %L)', tests.id('org_a'),
                        gen_random_uuid()),
                 'P0001', 'That farm could not be found.', 'as an unknown farm does');

-- Ivy's counts cover only the farms where she holds each right.
SELECT tests.authenticate_as('ivy');
SELECT is(public.get_overview_summary(p_org => tests.id('org_a')),
          '{"active_harvests": 1, "queue_open": 2, "queue_overdue": 1, "plants_added": true}'::jsonb,
          'harvests and the queue of farm_a1 only, no rows of no farm');
SELECT is(public.get_overview_summary(p_org => tests.id('org_a'), p_premises => tests.id('farm_a2')),
          '{"active_harvests": 0, "queue_open": 0, "queue_overdue": 0, "plants_added": true}'::jsonb,
          'nothing counted on farm_a2, where she reads neither');
SELECT is(public.get_living_plant_counts_by_premises(p_org => tests.id('org_a')),
          format('[{"premises_id": "%s", "living_count": 1}]', tests.id('farm_a2'))::jsonb,
          'living plants only of the farm where she reads plants');
SELECT throws_ok(format('SELECT public.get_living_plant_counts_by_premises(p_org => %L, p_premises => %L)',
                        tests.id('org_a'), tests.id('farm_a1')),
                 '42501', 'permission denied', 'no plant counts of a farm where she cannot read plants');
SELECT is((SELECT jsonb_object_keys(public.get_widget_snapshots(p_org => tests.id('org_a'))) ORDER BY 1 LIMIT 1),
          'discrepancies', 'both widget snapshots are there');
SELECT is((public.get_widget_snapshots(p_org => tests.id('org_a'))->'tag_inventory') - 'updated_at'
              - 'low_stock_threshold',
          '{"available": 5, "assigned": 2, "damaged": 0, "missing": 0, "plant_available": 5, "plant_assigned": 2,
            "package_available": 0, "package_assigned": 0, "package_damaged": 0, "package_missing": 0}'::jsonb,
          'tag counts of farm_a2 only');
SELECT is((SELECT jsonb_agg(d->>'title') FROM jsonb_array_elements(
               public.get_widget_snapshots(p_org => tests.id('org_a'))->'discrepancies'->'open') d),
          '["North short"]'::jsonb, 'open discrepancies of farm_a1 only');
SELECT is((public.get_compliance_summary(p_premises => tests.id('farm_a1'))->0) - 'next_due_at',
          '{"overdue_count": 1, "due_soon_count": 1, "open_count": 2, "checklist_total": 9, "checklist_done": 0}'::jsonb,
          'the compliance summary of a farm where she reads the queue');
SELECT matches(public.get_compliance_summary(p_premises => tests.id('farm_a1'))->0->>'next_due_at',
               '^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\+00:00$', 'the next deadline carries six fraction digits in UTC');
SELECT throws_ok(format('SELECT public.get_compliance_summary(p_premises => %L)', tests.id('farm_a2')),
                 '42501', 'permission denied', 'no compliance summary of a farm where she cannot read the queue');

-- Dave grows on farm_a1 only: he reads no harvests, and farm_a2 is not his to see.
SELECT tests.authenticate_as('dave');
SELECT is(public.get_overview_summary(p_org => tests.id('org_a')),
          '{"active_harvests": 0, "queue_open": 0, "queue_overdue": 0, "plants_added": true}'::jsonb,
          'nothing he may not read is counted');
SELECT is(public.get_widget_snapshots(p_org => tests.id('org_a'), p_members => ARRAY['tag_inventory', 'discrepancies']),
          '{}'::jsonb, 'no snapshot he may not read');
SELECT throws_ok(format('SELECT public.get_compliance_summary(p_premises => %L)', tests.id('farm_a2')),
                 'P0001', 'That farm could not be found.', 'a farm he cannot see reads as missing');

-- A non-member is refused.
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.get_overview_summary(p_org => %L)', tests.id('org_a')),
                 '42501', 'permission denied', 'another organization''s overview is refused');

-- A new organization before its first farm: its overview reads nothing, not a refusal.
SELECT tests.clear_authentication();
INSERT INTO organizations (id, name) VALUES ('aaaaaaaa-0000-4000-8000-0000000072a1', 'Seedling Co');
SELECT tests.create_user('nora');
SELECT tests.create_role('aaaaaaaa-0000-4000-8000-0000000072a1', 'Owner', ARRAY['plants.read', 'harvests.read', 'compliance.read']);
SELECT tests.make_member('aaaaaaaa-0000-4000-8000-0000000072a1', tests.user_id('nora'), 'Owner');
SELECT tests.authenticate_as('nora');
SELECT is(public.get_living_plant_counts_by_premises(p_org => 'aaaaaaaa-0000-4000-8000-0000000072a1'), '[]'::jsonb,
          'no living plant counts, and no refusal, before the first farm');
SELECT is(public.get_overview_summary(p_org => 'aaaaaaaa-0000-4000-8000-0000000072a1'),
          '{"active_harvests": 0, "queue_open": 0, "queue_overdue": 0, "plants_added": false}'::jsonb,
          'nothing counted before the first farm');
-- Plants once added stay added after the last one is harvested.
SELECT tests.clear_authentication();
INSERT INTO premises (id, organization_id, name) VALUES ('aaaaaaaa-0000-4000-8000-0000000072b1',
                                                         'aaaaaaaa-0000-4000-8000-0000000072a1', 'Seedling Farm');
INSERT INTO plants (organization_id, premises_id, lifecycle_stage, internal_code)
VALUES ('aaaaaaaa-0000-4000-8000-0000000072a1', 'aaaaaaaa-0000-4000-8000-0000000072b1', 'harvested', 'seedling-1');
SELECT tests.authenticate_as('nora');
SELECT is(public.get_overview_summary(p_org => 'aaaaaaaa-0000-4000-8000-0000000072a1') -> 'plants_added', 'true'::jsonb,
          'plants added once stay added when none is living');

SELECT * FROM finish();
ROLLBACK;

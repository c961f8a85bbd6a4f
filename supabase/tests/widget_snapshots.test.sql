-- The widget snapshots: each member covers only the farms where the caller holds
-- its read right, is left out where the caller holds it nowhere, and never shows
-- another organization's rows.
BEGIN;
SELECT plan(17);
SELECT tests.cast();

UPDATE locations SET tank_capacity_gallons = 1000 WHERE id = tests.id('space_a1');
UPDATE locations SET tank_capacity_gallons = 500 WHERE id = tests.id('space_a2');
INSERT INTO water_level_readings (organization_id, premises_id, location_id, gallons, recorded_at) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 900, now() - interval '2 minutes'),
    (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 700, now() - interval '1 minute'),
    (tests.id('org_a'), tests.id('farm_a2'), tests.id('space_a2'), 250, now());
INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, selected_wet_weight_g) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000090a1', tests.id('org_a'), tests.id('farm_a1'), 'North 1', 'drying', 45359.237),
    ('aaaaaaaa-0000-4000-8000-0000000090a2', tests.id('org_a'), tests.id('farm_a2'), 'South 1', 'finished', 90718.474),
    ('aaaaaaaa-0000-4000-8000-0000000090a3', tests.id('org_a'), tests.id('farm_a1'), 'North 2', 'active', NULL);
INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, status) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-0000000090a1', tests.id('space_a1b'), 'drying'),
    (tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-0000000090a1', tests.id('space_a1b'), 'removed');
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, metrc_due_at) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'ready_for_entry', now() - interval '1 day'),
    (tests.id('org_a'), tests.id('farm_a2'), 'plant_moved', 'ready_for_entry', now() + interval '1 day'),
    (tests.id('org_b'), tests.id('farm_b1'), 'plant_moved', 'ready_for_entry', now() - interval '1 day');
INSERT INTO audit_events (organization_id, actor_id, action, entity_type) VALUES
    (tests.id('org_a'), tests.user_id('alice'), 'plants.update', 'plants'),
    (tests.id('org_b'), tests.user_id('carol'), 'plants.update', 'plants');
-- Ivy reads plants, harvests and the queue on farm_a1 only.
SELECT tests.create_user('ivy');
SELECT tests.create_role(tests.id('org_a'), 'North crew', ARRAY['plants.read', 'harvests.read', 'compliance.read']);
SELECT tests.make_member(tests.id('org_a'), tests.user_id('ivy'), 'North crew', tests.id('farm_a1'));

SELECT tests.authenticate_as('alice');
CREATE TEMP TABLE answer AS SELECT public.get_widget_snapshots(p_org => tests.id('org_a')) AS a;
SELECT is((SELECT a -> 'plant_census' -> 'total_plants' FROM answer), '4'::jsonb,
          'the census counts the live plants of every farm');
SELECT is((SELECT a -> 'plant_census' -> 'stages' FROM answer),
          '[{"stage": "immature", "count": 2}, {"stage": "vegetative", "count": 1}, {"stage": "flowering", "count": 1}]'::jsonb,
          'stages in lifecycle order');
SELECT is((SELECT jsonb_array_length(a -> 'water' -> 'tanks') FROM answer), 2, 'both tanks');
SELECT is((SELECT a -> 'water' -> 'daily_usage_gallons' -> 6 FROM answer), '200'::jsonb,
          'today''s use is what the level fell by');
SELECT is((SELECT jsonb_array_length(a -> 'drying' -> 'placements') FROM answer), 1, 'only the placement hanging now');
SELECT is((SELECT (a -> 'harvest_season' ->> 'total_wet_weight_lbs')::numeric FROM answer), 300::numeric,
          'the season''s wet weight in pounds');
SELECT is((SELECT (a -> 'harvest_season' -> 'active_batches')::bigint FROM answer),
          (SELECT count(*) FROM harvest_batches WHERE organization_id = tests.id('org_a')
                                                  AND status NOT IN ('finished', 'cancelled')),
          'active batches are those neither finished nor cancelled, the drying one included');
SELECT is((SELECT a -> 'harvest_season' -> 'active_batches' FROM answer),
          public.get_overview_summary(p_org => tests.id('org_a')) -> 'active_harvests',
          'the widget and the dashboard count the same active harvests');
SELECT is((SELECT a -> 'metrc_queue' -> 'pending_count' FROM answer), '2'::jsonb,
          'the open queue of the organization only');
SELECT is((SELECT a -> 'team_activity' -> 'events_today' FROM answer), '1'::jsonb,
          'today''s actions of the organization only');
SELECT is((SELECT a -> 'team_activity' -> 'recent_events' -> 0 ->> 'summary' FROM answer), 'Updated plants',
          'an action reads as a sentence');

SELECT is((public.get_widget_snapshots(p_org => tests.id('org_a'), p_premises => tests.id('farm_a2'))
           -> 'metrc_queue' -> 'pending_count'), '1'::jsonb, 'one farm''s queue');

SELECT is((SELECT array_agg(k ORDER BY k) FROM jsonb_object_keys(public.get_widget_snapshots(
               p_org => tests.id('org_a'), p_members => ARRAY['tag_inventory', 'discrepancies'])) k),
          ARRAY['discrepancies', 'tag_inventory'], 'only the members asked for are worked out');

SELECT tests.authenticate_as('ivy');
CREATE TEMP TABLE ivy AS SELECT public.get_widget_snapshots(p_org => tests.id('org_a')) AS a;
SELECT is((SELECT a -> 'plant_census' -> 'total_plants' FROM ivy), '3'::jsonb, 'the plants of farm_a1 only');
SELECT ok((SELECT NOT (a ? 'water') AND NOT (a ? 'team_activity') AND NOT (a ? 'tag_inventory') FROM ivy),
          'members she may not read anywhere are left out');
SELECT is((SELECT a -> 'metrc_queue' -> 'pending_count' FROM ivy), '1'::jsonb, 'the queue of farm_a1 only');

SELECT throws_ok(format('SELECT public.get_widget_snapshots(p_org => %L)', tests.id('org_b')),
                 '42501', NULL, 'another organization is refused');
SELECT * FROM finish();
ROLLBACK;

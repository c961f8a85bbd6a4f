-- create_plants checks the rows its bulk writes refer to once per call: the rows it writes still refer
-- to rows that exist, it leaves the session's trigger mode as it found it (after a refusal too), the
-- tables' declared keys still refuse every other writer, and the keys and triggers it accounts for are
-- the ones the tables have.
BEGIN;
SELECT plan(17);
SELECT tests.cast();

CREATE TEMP TABLE created (name text PRIMARY KEY, reply jsonb);
GRANT ALL ON created TO authenticated;

SELECT tests.authenticate_as('alice');
INSERT INTO created SELECT 'tagged', public.create_plants(
    p_premises => tests.id('farm_a1')::text, p_quantity => 3, p_stage => 'vegetative',
    p_planting_date => '2026-12-01', p_location => tests.id('space_a1')::text,
    p_cultivar => tests.id('cultivar_a')::text, p_start_tag => 'TAG-0100');
SELECT is(current_setting('session_replication_role'), 'origin', 'the trigger mode is back after a creation');
SELECT throws_ok(format($$SELECT public.create_plants(p_premises => %L, p_quantity => 2, p_stage => 'vegetative',
                          p_planting_date => '2026-12-01', p_location => %L, p_start_tag => 'TAG-0100')$$,
                        tests.id('farm_a1'), tests.id('space_a1')),
                 'P0001', NULL, 'a used tag is still refused');
SELECT is(current_setting('session_replication_role'), 'origin', 'the trigger mode is back after a refusal');
INSERT INTO created SELECT 'lots', public.create_plants(
    p_premises => tests.id('farm_a1')::text, p_quantity => 120, p_stage => 'clone',
    p_planting_date => '2026-12-01', p_start_tag => 'TAG-0103');
SELECT tests.clear_authentication();

-- Every reference the bulk writes made is to a row that exists, as the keys would have checked.
SELECT is((SELECT count(*) FROM plants p
           WHERE p.batch_id IN (SELECT (reply->>'group_id')::uuid FROM created)
             AND EXISTS (SELECT 1 FROM organizations o WHERE o.id = p.organization_id)
             AND EXISTS (SELECT 1 FROM premises f WHERE f.id = p.premises_id)
             AND (p.location_id IS NULL OR EXISTS (SELECT 1 FROM locations s WHERE s.id = p.location_id))
             AND (p.origin_location_id IS NULL OR EXISTS (SELECT 1 FROM locations s WHERE s.id = p.origin_location_id))
             AND (p.cultivar_id IS NULL OR EXISTS (SELECT 1 FROM cultivars c WHERE c.id = p.cultivar_id))
             AND (p.lot_id IS NULL OR EXISTS (SELECT 1 FROM plant_lots l WHERE l.id = p.lot_id))
             AND (p.tag_pool_id IS NULL OR EXISTS (SELECT 1 FROM tag_pools t WHERE t.id = p.tag_pool_id))),
          123::bigint, 'every plant refers to rows that exist');
SELECT is((SELECT count(*) FROM plants p WHERE p.batch_id IN (SELECT (reply->>'group_id')::uuid FROM created)
             AND p.location_id IS NOT DISTINCT FROM p.origin_location_id),
          123::bigint, 'the plants carry their first space');
SELECT is((SELECT count(*) FROM plant_events e JOIN plants p ON p.id = e.plant_id
           JOIN history_operations h ON h.id = e.operation_id
           JOIN auth.users u ON u.id = e.actor_id
           JOIN organizations o ON o.id = e.organization_id
           JOIN premises f ON f.id = e.premises_id
           WHERE p.batch_id IN (SELECT (reply->>'group_id')::uuid FROM created)
             AND (e.to_location_id IS NULL OR EXISTS (SELECT 1 FROM locations s WHERE s.id = e.to_location_id))),
          123::bigint, 'every event refers to its plant, operation, person, organization and farm');
SELECT is((SELECT count(*) FROM tag_inventory t JOIN auth.users u ON u.id = t.assigned_by
           WHERE t.uid IN ('TAG-0100', 'TAG-0101', 'TAG-0102', 'TAG-0103', 'TAG-0104') AND t.status = 'assigned'),
          5::bigint, 'every used tag names the person who used it');

-- The declared keys still refuse any other writer, row by row.
SELECT throws_ok(format($$INSERT INTO plant_events (organization_id, premises_id, plant_id, event_type)
                          VALUES (gen_random_uuid(), %L, %L, 'created')$$, tests.id('farm_a1'), tests.id('plant_1')),
                 '23503', NULL, 'an event of an organization that does not exist');
SELECT throws_ok(format($$INSERT INTO plant_events (organization_id, premises_id, plant_id, event_type, actor_id)
                          VALUES (%L, %L, %L, 'created', gen_random_uuid())$$,
                        tests.id('org_a'), tests.id('farm_a1'), tests.id('plant_1')),
                 '23503', NULL, 'an event by a person who does not exist');
SELECT throws_ok(format($$UPDATE plants SET location_id = gen_random_uuid() WHERE id = %L$$, tests.id('plant_1')),
                 '23503', NULL, 'a plant moved to a space that does not exist');
SELECT throws_ok($$UPDATE tag_inventory SET assigned_by = gen_random_uuid() WHERE uid = 'TAG-0200'$$,
                 '23503', NULL, 'a tag used by a person who does not exist');

-- The once-per-call check refuses a row that is gone as the key check would, and skips a null reference.
SELECT throws_ok($$SELECT public.tl_lock_referenced('locations', gen_random_uuid(), ARRAY['plants_location_id_fkey'])$$,
                 '23503', NULL, 'a referenced row that is gone is refused');
SELECT lives_ok($$SELECT public.tl_lock_referenced('locations', NULL, ARRAY['plants_location_id_fkey'])$$,
                'a null reference is not checked');
SELECT throws_ok($$SELECT public.tl_lock_referenced('plants; SELECT 1', gen_random_uuid(), '{}')$$,
                 'P0001', NULL, 'only the known tables are looked in');
SELECT ok(NOT has_function_privilege('authenticated', 'public.tl_lock_referenced(text, uuid, text[])', 'EXECUTE'),
          'callers cannot run the check themselves');

-- What create_plants accounts for when it checks once per call: a new key or trigger on these tables
-- must be checked there too (or be shown to do nothing for its rows) before it is added to this list.
-- The record's checks at commit: the lots create_plants makes are looked at through their own rows
-- (written before the bulk); its tags were checked free and locked before they were given.
SELECT results_eq(
    $$SELECT conrelid::regclass::text COLLATE "default", conname::text COLLATE "default" FROM pg_constraint
      WHERE contype = 'f' AND conrelid IN ('plants'::regclass, 'plant_events'::regclass, 'tag_inventory'::regclass)
      ORDER BY 1, 2$$,
    $$VALUES ('plant_events', 'plant_events_actor_id_fkey'), ('plant_events', 'plant_events_from_location_id_fkey'),
             ('plant_events', 'plant_events_operation_id_fkey'), ('plant_events', 'plant_events_organization_id_fkey'),
             ('plant_events', 'plant_events_plant_id_fkey'), ('plant_events', 'plant_events_premises_id_fkey'),
             ('plant_events', 'plant_events_to_location_id_fkey'),
             ('plants', 'plants_cultivar_id_fkey'), ('plants', 'plants_harvest_id_fkey'),
             ('plants', 'plants_location_id_fkey'), ('plants', 'plants_lot_id_fkey'),
             ('plants', 'plants_organization_id_fkey'), ('plants', 'plants_origin_location_id_fkey'),
             ('plants', 'plants_premises_id_fkey'), ('plants', 'plants_tag_pool_id_fkey'),
             ('tag_inventory', 'tag_inventory_assigned_by_fkey'), ('tag_inventory', 'tag_inventory_issued_by_fkey'),
             ('tag_inventory', 'tag_inventory_organization_id_fkey'), ('tag_inventory', 'tag_inventory_premises_id_fkey'),
             ('tag_inventory', 'tag_inventory_tag_pool_id_fkey')$$,
    'the keys create_plants checks once per call');
SELECT results_eq(
    $$SELECT tgrelid::regclass::text COLLATE "default", tgname::text COLLATE "default" FROM pg_trigger
      WHERE NOT tgisinternal AND tgrelid IN ('plants'::regclass, 'plant_events'::regclass, 'tag_inventory'::regclass)
      ORDER BY 1, 2$$,
    $$VALUES ('plant_events', 'plant_events_commit_order'),
             ('plants', 'plants_audit_client_writes'), ('plants', 'plants_cultivar_completes_entry'),
             ('plants', 'plants_official_uid_upper'), ('plants', 'plants_record_check'),
             ('plants', 'plants_record_check_update'),
             ('plants', 'plants_references_in_organization'), ('plants', 'plants_space_open'),
             ('plants', 'plants_tag_edited'),
             ('tag_inventory', 'tag_inventory_record_check'), ('tag_inventory', 'tag_inventory_record_check_update')$$,
    'the triggers that do nothing for create_plants''s rows');

SELECT * FROM finish();
ROLLBACK;

-- archive_location: living plants must be moved or destroyed first (the plants decide, not the
-- caller), nested spaces are archived with their parent, and the history, audit and Metrc rows
-- are written; a farm-scoped role cannot archive a space of a farm it only views.
BEGIN;
SELECT plan(20);
SELECT tests.cast();

-- A second growing space on farm_a1 outside Greenhouse 1 (which holds the Dry Room).
INSERT INTO locations (id, organization_id, premises_id, name, location_type)
VALUES ('aaaaaaaa-0000-4000-8000-00000000c0f1', tests.id('org_a'), tests.id('farm_a1'), 'Veg Room', 'veg_room');

SELECT tests.authenticate_as('frank');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac', p_action => 'destroy',
                                                        p_reason => 'pests')$$, tests.id('space_a2')),
                 '42501', 'permission denied', 'a Manager of farm_a1 cannot archive a space of farm_a2');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac')$$, tests.id('space_a1')),
                 'P0001', 'This space no longer exists.', 'another organization''s space reads as missing');

SELECT tests.authenticate_as('frank');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac')$$, tests.id('space_a1')),
                 'P0001',
                 'Living plants remain in this space. Choose whether to move or destroy them before archiving it.',
                 'living plants (also in a nested space) need a choice');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac', p_action => 'move',
                                                        p_to_location => %L)$$, tests.id('space_a1'), tests.id('space_a2')),
                 'P0001', 'Choose an active space of this farm outside the one you are archiving.',
                 'plants cannot move to another farm');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac', p_action => 'move',
                                                        p_to_location => %L)$$, tests.id('space_a1'), tests.id('space_a1b')),
                 'P0001', 'Choose an active space of this farm outside the one you are archiving.',
                 'plants cannot move into a space being archived');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac', p_action => 'destroy')$$,
                        tests.id('space_a1')),
                 'P0001', 'Give a reason for destroying the plants.', 'destroying needs a reason');

-- Move the three plants (two in Greenhouse 1, one in the nested Dry Room) to the Veg Room.
SELECT lives_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac', p_action => 'move',
                                                       p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0f1',
                                                       p_reason => 'rebuild')$$, tests.id('space_a1')),
                'the space is archived with its plants moved');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM plants WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0f1'), 3::bigint,
          'every living plant of the space and its nested space moved');
SELECT is((SELECT location_id FROM plant_lots WHERE id = tests.id('lot_a1')),
          'aaaaaaaa-0000-4000-8000-00000000c0f1'::uuid, 'the lot moved along');
SELECT results_eq(
    format($$SELECT operational_status, archived_at IS NOT NULL FROM locations WHERE id IN (%L, %L) ORDER BY id$$,
           tests.id('space_a1'), tests.id('space_a1b')),
    $$VALUES ('archived', true), ('archived', true)$$, 'the space and the space inside it are archived');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'locations.archive' AND reason = 'rebuild'
             AND source = 'mac'), 2::bigint, 'one audit row per archived space');
SELECT is((SELECT count(*) FROM plant_events WHERE event_type = 'moved'
             AND to_location_id = 'aaaaaaaa-0000-4000-8000-00000000c0f1'), 3::bigint, 'one moved event per plant');
SELECT results_eq($$SELECT payload - 'from_locations' - 'plant_ids' FROM metrc_submission_queue
                    WHERE event_type = 'plant_moved' ORDER BY created_at$$,
                  $$VALUES ('{"plant_count": 2, "plant_tags": ["LOT-0001"], "source_batch": "LOT-0001",
                              "to_location": "Veg Room"}'::jsonb),
                           ('{"plant_count": 1, "plant_tags": ["TAG-0003"], "to_location": "Veg Room"}'::jsonb)$$,
                  'the Metrc move is one entry for the lot, its tag once, and one for the plant of no lot');
SELECT is((SELECT payload - 'location' FROM metrc_submission_queue WHERE event_type = 'location_archived'),
          '{"location_name": "Greenhouse 1", "plant_disposition": "move",
            "plants_moved_to": "aaaaaaaa-0000-4000-8000-00000000c0f1", "destination_location": "Veg Room",
            "plant_count": 3, "plant_tags": []}'::jsonb,
          'the archive entry says where the plants went');

-- Archiving again is refused; destroying the plants of the Veg Room archives it too.
SELECT tests.authenticate_as('frank');
SELECT throws_ok(format($$SELECT public.archive_location(p_location => %L, p_source => 'mac')$$, tests.id('space_a1')),
                 'P0001', 'This space is already archived.', 'an archived space cannot be archived again');
SELECT lives_ok($$SELECT public.archive_location(p_location => 'aaaaaaaa-0000-4000-8000-00000000c0f1', p_source => 'mac',
                                                p_action => 'destroy', p_reason => 'root rot')$$,
                'the plants are destroyed with a reason');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT lifecycle_stage, destruction_date = current_date, count(*) FROM plants
      WHERE location_id = 'aaaaaaaa-0000-4000-8000-00000000c0f1' GROUP BY 1, 2$$,
    $$VALUES ('destroyed', true, 3::bigint)$$, 'every plant is destroyed today');
SELECT is((SELECT lifecycle_stage FROM plant_lots WHERE id = tests.id('lot_a1')), 'destroyed',
          'the lot follows its plants');
SELECT results_eq($$SELECT payload -> 'plant_count' FROM metrc_submission_queue WHERE event_type = 'plant_destroyed'
                    ORDER BY created_at$$,
                  $$VALUES ('2'::jsonb), ('1'::jsonb)$$, 'one Metrc destruction entry for the lot, one for the plant');
SELECT is((SELECT DISTINCT payload - 'plant_count' - 'plant_tags' - 'locations' - 'plant_ids' - 'source_batch'
           FROM metrc_submission_queue WHERE event_type = 'plant_destroyed'),
          '{"destroy_reason": "root rot"}'::jsonb,
          'the destruction entries carry their reason, and no disposition of a space''s plants');

SELECT * FROM finish();
ROLLBACK;

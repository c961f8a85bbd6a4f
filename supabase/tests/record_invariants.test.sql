-- The record's invariants, kept by the database: a change that would leave one untrue is refused in
-- words at commit, whatever wrote it (here a direct write, as a path nobody thought of would).
-- The checks are deferred to commit; SET CONSTRAINTS ALL IMMEDIATE runs them where each case stands.
BEGIN;
SELECT plan(13);
SELECT tests.cast();
-- A write as the owner outside a request is checked when it asks to be.
SELECT set_config('tl.record_checks', 'on', true);

-- The cast's lot stands in two spaces: brought together first, and every check passes.
UPDATE plants SET location_id = tests.id('space_a1') WHERE id = tests.id('plant_3');
SELECT lives_ok('SET CONSTRAINTS ALL IMMEDIATE', 'a record that holds passes its checks');
SET CONSTRAINTS ALL DEFERRED;
SELECT is_empty('SELECT * FROM public.tl_record_faults()', 'and lists no breach');

SELECT throws_ok(format('UPDATE plants SET location_id = %L WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE',
                        tests.id('space_a1b'), tests.id('plant_3')),
                 'P0001', 'Nothing was changed, because afterwards lot LOT-0001 is recorded in Greenhouse 1, but its '
                          'plants that carry its tag stand in Dry Room and Greenhouse 1.',
                 'part of a lot does not stand apart from its tag');
SELECT throws_ok(format('UPDATE plant_lots SET location_id = %L WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE',
                        tests.id('space_a1b'), tests.id('lot_a1')),
                 'P0001', 'Nothing was changed, because afterwards lot LOT-0001 is recorded in Dry Room, but its '
                          'plants that carry its tag stand in Greenhouse 1.',
                 'a lot is not recorded where its plants are not');
SELECT lives_ok(format('UPDATE plants SET location_id = %1$L WHERE lot_id = %2$L;
                        UPDATE plant_lots SET location_id = %1$L WHERE id = %2$L; SET CONSTRAINTS ALL IMMEDIATE',
                       tests.id('space_a1b'), tests.id('lot_a1')),
                'a lot that moves whole moves');
SET CONSTRAINTS ALL DEFERRED;

SELECT throws_ok(format('UPDATE plant_lots SET lifecycle_stage = %L WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE',
                        'flowering', tests.id('lot_a1')),
                 'P0001', 'Nothing was changed, because afterwards lot LOT-0001 is recorded as flowering, but its '
                          'plants make it immature.',
                 'a lot''s stage follows its plants');

SELECT throws_ok(format('UPDATE plant_lots SET official_uid = %L WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE',
                        'TAG-0003', tests.id('lot_a1')),
                 'P0001', 'Nothing was changed, because afterwards tag TAG-0003 is held by a plant and a lot.',
                 'a tag has one holder');
SELECT throws_ok($$UPDATE tag_inventory SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL
                   WHERE uid = 'TAG-0003'; SET CONSTRAINTS ALL IMMEDIATE$$,
                 'P0001', 'Nothing was changed, because afterwards tag TAG-0003 is held by a plant, but the inventory '
                          'has it in stock.',
                 'a held tag is not in stock');
SELECT throws_ok(format($$UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = 'plant',
                          assigned_entity_id = %L WHERE uid = 'TAG-0100'; SET CONSTRAINTS ALL IMMEDIATE$$,
                        tests.id('plant_2')),
                 'P0001', 'Nothing was changed, because afterwards tag TAG-0100 is assigned in the inventory to a plant '
                          'that does not hold it.',
                 'the inventory names the tag''s holder');

-- The state system holds TAG-0003 once the entry naming it is entered: the tag never goes back to stock.
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, payload)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'plant_created', 'verified',
        '{"plant_count": 3, "plant_tags": ["TAG-0001 through TAG-0003"]}');
SELECT throws_ok(format($$UPDATE plants SET official_uid = NULL WHERE id = %L;
                          UPDATE tag_inventory SET status = 'available', assigned_entity_type = NULL,
                                 assigned_entity_id = NULL WHERE uid = 'TAG-0003';
                          SET CONSTRAINTS ALL IMMEDIATE$$, tests.id('plant_1')),
                 'P0001', 'Nothing was changed, because afterwards tag TAG-0003 is in stock, but the state system holds '
                          'it (an entry naming it was entered).',
                 'a tag the state holds is not put back in stock');

SELECT throws_ok(format($$UPDATE plants SET lifecycle_stage = 'harvested' WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE$$,
                        tests.id('plant_1')),
                 'P0001', 'Nothing was changed, because afterwards plant TAG-0003 is harvested, but stands in no harvest.',
                 'a harvested plant stands in a harvest');

SELECT set_config('tl.record_checks', '', true);
SELECT lives_ok(format($$UPDATE plants SET lifecycle_stage = 'harvested' WHERE id = %L; SET CONSTRAINTS ALL IMMEDIATE$$,
                       tests.id('plant_1')),
                'a write as the owner outside a request is not checked unless it asks');
SELECT ok(NOT has_function_privilege('authenticated', 'public.tl_record_faults(uuid)', 'EXECUTE')
          AND has_function_privilege('service_role', 'public.tl_record_faults(uuid)', 'EXECUTE'),
          'the list of breaches is for the service role, not for callers');

SELECT * FROM finish();
ROLLBACK;

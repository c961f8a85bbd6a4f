-- Rules the tables keep by themselves, whoever writes: constraint names the app reads, tag order and
-- case, space nesting, derived water readings, the append-only audit trail.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

SELECT results_eq($$ SELECT t FROM unnest(ARRAY['B1', 'A10', 'AB1', 'A9', 'A100', 'A09']) t ORDER BY public.tag_sort_key(t) $$,
                  ARRAY['A9', 'A09', 'A10', 'A100', 'AB1', 'B1'],
                  'tags order by prefix, then digit count, then text');

-- A group whose tags cross a width: the first tag is the lowest number, not the lowest text.
INSERT INTO plants (organization_id, premises_id, location_id, batch_id, official_uid, internal_code, lifecycle_stage)
VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), '00000000-0000-4000-8000-0000000000b1', 'W9', 'w-9', 'immature'),
       (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), '00000000-0000-4000-8000-0000000000b1', 'W10', 'w-10', 'immature'),
       (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), '00000000-0000-4000-8000-0000000000b1', NULL, 'w-x', 'immature');
SELECT results_eq($$ SELECT first_tag COLLATE "default", last_tag COLLATE "default", plant_count, untagged_count FROM plant_batches
                     WHERE group_id = '00000000-0000-4000-8000-0000000000b1' $$,
                  $$ VALUES ('W9'::text, 'W10'::text, 3, 1) $$,
                  'a group''s first and last tag follow the tag order; untagged plants are counted');
SELECT results_eq($$ SELECT first_tag COLLATE "default", last_tag COLLATE "default", untagged_count FROM plant_batches WHERE group_id = tests.id('plant_2') $$,
                  $$ VALUES ('LOT-0001'::text, 'LOT-0001'::text, 0) $$,
                  'a plant without its own tag shows its lot''s tag');

SELECT results_eq($$ INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage, official_uid)
                     VALUES (tests.id('org_a'), tests.id('farm_a1'), 'p-lower', 'immature', 'tag-0500') RETURNING official_uid COLLATE "default" $$,
                  ARRAY['TAG-0500'], 'a tag is kept upper-case');
SELECT results_eq($$ UPDATE plants SET official_uid = 'Tag-0501b' WHERE internal_code = 'p-lower'
                     RETURNING official_uid COLLATE "default" $$,
                  ARRAY['TAG-0501B'], 'a tag changed to mixed case is kept upper-case');
SELECT results_eq($$ INSERT INTO plant_lots (organization_id, premises_id, official_uid, lifecycle_stage)
                     VALUES (tests.id('org_a'), tests.id('farm_a1'), 'lot-0502x', 'clone') RETURNING official_uid COLLATE "default" $$,
                  ARRAY['LOT-0502X'], 'a lot''s tag is kept upper-case');
SELECT results_eq($$ INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage, official_uid)
                     VALUES (tests.id('org_a'), tests.id('farm_a1'), 'p-upper', 'immature', 'TAG-0503') RETURNING official_uid COLLATE "default" $$,
                  ARRAY['TAG-0503'], 'an upper-case tag is kept as written');
SELECT throws_ok($$ INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage, official_uid)
                    VALUES (tests.id('org_a'), tests.id('farm_a2'), 'p-dup', 'immature', 'tag-0003') $$,
                 '23505', 'duplicate key value violates unique constraint "plants_org_official_uid_key"',
                 'a tag names one plant of the organization');
SELECT lives_ok($$ INSERT INTO plants (organization_id, premises_id, internal_code, lifecycle_stage, official_uid)
                   VALUES (tests.id('org_b'), tests.id('farm_b1'), 'p-dup', 'immature', 'TAG-0003') $$,
                'another organization may use the same tag text');
SELECT throws_ok($$ INSERT INTO locations (organization_id, premises_id, name) VALUES (tests.id('org_a'), tests.id('farm_a1'), 'Greenhouse 1') $$,
                 '23505', 'duplicate key value violates unique constraint "locations_premises_id_name_key"',
                 'space names are unique per farm');
SELECT throws_ok($$ INSERT INTO cultivars (organization_id, premises_id, name) VALUES (tests.id('org_a'), NULL, 'Blue Dream') $$,
                 '23505', 'duplicate key value violates unique constraint "cultivars_premises_id_name_key"',
                 'an organization-wide cultivar name is unique (no farm counts as one value)');
SELECT throws_ok($$ INSERT INTO premises (organization_id, name) VALUES (tests.id('org_a'), 'North') $$,
                 '23505', 'duplicate key value violates unique constraint "premises_organization_id_name_key"',
                 'farm names are unique per organization');
SELECT throws_ok($$ INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) VALUES (tests.id('org_a'), tests.id('farm_a2'), 'TAG-0100', 'plant') $$,
                 '23505', 'duplicate key value violates unique constraint "tag_inventory_organization_id_uid_key"',
                 'a tag is in the organization''s inventory once');

SELECT throws_ok($$ UPDATE locations SET parent_id = tests.id('space_a1b') WHERE id = tests.id('space_a1') $$,
                 'P0001', 'A space cannot be placed inside itself or inside one of its own spaces.',
                 'a space is not placed inside one of its own spaces');

UPDATE locations SET tank_capacity_gallons = 200 WHERE id = tests.id('space_a1b');
SELECT results_eq($$ INSERT INTO water_level_readings (organization_id, premises_id, location_id, gallons)
                     VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1b'), 50) RETURNING fill_percent $$,
                  ARRAY[25::double precision], 'a reading in gallons gets its percent from the tank''s capacity');
SELECT results_eq($$ INSERT INTO water_level_readings (organization_id, premises_id, location_id, fill_percent)
                     VALUES (tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1b'), 10) RETURNING gallons $$,
                  ARRAY[20::double precision], 'a reading in percent gets its gallons');

INSERT INTO audit_events (organization_id, action, entity_type) VALUES (tests.id('org_a'), 'plants.update', 'plants');
SELECT throws_ok($$ UPDATE audit_events SET action = 'x' $$, 'P0001', 'Audit history can''t be changed.', 'audit rows are not changed');
SELECT throws_ok($$ DELETE FROM audit_events $$, 'P0001', 'Audit history can''t be changed.', 'audit rows are not deleted');

INSERT INTO site_plan_drafts (organization_id, premises_id, title, draft_data, updated_at)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'Plan', '{"areas": []}', '2025-01-01T00:00:00Z');
UPDATE site_plan_drafts SET title = 'Plan 2';
SELECT ok((SELECT updated_at > '2025-01-02' FROM site_plan_drafts WHERE title = 'Plan 2'), 'a change moves updated_at on');

SELECT * FROM finish();
ROLLBACK;

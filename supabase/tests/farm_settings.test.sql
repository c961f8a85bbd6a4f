-- A farm's settings: farm-scoped access (who may grant and take back what, on which farm), the tag
-- set procedures and moving spaces between sets, with the rows they leave behind.
BEGIN;
SELECT plan(59);
SELECT tests.cast();

-- hank manages access on North only; Field lead is a role hank fully holds there, Manager is not.
SELECT tests.create_role(tests.id('org_a'), 'Access admin',
                         ARRAY['team.read', 'team.roles.manage', 'plants.read', 'plants.update', 'locations.read']);
SELECT tests.create_role(tests.id('org_a'), 'Field lead', ARRAY['plants.read']);
SELECT tests.create_user('hank');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('hank'), 'Access admin', tests.id('farm_a1'));

INSERT INTO tag_pools (id, organization_id, premises_id, name, is_default) VALUES
    ('cccccccc-0000-4000-8000-00000000d001'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'North tags', true),
    ('cccccccc-0000-4000-8000-00000000d002'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Outdoor', false),
    ('cccccccc-0000-4000-8000-00000000d003'::uuid, tests.id('org_a'), tests.id('farm_a2'), 'South tags', true),
    ('cccccccc-0000-4000-8000-00000000d004'::uuid, tests.id('org_b'), tests.id('farm_b1'), 'East tags', true);
-- One unused tag already sits in the outdoor set, so that set is in use.
UPDATE tag_inventory SET tag_pool_id = 'cccccccc-0000-4000-8000-00000000d002'::uuid WHERE uid = 'TAG-0104';

CREATE FUNCTION pg_temp.member_of(p_org text, p_user text) RETURNS uuid
    LANGUAGE sql AS $$
    SELECT id FROM organization_memberships WHERE organization_id = tests.id(p_org) AND user_id = tests.user_id(p_user)
$$;

-- Refusals, as one table: caller, call, SQLSTATE and message.
CREATE TEMP TABLE settings_cases (n int, who text, stmt text, state text, message text);
INSERT INTO settings_cases VALUES
    (1, 'bob', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a1'),
                      tests.role_id(tests.id('org_a'), 'Field lead')),
        '42501', 'permission denied'),
    (2, 'erin', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a1'),
                       tests.role_id(tests.id('org_a'), 'Field lead')),
        '42501', 'permission denied'),
    (3, 'hank', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a1'),
                       tests.role_id(tests.id('org_a'), 'Manager')),
        'P0001', 'You can''t grant a role that has permissions you don''t have.'),
    (4, 'hank', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a2'),
                       tests.role_id(tests.id('org_a'), 'Field lead')),
        'P0001', 'That farm could not be found.'),
    (5, 'frank', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a2'),
                        tests.role_id(tests.id('org_a'), 'Field lead')),
        '42501', 'permission denied'),
    (6, 'alice', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a1'),
                        tests.role_id(tests.id('org_b'), 'Manager')),
        '42501', 'permission denied to refer from "membership_roles"."role_id" to that row of "roles"'),
    (7, 'alice', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_b', 'carol'), tests.id('farm_a1'),
                        tests.role_id(tests.id('org_a'), 'Field lead')),
        '42501', 'permission denied to refer from "membership_roles"."membership_id" to that row of "organization_memberships"'),
    (8, 'carol', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'), tests.id('farm_a1'),
                        tests.role_id(tests.id('org_b'), 'Manager')),
        'P0001', 'That farm could not be found.'),
    (9, 'hank', format('SELECT revoke_farm_access(%L, %L)', pg_temp.member_of('org_a', 'frank'), tests.id('farm_a1')),
        'P0001', 'You can''t remove a role that has permissions you don''t have.'),
    (10, 'carol', format('SELECT get_farm_access(%L)', tests.id('farm_a1')),
        'P0001', 'That farm could not be found.'),
    (11, 'dave', format('SELECT create_tag_pool(%L, %L)', tests.id('farm_a1'), 'Indoor'),
        '42501', 'permission denied'),
    (12, 'erin', format('SELECT create_tag_pool(%L, %L)', tests.id('farm_a2'), 'Indoor'),
        '42501', 'permission denied'),
    (13, 'alice', format('SELECT create_tag_pool(%L, %L)', tests.id('farm_a1'), E' outdoor\t'),
        'P0001', 'This farm already has a tag set with that name.'),
    (14, 'alice', format('SELECT create_tag_pool(%L, %L)', tests.id('farm_a1'), E' \t '),
        'P0001', 'Enter a name for the tag set.'),
    (15, 'alice', format('SELECT update_tag_pool(%L, %L)', 'cccccccc-0000-4000-8000-00000000d004'::uuid, 'Mine'),
        'P0001', 'That tag set could not be found.'),
    (16, 'alice', format('SELECT merge_tag_pool(%L, %L)', 'cccccccc-0000-4000-8000-00000000d001'::uuid, 'cccccccc-0000-4000-8000-00000000d002'::uuid),
        'P0001', 'The farm''s default tag set can''t be merged into another set.'),
    (17, 'alice', format('SELECT merge_tag_pool(%L, %L)', 'cccccccc-0000-4000-8000-00000000d002'::uuid, 'cccccccc-0000-4000-8000-00000000d003'::uuid),
        '42501', 'permission denied to refer from "tag_pools"."id" to that row of "tag_pools"'),
    (18, 'alice', format('SELECT merge_tag_pool(%L, %L)', 'cccccccc-0000-4000-8000-00000000d002'::uuid, 'cccccccc-0000-4000-8000-00000000d002'::uuid),
        'P0001', 'Choose another tag set to merge into.'),
    (19, 'alice', format('SELECT delete_tag_pool(%L)', 'cccccccc-0000-4000-8000-00000000d001'::uuid),
        'P0001', 'The farm''s default tag set can''t be deleted.'),
    (20, 'alice', format('SELECT delete_tag_pool(%L)', 'cccccccc-0000-4000-8000-00000000d002'::uuid),
        'P0001', 'This tag set still has spaces, tags or plants.'),
    (21, 'alice', format('SELECT reassign_spaces_to_pool(%L, ARRAY[%L, %L]::uuid[], true)', 'cccccccc-0000-4000-8000-00000000d002'::uuid,
                         tests.id('space_a1'), tests.id('space_a2')),
        '42501', 'permission denied to refer from "locations"."tag_pool_id" to that row of "locations"'),
    (22, 'alice', format('SELECT reassign_spaces_to_pool(%L, ARRAY[%L]::uuid[], true)', 'cccccccc-0000-4000-8000-00000000d002'::uuid,
                         tests.id('space_b1')),
        '42501', 'permission denied to refer from "locations"."tag_pool_id" to that row of "locations"'),
    (23, 'carol', format('SELECT reassign_spaces_to_pool(%L, ARRAY[%L]::uuid[], true)', 'cccccccc-0000-4000-8000-00000000d002'::uuid,
                         tests.id('space_a1')),
        'P0001', 'That tag set could not be found.'),
    (24, 'dave', format('SELECT reassign_spaces_to_pool(%L, ARRAY[%L]::uuid[], true)', 'cccccccc-0000-4000-8000-00000000d002'::uuid,
                        tests.id('space_a1')),
        '42501', 'permission denied'),
    (25, 'alice', format('SELECT reassign_spaces_to_pool(%L, ARRAY[]::uuid[], true)', 'cccccccc-0000-4000-8000-00000000d002'::uuid),
        'P0001', 'Choose at least one space.');

CREATE FUNCTION pg_temp.settings_try(p_who text, p_stmt text) RETURNS text
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tests.authenticate_as(p_who);
    EXECUTE p_stmt;
    PERFORM tests.clear_authentication();
    RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
    PERFORM tests.clear_authentication();
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;
SELECT is(pg_temp.settings_try(c.who, c.stmt), c.state || ' ' || c.message, format('case %s', c.n))
FROM settings_cases c ORDER BY c.n;
SELECT is((SELECT count(*) FROM audit_events) + (SELECT count(*) FROM history_operations), 0::bigint,
          'no refused call left an audit row or a history entry');

-- The access list: organization-wide roles marked so, farm roles only for this farm, ordered by name.
SELECT tests.authenticate_as('bob');
SELECT is((SELECT jsonb_agg(jsonb_build_object('name', e->>'display_name', 'all', e->'has_all_farms',
                                               'roles', (SELECT jsonb_agg((r->>'role_name') || ':' || (r->>'access'))
                                                         FROM jsonb_array_elements(e->'roles') r)))
           FROM jsonb_array_elements(get_farm_access(tests.id('farm_a2'))) e),
          '[{"name": "alice", "all": true, "roles": ["Manager:organization"]},
            {"name": "bob", "all": true, "roles": ["Viewer:organization"]},
            {"name": "erin", "all": false, "roles": ["Viewer:farm"]},
            {"name": "frank", "all": false, "roles": ["Viewer:farm"]}]'::jsonb,
          'South lists the organization-wide members and the two held there, nobody held on North only');

-- A grant within the granter's rights, then the same grant again, which changes nothing.
SELECT is(pg_temp.settings_try('hank', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'),
                                              tests.id('farm_a1'), tests.role_id(tests.id('org_a'), 'Field lead'))),
          'ok', 'hank grants Field lead on North');
SELECT is(pg_temp.settings_try('hank', format('SELECT grant_farm_access(%L, %L, %L)', pg_temp.member_of('org_a', 'dave'),
                                              tests.id('farm_a1'), tests.role_id(tests.id('org_a'), 'Field lead'))),
          'ok', 'granting it again succeeds');
SELECT results_eq(
    format($$SELECT r.name, mr.resource_scope_id FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
             WHERE mr.membership_id = %L ORDER BY r.name$$, pg_temp.member_of('org_a', 'dave')),
    format($$VALUES ('Field lead'::text, %L::uuid), ('Grower', %L::uuid)$$, tests.id('farm_a1'), tests.id('farm_a1')),
    'dave holds Field lead on North only, once');
SELECT tests.authenticate_as('dave');
SELECT is((SELECT jsonb_agg(r->>'role_name' ORDER BY r->>'role_name') FROM jsonb_array_elements(get_farm_access(tests.id('farm_a1'))) e,
                  jsonb_array_elements(e->'roles') r
           WHERE e->>'display_name' = 'dave' AND r->>'access' = 'farm' AND r->>'scope_type' = 'premises'),
          '["Field lead", "Grower"]'::jsonb, 'the access list shows both farm roles');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT action, actor_id FROM audit_events ORDER BY created_at$$,
    format($$VALUES ('membership_roles.insert'::text, %L::uuid)$$, tests.user_id('hank')),
    'one audit row for the one grant that changed something');
SELECT results_eq(
    $$SELECT kind, type, premises_id, detail->>'role_name' FROM history_operations$$,
    format($$VALUES ('access'::text, 'farm_access.granted'::text, %L::uuid, 'Field lead'::text)$$, tests.id('farm_a1')),
    'and one history entry on North');
SELECT tests.authenticate_as('alice');
SELECT is((SELECT ARRAY[e #>> '{detail,member_name}', e #>> '{detail,role_name}']
           FROM jsonb_array_elements(public.get_org_history(p_org => tests.id('org_a'),
                                                            p_types => ARRAY['farm_access.granted']) -> 'entries') e),
          ARRAY['dave', 'Field lead'],
          'the history feed says for whom and which role');
SELECT tests.clear_authentication();

-- Revoking takes every farm role on this farm and nothing organization-wide.
SELECT tests.make_member(tests.id('org_a'), tests.user_id('bob'), 'Field lead', tests.id('farm_a1'));
SELECT is(pg_temp.settings_try('hank', format('SELECT revoke_farm_access(%L, %L)', pg_temp.member_of('org_a', 'dave'),
                                              tests.id('farm_a1'))),
          'ok', 'hank removes dave''s access to North');
SELECT is(pg_temp.settings_try('hank', format('SELECT revoke_farm_access(%L, %L)', pg_temp.member_of('org_a', 'bob'),
                                              tests.id('farm_a1'))),
          'ok', 'and bob''s farm role on North');
SELECT is((SELECT count(*) FROM membership_roles WHERE membership_id = pg_temp.member_of('org_a', 'dave')), 0::bigint,
          'dave holds no role any more');
SELECT results_eq(
    format($$SELECT r.name, mr.resource_scope_id FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
             WHERE mr.membership_id = %L$$, pg_temp.member_of('org_a', 'bob')),
    $$VALUES ('Viewer'::text, NULL::uuid)$$, 'bob keeps his organization-wide role');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'membership_roles.delete'), 2::bigint,
          'each revoke is audited');
SELECT is((SELECT count(*) FROM history_operations WHERE type = 'farm_access.revoked'), 2::bigint,
          'and recorded in the history');
SELECT tests.authenticate_as('alice');
SELECT is((SELECT e #> '{detail,role_names}'
           FROM jsonb_array_elements(public.get_org_history(p_org => tests.id('org_a'),
                                                            p_types => ARRAY['farm_access.revoked']) -> 'entries') e
           WHERE e #>> '{detail,member_name}' = 'dave'),
          '["Field lead", "Grower"]'::jsonb, 'a revoke in the feed names the roles taken back');
SELECT tests.clear_authentication();

-- Tag sets: a licence linked by number, the first set of a farm is its default.
INSERT INTO premises (id, organization_id, name) VALUES ('cccccccc-0000-4000-8000-00000000a003'::uuid, tests.id('org_a'), 'West');
SELECT tests.authenticate_as('alice');
SELECT is(jsonb_typeof(create_tag_pool('cccccccc-0000-4000-8000-00000000a003'::uuid, E'\tWest tags ', E' CCL-77 ')->'id'), 'string',
          'create_tag_pool answers the new id');
SELECT create_tag_pool('cccccccc-0000-4000-8000-00000000a003'::uuid, 'Second');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT t.name, t.is_default, l.license_number, l.premises_id FROM tag_pools t LEFT JOIN licenses l ON l.id = t.license_id
      WHERE t.premises_id = 'cccccccc-0000-4000-8000-00000000a003'::uuid ORDER BY t.name$$,
    format($$VALUES ('Second'::text, false, NULL::text, NULL::uuid), ('West tags', true, 'CCL-77', %L::uuid)$$,
           'cccccccc-0000-4000-8000-00000000a003'::uuid),
    'names trimmed, the first set is the default, the licence made for this farm');
SELECT is(pg_temp.settings_try('alice', format('SELECT update_tag_pool(%L, %L, %L)',
                                               (SELECT id FROM tag_pools WHERE name = 'Second'), 'Greenhouse', 'CCL-77')),
          'ok', 'a second set may share the farm''s licence');
SELECT is(pg_temp.settings_try('alice', format('SELECT update_tag_pool(%L, %L)',
                                               (SELECT id FROM tag_pools WHERE name = 'Greenhouse'), 'Greenhouse 2')),
          'ok', 'renaming without a number');
SELECT is((SELECT l.license_number FROM tag_pools t JOIN licenses l ON l.id = t.license_id WHERE t.name = 'Greenhouse 2'),
          'CCL-77', 'keeps the licence');
SELECT is(pg_temp.settings_try('alice', format('SELECT create_tag_pool(%L, %L, %L)', tests.id('farm_a1'), 'Borrowed', 'CCL-77')),
          'P0001 That license number belongs to another farm.', 'another farm''s licence is not taken');

-- Moving North's two spaces to the outdoor set with their living plants, the lot and the tag.
SELECT tests.authenticate_as('erin');
SELECT is(reassign_spaces_to_pool('cccccccc-0000-4000-8000-00000000d002'::uuid, ARRAY[tests.id('space_a1'), tests.id('space_a1b')], true),
          '{"spaces": 2, "plants": 3, "lots": 1, "tags": 1}'::jsonb, 'the answer counts what moved');
SELECT tests.clear_authentication();
SELECT results_eq(
    $$SELECT count(*) FILTER (WHERE tag_pool_id = 'cccccccc-0000-4000-8000-00000000d002'::uuid) FROM locations
      WHERE id IN (tests.id('space_a1'), tests.id('space_a1b'))$$,
    $$VALUES (2::bigint)$$, 'both spaces are in the outdoor set');
SELECT results_eq(
    $$SELECT id, tag_pool_id FROM plants WHERE premises_id = tests.id('farm_a1') ORDER BY internal_code$$,
    format($$VALUES (%L::uuid, %L::uuid), (%L, %L), (%L, %L)$$, tests.id('plant_1'), 'cccccccc-0000-4000-8000-00000000d002'::uuid,
           tests.id('plant_2'), 'cccccccc-0000-4000-8000-00000000d002'::uuid, tests.id('plant_3'), 'cccccccc-0000-4000-8000-00000000d002'::uuid),
    'the living plants follow');
SELECT is((SELECT tag_pool_id FROM plant_lots WHERE id = tests.id('lot_a1')), 'cccccccc-0000-4000-8000-00000000d002'::uuid, 'the lot follows');
SELECT results_eq(
    $$SELECT uid COLLATE "default", tag_pool_id FROM tag_inventory WHERE tag_pool_id = 'cccccccc-0000-4000-8000-00000000d002'::uuid ORDER BY uid$$,
    $$VALUES ('TAG-0003'::text, 'cccccccc-0000-4000-8000-00000000d002'::uuid), ('TAG-0104', 'cccccccc-0000-4000-8000-00000000d002'::uuid)$$,
    'the plant''s tag follows; the other unused tags stay in their set');
SELECT results_eq(
    $$SELECT type, plant_count, (detail->>'lots')::int, (detail->>'tags')::int FROM history_operations
      WHERE type = 'tag_set.spaces_reassigned'$$,
    $$VALUES ('tag_set.spaces_reassigned'::text, 3, 1, 1)$$, 'the move has its history entry');
SELECT is((SELECT count(*) FROM audit_events WHERE action = 'tag_pools.reassign_spaces' AND actor_id = tests.user_id('erin')),
          1::bigint, 'and its audit row');

SELECT tests.authenticate_as('erin');
SELECT is(reassign_spaces_to_pool('cccccccc-0000-4000-8000-00000000d001'::uuid, ARRAY[tests.id('space_a1')], false),
          '{"spaces": 1, "plants": 0, "lots": 0, "tags": 0}'::jsonb, 'without re-attributing only the space moves');
SELECT tests.clear_authentication();
SELECT is((SELECT tag_pool_id FROM plants WHERE id = tests.id('plant_1')), 'cccccccc-0000-4000-8000-00000000d002'::uuid, 'its plants stay');

-- Merging the outdoor set into the default one carries everything back and removes it.
SELECT tests.authenticate_as('alice');
SELECT is(merge_tag_pool('cccccccc-0000-4000-8000-00000000d002'::uuid, 'cccccccc-0000-4000-8000-00000000d001'::uuid),
          '{"spaces": 1, "tags": 2, "plants": 3, "lots": 1}'::jsonb, 'the merge counts what moved');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM tag_pools WHERE id = 'cccccccc-0000-4000-8000-00000000d002'::uuid), 0::bigint, 'the merged set is gone');
SELECT is((SELECT count(*) FROM plants WHERE tag_pool_id = 'cccccccc-0000-4000-8000-00000000d001'::uuid), 3::bigint, 'its plants are in the default set');

SELECT * FROM finish();
ROLLBACK;

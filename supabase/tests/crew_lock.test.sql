-- The crew roster's farm access: "all farms" only for a grant without a farm, never for an operator
-- without any active grant.
BEGIN;
SELECT plan(3);
SELECT tests.cast();

SELECT tests.create_user('olga');
SELECT tests.create_user('omar');
SELECT tests.create_user('otto');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('olga'), 'Viewer');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('omar'), 'Viewer', tests.id('farm_a2'));
SELECT tests.make_member(tests.id('org_a'), tests.user_id('otto'), 'Viewer');
UPDATE organization_memberships SET status = 'suspended'
WHERE organization_id = tests.id('org_a') AND user_id = tests.user_id('otto');
INSERT INTO crew_operators (organization_id, user_id, display_name, is_active, sort_order)
VALUES (tests.id('org_a'), tests.user_id('olga'), 'Olga', true, 1),
       (tests.id('org_a'), tests.user_id('omar'), 'Omar', true, 2),
       (tests.id('org_a'), tests.user_id('otto'), 'Otto', true, 3);

CREATE FUNCTION pg_temp.access(p_name text) RETURNS jsonb
LANGUAGE sql AS $$
    SELECT jsonb_build_object('all_farms', o->'all_farms', 'farm_ids', o->'farm_ids')
    FROM jsonb_array_elements(public.list_crew_operators(tests.id('org_a'))) o WHERE o->>'display_name' = p_name
$$;

SELECT tests.authenticate_as('alice');
SELECT is(pg_temp.access('Olga'), '{"all_farms": true, "farm_ids": []}'::jsonb, 'a grant without a farm: all farms');
SELECT is(pg_temp.access('Omar'), format('{"all_farms": false, "farm_ids": ["%s"]}', tests.id('farm_a2'))::jsonb,
          'a grant on one farm: that farm');
SELECT is(pg_temp.access('Otto'), '{"all_farms": false, "farm_ids": []}'::jsonb,
          'no active grant: no farm, not all of them');

SELECT * FROM finish();
ROLLBACK;

-- The person's context says what they may do where, and it says what the server decides: the keys for
-- the organization as a whole are has_permission(org, NULL, key), the keys on a farm are
-- has_permission(org, farm, key), for every farm the person sees and no other.
BEGIN;
SELECT plan(16);
SELECT tests.cast();

CREATE TEMP TABLE ctx_people (name text PRIMARY KEY);
INSERT INTO ctx_people VALUES ('alice'), ('bob'), ('dave'), ('erin'), ('frank'), ('gina');
GRANT SELECT ON ctx_people TO authenticated;

-- Every key on every farm of Org A, as the context says it and as the server decides it.
CREATE FUNCTION pg_temp.farm_disagreements() RETURNS bigint LANGUAGE sql AS $$
    SELECT count(*)
    FROM premises f CROSS JOIN permissions p,
         LATERAL (SELECT public.get_portal_context(tests.id('org_a')::text) AS c) x
    WHERE f.organization_id = tests.id('org_a') AND public.can_see_farm(tests.id('org_a'), f.id)
      AND coalesce(x.c -> 'farm_permissions' -> f.id::text ? p.key, false)
          IS DISTINCT FROM public.has_permission(tests.id('org_a'), f.id, p.key)
$$;
CREATE FUNCTION pg_temp.organization_disagreements() RETURNS bigint LANGUAGE sql AS $$
    SELECT count(*)
    FROM permissions p, LATERAL (SELECT public.get_portal_context(tests.id('org_a')::text) AS c) x
    WHERE (x.c -> 'organization_permissions' ? p.key) IS DISTINCT FROM public.has_permission(tests.id('org_a'), NULL, p.key)
$$;
CREATE FUNCTION pg_temp.farms_listed() RETURNS text[] LANGUAGE sql AS $$
    SELECT coalesce(array_agg(k ORDER BY k), '{}')
    FROM jsonb_object_keys(public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions') k
$$;
CREATE FUNCTION pg_temp.farms_seen() RETURNS text[] LANGUAGE sql AS $$
    SELECT coalesce(array_agg(f.id::text ORDER BY f.id::text), '{}')
    FROM premises f WHERE f.organization_id = tests.id('org_a') AND public.can_see_farm(tests.id('org_a'), f.id)
$$;

SELECT tests.authenticate_as('alice');
SELECT is(pg_temp.farm_disagreements(), 0::bigint, 'an organization-wide manager: the farm keys agree with the server');
SELECT is(pg_temp.organization_disagreements(), 0::bigint, 'and so do her organization keys');
SELECT tests.authenticate_as('bob');
SELECT is(pg_temp.farm_disagreements(), 0::bigint, 'an organization-wide viewer: the farm keys agree');
SELECT tests.authenticate_as('dave');
SELECT is(pg_temp.farm_disagreements(), 0::bigint, 'a grower of one farm: the farm keys agree');
SELECT is(pg_temp.farms_listed(), pg_temp.farms_seen(), 'only the farm he sees is listed');
SELECT is(public.get_portal_context(tests.id('org_a')::text) -> 'organization_permissions', '[]'::jsonb,
          'a farm grant holds nothing for the organization as a whole');
SELECT tests.authenticate_as('erin');
SELECT is(pg_temp.farm_disagreements(), 0::bigint, 'a cultivator of one farm and viewer of the other: the farm keys agree');
SELECT ok(public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions' -> tests.id('farm_a1')::text ? 'plants.create',
          'erin may add plants on North');
SELECT ok(NOT (public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions' -> tests.id('farm_a2')::text ? 'plants.create'),
          'and not on South');
SELECT ok(public.get_portal_context(tests.id('org_a')::text) -> 'permissions' ? 'plants.create',
          'while the flat list still holds every key of her roles');
SELECT tests.authenticate_as('frank');
SELECT is(pg_temp.farm_disagreements(), 0::bigint, 'a manager of one farm: the farm keys agree');
SELECT is(pg_temp.organization_disagreements(), 0::bigint, 'and his (empty) organization keys too');
SELECT tests.authenticate_as('gina');
SELECT is(pg_temp.farms_listed(), pg_temp.farms_seen(), 'a member without a role sees every farm');
SELECT is((SELECT count(*) FROM jsonb_each(public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions') e
           WHERE e.value <> '[]'::jsonb), 0::bigint, 'and holds no key on any');

-- A grant for one farm reaches the context at once.
SELECT tests.clear_authentication();
INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
SELECT m.id, tests.role_id(tests.id('org_a'), 'Manager'), tests.id('farm_a2')
FROM organization_memberships m WHERE m.user_id = tests.id('bob') AND m.organization_id = tests.id('org_a');
SELECT tests.authenticate_as('bob');
SELECT ok(public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions' -> tests.id('farm_a2')::text ? 'plants.create',
          'a viewer made manager of South may add plants there');
SELECT ok(NOT (public.get_portal_context(tests.id('org_a')::text) -> 'farm_permissions' -> tests.id('farm_a1')::text ? 'plants.create'),
          'and still not on North');

SELECT * FROM finish();
ROLLBACK;

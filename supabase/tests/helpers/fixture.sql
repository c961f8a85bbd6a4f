-- Test helpers for the database tests: people, acting as one of them, and one shared cast of two
-- organizations. Loaded once into the test database after the migrations; never a migration.
-- Every test file is one transaction that calls tests.cast() and rolls back at the end.
--
-- The cast (ids are fixed, so tests can name rows directly; tests.id('name') gives each one):
--   org_a "Org A": farms farm_a1 "North", farm_a2 "South"; org_b "Org B": farm_b1 "East".
--   alice  org A, Manager (every key), organization-wide
--   bob    org A, Viewer (read keys), organization-wide
--   carol  org B, Manager, organization-wide
--   dave   org A, Grower on farm_a1 only
--   erin   org A, Cultivator on farm_a1, Viewer on farm_a2
--   frank  org A, Manager on farm_a1, Viewer on farm_a2
--   gina   org A, member without any role
--   Spaces: space_a1 "Greenhouse 1" and space_a1b "Dry Room" (inside space_a1) on farm_a1,
--           space_a2 "Hoop 7" on farm_a2, space_b1 "Other org space" on farm_b1.
--   Lot lot_a1 (tag LOT-0001) in space_a1. Cultivars cultivar_a (org A, every farm), cultivar_b.
--   Plants of org A: plant_1 (TAG-0003, flowering, space_a1), plant_2 (in the lot, immature,
--   space_a1), plant_3 (in the lot, immature, space_a1b), plant_4 (TAG-0001, vegetative, farm_a2,
--   space_a2), plant_5 (TAG-0009, destroyed and soft-deleted, farm_a2). Org B: plant_b1..plant_b3
--   (B00001..B00003, vegetative, space_b1).
--   Available plant tags: TAG-0100..TAG-0104 on farm_a1, TAG-0200..TAG-0204 on farm_a2,
--   B00100..B00104 on farm_b1.

CREATE SCHEMA IF NOT EXISTS tests;
GRANT USAGE ON SCHEMA tests TO anon, authenticated, service_role;

CREATE OR REPLACE FUNCTION tests.id(p_name text) RETURNS uuid
    LANGUAGE sql IMMUTABLE
AS $$
    SELECT v.id::uuid FROM (VALUES
        ('org_a', 'aaaaaaaa-0000-4000-8000-000000000001'),
        ('org_b', 'bbbbbbbb-0000-4000-8000-000000000002'),
        ('farm_a1', 'aaaaaaaa-0000-4000-8000-00000000a001'),
        ('farm_a2', 'aaaaaaaa-0000-4000-8000-00000000a002'),
        ('farm_b1', 'bbbbbbbb-0000-4000-8000-00000000b001'),
        ('alice', '11111111-0000-4000-8000-000000000001'),
        ('bob', '22222222-0000-4000-8000-000000000002'),
        ('carol', '33333333-0000-4000-8000-000000000003'),
        ('dave', '44444444-0000-4000-8000-000000000004'),
        ('erin', '55555555-0000-4000-8000-000000000005'),
        ('frank', '66666666-0000-4000-8000-000000000006'),
        ('gina', '77777777-0000-4000-8000-000000000007'),
        ('space_a1', 'aaaaaaaa-0000-4000-8000-00000000c001'),
        ('space_a1b', 'aaaaaaaa-0000-4000-8000-00000000c002'),
        ('space_a2', 'aaaaaaaa-0000-4000-8000-00000000c003'),
        ('space_b1', 'bbbbbbbb-0000-4000-8000-00000000c004'),
        ('lot_a1', 'aaaaaaaa-0000-4000-8000-0000000010a1'),
        ('cultivar_a', 'aaaaaaaa-0000-4000-8000-0000000020a1'),
        ('cultivar_b', 'bbbbbbbb-0000-4000-8000-0000000020b1'),
        ('plant_1', 'aaaaaaaa-0000-4000-8000-00000000f001'),
        ('plant_2', 'aaaaaaaa-0000-4000-8000-00000000f002'),
        ('plant_3', 'aaaaaaaa-0000-4000-8000-00000000f003'),
        ('plant_4', 'aaaaaaaa-0000-4000-8000-00000000f004'),
        ('plant_5', 'aaaaaaaa-0000-4000-8000-00000000f005'),
        ('plant_b1', 'bbbbbbbb-0000-4000-8000-00000000f001'),
        ('plant_b2', 'bbbbbbbb-0000-4000-8000-00000000f002'),
        ('plant_b3', 'bbbbbbbb-0000-4000-8000-00000000f003')) AS v(name, id)
    WHERE v.name = p_name
$$;

-- A sign-in identity with a profile; returns its id. The e-mail is <name>@example.test.
CREATE OR REPLACE FUNCTION tests.create_user(p_name text, p_id uuid DEFAULT NULL) RETURNS uuid
    LANGUAGE plpgsql
AS $$
DECLARE
    v_id uuid := coalesce(p_id, tests.id(p_name), gen_random_uuid());
BEGIN
    INSERT INTO auth.users (id, email, raw_user_meta_data)
    VALUES (v_id, lower(p_name) || '@example.test', jsonb_build_object('name', p_name));
    INSERT INTO public.user_profiles (id, display_name, email) VALUES (v_id, p_name, lower(p_name) || '@example.test');
    RETURN v_id;
END
$$;

-- The id of a user made by create_user.
CREATE OR REPLACE FUNCTION tests.user_id(p_name text) RETURNS uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
    SELECT id FROM auth.users WHERE email = lower(p_name) || '@example.test'
$$;

CREATE OR REPLACE FUNCTION tests.user_email(p_user uuid) RETURNS text
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
    SELECT email FROM auth.users WHERE id = p_user
$$;

-- A role of the organization with the given permission keys; returns its id.
CREATE OR REPLACE FUNCTION tests.create_role(p_org uuid, p_name text, p_keys text[]) RETURNS uuid
    LANGUAGE plpgsql
AS $$
DECLARE
    v_id uuid;
BEGIN
    INSERT INTO public.roles (organization_id, name) VALUES (p_org, p_name) RETURNING id INTO v_id;
    INSERT INTO public.role_permissions (role_id, permission_id)
    SELECT v_id, p.id FROM public.permissions p WHERE p.key = ANY (p_keys);
    IF (SELECT count(*) FROM public.permissions p WHERE p.key = ANY (p_keys)) <> cardinality(p_keys) THEN
        RAISE EXCEPTION 'unknown permission key among %', p_keys;
    END IF;
    RETURN v_id;
END
$$;

-- The id of a role by name, whoever is acting.
CREATE OR REPLACE FUNCTION tests.role_id(p_org uuid, p_name text) RETURNS uuid
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
    SELECT id FROM public.roles WHERE organization_id = p_org AND name = p_name
$$;

-- An active membership (made if missing) and, when a role is named, that role's grant on the farm
-- given (NULL = every farm). Returns the membership id.
CREATE OR REPLACE FUNCTION tests.make_member(p_org uuid, p_user uuid, p_role text DEFAULT NULL, p_farm uuid DEFAULT NULL)
    RETURNS uuid
    LANGUAGE plpgsql
AS $$
DECLARE
    v_membership uuid;
    v_role uuid;
BEGIN
    SELECT id INTO v_membership FROM public.organization_memberships WHERE organization_id = p_org AND user_id = p_user;
    IF v_membership IS NULL THEN
        INSERT INTO public.organization_memberships (organization_id, user_id) VALUES (p_org, p_user)
        RETURNING id INTO v_membership;
    END IF;
    IF p_role IS NOT NULL THEN
        SELECT id INTO STRICT v_role FROM public.roles WHERE organization_id = p_org AND name = p_role;
        INSERT INTO public.membership_roles (membership_id, role_id, resource_scope_id) VALUES (v_membership, v_role, p_farm);
    END IF;
    RETURN v_membership;
END
$$;

-- Act as the user for the rest of the transaction: the request role and claims the gateway sets.
CREATE OR REPLACE FUNCTION tests.authenticate_as(p_user uuid) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM set_config('request.jwt.claims',
                       json_build_object('sub', p_user, 'role', 'authenticated', 'aud', 'authenticated',
                                         'email', tests.user_email(p_user))::text, true);
    PERFORM set_config('role', 'authenticated', true);
END
$$;

CREATE OR REPLACE FUNCTION tests.authenticate_as(p_name text) RETURNS void
    LANGUAGE sql
AS $$
    SELECT tests.authenticate_as(tests.user_id(p_name))
$$;

-- Act as the gateway for the user: the service role, with the user's claims, as the gateway calls the
-- procedures that write for a caller and check the caller's farm themselves.
CREATE OR REPLACE FUNCTION tests.serve_as(p_name text) RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM tests.authenticate_as(p_name);
    PERFORM set_config('role', 'service_role', true);
END
$$;

-- Back to the test's own (owner) role, with no claims.
CREATE OR REPLACE FUNCTION tests.clear_authentication() RETURNS void
    LANGUAGE plpgsql
AS $$
BEGIN
    PERFORM set_config('request.jwt.claims', '', true);
    RESET ROLE;
END
$$;

-- Every farm, whoever is acting (for comparing what a caller may see with the whole).
CREATE OR REPLACE FUNCTION tests.all_farms() RETURNS SETOF public.premises
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
    SELECT * FROM public.premises
$$;

-- How many rows a statement (run with the caller's rights) inserted, changed or deleted.
CREATE OR REPLACE FUNCTION tests.changed_rows(p_sql text) RETURNS integer
    LANGUAGE plpgsql
AS $$
DECLARE
    v_count integer;
BEGIN
    EXECUTE p_sql;
    GET DIAGNOSTICS v_count = ROW_COUNT;
    RETURN v_count;
END
$$;

-- The shared cast described at the top of this file.
CREATE OR REPLACE FUNCTION tests.cast() RETURNS void
    LANGUAGE plpgsql
AS $$
DECLARE
    v_all text[];
    v_read text[] := ARRAY['plants.read', 'locations.read', 'harvests.read', 'tags.read', 'counts.read',
                           'tasks.read', 'documents.read', 'certificates.read', 'compliance.read', 'siteplans.read',
                           'team.read', 'settings.read', 'notifications.read'];
    v_grower text[] := ARRAY['plants.read', 'plants.update', 'locations.read'];
    v_cultivator text[] := ARRAY['plants.read', 'plants.create', 'plants.update', 'locations.read',
                                 'locations.create', 'locations.update', 'tags.read', 'tags.create',
                                 'harvests.read', 'harvests.create', 'harvests.update', 'drying.create',
                                 'drying.update', 'farms.update'];
    v_org_a uuid := tests.id('org_a');
    v_org_b uuid := tests.id('org_b');
    v_a1 uuid := tests.id('farm_a1');
    v_a2 uuid := tests.id('farm_a2');
    v_b1 uuid := tests.id('farm_b1');
    v_name text;
BEGIN
    SELECT array_agg(key ORDER BY key) INTO v_all FROM public.permissions;

    INSERT INTO public.organizations (id, name) VALUES (v_org_a, 'Org A'), (v_org_b, 'Org B');
    FOREACH v_name IN ARRAY ARRAY['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'gina'] LOOP
        PERFORM tests.create_user(v_name);
    END LOOP;
    INSERT INTO public.premises (id, organization_id, name) VALUES
        (v_a1, v_org_a, 'North'), (v_a2, v_org_a, 'South'), (v_b1, v_org_b, 'East');

    PERFORM tests.create_role(v_org_a, 'Manager', v_all);
    PERFORM tests.create_role(v_org_a, 'Viewer', v_read);
    PERFORM tests.create_role(v_org_a, 'Grower', v_grower);
    PERFORM tests.create_role(v_org_a, 'Cultivator', v_cultivator);
    PERFORM tests.create_role(v_org_b, 'Manager', v_all);

    PERFORM tests.make_member(v_org_a, tests.id('alice'), 'Manager');
    PERFORM tests.make_member(v_org_a, tests.id('bob'), 'Viewer');
    PERFORM tests.make_member(v_org_b, tests.id('carol'), 'Manager');
    PERFORM tests.make_member(v_org_a, tests.id('dave'), 'Grower', v_a1);
    PERFORM tests.make_member(v_org_a, tests.id('erin'), 'Cultivator', v_a1);
    PERFORM tests.make_member(v_org_a, tests.id('erin'), 'Viewer', v_a2);
    PERFORM tests.make_member(v_org_a, tests.id('frank'), 'Manager', v_a1);
    PERFORM tests.make_member(v_org_a, tests.id('frank'), 'Viewer', v_a2);
    PERFORM tests.make_member(v_org_a, tests.id('gina'));

    INSERT INTO public.locations (id, organization_id, premises_id, name, location_type, parent_id, purposes, capacity,
                                  flowering_capacity, square_footage, water_reporting_enabled) VALUES
        (tests.id('space_a1'), v_org_a, v_a1, 'Greenhouse 1', 'greenhouse', NULL, '{growing}', 100, 40, 1200.5, true),
        (tests.id('space_a1b'), v_org_a, v_a1, 'Dry Room', 'drying_room', tests.id('space_a1'), '{drying,storage}',
         NULL, NULL, 300.25, false),
        (tests.id('space_a2'), v_org_a, v_a2, 'Hoop 7', 'hoophouse', NULL, NULL, 10, 0, NULL, NULL),
        (tests.id('space_b1'), v_org_b, v_b1, 'Other org space', 'greenhouse', NULL, '{growing}', 5, 5, 50, true);

    INSERT INTO public.cultivars (id, organization_id, premises_id, name) VALUES
        (tests.id('cultivar_a'), v_org_a, NULL, 'Blue Dream'), (tests.id('cultivar_b'), v_org_b, NULL, 'Blue Dream');

    INSERT INTO public.plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage)
    VALUES (tests.id('lot_a1'), v_org_a, v_a1, tests.id('space_a1'), 'LOT-0001', 'immature');

    INSERT INTO public.plants (id, organization_id, premises_id, location_id, lot_id, official_uid, internal_code,
                               lifecycle_stage, planting_date, notes, deleted_at, cultivar_id) VALUES
        (tests.id('plant_1'), v_org_a, v_a1, tests.id('space_a1'), NULL, 'TAG-0003', 'p-001', 'flowering',
         '2025-01-10', 'big', NULL, tests.id('cultivar_a')),
        (tests.id('plant_2'), v_org_a, v_a1, tests.id('space_a1'), tests.id('lot_a1'), NULL, 'p-002', 'immature',
         '2025-02-01', NULL, NULL, tests.id('cultivar_a')),
        (tests.id('plant_3'), v_org_a, v_a1, tests.id('space_a1b'), tests.id('lot_a1'), NULL, 'p-003', 'immature',
         NULL, NULL, NULL, NULL),
        (tests.id('plant_4'), v_org_a, v_a2, tests.id('space_a2'), NULL, 'TAG-0001', 'p-004', 'vegetative',
         '2025-01-05', NULL, NULL, NULL),
        (tests.id('plant_5'), v_org_a, v_a2, NULL, NULL, 'TAG-0009', 'p-005', 'destroyed', NULL, NULL, now(), NULL),
        (tests.id('plant_b1'), v_org_b, v_b1, tests.id('space_b1'), NULL, 'B00001', 'b-001', 'vegetative', NULL, NULL,
         NULL, tests.id('cultivar_b')),
        (tests.id('plant_b2'), v_org_b, v_b1, tests.id('space_b1'), NULL, 'B00002', 'b-002', 'vegetative', NULL, NULL,
         NULL, NULL),
        (tests.id('plant_b3'), v_org_b, v_b1, tests.id('space_b1'), NULL, 'B00003', 'b-003', 'vegetative', NULL, NULL,
         NULL, NULL);

    INSERT INTO public.tag_inventory (organization_id, premises_id, uid, tag_type, status, assigned_entity_type,
                                      assigned_entity_id)
    SELECT v_org_a, v_a1, 'TAG-' || lpad(n::text, 4, '0'), 'plant', 'available', NULL, NULL FROM generate_series(100, 104) n
    UNION ALL
    SELECT v_org_a, v_a2, 'TAG-' || lpad(n::text, 4, '0'), 'plant', 'available', NULL, NULL FROM generate_series(200, 204) n
    UNION ALL
    SELECT v_org_b, v_b1, 'B' || lpad(n::text, 5, '0'), 'plant', 'available', NULL, NULL FROM generate_series(100, 104) n
    UNION ALL
    SELECT v_org_a, p.premises_id, p.official_uid, 'plant', 'assigned', 'plant', p.id::text
    FROM public.plants p WHERE p.organization_id = v_org_a AND p.official_uid IS NOT NULL
    UNION ALL
    SELECT v_org_b, p.premises_id, p.official_uid, 'plant', 'assigned', 'plant', p.id::text
    FROM public.plants p WHERE p.organization_id = v_org_b AND p.official_uid IS NOT NULL;
END
$$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA tests FROM PUBLIC;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA tests TO authenticated, anon, service_role;

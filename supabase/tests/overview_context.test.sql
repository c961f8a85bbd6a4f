-- What the app shell asks at start (the caller's organizations, the active one and its permission
-- keys, the profile), the crew roster and PIN check, and a site plan source's rescan allowance.
BEGIN;
SELECT plan(14);
SELECT tests.cast();

-- Erin belongs to Org B too, without a role there.
SELECT tests.make_member(tests.id('org_b'), tests.id('erin'));
UPDATE user_profiles SET preferred_locale = 'es' WHERE id = tests.id('erin');

SELECT tests.authenticate_as('erin');
SELECT is(public.get_portal_context()->'organizations',
          format('[{"id": "%s", "name": "Org A"}, {"id": "%s", "name": "Org B"}]', tests.id('org_a'), tests.id('org_b'))::jsonb,
          'her organizations by name');
SELECT is(public.get_portal_context(p_preferred_org => tests.id('org_b')::text)->'active_org'->>'name', 'Org B',
          'the preferred organization when she belongs to it');
SELECT is(public.get_portal_context(p_preferred_org => 'not an id')->'active_org'->>'name', 'Org A',
          'otherwise the first by name');
SELECT is(public.get_portal_context(p_preferred_org => tests.id('org_a')::text)->'permissions',
          '["certificates.read", "compliance.read", "counts.read", "documents.read", "drying.create", "drying.update",
            "farms.update", "harvests.create", "harvests.read", "harvests.update", "locations.create", "locations.read",
            "locations.update", "notifications.read", "plants.create", "plants.read", "plants.update", "settings.read",
            "siteplans.read", "tags.create", "tags.read", "tasks.read", "team.read"]'::jsonb,
          'the keys of all her roles, once each, in order');
SELECT is(public.get_portal_context() - 'organizations' - 'active_org' - 'permissions' - 'organization_permissions'
              - 'farm_permissions',
          '{"display_name": "erin", "preferred_locale": "es"}'::jsonb, 'her profile name and language');
SELECT tests.authenticate_as('gina');
SELECT is(public.get_portal_context(p_preferred_org => tests.id('org_a')::text)->'permissions', '[]'::jsonb,
          'a member without a role holds no keys');

-- Crew: the roster of an organization one belongs to, with each operator's roles and farms.
SELECT tests.clear_authentication();
INSERT INTO crew_operators (organization_id, user_id, display_name, pin_hash, sort_order, is_active) VALUES
    (tests.id('org_a'), tests.id('erin'), 'Erin', '$argon2id$stub', 1, true),
    (tests.id('org_a'), tests.id('bob'), 'Bob', NULL, 2, false);
SELECT tests.authenticate_as('alice');
SELECT is((SELECT jsonb_agg(o - 'id' - 'role_ids') FROM jsonb_array_elements(
               public.list_crew_operators(p_organization_id => tests.id('org_a'))) o),
          format('[{"display_name": "Erin", "email": "erin@example.test", "avatar_url": null, "locked_until": null,
                    "is_active": true, "sort_order": 1, "farm_ids": ["%s", "%s"], "all_farms": false},
                   {"display_name": "Bob", "email": "bob@example.test", "avatar_url": null, "locked_until": null,
                    "is_active": false, "sort_order": 2, "farm_ids": [], "all_farms": true}]',
                 least(tests.id('farm_a1'), tests.id('farm_a2')), greatest(tests.id('farm_a1'), tests.id('farm_a2')))::jsonb,
          'every operator, inactive ones too, with the farms of their membership');
SELECT is(jsonb_array_length(public.list_crew_operators(p_organization_id => tests.id('org_a'))->0->'role_ids'), 2,
          'an operator''s roles');
SELECT is(public.has_crew_pin(), false, 'alice has no PIN of her own');
SELECT tests.authenticate_as('erin');
SELECT is(public.has_crew_pin(), true, 'erin has one');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT public.list_crew_operators(p_organization_id => %L)', tests.id('org_a')),
                 '42501', 'permission denied', 'another organization''s roster is refused');

-- Site plans: the first scan is free, then three rescans; failed scans do not count.
SELECT tests.clear_authentication();
INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path)
VALUES ('aaaaaaaa-0000-4000-8000-0000000080a1', tests.id('org_a'), tests.id('farm_a1'), 'org/a/plan.jpg');
INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'aaaaaaaa-0000-4000-8000-0000000080a1', s
FROM unnest(ARRAY['completed', 'completed', 'failed']) s;
SELECT tests.authenticate_as('bob');
SELECT is(public.site_plan_rescan_status(p_source => 'aaaaaaaa-0000-4000-8000-0000000080a1'),
          '{"scan_count": 2, "rescan_limit": 3, "rescans_used": 1, "rescans_remaining": 2, "can_rescan": true}'::jsonb,
          'two scans so far leave two rescans');
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.site_plan_rescan_status(p_source => 'aaaaaaaa-0000-4000-8000-0000000080a1')$$,
                 'P0001', 'That site plan source no longer exists.', 'another organization''s source reads as missing');
SELECT throws_ok(format('SELECT public.site_plan_rescan_status(p_source => %L)', gen_random_uuid()),
                 'P0001', 'That site plan source no longer exists.', 'as an unknown one does');

SELECT * FROM finish();
ROLLBACK;

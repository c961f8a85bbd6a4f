-- Site plans by organization and farm: who sees which sources, drafts, versions and reading
-- jobs, who may change a draft, and that jobs and versions are written only by the backend.
BEGIN;
SELECT plan(16);
SELECT tests.cast();

-- One source, draft, version and job on each of North (org A), South (org A) and East (org B).
INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path) VALUES
    ('dddddddd-0000-4000-8000-00000000e001'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'org/a/north.jpg'),
    ('dddddddd-0000-4000-8000-00000000e002'::uuid, tests.id('org_a'), tests.id('farm_a2'), 'org/a/south.jpg'),
    ('dddddddd-0000-4000-8000-00000000e003'::uuid, tests.id('org_b'), tests.id('farm_b1'), 'org/b/east.jpg');
INSERT INTO site_plan_drafts (id, organization_id, premises_id, source_id, title, draft_data) VALUES
    ('dddddddd-0000-4000-8000-00000000f001'::uuid, tests.id('org_a'), tests.id('farm_a1'),
     'dddddddd-0000-4000-8000-00000000e001'::uuid, 'North', '{"areas": []}'),
    ('dddddddd-0000-4000-8000-00000000f002'::uuid, tests.id('org_a'), tests.id('farm_a2'),
     'dddddddd-0000-4000-8000-00000000e002'::uuid, 'South', '{"areas": []}'),
    ('dddddddd-0000-4000-8000-00000000f003'::uuid, tests.id('org_b'), tests.id('farm_b1'),
     'dddddddd-0000-4000-8000-00000000e003'::uuid, 'East', '{"areas": []}');
INSERT INTO site_plan_versions (organization_id, premises_id, version_number, plan_data)
SELECT organization_id, premises_id, 1, draft_data FROM site_plan_drafts;
INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, status)
SELECT organization_id, premises_id, id, 'completed' FROM site_plan_sources;

CREATE FUNCTION pg_temp.seen(p_user text, p_table text) RETURNS bigint
    LANGUAGE plpgsql AS $$
DECLARE
    v_count bigint;
BEGIN
    PERFORM tests.authenticate_as(p_user);
    EXECUTE format('SELECT count(*) FROM %I', p_table) INTO v_count;
    PERFORM tests.clear_authentication();
    RETURN v_count;
END
$$;

-- Reading: the farms the caller may read site plans of, and no other organization's.
SELECT is(pg_temp.seen('alice', 'site_plan_versions'), 2::bigint, 'an organization-wide manager reads both farms');
SELECT is(pg_temp.seen('alice', 'site_plan_processing_jobs'), 2::bigint, 'and both farms'' reading jobs');
SELECT is(pg_temp.seen('carol', 'site_plan_drafts'), 1::bigint, 'another organization reads only its own draft');
SELECT is(pg_temp.seen('carol', 'site_plan_sources'), 1::bigint, 'and only its own source');
SELECT is(pg_temp.seen('frank', 'site_plan_drafts'), 2::bigint, 'a viewer of the second farm reads its draft too');
SELECT is(pg_temp.seen('dave', 'site_plan_versions'), 0::bigint, 'a grower without the site plan key reads none');
SELECT is(pg_temp.seen('gina', 'site_plan_sources'), 0::bigint, 'a member without a role reads none');

-- Changing a draft needs the update (or create) key on its farm.
SELECT tests.authenticate_as('bob');
SELECT is(tests.changed_rows($$UPDATE site_plan_drafts SET status = 'discarded'$$), 0,
          'a viewer changes no draft');
SELECT tests.authenticate_as('frank');
SELECT is(tests.changed_rows($$UPDATE site_plan_drafts SET status = 'discarded'$$), 1,
          'a farm''s manager changes that farm''s draft only');
SELECT tests.authenticate_as('carol');
SELECT is(tests.changed_rows(format('UPDATE site_plan_drafts SET title = %L WHERE id = %L', 'Taken',
                                    'dddddddd-0000-4000-8000-00000000f001')), 0,
          'another organization changes no draft of this one');
-- A draft's revision is the database's count of its changes, never the app's to write.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$UPDATE site_plan_drafts SET revision = 0 WHERE id = %L$$,
                        'dddddddd-0000-4000-8000-00000000f001'),
                 '42501', NULL, 'no one sets a draft''s revision');
SELECT tests.clear_authentication();
UPDATE site_plan_drafts SET title = 'East 2' WHERE id = 'dddddddd-0000-4000-8000-00000000f003';
UPDATE site_plan_drafts SET title = 'East 3' WHERE id = 'dddddddd-0000-4000-8000-00000000f003';
SELECT is((SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-00000000f003'), 2::bigint,
          'each change of a draft, by anyone, counts its revision up');

-- Reading jobs and published versions are the backend's to write.
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$INSERT INTO site_plan_processing_jobs (organization_id, premises_id, status)
                          VALUES (%L, %L, 'failed')$$, tests.id('org_a'), tests.id('farm_a1')),
                 '42501', NULL, 'no one inserts a reading job through the tables');
SELECT throws_ok($$UPDATE site_plan_versions SET version_number = 9$$, '42501', NULL,
                 'no one rewrites a published version');
SELECT throws_ok(format($$INSERT INTO site_plan_sources (organization_id, premises_id, storage_path)
                          VALUES (%L, %L, %L)$$, tests.id('org_a'), tests.id('farm_a1'),
                        'org/' || tests.id('org_b') || '/east.jpg'),
                 '42501', NULL, 'a source names only a file under its own organization');
SELECT tests.clear_authentication();

-- The rescan allowance of another organization's source is refused.
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format('SELECT site_plan_rescan_status(%L)', 'dddddddd-0000-4000-8000-00000000e001'), 'P0001',
                 NULL, 'the rescan allowance of another organization''s source is refused');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

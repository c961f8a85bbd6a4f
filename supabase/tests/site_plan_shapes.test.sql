-- Every write of a site plan checks its areas: a draft written by the app or by the procedures, and
-- a published version; a refusal names the area and says what is wrong. A stored draft that predates
-- the check can still be discarded, and is refused at publishing. A reading a gateway run left open
-- when it ended is failed at the next start, giving the scan back.
BEGIN;
SELECT plan(21);
SELECT tests.cast();

CREATE FUNCTION pg_temp.area(p_name jsonb, p_type jsonb, p_shape jsonb) RETURNS jsonb
    LANGUAGE sql AS $$
    SELECT jsonb_build_object('key', 'k1', 'name', p_name, 'location_type', p_type, 'parent_key', '',
                              'confidence', 0.9, 'shape', p_shape)
$$;
CREATE FUNCTION pg_temp.outline(p_points jsonb) RETURNS jsonb
    LANGUAGE sql AS $$
    SELECT jsonb_build_object('type', 'polygon', 'points', p_points)
$$;
CREATE FUNCTION pg_temp.write(p_areas jsonb) RETURNS text
    LANGUAGE plpgsql AS $$
BEGIN
    PERFORM tests.authenticate_as('alice');
    INSERT INTO site_plan_drafts (organization_id, premises_id, title, draft_data)
    VALUES (tests.id('org_a'), tests.id('farm_a1'), 'Checked', jsonb_build_object('areas', p_areas));
    PERFORM tests.clear_authentication();
    RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
    PERFORM tests.clear_authentication();
    RETURN SQLSTATE || ' ' || SQLERRM;
END
$$;

CREATE TEMP TABLE shape_cases (n int, areas jsonb, expected text);
INSERT INTO shape_cases VALUES
    (1, '["not an area"]', 'P0001 Area 1 of the plan is not an area.'),
    (2, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', NULL) - 'shape'),
     'P0001 The area "Barn" has no outline (a shape with a list of points).'),
    (3, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', 'null')),
     'P0001 The area "Barn" has no outline (a shape with a list of points).'),
    (4, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('"not a list"'))),
     'P0001 The area "Barn" has no outline (a shape with a list of points).'),
    (5, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[]'))),
     'P0001 The area "Barn" needs an outline of 3 to 2,000 points (it has 0).'),
    (6, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], [0.2, 0.2]]'))),
     'P0001 The area "Barn" needs an outline of 3 to 2,000 points (it has 2).'),
    (7, jsonb_build_array(pg_temp.area('"Barn"', '"shed"',
                                       pg_temp.outline((SELECT jsonb_agg(jsonb_build_array(0.5, 0.5))
                                                        FROM generate_series(1, 2001))))),
     'P0001 The area "Barn" needs an outline of 3 to 2,000 points (it has 2001).'),
    (8, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], ["0.2", 0.1], [0.2, 0.2]]'))),
     'P0001 The area "Barn" has a point that is not a pair of numbers.'),
    (9, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], ["NaN", 0.1], [0.2, 0.2]]'))),
     'P0001 The area "Barn" has a point that is not a pair of numbers.'),
    (10, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], [1e308, 0.1], [0.2, 0.2]]'))),
     'P0001 The area "Barn" has a point outside the plan (its points run from 0 to 1).'),
    (11, jsonb_build_array(pg_temp.area('"Barn"', '"spaceship"', pg_temp.outline('[[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]'))),
     'P0001 The area "Barn" has an unknown space type "spaceship".'),
    (12, jsonb_build_array(pg_temp.area(to_jsonb(repeat('x', 121)), '"shed"',
                                        pg_temp.outline('[[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]'))),
     'P0001 The area "' || repeat('x', 60) || '" has a name longer than 120 characters.'),
    (13, jsonb_build_array(pg_temp.area('7', '"shed"', pg_temp.outline('[[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]'))),
     'P0001 The area "k1" has a name that is not text.'),
    (14, jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0, 0], [1, 0], [1, 1], [0, 1]]'))),
     'ok');
SELECT is(pg_temp.write(c.areas), c.expected, format('case %s', c.n)) FROM shape_cases c ORDER BY c.n;

-- The same check holds for the procedures' writes: a reading's plan is refused whole.
SELECT tests.clear_authentication();
INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path, file_name) VALUES
    ('dddddddd-0000-4000-8000-00000000a101'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'org/a/shapes.jpg', 'shapes.jpg');
SELECT tests.serve_as('alice');
SELECT throws_ok(format($$SELECT public.finish_site_plan_reading(%L, %L)$$,
                        public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a101') ->> 'job_id',
                        jsonb_build_object('areas', jsonb_build_array(
                            pg_temp.area('"Hoop 1"', '"hoophouse"', pg_temp.outline('[[0.1, 0.1]]'))))),
                 'P0001', 'The area "Hoop 1" needs an outline of 3 to 2,000 points (it has 1).',
                 'a reading''s plan is checked as any other write');

-- A draft stored before the check: still discarded, never published.
SELECT tests.clear_authentication();
ALTER TABLE site_plan_drafts DISABLE TRIGGER site_plan_drafts_checked_areas;
INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) VALUES
    ('dddddddd-0000-4000-8000-00000000f101'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Old',
     jsonb_build_object('areas', jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], [0.2, "x"], [0.2, 0.2]]'))))),
    ('dddddddd-0000-4000-8000-00000000f102'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Old 2',
     jsonb_build_object('areas', jsonb_build_array(pg_temp.area('"Barn"', '"shed"', pg_temp.outline('[[0.1, 0.1], [0.2, "x"], [0.2, 0.2]]')))));
ALTER TABLE site_plan_drafts ENABLE TRIGGER site_plan_drafts_checked_areas;
SELECT tests.authenticate_as('alice');
SELECT throws_ok(format('SELECT public.approve_site_plan(%L, %s)', 'dddddddd-0000-4000-8000-00000000f101', (SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-00000000f101')),
                 'P0001', 'The area "Barn" has a point that is not a pair of numbers.',
                 'a stored draft with an unreadable area is not published');
SELECT is(tests.changed_rows($$UPDATE site_plan_drafts SET status = 'discarded'
                               WHERE id = 'dddddddd-0000-4000-8000-00000000f102'$$),
          1, 'but it can be discarded');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM site_plan_versions), 0::bigint, 'no version holds an unreadable area');

-- Readings left open by runs that ended are failed, and the source keeps its scans.
INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, stage, status, gateway_run) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'dddddddd-0000-4000-8000-00000000a101', 'reading', 'processing', NULL),
    (tests.id('org_a'), tests.id('farm_a1'), 'dddddddd-0000-4000-8000-00000000a101', 'reading', 'processing',
     gen_random_uuid());
SELECT is(public.fail_interrupted_site_plan_readings(), 3,
          'every reading of a run that ended is failed (the refused one above too)');
SELECT results_eq($$SELECT DISTINCT status, stage, error_message FROM site_plan_processing_jobs
                    WHERE source_id = 'dddddddd-0000-4000-8000-00000000a101' AND stage <> 'failed'$$,
                  $$VALUES ('failed', 'interrupted', 'The reading was interrupted before it finished. Read the plan again.')$$,
                  'each says it was interrupted');
SELECT is((SELECT count(*) FROM site_plan_processing_jobs
           WHERE source_id = 'dddddddd-0000-4000-8000-00000000a101' AND status <> 'failed'), 0::bigint,
          'and none counts against the source''s scans');

SELECT * FROM finish();
ROLLBACK;

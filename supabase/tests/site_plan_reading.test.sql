-- The plan reader's steps: starting a reading checks the caller's farm and right and the scan quota
-- and opens the job; finishing closes only a running job of a farm the caller adds plans on, failing
-- one of the caller's organization; a finished draft carries its source's kind and frame; a tapped
-- footprint goes onto a draft of the capture's farm with a fresh key.
BEGIN;
SELECT plan(29);
SELECT tests.cast();

-- An upload and a satellite capture on North (org A), and a capture on East (org B).
INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path, file_name, kind, geo) VALUES
    ('dddddddd-0000-4000-8000-00000000a001'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'org/a/north.jpg',
     'north.jpg', NULL, NULL),
    ('dddddddd-0000-4000-8000-00000000a002'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'org/a/north-sat.jpg',
     'Satellite site plan.jpg', 'satellite', '{"center": {"lat": 38.5, "lon": -122.8}, "width_m": 300}'),
    ('dddddddd-0000-4000-8000-00000000b001'::uuid, tests.id('org_b'), tests.id('farm_b1'), 'org/b/east-sat.jpg',
     'Tap-scan satellite.jpg', 'satellite', NULL);

CREATE TEMP TABLE runs (name text PRIMARY KEY, job uuid);
GRANT ALL ON runs TO authenticated, service_role;
CREATE TEMP TABLE taps (n int PRIMARY KEY, answer jsonb);
GRANT ALL ON taps TO authenticated;

-- Starting ---------------------------------------------------------------------------------------
SELECT tests.serve_as('carol');
SELECT throws_ok($$SELECT public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001')$$,
                 'P0002', 'That plan upload could not be found.', 'another organization''s source is missing');
SELECT tests.serve_as('dave');
SELECT throws_ok($$SELECT public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001')$$,
                 'P0002', 'That plan upload could not be found.', 'so is one of a farm where they read no site plans');
SELECT tests.serve_as('bob');
SELECT throws_ok($$SELECT public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001')$$,
                 '42501', 'You don''t have permission to add site plans for this farm.',
                 'a viewer who reads the plan may not have it read');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001')$$,
                 '42501', NULL, 'people do not open reading jobs themselves');

SELECT tests.serve_as('alice');
INSERT INTO runs SELECT 'upload', (public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001') ->> 'job_id')::uuid;
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT organization_id, premises_id, source_id, status, stage FROM site_plan_processing_jobs
                    WHERE id = (SELECT job FROM runs WHERE name = 'upload')$$,
                  $$VALUES (tests.id('org_a'), tests.id('farm_a1'), 'dddddddd-0000-4000-8000-00000000a001'::uuid,
                            'processing', 'reading')$$,
                  'a manager of the farm opens a running job for the source''s farm');

-- Failing and finishing --------------------------------------------------------------------------
SELECT tests.serve_as('carol');
SELECT throws_ok(format($$SELECT public.fail_site_plan_reading(%L, 'x')$$, (SELECT job FROM runs WHERE name = 'upload')),
                 'P0002', 'That plan reading could not be found.', 'another organization fails no reading of this one');
SELECT throws_ok(format($$SELECT public.finish_site_plan_reading(%L, '{"areas": []}')$$,
                        (SELECT job FROM runs WHERE name = 'upload')),
                 'P0002', 'That plan reading could not be found.', 'nor finishes one');
SELECT tests.serve_as('bob');
SELECT throws_ok(format($$SELECT public.finish_site_plan_reading(%L, '{"areas": []}')$$,
                        (SELECT job FROM runs WHERE name = 'upload')),
                 'P0002', 'That plan reading could not be found.', 'nor does a viewer of the farm');
SELECT tests.serve_as('alice');
SELECT throws_ok(format($$SELECT public.finish_site_plan_reading(%L, '{"summary": "no areas"}')$$,
                        (SELECT job FROM runs WHERE name = 'upload')),
                 'P0001', 'A plan reading gives its areas as a list.', 'a plan without areas is refused');
SELECT is(public.finish_site_plan_reading((SELECT job FROM runs WHERE name = 'upload'),
                                          '{"areas": [{"key": "a1", "name": "Bed 1", "location_type": "indoor_canopy",
                                                       "shape": {"type": "polygon", "points": [[0.1, 0.1], [0.3, 0.1], [0.3, 0.3]]}}],
                                            "summary": "One area", "source_kind": "x"}')
              ->> 'rescans_remaining',
          '3', 'the first reading leaves every rescan');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT d.status, d.title, d.draft_data ->> 'source_kind', d.draft_data ->> 'source_id',
                           d.draft_data ->> 'image_path', d.draft_data ? 'geo', d.draft_data ->> 'summary',
                           jsonb_array_length(d.draft_data -> 'areas'), d.created_by, j.status, j.stage
                    FROM site_plan_processing_jobs j JOIN site_plan_drafts d ON d.id = j.draft_id
                    WHERE j.id = (SELECT job FROM runs WHERE name = 'upload')$$,
                  $$VALUES ('in_review', 'north.jpg', 'drawing', 'dddddddd-0000-4000-8000-00000000a001',
                            'org/a/north.jpg', false, 'One area', 1, tests.id('alice'), 'completed', 'done')$$,
                  'an upload''s reading is a drawing under review, naming its source and image, and the job names it');
SELECT tests.serve_as('alice');
SELECT throws_ok(format($$SELECT public.fail_site_plan_reading(%L, 'late')$$, (SELECT job FROM runs WHERE name = 'upload')),
                 'P0002', 'That plan reading could not be found.', 'a finished reading does not fail afterwards');

-- A satellite capture read whole stays a satellite plan with the capture's frame.
INSERT INTO runs SELECT 'satellite', (public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a002') ->> 'job_id')::uuid;
SELECT lives_ok(format($$SELECT public.finish_site_plan_reading(%L, '{"areas": [], "geo": {"forged": true}}')$$,
                       (SELECT job FROM runs WHERE name = 'satellite')),
                'a satellite capture''s reading finishes');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT d.draft_data ->> 'source_kind', d.draft_data -> 'geo' -> 'center' ->> 'lat',
                           d.draft_data -> 'geo' ? 'forged'
                    FROM site_plan_processing_jobs j JOIN site_plan_drafts d ON d.id = j.draft_id
                    WHERE j.id = (SELECT job FROM runs WHERE name = 'satellite')$$,
                  $$VALUES ('satellite', '38.5', false)$$,
                  'a satellite capture''s draft says satellite and carries the capture''s own frame');

-- A reading that fails says why and costs no scan; a rescan replaces the draft under review.
SELECT tests.serve_as('alice');
INSERT INTO runs SELECT 'failing', (public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001') ->> 'job_id')::uuid;
SELECT lives_ok(format($$SELECT public.fail_site_plan_reading(%L, '  ')$$, (SELECT job FROM runs WHERE name = 'failing')),
                'a reading fails');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, stage, error_message FROM site_plan_processing_jobs
                    WHERE id = (SELECT job FROM runs WHERE name = 'failing')$$,
                  $$VALUES ('failed', 'failed', 'The plan could not be read.')$$, 'always saying why');
-- A reading whose caller may no longer add plans when it ends (a role taken away meanwhile) writes
-- no draft, but its job still ends failed, so it is not left running and costs no scan.
SELECT tests.serve_as('alice');
INSERT INTO runs SELECT 'lost', (public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001') ->> 'job_id')::uuid;
SELECT tests.serve_as('bob');
SELECT throws_ok(format($$SELECT public.finish_site_plan_reading(%L, '{"areas": []}')$$,
                        (SELECT job FROM runs WHERE name = 'lost')),
                 'P0002', 'That plan reading could not be found.', 'one who may not add plans finishes no reading');
SELECT lives_ok(format($$SELECT public.fail_site_plan_reading(%L, 'gone')$$, (SELECT job FROM runs WHERE name = 'lost')),
                'but the running job of their organization still ends');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, error_message FROM site_plan_processing_jobs WHERE id = (SELECT job FROM runs WHERE name = 'lost')$$,
                  $$VALUES ('failed', 'gone')$$, 'failed, saying why');
SELECT tests.serve_as('alice');
INSERT INTO runs SELECT 'rescan', (public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001') ->> 'job_id')::uuid;
SELECT is(public.finish_site_plan_reading((SELECT job FROM runs WHERE name = 'rescan'), '{"areas": []}')
              ->> 'rescans_remaining',
          '2', 'a rescan uses one of three; the failed reading did not count');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT status, count(*)::int FROM site_plan_drafts
                    WHERE source_id = 'dddddddd-0000-4000-8000-00000000a001' GROUP BY status ORDER BY status$$,
                  $$VALUES ('discarded', 1), ('in_review', 1)$$, 'the earlier draft under review is discarded');
INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, status)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'dddddddd-0000-4000-8000-00000000a001', 'completed'
FROM generate_series(1, 2);
SELECT tests.serve_as('alice');
SELECT throws_ok($$SELECT public.start_site_plan_reading('dddddddd-0000-4000-8000-00000000a001')$$,
                 'P0001', 'This plan has no rescans left. Upload the plan again to start over.',
                 'after three rescans the source is read no more');

-- Tapped footprints ------------------------------------------------------------------------------
SELECT tests.authenticate_as('carol');
SELECT is(public.site_plan_capture('dddddddd-0000-4000-8000-00000000a002'), NULL, 'another organization''s capture is missing');
SELECT throws_ok($$SELECT public.add_tapped_footprint('dddddddd-0000-4000-8000-00000000a002', NULL, '{"confidence": 0.5}')$$,
                 'P0002', 'That capture could not be found.', 'and takes no footprint');
SELECT tests.authenticate_as('alice');
SELECT is(public.site_plan_capture('dddddddd-0000-4000-8000-00000000a002') ->> 'kind', 'satellite',
          'a manager reads the capture');
INSERT INTO taps SELECT 1, public.add_tapped_footprint('dddddddd-0000-4000-8000-00000000a002', NULL,
                                                       '{"location_type": "greenhouse", "confidence": 0.5, "key": "mine",
                                                         "shape": {"type": "polygon", "points": [[0.1, 0.1], [0.3, 0.1], [0.3, 0.3]]}}');
INSERT INTO taps SELECT 2, public.add_tapped_footprint('dddddddd-0000-4000-8000-00000000a002',
                                                       (SELECT (answer ->> 'draft_id')::uuid FROM taps WHERE n = 1),
                                                       '{"location_type": "shed", "confidence": 0.5,
                                                         "shape": {"type": "polygon", "points": [[0.1, 0.1], [0.3, 0.1], [0.3, 0.3]]}}');
INSERT INTO taps SELECT 3, public.add_tapped_footprint('dddddddd-0000-4000-8000-00000000a002',
                                                       (SELECT (answer ->> 'draft_id')::uuid FROM taps WHERE n = 1), NULL);
SELECT results_eq($$SELECT n, (answer ->> 'area_count')::int, jsonb_array_length(answer -> 'new_area_keys'),
                           answer ->> 'draft_id' = (SELECT answer ->> 'draft_id' FROM taps WHERE n = 1)
                    FROM taps ORDER BY n$$,
                  $$VALUES (1, 1, 1, true), (2, 2, 1, true), (3, 2, 0, true)$$,
                  'the first tap starts a draft, the next append to it, a tap that found nothing adds no key');
SELECT results_eq($$SELECT a ->> 'name', a ->> 'key' LIKE 'tap-%', a ->> 'key' <> 'mine',
                           d.draft_data ->> 'source_kind', d.draft_data -> 'geo' -> 'center' ->> 'lon'
                    FROM site_plan_drafts d, jsonb_array_elements(d.draft_data -> 'areas') WITH ORDINALITY AS x(a, i)
                    WHERE d.id = (SELECT (answer ->> 'draft_id')::uuid FROM taps WHERE n = 1) ORDER BY i$$,
                  $$VALUES ('Structure 1', true, true, 'satellite', '-122.8'),
                           ('Structure 2', true, true, 'satellite', '-122.8')$$,
                  'each footprint gets its own fresh key and the next name on a satellite draft with the frame');
SELECT is((SELECT count(DISTINCT a ->> 'key')::int FROM site_plan_drafts d, jsonb_array_elements(d.draft_data -> 'areas') a
           WHERE d.id = (SELECT (answer ->> 'draft_id')::uuid FROM taps WHERE n = 1)), 2, 'the keys differ');
-- A draft of another farm, or one no longer under review, takes no footprint from this capture.
SELECT tests.clear_authentication();
INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data) VALUES
    ('dddddddd-0000-4000-8000-00000000c001', tests.id('org_a'), tests.id('farm_a2'), 'South', '{"areas": []}');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.add_tapped_footprint('dddddddd-0000-4000-8000-00000000a002',
                                                      'dddddddd-0000-4000-8000-00000000c001', '{"confidence": 0.5}')$$,
                 'P0002', 'That draft could not be found.', 'a draft of another farm is missing to this capture');

SELECT * FROM finish();
ROLLBACK;

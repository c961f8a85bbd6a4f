-- Publishing a site plan draft: who may, which spaces it makes or links (nesting at any depth,
-- loops of parents, names already on the farm), what the version keeps, publishing twice, and
-- what the app itself may change of a draft.
BEGIN;
SELECT plan(57);
SELECT tests.cast();

-- hank may approve plans on North and nothing else of site plans.
SELECT tests.create_role(tests.id('org_a'), 'Approver', ARRAY['siteplans.read', 'siteplans.approve']);
SELECT tests.create_user('hank');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('hank'), 'Approver', tests.id('farm_a1'));
INSERT INTO locations (id, organization_id, premises_id, name, location_type, operational_status)
VALUES ('cccccccc-0000-4000-8000-00000000e001'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'Old Shed', 'shed', 'archived');

CREATE FUNCTION pg_temp.area(p_key text, p_name text, p_type text, p_parent text, p_location text DEFAULT NULL)
    RETURNS jsonb LANGUAGE sql AS $$
    SELECT jsonb_build_object('key', p_key, 'name', p_name, 'location_type', p_type, 'parent_key', coalesce(p_parent, ''),
                              'confidence', 0.9,
                              'shape', jsonb_build_object('type', 'polygon', 'points', '[[0.1,0.1],[0.2,0.1],[0.2,0.2]]'::jsonb))
           || CASE WHEN p_location IS NULL THEN '{}'::jsonb ELSE jsonb_build_object('location_id', p_location) END
$$;
CREATE FUNCTION pg_temp.draft(p_id text, p_farm uuid, p_areas jsonb, p_status text DEFAULT 'in_review') RETURNS uuid
    LANGUAGE sql AS $$
    INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, status, draft_data)
    SELECT p_id::uuid, f.organization_id, p_farm, 'Test draft', p_status,
           jsonb_build_object('areas', p_areas, 'summary', 'Read from the test plan', 'plan_confidence', 0.8,
                              'geo', jsonb_build_object('width_m', 100, 'height_m', 50),
                              'key', jsonb_build_array(jsonb_build_object('name', 'Beds', 'location_type', 'indoor_canopy',
                                                                          'count', 2)),
                              'notes_used', jsonb_build_array('North arrow at the top'), 'image_path', 'org/x/plan.jpg')
    FROM premises f WHERE f.id = p_farm
    RETURNING id
$$;
-- The publish call for a draft as the person reviewed it: at its stored revision.
CREATE FUNCTION pg_temp.approve(p_draft text) RETURNS text
    LANGUAGE sql AS $$
    SELECT format('SELECT approve_site_plan(%L, %s)', p_draft,
                  coalesce((SELECT revision FROM site_plan_drafts WHERE id = p_draft::uuid)::text, 'NULL'))
$$;
CREATE FUNCTION pg_temp.try(p_who text, p_stmt text) RETURNS text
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

-- Drafts that must not publish, and one good draft that only the right people may publish.
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000001', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'Bed North', 'indoor_canopy', NULL)));
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000002', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'Bed', 'other', NULL)), 'discarded');
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000003', tests.id('farm_a1'), '[]'::jsonb);
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000004', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'One', 'other', NULL), pg_temp.area('a', 'Two', 'other', NULL)));
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000005', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', E' \t', 'other', NULL)));
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000006', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'Old Shed', 'shed', NULL)));

CREATE TEMP TABLE refusals (n int, who text, draft text, expected text);
INSERT INTO refusals VALUES
    (1, 'bob', 'dddddddd-0000-4000-8000-000000000001', '42501 permission denied'),
    (2, 'erin', 'dddddddd-0000-4000-8000-000000000001', '42501 permission denied'),
    (3, 'carol', 'dddddddd-0000-4000-8000-000000000001', 'P0001 That site plan draft could not be found.'),
    (4, 'alice', 'dddddddd-0000-4000-8000-0000000000ff', 'P0001 That site plan draft could not be found.'),
    (5, 'alice', NULL, 'P0001 Choose a site plan draft.'),
    (6, 'alice', 'dddddddd-0000-4000-8000-000000000002', 'P0001 This draft is no longer under review. Reload the site plan.'),
    (7, 'alice', 'dddddddd-0000-4000-8000-000000000003', 'P0001 Add at least one area before publishing.'),
    (8, 'alice', 'dddddddd-0000-4000-8000-000000000004', 'P0001 Two areas share the key "a". Remove one before publishing.'),
    (9, 'alice', 'dddddddd-0000-4000-8000-000000000005', 'P0001 Every area needs a name before publishing.'),
    (10, 'alice', 'dddddddd-0000-4000-8000-000000000006',
     'P0001 The space "Old Shed" is archived on this farm. Restore it or rename the area before publishing.'),
    (11, 'frank', 'dddddddd-0000-4000-8000-000000000001', 'ok');
SELECT is(pg_temp.try(r.who, pg_temp.approve(r.draft)), r.expected, format('case %s', r.n))
FROM refusals r WHERE r.n < 11 ORDER BY r.n;
SELECT is((SELECT count(*) FROM site_plan_versions) + (SELECT count(*) FROM history_operations)
          + (SELECT count(*) FROM audit_events), 0::bigint, 'no refused publish left a version, history or audit row');
SELECT is((SELECT count(*) FROM locations WHERE premises_id = tests.id('farm_a1')), 3::bigint,
          'and no space was made');

-- Only the draft as reviewed is published: a revision another device wrote after it, or
-- none named, is refused; two areas of one name (ignoring case and ends) are refused.
SELECT is(pg_temp.try('alice', format('SELECT approve_site_plan(%L, %s)', 'dddddddd-0000-4000-8000-000000000001',
                                      (SELECT revision - 1 FROM site_plan_drafts
                                       WHERE id = 'dddddddd-0000-4000-8000-000000000001'))),
          'P0001 This draft was changed on another device after you reviewed it. Check the plan and publish again.',
          'a draft that moved on since it was reviewed is not published');
SELECT is(pg_temp.try('alice', format('SELECT approve_site_plan(%L)', 'dddddddd-0000-4000-8000-000000000001')),
          'P0001 This draft was changed on another device after you reviewed it. Check the plan and publish again.',
          'nor one published without naming what was reviewed');
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000007', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'Bed 1', 'other', NULL), pg_temp.area('b', 'Bed 2', 'other', NULL),
                                       pg_temp.area('c', ' bed 1 ', 'other', NULL)));
SELECT is(pg_temp.try('alice', pg_temp.approve('dddddddd-0000-4000-8000-000000000007')),
          'P0001 Two areas are named "Bed 1". Give each area its own name before publishing.',
          'two areas of one name are refused, not made into one space');
SELECT is((SELECT count(*) FROM site_plan_versions), 0::bigint, 'none of these published anything');

-- A farm manager on North may publish; the one area becomes a space.
SELECT is(pg_temp.try('frank', pg_temp.approve('dddddddd-0000-4000-8000-000000000001')), 'ok',
          'a farm manager publishes');
SELECT is((SELECT purposes FROM locations WHERE premises_id = tests.id('farm_a1') AND name = 'Bed North'), ARRAY['growing'],
          'a new space starts with its type''s purposes');

-- Publishing twice: refused, nothing made again.
SELECT is(pg_temp.try('alice', pg_temp.approve('dddddddd-0000-4000-8000-000000000001')),
          'P0001 This draft is no longer under review. Reload the site plan.', 'a second publish of the same draft is refused');
SELECT is((SELECT count(*) FROM site_plan_versions WHERE premises_id = tests.id('farm_a1')), 1::bigint, 'one version only');
SELECT is((SELECT count(*) FROM locations WHERE premises_id = tests.id('farm_a1') AND name = 'Bed North'), 1::bigint,
          'and one space for its area');

-- Three levels listed children first, a loop of two, a parent that is no area, a name already on the farm,
-- a space named by id under another name, and an id of another organization's space.
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000010', tests.id('farm_a1'), jsonb_build_array(
    pg_temp.area('bench', 'Bench 1', 'drying_rack', 'room'),
    pg_temp.area('room', 'Cure Room', 'drying_room', 'barn'),
    pg_temp.area('barn', 'Barn', 'shed', NULL),
    pg_temp.area('x', 'Loop X', 'other', 'y'),
    pg_temp.area('y', 'Loop Y', 'other', 'x'),
    pg_temp.area('below', 'Below Loop', 'other', 'x'),
    pg_temp.area('orphan', 'Orphan', 'nursery', 'nope'),
    pg_temp.area('gh', 'Greenhouse 1', 'greenhouse', NULL),
    pg_temp.area('dry', 'Drying', 'drying_room', 'gh', tests.id('space_a1b')::text),
    pg_temp.area('stray', 'Stray', 'other', NULL, tests.id('space_b1')::text),
    pg_temp.area('self', 'Self', 'other', 'self')));
UPDATE site_plan_drafts SET draft_data = draft_data || '{"source_kind": "drawing", "extra": 1}'::jsonb
WHERE id = 'dddddddd-0000-4000-8000-000000000010';

SELECT tests.authenticate_as('hank');
SELECT is(approve_site_plan('dddddddd-0000-4000-8000-000000000010', (SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000010')),
          '{"version_number": 2, "locations_created": 9, "locations_linked": 2}'::jsonb,
          'an approver publishes version 2: nine spaces made, two linked');
SELECT tests.clear_authentication();

CREATE TEMP VIEW made AS
SELECT l.name, p.name AS parent, l.location_type, l.purposes FROM locations l LEFT JOIN locations p ON p.id = l.parent_id
WHERE l.premises_id = tests.id('farm_a1');
SELECT results_eq($$SELECT name, parent FROM made WHERE name IN ('Bench 1', 'Cure Room', 'Barn') ORDER BY name$$,
                  $$VALUES ('Barn'::text, NULL::text), ('Bench 1', 'Cure Room'), ('Cure Room', 'Barn')$$,
                  'three levels nest as drawn, though listed children first');
SELECT results_eq($$SELECT name, parent FROM made WHERE name IN ('Loop X', 'Loop Y', 'Below Loop', 'Orphan', 'Self') ORDER BY name$$,
                  $$VALUES ('Below Loop'::text, 'Loop X'::text), ('Loop X', NULL), ('Loop Y', NULL), ('Orphan', NULL),
                           ('Self', NULL)$$,
                  'areas on a loop and areas with a missing parent go to the top level; one below a loop stays below it');
SELECT is((SELECT count(*) FROM made WHERE name = 'Greenhouse 1'), 1::bigint, 'the name already on the farm is linked, not made again');
SELECT results_eq($$SELECT name, parent, location_type FROM made WHERE name IN ('Dry Room', 'Drying')$$,
                  $$VALUES ('Dry Room'::text, 'Greenhouse 1'::text, 'drying_room'::text)$$,
                  'the space named by id is linked as it is');
SELECT is((SELECT count(*) FROM locations WHERE organization_id = tests.id('org_b')), 1::bigint,
          'another organization''s space is never linked');
SELECT is((SELECT premises_id FROM locations WHERE name = 'Stray'), tests.id('farm_a1'), 'its area gets a space of its own');
SELECT is((SELECT purposes FROM made WHERE name = 'Bench 1'), ARRAY['drying'], 'a drying rack dries');

CREATE TEMP VIEW v2 AS SELECT * FROM site_plan_versions WHERE draft_id = 'dddddddd-0000-4000-8000-000000000010';
SELECT is((SELECT count(*) FROM jsonb_array_elements((SELECT plan_data -> 'areas' FROM v2)) a
           JOIN locations l ON l.id = (a ->> 'location_id')::uuid AND l.premises_id = tests.id('farm_a1')),
          11::bigint, 'every area of the version names its space on the farm');
SELECT is((SELECT a ->> 'location_id' FROM jsonb_array_elements((SELECT plan_data -> 'areas' FROM v2)) a WHERE a ->> 'key' = 'gh'),
          tests.id('space_a1')::text, 'the linked name''s id is written in');
SELECT is((SELECT a ->> 'location_id' FROM jsonb_array_elements((SELECT plan_data -> 'areas' FROM v2)) a WHERE a ->> 'key' = 'dry'),
          tests.id('space_a1b')::text, 'the linked id stays');
SELECT is((SELECT plan_data - 'areas' FROM v2),
          (SELECT draft_data - 'areas' FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000010'),
          'every other member of the draft is kept: frame, legend, notes, summary, unknown keys');
SELECT is((SELECT jsonb_agg(a - 'location_id' ORDER BY o) FROM jsonb_array_elements((SELECT plan_data -> 'areas' FROM v2))
               WITH ORDINALITY t(a, o)),
          (SELECT jsonb_agg(a - 'location_id' ORDER BY o) FROM jsonb_array_elements(
               (SELECT draft_data -> 'areas' FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000010'))
               WITH ORDINALITY t(a, o)),
          'the areas keep their order and everything but the space id');
SELECT results_eq($$SELECT version_number, published_by, published_at IS NOT NULL FROM v2$$,
                  format($$VALUES (2, %L::uuid, true)$$, tests.user_id('hank')), 'the version records who published it');
SELECT is((SELECT status FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000010'), 'approved',
          'the draft leaves review');
SELECT results_eq($$SELECT kind, type, premises_id, actor_id, (detail ->> 'version_number')::int,
                           (detail ->> 'locations_created')::int FROM history_operations
                    WHERE detail ->> 'draft_id' = 'dddddddd-0000-4000-8000-000000000010'$$,
                  format($$VALUES ('site_plan'::text, 'site_plan_published'::text, %L::uuid, %L::uuid, 2, 9)$$,
                         tests.id('farm_a1'), tests.user_id('hank')),
                  'one history entry for the publish');
SELECT is((SELECT count(*) FROM audit_events WHERE actor_id = tests.user_id('hank') AND action = 'locations.insert'), 9::bigint,
          'each new space is audited');
SELECT is((SELECT count(*) FROM audit_events WHERE actor_id = tests.user_id('hank')
           AND action IN ('site_plan_versions.insert', 'site_plan_drafts.update')), 2::bigint,
          'and the version and the draft');

-- A revision of the published plan links every space by the ids the version holds.
INSERT INTO site_plan_drafts (id, organization_id, premises_id, title, draft_data)
SELECT 'dddddddd-0000-4000-8000-000000000011', organization_id, premises_id, 'Revision of v2', plan_data FROM v2;
UPDATE site_plan_drafts SET draft_data = jsonb_set(draft_data, '{areas,2,name}', '"Big Barn"')
WHERE id = 'dddddddd-0000-4000-8000-000000000011';
SELECT tests.authenticate_as('alice');
SELECT is(approve_site_plan('dddddddd-0000-4000-8000-000000000011', (SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000011')),
          '{"version_number": 3, "locations_created": 0, "locations_linked": 11}'::jsonb,
          'a revision links all its spaces, a renamed area included');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM locations WHERE name = 'Big Barn'), 0::bigint, 'a linked space keeps its name');

-- Another farm numbers its own versions.
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000020', tests.id('farm_a2'),
                     jsonb_build_array(pg_temp.area('h', 'Hoop 7', 'hoophouse', NULL)));
SELECT tests.authenticate_as('alice');
SELECT is(approve_site_plan('dddddddd-0000-4000-8000-000000000020', (SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000020')),
          '{"version_number": 1, "locations_created": 0, "locations_linked": 1}'::jsonb, 'South starts at version 1');
SELECT tests.clear_authentication();

-- A space made for an area the plan sized starts with its floor area; a linked one is left as it is.
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000021', tests.id('farm_a2'), jsonb_build_array(
    pg_temp.area('s', 'Sized Barn', 'shed', NULL) || '{"scene3d": {"length_ft": 40, "width_ft": 25.5}}'::jsonb,
    pg_temp.area('h', 'Hoop 7', 'hoophouse', NULL) || '{"scene3d": {"length_ft": 90, "width_ft": 30}}'::jsonb));
SELECT tests.authenticate_as('alice');
SELECT is(approve_site_plan('dddddddd-0000-4000-8000-000000000021',
                            (SELECT revision FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000021'))
          ->> 'locations_created', '1', 'one space made, one linked');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT name, square_footage FROM locations WHERE premises_id = tests.id('farm_a2')
                    AND name IN ('Sized Barn', 'Hoop 7') ORDER BY name$$,
                  $$VALUES ('Hoop 7'::text, NULL::float8), ('Sized Barn', 1020::float8)$$,
                  'the new space has the plan''s floor area');

-- A new reading of the published plan's source keeps the spaces: by the published
-- area's name though its space was renamed since, else by where the area lies; a space
-- goes to one area only, and an archived one to none.
INSERT INTO locations (id, organization_id, premises_id, name, location_type, operational_status) VALUES
    ('cccccccc-0000-4000-8000-00000000e101'::uuid, tests.id('org_a'), tests.id('farm_a2'), 'Big Barn', 'shed', 'active'),
    ('cccccccc-0000-4000-8000-00000000e102'::uuid, tests.id('org_a'), tests.id('farm_a2'), 'Cure Room', 'drying_room', 'active'),
    ('cccccccc-0000-4000-8000-00000000e103'::uuid, tests.id('org_a'), tests.id('farm_a2'), 'Old Bench', 'drying_rack', 'archived');
CREATE FUNCTION pg_temp.at(p_area jsonb, p_points text) RETURNS jsonb LANGUAGE sql AS $$
    SELECT p_area || jsonb_build_object('shape', jsonb_build_object('type', 'polygon', 'points', p_points::jsonb))
$$;
INSERT INTO site_plan_versions (organization_id, premises_id, version_number, plan_data, published_at)
VALUES (tests.id('org_a'), tests.id('farm_a2'), 3, jsonb_build_object(
    'source_id', 'eeeeeeee-0000-4000-8000-000000000001',
    'areas', jsonb_build_array(
        pg_temp.area('barn', 'Barn', 'shed', NULL, 'cccccccc-0000-4000-8000-00000000e101'),
        pg_temp.at(pg_temp.area('cure', 'Cure Room', 'drying_room', NULL, 'cccccccc-0000-4000-8000-00000000e102'),
                   '[[0.5, 0.5], [0.8, 0.5], [0.8, 0.8]]'),
        pg_temp.at(pg_temp.area('bench', 'Old Bench', 'drying_rack', NULL, 'cccccccc-0000-4000-8000-00000000e103'),
                   '[[0.0, 0.8], [0.1, 0.8], [0.1, 0.9]]'))), now());
CREATE TEMP TABLE reread AS
SELECT public.tl_carry_site_plan_space_links(tests.id('farm_a2'), 'eeeeeeee-0000-4000-8000-000000000001'::uuid,
    jsonb_build_array(
        pg_temp.area('area-1', 'BARN', 'shed', NULL),
        pg_temp.at(pg_temp.area('area-2', 'Curing', 'drying_room', NULL), '[[0.55, 0.55], [0.75, 0.55], [0.75, 0.75]]'),
        pg_temp.area('area-3', 'Barn', 'shed', NULL),
        pg_temp.at(pg_temp.area('area-4', 'Bench', 'other', NULL), '[[0.0, 0.8], [0.1, 0.8], [0.1, 0.9]]'))) AS areas;
SELECT is((SELECT areas -> 0 ->> 'location_id' FROM reread), 'cccccccc-0000-4000-8000-00000000e101',
          'an area read again under its published name keeps its renamed space');
SELECT is((SELECT areas -> 1 ->> 'location_id' FROM reread), 'cccccccc-0000-4000-8000-00000000e102',
          'one read under another name where a published area lies keeps that area''s space');
SELECT is((SELECT areas -> 2 ? 'location_id' FROM reread), false, 'a space is carried to one area only');
SELECT is((SELECT areas -> 3 ? 'location_id' FROM reread), false, 'an archived space is carried to none');
SELECT is(public.tl_carry_site_plan_space_links(tests.id('farm_a2'), 'eeeeeeee-0000-4000-8000-000000000009'::uuid,
                                                jsonb_build_array(pg_temp.area('area-1', 'Barn', 'shed', NULL))),
          jsonb_build_array(pg_temp.area('area-1', 'Barn', 'shed', NULL)),
          'a reading of a source never published links nothing');

-- What the app may change of a draft itself.
SELECT pg_temp.draft('dddddddd-0000-4000-8000-000000000030', tests.id('farm_a1'),
                     jsonb_build_array(pg_temp.area('a', 'Bed', 'other', NULL)));
SELECT is(pg_temp.try('hank', $$UPDATE site_plan_drafts SET draft_data = draft_data || '{"summary": "checked"}'
                                WHERE id = 'dddddddd-0000-4000-8000-000000000030'$$), 'ok',
          'an approver saves the reviewed plan');
SELECT is((SELECT draft_data ->> 'summary' FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000030'), 'checked',
          'and it is saved');
SELECT is(pg_temp.try('hank', $$UPDATE site_plan_drafts SET status = 'discarded' WHERE id = 'dddddddd-0000-4000-8000-000000000030'$$),
          '42501 permission denied', 'but may not discard');
SELECT is(pg_temp.try('alice', $$UPDATE site_plan_drafts SET status = 'approved' WHERE id = 'dddddddd-0000-4000-8000-000000000030'$$),
          'P0001 A draft is published with Approve & publish.', 'nobody marks a draft approved without publishing it');
SELECT is(pg_temp.try('bob', $$UPDATE site_plan_drafts SET status = 'discarded' WHERE id = 'dddddddd-0000-4000-8000-000000000030'$$)
          || (SELECT status FROM site_plan_drafts WHERE id = 'dddddddd-0000-4000-8000-000000000030'),
          'okin_review', 'a viewer changes nothing');
SELECT is(pg_temp.try('alice', $$UPDATE site_plan_drafts SET status = 'discarded' WHERE id = 'dddddddd-0000-4000-8000-000000000030'$$),
          'ok', 'a manager discards');
SELECT is(pg_temp.try('alice', $$UPDATE site_plan_drafts SET draft_data = draft_data WHERE id = 'dddddddd-0000-4000-8000-000000000011'$$),
          'P0001 This draft is no longer under review. Reload the site plan.', 'a published draft is no longer changed');
SELECT is(pg_temp.try('alice', format($$INSERT INTO site_plan_drafts (organization_id, premises_id, title, status, draft_data)
                                        VALUES (%L, %L, 'x', 'approved', '{"areas": []}')$$, tests.id('org_a'), tests.id('farm_a1'))),
          'P0001 A new draft starts under review.', 'a draft is never made already approved');

SELECT * FROM finish();
ROLLBACK;

-- The history feed: pages by the exact cursor text without splitting a run of equal
-- times, filters, names instead of ids, the entries of archived structures, and
-- membership of the organization asked for.
BEGIN;
SELECT plan(16);
SELECT tests.cast();

-- Six operations; three share one time, which a page of two must not split.
INSERT INTO history_operations (id, organization_id, premises_id, kind, type, occurred_at, actor_id, plant_count,
                                from_locations, to_location, undoable, detail)
VALUES
    ('00000000-0000-4000-8000-00000000f001', tests.id('org_a'), tests.id('farm_a1'), 'plant', 'moved',
     '2026-12-10 10:00:05+00', tests.id('alice'), 3, ARRAY[tests.id('space_a1')::text], tests.id('space_a1b')::text,
     true, NULL),
    ('00000000-0000-4000-8000-00000000f002', tests.id('org_a'), tests.id('farm_a1'), 'plant', 'planted',
     '2026-12-10 10:00:04.5+00', tests.id('dave'), 1, '{}', NULL, false, NULL),
    ('00000000-0000-4000-8000-00000000f003', tests.id('org_a'), tests.id('farm_a2'), 'plant', 'split',
     '2026-12-10 10:00:04.5+00', tests.id('alice'), 12, '{}', NULL, false,
     jsonb_build_object('moved', 12, 'from_location', tests.id('space_a2'), 'to_location', 'Bed 4', 'group_id', 'x')),
    ('00000000-0000-4000-8000-00000000f004', tests.id('org_a'), tests.id('farm_a1'), 'plant', 'health_flagged',
     '2026-12-10 10:00:04.5+00', NULL, 2, '{}', NULL, false, NULL),
    ('00000000-0000-4000-8000-00000000f005', tests.id('org_a'), NULL, 'plant', 'planted',
     '2026-12-10 10:00:03+00', tests.id('alice'), 4, '{}', NULL, false, NULL),
    ('00000000-0000-4000-8000-00000000f006', tests.id('org_b'), tests.id('farm_b1'), 'plant', 'moved',
     '2026-12-10 10:00:06+00', tests.id('carol'), 1, '{}', NULL, true, NULL);
INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, created_at, before_snapshot)
VALUES (tests.id('org_a'), tests.id('alice'), 'locations.archive', 'locations', tests.id('space_a2')::text, 'rebuild',
        '2026-12-10 10:00:01+00', jsonb_build_object('name', 'Hoop 7', 'premises_id', tests.id('farm_a2')));

CREATE TEMP TABLE pages (name text PRIMARY KEY, reply jsonb);
GRANT ALL ON pages TO authenticated;

SELECT tests.authenticate_as('alice');
INSERT INTO pages VALUES ('first', public.get_org_history(p_org => tests.id('org_a'), p_limit => 2));
SELECT is((SELECT jsonb_path_query_array(reply, '$.entries[*].id') FROM pages WHERE name = 'first'),
          jsonb_build_array('00000000-0000-4000-8000-00000000f001', '00000000-0000-4000-8000-00000000f002',
                            '00000000-0000-4000-8000-00000000f003', '00000000-0000-4000-8000-00000000f004'),
          'a page of two goes on to the end of the run that shares its last time');
SELECT is((SELECT reply -> 'has_more' FROM pages WHERE name = 'first'), 'true'::jsonb, 'older entries exist');
SELECT is((SELECT reply #>> '{entries,1,occurred_at}' FROM pages WHERE name = 'first'),
          '2026-12-10T10:00:04.500000+00:00', 'times carry six fraction digits and an offset');
INSERT INTO pages VALUES ('second', public.get_org_history(
    p_org => tests.id('org_a'), p_limit => 2,
    p_before => (SELECT reply #>> '{entries,3,occurred_at}' FROM pages WHERE name = 'first')));
SELECT is((SELECT jsonb_path_query_array(reply, '$.entries[*].type') FROM pages WHERE name = 'second'),
          '["planted", "locations.archived"]'::jsonb, 'the next page starts after the whole run, with nothing repeated');
SELECT is((SELECT reply -> 'has_more' FROM pages WHERE name = 'second'), 'false'::jsonb, 'and is the last');

SELECT is((SELECT reply -> 'entries' -> 0 FROM pages WHERE name = 'first')
              - '{undoable,undo_blocked,occurred_at}'::text[],
          jsonb_build_object('id', '00000000-0000-4000-8000-00000000f001', 'kind', 'plant', 'type', 'moved',
                             'actor_id', tests.id('alice'), 'actor', 'alice', 'premises_id', tests.id('farm_a1'),
                             'farm', 'North', 'plant_count', 3, 'lot_count', NULL,
                             'from_locations', jsonb_build_array('Greenhouse 1'), 'to_location', 'Dry Room',
                             'from_stages', NULL, 'to_stage', NULL, 'reason', NULL, 'source', NULL,
                             'undone', false, 'detail', NULL),
          'an entry names its actor, farm and spaces');
SELECT is((SELECT reply #> '{entries,2,detail}' FROM pages WHERE name = 'first'),
          jsonb_build_object('moved', 12, 'from_location', 'Hoop 7', 'to_location', 'Bed 4'),
          'a split reads as a batch split with its places named and its ids left out');
SELECT is((SELECT reply #>> '{entries,2,type}' FROM pages WHERE name = 'first'), 'plants.batch_split',
          'with the type the app knows');
SELECT ok((SELECT reply #> '{entries,3,actor}' FROM pages WHERE name = 'first') = 'null'::jsonb,
          'an entry without an actor has none');
SELECT is((SELECT reply #> '{entries,1,detail}' FROM pages WHERE name = 'second'),
          '{"name": "Hoop 7"}'::jsonb, 'an archived structure is an entry with its name');

SELECT is(jsonb_path_query_array(public.get_org_history(p_org => tests.id('org_a'), p_types => ARRAY['plants.batch_split']),
                                 '$.entries[*].id'),
          '["00000000-0000-4000-8000-00000000f003"]'::jsonb, 'the action filter');
SELECT is(jsonb_path_query_array(public.get_org_history(p_org => tests.id('org_a'), p_actor => tests.id('dave')),
                                 '$.entries[*].id'),
          '["00000000-0000-4000-8000-00000000f002"]'::jsonb, 'the person filter');
SELECT is(jsonb_path_query_array(public.get_org_history(p_org => tests.id('org_a'), p_premises => tests.id('farm_a2')),
                                 '$.entries[*].type'),
          '["plants.batch_split", "locations.archived"]'::jsonb, 'the farm filter');
SELECT throws_ok($$SELECT public.get_org_history(p_org => tests.id('org_a'), p_before => 'yesterday-ish')$$,
                 'P0001', 'p_before must be a timestamp of a listed entry.', 'a cursor that is no time is refused');

-- Another organization reads as missing; a farm-scoped member sees only their farms.
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.get_org_history(p_org => tests.id('org_a'))$$,
                 'P0001', 'That organization could not be found.', 'no history of an organization one is not in');
SELECT tests.authenticate_as('dave');
SELECT is(jsonb_path_query_array(public.get_org_history(p_org => tests.id('org_a')), '$.entries[*].farm'),
          '["North", "North", "North", null]'::jsonb, 'a member of one farm reads that farm''s entries only');

SELECT * FROM finish();
ROLLBACK;

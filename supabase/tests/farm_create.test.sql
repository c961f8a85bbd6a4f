-- A farm added in the app as two plain inserts (its licence, then the farm pointing to it) comes out
-- like every other farm: the licence names the farm, the farm's default tag set carries the licence,
-- and the jurisdiction follows the state.
BEGIN;
SELECT plan(12);
SELECT tests.cast();

SELECT tests.authenticate_as('alice');
INSERT INTO licenses (id, organization_id, license_number, license_type)
VALUES ('cccccccc-0000-4000-8000-00000000e001'::uuid, tests.id('org_a'), 'CCL21-0009999', 'cultivation_outdoor');
INSERT INTO premises (id, organization_id, license_id, name, state)
VALUES ('cccccccc-0000-4000-8000-00000000e101'::uuid, tests.id('org_a'), 'cccccccc-0000-4000-8000-00000000e001'::uuid,
        'Ridge Farm', ' ca ');
INSERT INTO premises (id, organization_id, name, state)
VALUES ('cccccccc-0000-4000-8000-00000000e102'::uuid, tests.id('org_a'), 'Bare Farm', NULL);

SELECT is((SELECT premises_id FROM licenses WHERE id = 'cccccccc-0000-4000-8000-00000000e001'::uuid),
          'cccccccc-0000-4000-8000-00000000e101'::uuid, 'the licence names the farm made with it');
SELECT results_eq($$ SELECT t.name, t.is_default, l.license_number FROM tag_pools t JOIN licenses l ON l.id = t.license_id
                     WHERE t.premises_id = 'cccccccc-0000-4000-8000-00000000e101'::uuid $$,
                  $$ VALUES ('CCL21-0009999 tags', true, 'CCL21-0009999') $$,
                  'the new farm has one default tag set on its licence, readable by the one who made it');
SELECT is((SELECT jurisdiction FROM premises WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid), 'California',
          'the jurisdiction is the state''s name');
SELECT is((SELECT count(*)::int FROM tag_pools WHERE premises_id = 'cccccccc-0000-4000-8000-00000000e102'::uuid), 0,
          'a farm without a licence gets no tag set of its own making');
SELECT is((SELECT jurisdiction FROM premises WHERE id = 'cccccccc-0000-4000-8000-00000000e102'::uuid), NULL,
          'a farm without a state has no jurisdiction');

-- The jurisdiction follows a changed state unless someone set it apart from the state.
UPDATE premises SET state = 'OR' WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid;
SELECT is((SELECT jurisdiction FROM premises WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid), 'Oregon',
          'a new state brings its own jurisdiction');
SELECT tests.clear_authentication();
UPDATE premises SET jurisdiction = 'City of Portland' WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid;
SELECT tests.authenticate_as('alice');
UPDATE premises SET state = 'WA' WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid;
SELECT is((SELECT jurisdiction FROM premises WHERE id = 'cccccccc-0000-4000-8000-00000000e101'::uuid),
          'City of Portland', 'a jurisdiction set apart from the state is kept');

-- The state's own spelling: codes in any case, full names as typed, unknown codes give none.
SELECT is(public.tl_state_jurisdiction(E'\tny '), 'New York', 'a code with spaces and tabs around it');
SELECT is(public.tl_state_jurisdiction('Baja California'), 'Baja California', 'a full name is kept as typed');
SELECT is(public.tl_state_jurisdiction('ZZ'), NULL, 'an unknown code gives no jurisdiction');

-- A licence of another organization is neither claimed nor given a tag set.
SELECT tests.clear_authentication();
INSERT INTO licenses (id, organization_id, license_number)
VALUES ('cccccccc-0000-4000-8000-00000000e002'::uuid, tests.id('org_b'), 'B-LIC-1');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$ INSERT INTO premises (organization_id, license_id, name)
                    VALUES (tests.id('org_a'), 'cccccccc-0000-4000-8000-00000000e002'::uuid, 'Borrowed') $$,
                 '42501', NULL, 'a farm cannot point to another organization''s licence');
SELECT tests.clear_authentication();
SELECT is((SELECT premises_id FROM licenses WHERE id = 'cccccccc-0000-4000-8000-00000000e002'::uuid), NULL,
          'the other organization''s licence stays unclaimed');

SELECT * FROM finish();
ROLLBACK;

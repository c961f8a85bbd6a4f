-- Where a farm's assigned plant tags sit, in one call: a plant's space, a lot's space, nothing for
-- a soft-deleted plant, and only what the caller may read (the function runs as the caller).
BEGIN;
SELECT plan(6);
SELECT tests.cast();
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, assigned_entity_type, assigned_entity_id)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'LOT-0001', 'plant', 'assigned', 'plant_lot', tests.id('lot_a1')::text);

SELECT tests.authenticate_as('alice');
SELECT is(public.get_tag_places(tests.id('farm_a1')),
          '{"plants": {"TAG-0003": "Greenhouse 1"}, "lots": {"LOT-0001": "Greenhouse 1"}}'::jsonb,
          'a plant''s and a lot''s space on the first farm');
SELECT is(public.get_tag_places(tests.id('farm_a2')), '{"plants": {"TAG-0001": "Hoop 7"}, "lots": {}}'::jsonb,
          'the soft-deleted plant''s tag has no place');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('dave');
SELECT is(public.get_tag_places(tests.id('farm_a2')), '{"plants": {}, "lots": {}}'::jsonb,
          'a farm the caller cannot read shows nothing');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('carol');
SELECT is(public.get_tag_places(tests.id('farm_a1')), '{"plants": {}, "lots": {}}'::jsonb,
          'nor does another organization''s farm');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('gina');
SELECT is(public.get_tag_places(tests.id('farm_a1')), '{"plants": {}, "lots": {}}'::jsonb,
          'nor does any farm to a member without a role');
SELECT tests.clear_authentication();

SET LOCAL ROLE anon;
SELECT throws_ok($$SELECT public.get_tag_places(tests.id('farm_a1'))$$, '42501', NULL, 'anon may not call it');
RESET ROLE;

SELECT * FROM finish();
ROLLBACK;

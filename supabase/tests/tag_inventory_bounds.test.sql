-- Where each page of a farm's inventory starts: the tag number of every `p_page`-th row after the
-- first, in tag order, counted over the rows the caller may read (the function runs as the caller).
BEGIN;
SELECT plan(8);
SELECT tests.cast();
INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type)
SELECT tests.id('org_a'), tests.id('farm_a1'), 'BND-' || lpad(n::text, 3, '0'), 'plant'
FROM generate_series(1, 25) n;

SELECT tests.authenticate_as('alice');
SELECT is((SELECT count(*) FROM tag_inventory WHERE premises_id = tests.id('farm_a1'))::int, 31,
          'the farm holds the six cast tags and the 25 added');
SELECT is(public.get_tag_inventory_bounds(tests.id('farm_a1'), 10),
          '["BND-011", "BND-021", "TAG-0104"]'::jsonb,
          'pages of ten start at the 11th, 21st and 31st tag number in order');
SELECT is(public.get_tag_inventory_bounds(tests.id('farm_a1'), 31), '[]'::jsonb,
          'one page holds them all: no bound');
SELECT is(public.get_tag_inventory_bounds(tests.id('farm_a1'), 30), '["TAG-0104"]'::jsonb,
          'one row past a page starts a second');
SELECT throws_ok($$SELECT public.get_tag_inventory_bounds(tests.id('farm_a1'), 0)$$, 'P0001',
                 'A page holds at least one tag.', 'a page of no tags is refused');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('carol');
SELECT is(public.get_tag_inventory_bounds(tests.id('farm_a1'), 1), '[]'::jsonb,
          'another organization''s farm has no rows to bound');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('gina');
SELECT is(public.get_tag_inventory_bounds(tests.id('farm_a1'), 1), '[]'::jsonb,
          'nor has any farm to a member without a role');
SELECT tests.clear_authentication();

SET LOCAL ROLE anon;
SELECT throws_ok($$SELECT public.get_tag_inventory_bounds(tests.id('farm_a1'), 10)$$, '42501', NULL,
                 'anon may not call it');
RESET ROLE;

SELECT * FROM finish();
ROLLBACK;

-- Who holds a tag, as the checks at commit judge it. Several boxes of one harvest packed under one
-- shared tag (the pack sheet's "one tag for every box") are one package: the packing goes through,
-- and the tag's one holder is that harvest's boxes.
BEGIN;
SELECT plan(3);
SELECT tests.cast();
-- The cast's lot stands in two spaces: brought together, so the checks look only at the tag.
UPDATE plants SET location_id = tests.id('space_a1') WHERE id = tests.id('plant_3');

INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'PKG-0001', 'package');
CREATE TEMP TABLE started (id uuid);
GRANT ALL ON started TO authenticated;

SELECT tests.authenticate_as('alice');
INSERT INTO started SELECT (public.create_harvest(p_org => tests.id('org_a')::text, p_premises => tests.id('farm_a1')::text,
                                                  p_batch_name => 'North 8', p_plant_ids => ARRAY[tests.id('plant_1')::text],
                                                  p_source => 'mac')->>'harvest_id')::uuid;
SELECT lives_ok(format($$SELECT public.pack_harvest(p_harvest => %L, p_box_count => 3, p_tags => ARRAY['PKG-0001']);
                         SET CONSTRAINTS ALL IMMEDIATE$$, (SELECT id FROM started)),
                'three boxes are packed under one shared tag');
SET CONSTRAINTS ALL DEFERRED;
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT count(*)::int FROM harvest_boxes WHERE metrc_tag = 'PKG-0001'$$, ARRAY[3],
                  'the three boxes carry the tag');
SELECT is_empty($$SELECT * FROM public.tl_record_faults(tests.id('org_a'))$$, 'and the record lists no breach');

SELECT * FROM finish();
ROLLBACK;

-- Stage changes, destruction, health flags, moves and a plant's history: legal changes only,
-- the records they leave, a lot's stage following its plants, and rights checked per farm.
BEGIN;
SELECT plan(24);
SELECT tests.cast();

CREATE TEMP TABLE replies (name text PRIMARY KEY, reply jsonb);
GRANT ALL ON replies TO authenticated;

-- plant_1 is flowering (may be harvested), plant_4 vegetative (may not): one changes, one is skipped.
SELECT tests.authenticate_as('alice');
INSERT INTO replies SELECT 'mature', public.update_plant_stage(
    p_plant_ids => ARRAY[tests.id('plant_4')::text, tests.id('plant_1')::text, tests.id('plant_1')::text],
    p_to_stage => 'mature', p_source => 'mac');
SELECT is((SELECT reply FROM replies WHERE name = 'mature'),
          '{"updated": 1, "skipped": 1, "first_tag": "TAG-0003", "last_tag": "TAG-0003"}'::jsonb,
          'only a legal change is made; a repeated id counts once');
SELECT throws_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'destroyed')$$,
                        tests.id('plant_4')),
                 'P0001', 'Give a reason for destroying the plants.', 'destruction needs a reason');
SELECT throws_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'sleeping')$$,
                        tests.id('plant_4')),
                 'P0001', 'sleeping is not a plant stage.', 'an unknown stage');
SELECT tests.clear_authentication();
SELECT is((SELECT lifecycle_stage FROM plants WHERE id = tests.id('plant_1')), 'mature', 'the plant changed');
SELECT is((SELECT count(*) FROM plant_events WHERE plant_id = tests.id('plant_1') AND event_type = 'stage_change'
           AND from_stage = 'flowering' AND to_stage = 'mature'), 1::bigint, 'with its history event');
SELECT is((SELECT payload FROM metrc_submission_queue WHERE event_type = 'plant_stage_changed'),
          '{"plant_count": 1, "plant_tags": ["TAG-0003"], "locations": ["Greenhouse 1"], "to_stage": "mature"}'::jsonb,
          'and its Metrc entry');

-- A lot's stage follows its plants: when the lot's last plants are destroyed, so is the lot.
SELECT tests.authenticate_as('alice');
SELECT is(public.update_plant_stage(p_plant_ids => ARRAY[tests.id('plant_2')::text, tests.id('plant_3')::text],
                                    p_to_stage => 'destroyed', p_reason => 'Pests')->'updated',
          '2'::jsonb, 'both lot plants are destroyed');
SELECT tests.clear_authentication();
SELECT is((SELECT lifecycle_stage FROM plant_lots WHERE id = tests.id('lot_a1')), 'destroyed',
          'the lot no longer reads as growing');
SELECT is((SELECT destruction_date FROM plants WHERE id = tests.id('plant_2')), current_date, 'destruction is dated');

-- change_batch_stage: the lowest tags of a group first.
INSERT INTO plants (organization_id, premises_id, location_id, batch_id, official_uid, internal_code, lifecycle_stage)
SELECT tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1'), 'aaaaaaaa-0000-4000-8000-0000000000b1',
       t, 'grp-' || lower(t), 'vegetative'
FROM unnest(ARRAY['G10', 'G9', 'G11', 'G8']) t;
SELECT tests.authenticate_as('alice');
SELECT is(public.change_batch_stage(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b1', p_stage => 'vegetative',
                                    p_to_stage => 'flowering', p_from_location => tests.id('space_a1')::text,
                                    p_count => 2, p_source => 'mac'),
          '{"updated": 2, "skipped": 0, "first_tag": "G8", "last_tag": "G9"}'::jsonb,
          'a count takes the lowest tags in counting order (G8, G9 before G10)');
SELECT throws_ok($$SELECT public.change_batch_stage(p_group_id => 'aaaaaaaa-0000-4000-8000-0000000000b1',
                   p_stage => 'vegetative', p_to_stage => 'flowering', p_count => 1)$$,
                 'P0001', 'This lot could not be found. It may have changed; reload and try again.',
                 'the lot is named with its space');

-- Health flags and moves.
SELECT is(public.flag_plant_health(p_plant_ids => ARRAY[tests.id('plant_4')::text], p_issue => 'nutrient_deficiency',
                                   p_source => 'mac', p_note => 'Yellow leaves'),
          '1'::jsonb, 'a flag answers the plants flagged');
-- plant_2 and plant_3 were destroyed above: flagging only them flags none and writes nothing.
SELECT is(public.flag_plant_health(p_plant_ids => ARRAY[tests.id('plant_2')::text, tests.id('plant_3')::text],
                                   p_issue => 'pests'),
          '0'::jsonb, 'a flag on plants that are all gone answers 0');
SELECT throws_ok(format($$SELECT public.move_plants(p_plant_ids => ARRAY[%L], p_to_location => %L)$$,
                        tests.id('plant_4'), tests.id('space_a1')),
                 '42501', NULL, 'a space of another farm answers as a missing one');
SELECT tests.clear_authentication();
SELECT is((SELECT notes FROM plants WHERE id = tests.id('plant_4')),
          current_date::text || ' — nutrient deficiency: Yellow leaves', 'the flag is a dated line in the notes');
SELECT is((SELECT count(*) FROM history_operations WHERE type = 'health_flagged'), 1::bigint,
          'the flag on gone plants recorded no operation');
INSERT INTO locations (id, organization_id, premises_id, name, purposes)
VALUES ('aaaaaaaa-0000-4000-8000-00000000c0a2', tests.id('org_a'), tests.id('farm_a2'), 'Hoop 8', '{growing}');
SELECT tests.authenticate_as('alice');
SELECT is(public.move_plants(p_plant_ids => ARRAY[tests.id('plant_4')::text],
                             p_to_location => 'aaaaaaaa-0000-4000-8000-00000000c0a2', p_reason => 'More light'),
          '1'::jsonb, 'a move answers the plants moved');

-- Rights are per farm: Erin (Cultivator on North, Viewer on South) may not change plants on South.
SELECT tests.authenticate_as('erin');
SELECT throws_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'flowering')$$,
                        tests.id('plant_4')),
                 '42501', NULL, 'a Viewer on that farm may not change its plants');
SELECT throws_ok(format($$SELECT public.flag_plant_health(p_plant_ids => ARRAY[%L], p_issue => 'pests')$$,
                        tests.id('plant_4')),
                 '42501', NULL, 'nor flag them');
-- Carol (another organization) sees none of them.
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.update_plant_stage(p_plant_ids => ARRAY[%L], p_to_stage => 'flowering')$$,
                        tests.id('plant_4')),
                 'P0001', 'Some of the selected plants could not be found.',
                 'another organization''s plant reads as a missing one');
SELECT throws_ok($$SELECT public.update_plant_stage(p_plant_ids => array_fill('x'::text, ARRAY[80000]),
                   p_to_stage => 'flowering')$$,
                 '22023', NULL, 'an id list longer than 10,000 is refused before any work');

-- History: newest first, space names, the actor's name; plants.read on the plant's farm. (Every
-- call of this file shares one transaction time; the flag is made an hour older than the move.)
SELECT tests.clear_authentication();
UPDATE plant_events SET occurred_at = occurred_at - interval '1 hour' WHERE event_type = 'health_flagged';
SELECT tests.authenticate_as('bob');
SELECT is((SELECT e->>'event_type' || ' ' || coalesce(e->>'to_location', '') || ' ' || (e->>'actor')
           FROM jsonb_array_elements(public.get_plant_history(tests.id('plant_4')::text)) WITH ORDINALITY AS x(e, n)
           WHERE n = 1),
          'moved Hoop 8 alice', 'a Viewer reads the history, newest first');
SELECT tests.authenticate_as('gina');
SELECT throws_ok(format($$SELECT public.get_plant_history(%L)$$, tests.id('plant_4')),
                 '42501', NULL, 'a member without plants.read may not');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.get_plant_history(%L)$$, tests.id('plant_4')),
                 'P0001', 'This plant could not be found.', 'another organization reads it as missing');

SELECT * FROM finish();
ROLLBACK;

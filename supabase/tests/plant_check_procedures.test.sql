-- The plant-check functions' procedures: a check is read as the caller sees it, passages are ranked
-- by full-text search in English and Spanish, and the chat's question and answer are written by the
-- gateway only, on a check its caller may read.
BEGIN;
SELECT plan(14);
SELECT tests.cast();

INSERT INTO plant_diagnoses (id, organization_id, premises_id, photo_path, summary, findings) VALUES
    ('dddddddd-0000-4000-8000-0000000d0001', tests.id('org_a'), tests.id('farm_a1'),
     'org/' || tests.id('org_a') || '/plant-diagnosis/one.jpg', 'Yellowing on 20 % of the leaf area.',
     '[{"name": "Nitrogen shortage", "evidence": "Older leaves yellow."}]');

-- Reading --------------------------------------------------------------------------------------------
SELECT tests.authenticate_as('dave');
SELECT results_eq($$SELECT r ->> 'summary', r -> 'findings' -> 0 ->> 'name', r ->> 'organization_id'
                    FROM public.plant_check_record('dddddddd-0000-4000-8000-0000000d0001') r$$,
                  $$VALUES ('Yellowing on 20 % of the leaf area.', 'Nitrogen shortage', tests.id('org_a')::text)$$,
                  'a grower of the farm reads the check');
SELECT tests.authenticate_as('carol');
SELECT is(public.plant_check_record('dddddddd-0000-4000-8000-0000000d0001'), NULL,
          'another organization''s check is missing');
SELECT tests.authenticate_as('gina');
SELECT is(public.plant_check_record('dddddddd-0000-4000-8000-0000000d0001'), NULL,
          'and so is one to a member who reads no plants');

-- Ranking --------------------------------------------------------------------------------------------
CREATE TEMP TABLE passages (p jsonb);
INSERT INTO passages VALUES ('[
    {"title": "Overwatering", "body": "Dark, drooping leaves and a pot that stays heavy.", "spanish": "Exceso de riego hojas caídas"},
    {"title": "Powdery mildew", "body": "White powder that wipes off the leaf.", "spanish": "Oídio polvo blanco en la hoja"},
    {"title": "Cold stress", "body": "Purple stems after cold nights.", "spanish": "Estrés por frío tallos morados"},
    {"title": "Heavy pots", "body": "Lift the pot before watering.", "spanish": ""}
]');
GRANT SELECT ON passages TO authenticated;
SELECT results_eq($$SELECT title FROM public.rank_help_passages((SELECT p FROM passages), 'white powder on my plant', 3)$$,
                  $$VALUES ('Powdery mildew')$$, 'an English question finds its passage and nothing unrelated');
SELECT results_eq($$SELECT title FROM public.rank_help_passages((SELECT p FROM passages), '¿Por qué los tallos están morados?', 3)$$,
                  $$VALUES ('Cold stress')$$, 'a Spanish question finds it through the Spanish text');
SELECT results_eq($$SELECT title FROM public.rank_help_passages((SELECT p FROM passages), 'heavy', 3)$$,
                  $$VALUES ('Heavy pots'), ('Overwatering')$$,
                  'a title match ranks above a body match');
SELECT results_eq($$SELECT count(*)::int FROM public.rank_help_passages((SELECT p FROM passages),
                                                                      'water powder purple cold', 2)$$,
                  ARRAY[2], 'no more passages than asked for');
SELECT is_empty($$SELECT * FROM public.rank_help_passages((SELECT p FROM passages), 'the and of', 3)$$,
                'a question of stop words finds nothing');
SELECT is_empty($$SELECT * FROM public.rank_help_passages('{"title": "x"}', 'x', 3)$$,
                'passages that are not a list are no passages');

-- The chat's turns -----------------------------------------------------------------------------------
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.record_plant_check_exchange('dddddddd-0000-4000-8000-0000000d0001', 'Why?', 'Because.')$$,
                 '42501', NULL, 'people do not write the chat''s answers');
SELECT tests.serve_as('carol');
SELECT throws_ok($$SELECT public.record_plant_check_exchange('dddddddd-0000-4000-8000-0000000d0001', 'Why?', 'Because.')$$,
                 'P0002', 'That plant check could not be found.',
                 'the gateway writes no turn for a caller of another organization');
SELECT tests.serve_as('dave');
SELECT throws_ok($$SELECT public.record_plant_check_exchange('dddddddd-0000-4000-8000-0000000d0001', 'Why?', ' ')$$,
                 'P0001', 'A question and its answer are written together.', 'a question without an answer is not written');
SELECT lives_ok($$SELECT public.record_plant_check_exchange('dddddddd-0000-4000-8000-0000000d0001', 'Why yellow?',
                                                            'A search found: nitrogen.')$$,
                'for a caller who reads the check, the question and the answer are written');
SELECT tests.authenticate_as('dave');
SELECT results_eq($$SELECT role, content FROM plant_diagnosis_messages
                    WHERE diagnosis_id = 'dddddddd-0000-4000-8000-0000000d0001' ORDER BY created_at$$,
                  $$VALUES ('user', 'Why yellow?'), ('assistant', 'A search found: nitrogen.')$$,
                  'as two turns, the answer after the question');

SELECT * FROM finish();
ROLLBACK;

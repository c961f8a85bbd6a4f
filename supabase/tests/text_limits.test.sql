-- Texts clients write are bounded in the database (names 200 characters, titles 500, notes and
-- bodies 20,000, e-mail templates 100,000), and a profile's change time is the server's.
BEGIN;
SELECT plan(9);
SELECT tests.cast();
INSERT INTO email_templates (organization_id, key, subject, body)
VALUES (tests.id('org_a'), 'notice', '{{ title }}', '{{ message }}');
INSERT INTO tasks (organization_id, premises_id, task_type, title)
VALUES (tests.id('org_a'), tests.id('farm_a1'), 'general', 'Water the beds');

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format('UPDATE user_profiles SET display_name = %L WHERE id = auth.uid()', repeat('a', 200)),
                'a name of 200 characters is kept');
SELECT throws_ok(format('UPDATE user_profiles SET display_name = %L WHERE id = auth.uid()', repeat('a', 201)),
                 '23514', NULL, 'a longer name is refused');
SELECT throws_ok(format('UPDATE user_profiles SET display_name = %L WHERE id = auth.uid()', repeat('é', 1000000)),
                 '23514', NULL, 'a million-character name is refused');
SELECT throws_ok(format('UPDATE plants SET notes = %L WHERE id = %L', repeat('n', 20001), tests.id('plant_1')),
                 '23514', NULL, 'notes longer than 20,000 characters are refused');
SELECT lives_ok(format('UPDATE email_templates SET body = %L WHERE organization_id = %L', repeat('b', 100000),
                       tests.id('org_a')),
                'a template body of 100,000 characters is kept');
SELECT throws_ok(format('UPDATE email_templates SET body = %L WHERE organization_id = %L', repeat('b', 100001),
                        tests.id('org_a')),
                 '23514', NULL, 'a longer template body is refused');

SELECT lives_ok($$UPDATE user_profiles SET display_name = 'Alice', updated_at = '2001-01-01T00:00:00Z'
                  WHERE id = auth.uid()$$, 'a profile change carries a time');
SELECT tests.clear_authentication();
-- Procedures are held to the same limits.
SELECT throws_ok(format('UPDATE tasks SET title = %L WHERE organization_id = %L', repeat('t', 501), tests.id('org_a')),
                 '23514', NULL, 'a title longer than 500 characters is refused');
SELECT is((SELECT updated_at FROM user_profiles WHERE id = tests.id('alice')), now(),
          'the profile''s change time is the server''s');

SELECT * FROM finish();
ROLLBACK;

-- Certificates written by the app: the server fills the status and the author, keeps farm, space and
-- document inside the organization, bounds the reminder days, arms the reminders; renewal replaces
-- the row and hides the old one from the list.
BEGIN;
SELECT plan(21);
SELECT tests.cast();

-- A stored document of org A and one of org B, with their attachment rows.
INSERT INTO storage.objects (bucket_id, name) VALUES
    ('documents', 'org/' || tests.id('org_a') || '/certificates/A1-licence.pdf'),
    ('documents', 'org/' || tests.id('org_b') || '/certificates/B1-licence.pdf');
INSERT INTO attachments (id, organization_id, entity_type, entity_id, storage_path, file_name) VALUES
    ('aaaaaaaa-0000-4000-8000-0000000ce001', tests.id('org_a'), 'certificate', 'X',
     'org/' || tests.id('org_a') || '/certificates/A1-licence.pdf', 'licence.pdf'),
    ('aaaaaaaa-0000-4000-8000-0000000ce002', tests.id('org_b'), 'certificate', 'Y',
     'org/' || tests.id('org_b') || '/certificates/B1-licence.pdf', 'licence.pdf');

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$INSERT INTO certificates (id, organization_id, premises_id, location_id, kind, title,
                                                    expiration_date, reminder_intervals_days, attachment_id)
                         VALUES ('aaaaaaaa-0000-4000-8000-0000000ce100', %L, %L, %L, 'license', 'Cultivation licence',
                                 current_date + 100, '{90,30,7}', 'aaaaaaaa-0000-4000-8000-0000000ce001')$$,
                       tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a1')),
                'a manager adds a certificate with farm, space and document');
SELECT results_eq($$SELECT status, created_by FROM certificates WHERE id = 'aaaaaaaa-0000-4000-8000-0000000ce100'$$,
                  format($$VALUES ('active'::text, %L::uuid)$$, tests.id('alice')),
                  'the status defaults to active and the author is the caller');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT days_before, remind_on - current_date FROM certificate_reminders
                    WHERE certificate_id = 'aaaaaaaa-0000-4000-8000-0000000ce100' ORDER BY days_before$$,
                  $$VALUES (7, 93), (30, 70), (90, 10)$$, 'one reminder per reminder day is armed');

SELECT tests.authenticate_as('alice');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, kind, title, created_by)
                          VALUES (%L, 'permit', 'Forged', %L)$$, tests.id('org_a'), tests.id('bob')),
                 '42501', NULL, 'a certificate cannot name someone else as its author');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, premises_id, kind, title)
                          VALUES (%L, %L, 'permit', 'Elsewhere')$$, tests.id('org_a'), tests.id('farm_b1')),
                 '42501', NULL, 'another organization''s farm answers as a missing farm');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, premises_id, location_id, kind, title)
                          VALUES (%L, %L, %L, 'permit', 'Wrong space')$$,
                        tests.id('org_a'), tests.id('farm_a1'), tests.id('space_a2')),
                 '42501', NULL, 'a space of another farm is refused');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, kind, title, attachment_id)
                          VALUES (%L, 'permit', 'Their file', 'aaaaaaaa-0000-4000-8000-0000000ce002')$$,
                        tests.id('org_a')),
                 '42501', NULL, 'another organization''s document answers as a missing one');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, kind, title, reminder_intervals_days)
                          VALUES (%L, 'permit', 'Too far', '{3651}')$$, tests.id('org_a')),
                 '22023', 'Reminder days must be whole numbers from 1 to 3,650.', 'reminder days stop at 3,650');
SELECT throws_ok(format($$INSERT INTO certificates (organization_id, kind, title, reminder_intervals_days)
                          VALUES (%L, 'permit', 'Zero', '{0}')$$, tests.id('org_a')),
                 '22023', 'Reminder days must be whole numbers from 1 to 3,650.', 'reminder days start at 1');
SELECT throws_ok($$UPDATE certificates SET reminder_intervals_days = '{1099511627776}'
                   WHERE id = 'aaaaaaaa-0000-4000-8000-0000000ce100'$$,
                 '22023', 'Reminder days must be whole numbers from 1 to 3,650.',
                 'a 64-bit reminder day gets the same sentence, not an overflow');

-- Editing the expiry re-arms every reminder against the new date.
UPDATE certificates SET expiration_date = current_date + 20, reminder_intervals_days = '{30,14}'
WHERE id = 'aaaaaaaa-0000-4000-8000-0000000ce100';
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT days_before, remind_on - current_date FROM certificate_reminders
                    WHERE certificate_id = 'aaaaaaaa-0000-4000-8000-0000000ce100'$$,
                  $$VALUES (14, 6)$$, 'an edit re-arms the reminders; days already past are not armed');

SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce100', current_date + 400)$$,
                 '42501', 'permission denied', 'a viewer cannot renew');
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce100', current_date + 400)$$,
                 'P0001', 'That certificate could not be found.', 'another organization''s certificate reads as missing');
SELECT throws_ok($$SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce1ff', current_date + 400)$$,
                 'P0001', 'That certificate could not be found.', 'exactly as an unknown id');

SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce100', current_date + 400,
                                                           NULL, 'aaaaaaaa-0000-4000-8000-0000000ce002')$$,
                 'P0001', 'That document could not be found.', 'renewal refuses another organization''s document');
CREATE TEMP TABLE renewed AS
SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce100', current_date + 400, '  ') AS id;
SELECT results_eq($$SELECT kind, title, premises_id, location_id, attachment_id, reminder_intervals_days, status,
                           renewed_from_id, expiration_date - current_date
                    FROM certificates WHERE id = (SELECT id FROM renewed)$$,
                  format($$VALUES ('license'::text, 'Cultivation licence'::text, %L::uuid, %L::uuid,
                                   'aaaaaaaa-0000-4000-8000-0000000ce001'::uuid, '{30,14}'::bigint[], 'active'::text,
                                   'aaaaaaaa-0000-4000-8000-0000000ce100'::uuid, 400)$$,
                         tests.id('farm_a1'), tests.id('space_a1')),
                  'the new row copies the old one with the new expiry and keeps the document');
SELECT is((SELECT status FROM certificates WHERE id = 'aaaaaaaa-0000-4000-8000-0000000ce100'), 'renewed',
          'the old row is renewed');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT title FROM certificates WHERE status <> 'renewed'$$, $$VALUES ('Cultivation licence'::text)$$,
                  'the list (status not renewed) shows only the new row');
SELECT is((SELECT count(*) FROM certificate_reminders WHERE certificate_id = 'aaaaaaaa-0000-4000-8000-0000000ce100'),
          0::bigint, 'the renewed row reminds no more');
SELECT is((SELECT count(*) FROM certificate_reminders WHERE certificate_id = (SELECT id FROM renewed)), 2::bigint,
          'the new row is armed');
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.mark_certificate_renewed('aaaaaaaa-0000-4000-8000-0000000ce100', current_date + 500)$$,
                 'P0001', 'This certificate was already renewed.', 'a row is renewed once');

SELECT * FROM finish();
ROLLBACK;

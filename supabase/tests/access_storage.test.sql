-- Stored files live in their organization's folder (org/<organization id>/...); only its members
-- read, write, sign or delete them.
BEGIN;
SELECT plan(9);
SELECT tests.cast();

SELECT tests.authenticate_as('carol');
SELECT lives_ok($$ INSERT INTO storage.objects (bucket_id, name, owner, metadata)
                   VALUES ('documents', 'org/' || tests.id('org_b') || '/documents/1-b.pdf', auth.uid(), '{"size": 3}') $$,
                'a member stores a file in the organization''s folder');
SELECT throws_ok($$ INSERT INTO storage.objects (bucket_id, name, owner)
                    VALUES ('documents', 'org/' || tests.id('org_a') || '/documents/1-a.pdf', auth.uid()) $$,
                 '42501', NULL, 'nobody stores a file in another organization''s folder');
SELECT throws_ok($$ INSERT INTO storage.objects (bucket_id, name, owner) VALUES ('documents', 'documents/1-c.pdf', auth.uid()) $$,
                 '42501', NULL, 'nobody stores a file outside the organization folders');
SELECT throws_ok($$ INSERT INTO storage.objects (bucket_id, name, owner) VALUES ('photos', 'org/' || tests.id('org_b'), auth.uid()) $$,
                 '42501', NULL, 'the organization folder itself is not a file');
SELECT throws_ok($$ INSERT INTO storage.objects (bucket_id, name, owner)
                    VALUES ('documents', 'org/' || tests.id('org_b') || '/documents/1-d.pdf', tests.id('alice')) $$,
                 '42501', NULL, 'a file is stored under its own uploader');

SELECT tests.authenticate_as('alice');
SELECT is_empty($$ SELECT name FROM storage.objects $$, 'another organization''s files are invisible');
SELECT is(tests.changed_rows($$ DELETE FROM storage.objects WHERE bucket_id = 'documents' $$), 0,
          'another organization''s files are not deleted');

SELECT tests.authenticate_as('carol');
SELECT results_eq($$ SELECT name FROM storage.objects $$, ARRAY['org/' || tests.id('org_b') || '/documents/1-b.pdf'],
                  'the organization''s own file is there');
SELECT is(tests.changed_rows($$ DELETE FROM storage.objects WHERE bucket_id = 'documents' $$), 1,
          'a member deletes the organization''s file');

SELECT * FROM finish();
ROLLBACK;

-- Document rows: a file in the bucket under the organization's folder, uploaded by the caller;
-- archiving, soft deletion (giving back only paths no live row uses) and moving, each under its key.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

INSERT INTO storage.objects (bucket_id, name, owner) VALUES
    ('documents', 'org/' || tests.id('org_a') || '/documents/D1-plan.pdf', tests.id('alice')),
    ('documents', 'org/' || tests.id('org_a') || '/documents/D2-shared.pdf', tests.id('alice')),
    ('documents', 'org/' || tests.id('org_b') || '/documents/B1-theirs.pdf', tests.id('carol'));

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$INSERT INTO attachments (id, organization_id, entity_type, entity_id, storage_path, file_name,
                                                   premises_id)
                         VALUES ('aaaaaaaa-0000-4000-8000-0000000d0001', %L, 'document', 'E1', %L, 'plan.pdf', %L)$$,
                       tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/D1-plan.pdf', tests.id('farm_a1')),
                'a manager registers an uploaded document');
SELECT is((SELECT uploaded_by FROM attachments WHERE id = 'aaaaaaaa-0000-4000-8000-0000000d0001'), tests.id('alice'),
          'the uploader is the caller');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name,
                                                    uploaded_by)
                          VALUES (%L, 'document', 'E2', %L, 'x.pdf', %L)$$,
                        tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/D2-shared.pdf', tests.id('bob')),
                 '42501', NULL, 'a forged uploader is refused');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name)
                          VALUES (%L, 'document', 'E3', %L, 'theirs.pdf')$$,
                        tests.id('org_a'), 'org/' || tests.id('org_b') || '/documents/B1-theirs.pdf'),
                 '42501', NULL, 'another organization''s path is refused');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name)
                          VALUES (%L, 'document', 'E5', %L, 'up.pdf')$$,
                        tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/../../' || tests.id('org_b')
                                           || '/documents/B1-theirs.pdf'),
                 'P0001', 'Files are stored in the organization''s own folder.', 'a path cannot climb out of the folder');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name,
                                                    premises_id)
                          VALUES (%L, 'document', 'E6', %L, 'x.pdf', %L)$$,
                        tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/D2-shared.pdf', tests.id('farm_b1')),
                 '42501', NULL, 'another organization''s farm answers as a missing farm');

-- Two rows share one stored file (organization-wide).
SELECT lives_ok(format($$INSERT INTO attachments (id, organization_id, entity_type, entity_id, storage_path, file_name)
                         VALUES ('aaaaaaaa-0000-4000-8000-0000000d0002', %1$L, 'document', 'E7', %2$L, 'shared.pdf'),
                                ('aaaaaaaa-0000-4000-8000-0000000d0003', %1$L, 'document', 'E8', %2$L, 'shared.pdf')$$,
                       tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/D2-shared.pdf'),
                'two rows may name one file');

-- Archive
SELECT tests.authenticate_as('bob');
SELECT throws_ok($$SELECT public.archive_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], true)$$,
                 '42501', 'permission denied', 'a viewer cannot archive');
SELECT tests.authenticate_as('carol');
SELECT throws_ok($$SELECT public.archive_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], true)$$,
                 'P0001', 'That document could not be found.', 'another organization''s document reads as missing');
SELECT tests.authenticate_as('alice');
SELECT lives_ok($$SELECT public.archive_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], true)$$,
                'a manager archives');
SELECT isnt((SELECT archived_at FROM attachments WHERE id = 'aaaaaaaa-0000-4000-8000-0000000d0001'), NULL,
            'the document is archived');
SELECT lives_ok($$SELECT public.archive_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], false)$$,
                'and restores');
SELECT is((SELECT archived_at FROM attachments WHERE id = 'aaaaaaaa-0000-4000-8000-0000000d0001'), NULL,
          'the document is back');

-- Move
SELECT throws_ok(format($$SELECT public.move_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], %L, %L)$$,
                        tests.id('farm_a2'), tests.id('space_a1')),
                 'P0001', 'Choose an active space of that farm.', 'a space must lie on the chosen farm');
SELECT lives_ok(format($$SELECT public.move_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[], %L, %L)$$,
                       tests.id('farm_a2'), tests.id('space_a2')),
                'a manager moves a document to a space of another farm');
SELECT tests.authenticate_as('frank');
SELECT throws_ok(format($$SELECT public.move_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0002']::uuid[], %L, NULL)$$,
                        tests.id('farm_a1')),
                 '42501', 'permission denied', 'a farm manager cannot move an organization-wide document');

-- Delete
SELECT tests.authenticate_as('alice');
SELECT is(public.delete_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0002']::uuid[]),
          '{"removable_paths": []}'::jsonb, 'a file another live row uses is kept');
SELECT is(public.delete_documents(ARRAY['aaaaaaaa-0000-4000-8000-0000000d0003', 'aaaaaaaa-0000-4000-8000-0000000d0001']::uuid[]),
          jsonb_build_object('removable_paths', jsonb_build_array(
              'org/' || tests.id('org_a') || '/documents/D1-plan.pdf',
              'org/' || tests.id('org_a') || '/documents/D2-shared.pdf')),
          'the last row of a file gives its path back');
SELECT is((SELECT count(*) FROM attachments WHERE deleted_at IS NULL), 0::bigint,
          'deleted rows leave the library (they stay in the table)');

SELECT * FROM finish();
ROLLBACK;

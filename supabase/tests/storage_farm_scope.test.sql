-- Stored files follow the rows that name them: reading a file needs the read key on its row's farm,
-- replacing it the write keys there, deleting it the delete key there. A file no row names yet is
-- its uploader's alone. Nobody points a row of their own farm at another farm's file to read it.
BEGIN;
SELECT plan(17);
SELECT tests.cast();

-- Val sees farm_a1 only, as a Viewer.
SELECT tests.create_user('val');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('val'), 'Viewer', tests.id('farm_a1'));

CREATE TEMP TABLE paths (name text PRIMARY KEY, path text);
GRANT SELECT ON paths TO authenticated;
INSERT INTO paths VALUES
    ('north', 'org/' || tests.id('org_a') || '/documents/N1-permit.pdf'),
    ('south', 'org/' || tests.id('org_a') || '/documents/S1-certificate.pdf'),
    ('fresh', 'org/' || tests.id('org_a') || '/documents/F1-upload.pdf'),
    ('new', 'org/' || tests.id('org_a') || '/documents/X1-new.pdf');
INSERT INTO storage.objects (bucket_id, name, owner) VALUES
    ('documents', (SELECT path FROM paths WHERE name = 'north'), tests.id('alice')),
    ('documents', (SELECT path FROM paths WHERE name = 'south'), tests.id('alice')),
    ('documents', (SELECT path FROM paths WHERE name = 'fresh'), tests.id('frank'));
INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, premises_id, uploaded_by)
VALUES (tests.id('org_a'), 'certificate', 'C1', (SELECT path FROM paths WHERE name = 'north'), 'permit.pdf',
        tests.id('farm_a1'), tests.id('alice')),
       (tests.id('org_a'), 'certificate', 'C2', (SELECT path FROM paths WHERE name = 'south'), 'certificate.pdf',
        tests.id('farm_a2'), tests.id('alice'));

CREATE FUNCTION pg_temp.path(p_name text) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT path FROM paths WHERE name = p_name
$$;

-- Val: reads her farm's file only, and changes nothing.
SELECT tests.authenticate_as('val');
SELECT is((SELECT count(*) FROM storage.objects WHERE name = pg_temp.path('north')), 1::bigint,
          'a reader of a farm reads its files');
SELECT is((SELECT count(*) FROM storage.objects WHERE name = pg_temp.path('south')), 0::bigint,
          'another farm''s file is invisible');
SELECT is(tests.changed_rows(format('DELETE FROM storage.objects WHERE name = %L', pg_temp.path('north'))), 0,
          'reading a farm''s files is not deleting them');
SELECT is(tests.changed_rows(format($$UPDATE storage.objects SET metadata = '{"size": 1}' WHERE name = %L$$,
                                    pg_temp.path('north'))), 0,
          'nor replacing them');
SELECT throws_ok(format('INSERT INTO storage.objects (bucket_id, name, owner) VALUES (''documents'', %L, auth.uid())',
                        pg_temp.path('new')),
                 '42501', NULL, 'a reader stores no new file');

-- Frank: manages farm_a1, only reads farm_a2.
SELECT tests.authenticate_as('frank');
SELECT is((SELECT count(*) FROM storage.objects WHERE name = pg_temp.path('south')), 1::bigint,
          'a reader of the other farm reads its file');
SELECT is(tests.changed_rows(format('DELETE FROM storage.objects WHERE name = %L', pg_temp.path('south'))), 0,
          'but deletes it only with the delete key there');
SELECT throws_ok(format($$INSERT INTO storage.objects (bucket_id, name, owner, metadata)
                          VALUES ('documents', %L, auth.uid(), '{"size": 6}')
                          ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata$$,
                        pg_temp.path('south')),
                 '42501', NULL, 'and overwrites it only with the write keys there');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name,
                                                    premises_id)
                          VALUES (%L, 'document', 'E9', %L, 'mine.pdf', %L)$$,
                        tests.id('org_a'), pg_temp.path('south'), tests.id('farm_a1')),
                 '42501', NULL, 'a row of one''s own farm cannot claim another farm''s file');
SELECT is(tests.changed_rows(format('DELETE FROM storage.objects WHERE name = %L', pg_temp.path('north'))), 1,
          'the delete key on the file''s farm deletes it');
SELECT lives_ok(format('INSERT INTO storage.objects (bucket_id, name, owner) VALUES (''documents'', %L, auth.uid())',
                       pg_temp.path('new')),
                'a member who writes documents somewhere stores a new file');

-- A file no row names yet belongs to its uploader.
SELECT is((SELECT count(*) FROM storage.objects WHERE name = pg_temp.path('fresh')), 1::bigint,
          'the uploader reads the file before its row is written');
SELECT lives_ok(format($$INSERT INTO storage.objects (bucket_id, name, owner, metadata)
                         VALUES ('documents', %L, auth.uid(), '{"size": 2}')
                         ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata$$,
                       pg_temp.path('fresh')),
                'and may replace it');
SELECT tests.authenticate_as('alice');
SELECT is((SELECT count(*) FROM storage.objects WHERE name = pg_temp.path('fresh')), 0::bigint,
          'nobody else reads it, not even a manager of every farm');
SELECT is(tests.changed_rows(format('DELETE FROM storage.objects WHERE name = %L', pg_temp.path('fresh'))), 0,
          'nor deletes it');
SELECT throws_ok(format($$INSERT INTO storage.objects (bucket_id, name, owner, metadata)
                          VALUES ('documents', %L, auth.uid(), '{"size": 3}')
                          ON CONFLICT (bucket_id, name) DO UPDATE SET metadata = EXCLUDED.metadata$$,
                        pg_temp.path('fresh')),
                 '42501', NULL, 'nor replaces it');
SELECT tests.authenticate_as('frank');
SELECT is(tests.changed_rows(format('DELETE FROM storage.objects WHERE name = %L', pg_temp.path('fresh'))), 1,
          'its uploader takes it back out');

SELECT * FROM finish();
ROLLBACK;

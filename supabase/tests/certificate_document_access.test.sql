-- A certificate's document follows the certificate's permissions: a role that may add
-- certificates but has no document-library permission still attaches and opens the
-- certificate's file, and gains nothing in the library itself.
BEGIN;
SELECT plan(5);
SELECT tests.cast();

SELECT tests.create_role(tests.id('org_a'), 'Certifier', ARRAY['certificates.read', 'certificates.create']);
SELECT tests.create_user('cora');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('cora'), 'Certifier', tests.id('farm_a1'));
INSERT INTO storage.objects (bucket_id, name) VALUES
    ('documents', 'org/' || tests.id('org_a') || '/certificates/cora-permit.pdf'),
    ('documents', 'org/' || tests.id('org_a') || '/documents/cora-manual.pdf');

SELECT tests.authenticate_as('cora');
SELECT lives_ok(format($$INSERT INTO attachments (id, organization_id, entity_type, entity_id, storage_path, file_name, premises_id)
                         VALUES ('aaaaaaaa-0000-4000-8000-00000000c0a1', %L, 'certificate', 'C1', %L, 'permit.pdf', %L)$$,
                       tests.id('org_a'), 'org/' || tests.id('org_a') || '/certificates/cora-permit.pdf', tests.id('farm_a1')),
                'certificates.create attaches a certificate''s document');
SELECT results_eq($$SELECT file_name FROM attachments WHERE id = 'aaaaaaaa-0000-4000-8000-00000000c0a1'$$,
                  $$VALUES ('permit.pdf'::text)$$, 'certificates.read opens it');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, premises_id)
                          VALUES (%L, 'document', 'D1', %L, 'manual.pdf', %L)$$,
                        tests.id('org_a'), 'org/' || tests.id('org_a') || '/documents/cora-manual.pdf', tests.id('farm_a1')),
                 '42501', NULL, 'a library document still needs documents.create');
SELECT throws_ok(format($$INSERT INTO attachments (organization_id, entity_type, entity_id, storage_path, file_name, premises_id)
                          VALUES (%L, 'certificate', 'C2', %L, 'permit.pdf', %L)$$,
                        tests.id('org_a'), 'org/' || tests.id('org_a') || '/certificates/cora-permit.pdf', tests.id('farm_a2')),
                 '42501', NULL, 'only on the farms the role is granted on');
SELECT tests.clear_authentication();

SELECT tests.authenticate_as('bob');
SELECT is((SELECT count(*) FROM attachments WHERE id = 'aaaaaaaa-0000-4000-8000-00000000c0a1'), 1::bigint,
          'a viewer with documents.read still reads it as before');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

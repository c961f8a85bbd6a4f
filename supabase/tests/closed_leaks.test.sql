-- Answers that told more than they should, and merges across licenses: whether a row may name a
-- file answers alike for another organization's existing and missing files; a member removed from
-- every organization neither signs in nor keeps reading through a link they signed; tag sets of
-- two licenses are not merged.
BEGIN;
SELECT plan(9);
SELECT tests.cast();

-- One file of Org B, and one alice keeps in Org A's folder (hers alone: no row names it).
INSERT INTO storage.objects (bucket_id, name, owner) VALUES
    ('documents', 'org/' || tests.id('org_b') || '/documents/there.pdf', tests.user_id('carol')),
    ('documents', 'org/' || tests.id('org_a') || '/documents/alice.pdf', tests.user_id('alice'));

SELECT tests.authenticate_as('alice');
SELECT results_eq(format($$SELECT public.tl_may_name_object(ARRAY['documents'], %L),
                                  public.tl_may_name_object(ARRAY['documents'], %L)$$,
                         'org/' || tests.id('org_b') || '/documents/there.pdf',
                         'org/' || tests.id('org_b') || '/documents/missing.pdf'),
                  $$VALUES (false, false)$$,
                  'another organization''s path is refused alike whether a file is there or not');
SELECT is(public.tl_may_name_object(ARRAY['documents'], 'org/' || tests.id('org_a') || '/documents/new.pdf'), true,
          'a new path of one''s own organization may be named');
SELECT is(public.tl_object_allowed('documents', 'org/' || tests.id('org_a') || '/documents/alice.pdf', 'read'), true,
          'alice reads her file, so a link she signs is served');

-- alice removed from Org A (her only organization).
SELECT tests.clear_authentication();
SELECT is(public.tl_member_may_sign_in(tests.user_id('alice')), true, 'an active member signs in');
SELECT is(public.tl_member_may_sign_in(tests.create_user('newcomer')), true,
          'so does an account that was never a member');
UPDATE organization_memberships SET status = 'removed' WHERE user_id = tests.user_id('alice');
SELECT is(public.tl_member_may_sign_in(tests.user_id('alice')), false, 'a removed member does not');
SELECT tests.authenticate_as('alice');
SELECT is(public.tl_object_allowed('documents', 'org/' || tests.id('org_a') || '/documents/alice.pdf', 'read'), false,
          'and a link she signed before is no longer served');

-- Two tag sets of one farm under two licenses.
SELECT tests.clear_authentication();
UPDATE organization_memberships SET status = 'active' WHERE user_id = tests.user_id('alice');
INSERT INTO licenses (id, organization_id, premises_id, license_number) VALUES
    ('cccccccc-0000-4000-8000-00000000e101'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'CCL-1'),
    ('cccccccc-0000-4000-8000-00000000e102'::uuid, tests.id('org_a'), tests.id('farm_a1'), 'CCL-2');
INSERT INTO tag_pools (id, organization_id, premises_id, license_id, name, is_default) VALUES
    ('cccccccc-0000-4000-8000-00000000d101'::uuid, tests.id('org_a'), tests.id('farm_a1'),
     'cccccccc-0000-4000-8000-00000000e101'::uuid, 'First license', false),
    ('cccccccc-0000-4000-8000-00000000d102'::uuid, tests.id('org_a'), tests.id('farm_a1'),
     'cccccccc-0000-4000-8000-00000000e102'::uuid, 'Second license', false);
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$SELECT public.merge_tag_pool('cccccccc-0000-4000-8000-00000000d101', 'cccccccc-0000-4000-8000-00000000d102')$$,
                 'P0001', 'These tag sets belong to different licenses, so they can''t be merged.',
                 'tag sets of two licenses are not merged');
SELECT tests.clear_authentication();
SELECT is((SELECT count(*) FROM tag_pools WHERE id IN ('cccccccc-0000-4000-8000-00000000d101',
                                                        'cccccccc-0000-4000-8000-00000000d102')),
          2::bigint, 'and both stay');

SELECT * FROM finish();
ROLLBACK;

-- The tag arithmetic the procedures count runs with; it must agree with the app's, so a preview in
-- the app names the tags a procedure assigns.
BEGIN;
SELECT plan(11);

SELECT is(public.tl_tag_sequence('AB98', 4), ARRAY['AB98', 'AB99', 'AB100', 'AB101'], 'a run grows after all nines');
SELECT is(public.tl_tag_sequence('A0098', 3), ARRAY['A0098', 'A0099', 'A0100'], 'leading zeros keep the width');
SELECT is(public.tl_tag_sequence('1A4FF01000000220000099', 2),
          ARRAY['1A4FF01000000220000099', '1A4FF01000000220000100'], 'a long official tag counts in its final digits');
SELECT is(public.tl_tag_sequence('AB', 2), NULL, 'a tag without a final digit does not count');
SELECT is(public.tl_tag_sequence('AB1', 1000001), NULL, 'nor does a run longer than a million tags');
SELECT is(public.tl_tag_span('A0099', 'A0101', 10), 3::bigint, 'a span counts both ends');
SELECT is(public.tl_tag_span('AB99', 'AB100', 10), 2::bigint, 'across a growing run');
SELECT is(public.tl_tag_span('A0099', 'A100', 10), NULL, 'other leading zeros are another tag');
SELECT is(public.tl_tag_span('A0009', 'A0005', 10), NULL, 'a last tag before the first');
SELECT is(public.tl_tag_span('A0001', 'A0100', 10), NULL, 'a span longer than the cap');
SELECT is(public.tl_normalized_tag(E'\u00a0 ab12\t\n\u2028'), 'AB12', 'blanks and line breaks trimmed, upper-cased');

SELECT * FROM finish();
ROLLBACK;

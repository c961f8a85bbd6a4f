-- The farm lists the row policies read once per statement say exactly what the one check says farm by
-- farm, for every member of the cast and every permission key.
BEGIN;
SELECT plan(2);
SELECT tests.cast();
-- A member of both organizations, farm-scoped in one of them, and a removed membership.
SELECT tests.make_member(tests.id('org_b'), tests.id('erin'), 'Manager', tests.id('farm_b1'));
UPDATE organization_memberships SET status = 'removed' WHERE user_id = tests.id('bob');

CREATE TEMP TABLE disagreements (who text, key text, farm_list uuid[], per_farm uuid[]);
GRANT ALL ON disagreements TO authenticated;

DO $compare$
DECLARE
    v_user text;
    v_key text;
    v_list uuid[];
    v_each uuid[];
BEGIN
    FOREACH v_user IN ARRAY ARRAY['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'gina'] LOOP
        PERFORM tests.authenticate_as(v_user);
        FOR v_key IN SELECT key FROM permissions LOOP
            v_list := ARRAY(SELECT unnest(public.permitted_farms(v_key)) ORDER BY 1);
            v_each := ARRAY(SELECT f.id FROM tests.all_farms() f
                            WHERE public.has_permission(f.organization_id, f.id, v_key) ORDER BY 1);
            IF v_list IS DISTINCT FROM v_each THEN
                INSERT INTO disagreements VALUES (v_user, v_key, v_list, v_each);
            END IF;
        END LOOP;
        v_list := ARRAY(SELECT unnest(public.visible_farms()) ORDER BY 1);
        v_each := ARRAY(SELECT f.id FROM tests.all_farms() f WHERE public.can_see_farm(f.organization_id, f.id) ORDER BY 1);
        IF v_list IS DISTINCT FROM v_each THEN
            INSERT INTO disagreements VALUES (v_user, '(visible)', v_list, v_each);
        END IF;
        PERFORM tests.clear_authentication();
    END LOOP;
END
$compare$;

SELECT is_empty($$ SELECT * FROM disagreements $$,
                'permitted_farms and visible_farms agree with has_permission and can_see_farm for everyone');
SELECT results_eq($$ SELECT count(*)::int FROM tests.all_farms() $$, ARRAY[3], 'the comparison covered every farm');

SELECT * FROM finish();
ROLLBACK;

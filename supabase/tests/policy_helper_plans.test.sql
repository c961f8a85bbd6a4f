-- Every PL/pgSQL helper a row policy calls keeps one plan per session instead of
-- planning its statement afresh on each of its first calls; a helper replaced later
-- without the setting would lose it, which this catches.
BEGIN;
SELECT plan(2);

SELECT is_empty($$
    SELECT DISTINCT p.oid::regprocedure::text
    FROM pg_policy pol
    JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = pol.oid
                    AND d.refclassid = 'pg_proc'::regclass
    JOIN pg_proc p ON p.oid = d.refobjid
    JOIN pg_language l ON l.oid = p.prolang AND l.lanname = 'plpgsql'
    WHERE NOT coalesce('plan_cache_mode=force_generic_plan' = ANY (p.proconfig), false)
$$, 'every PL/pgSQL helper of a row policy plans once per session');

SELECT ok('plan_cache_mode=force_generic_plan' = ANY (proconfig)
          AND 'search_path=public, pg_temp' = ANY (proconfig),
          'has_permission keeps its search path and plans once per session')
FROM pg_proc WHERE oid = 'public.has_permission(uuid, uuid, text)'::regprocedure;

SELECT * FROM finish();
ROLLBACK;

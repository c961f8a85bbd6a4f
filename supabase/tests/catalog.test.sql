-- What the catalog must show for the rules to hold for every table, including tables added later.
BEGIN;
SELECT plan(9);

SELECT is_empty($$
    SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') AND NOT c.relrowsecurity
$$, 'every public table has row-level security enabled');

SELECT is_empty($$
    SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')
      AND NOT EXISTS (SELECT 1 FROM pg_policy p WHERE p.polrelid = c.oid)
$$, 'every public table has at least one policy');

SELECT is_empty($$
    SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind = 'v'
      AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = c.oid AND d.deptype = 'e')
      AND NOT coalesce('security_invoker=true' = ANY (c.reloptions), false)
$$, 'every public view applies the caller''s row policies (security_invoker)');

SELECT is_empty($$
    SELECT n.nspname || '.' || p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ')'
    FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
    WHERE p.prosecdef
      AND n.nspname NOT IN ('pg_catalog', 'information_schema')
      AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = p.oid AND d.deptype = 'e')
      AND NOT EXISTS (SELECT 1 FROM unnest(coalesce(p.proconfig, '{}')) c WHERE c LIKE 'search_path=%')
$$, 'every SECURITY DEFINER function sets its search_path');

-- Every foreign key a client can write (INSERT on the table or UPDATE of the column) is checked to
-- stay inside the caller's organization: the table carries the row trigger that runs the check on
-- insert and update, enabled.
SELECT is_empty($$
    SELECT c.relname || '.' || a.attname
    FROM pg_constraint k
    JOIN pg_class c ON c.oid = k.conrelid
    JOIN pg_namespace n ON n.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY (k.conkey)
    WHERE n.nspname = 'public' AND k.contype = 'f'
      AND (has_column_privilege('authenticated', c.oid, a.attnum, 'INSERT')
           OR has_column_privilege('authenticated', c.oid, a.attnum, 'UPDATE'))
      AND NOT EXISTS (
          SELECT 1 FROM pg_trigger t
          WHERE t.tgrelid = c.oid AND t.tgenabled <> 'D' AND NOT t.tgisinternal
            AND t.tgfoid = 'public.tl_check_references()'::regprocedure
            AND (t.tgtype & 1) = 1      -- for each row
            AND (t.tgtype & 2) = 2      -- before
            AND (t.tgtype & 4) = 4      -- insert
            AND (t.tgtype & 16) = 16)   -- update
$$, 'every client-writable foreign key is checked to stay inside the caller''s organization');

-- Foreign keys the check cannot follow (several columns) would pass unchecked.
SELECT is_empty($$
    SELECT k.conname FROM pg_constraint k JOIN pg_namespace n ON n.oid = k.connamespace
    WHERE n.nspname = 'public' AND k.contype = 'f' AND cardinality(k.conkey) <> 1
$$, 'every public foreign key has one column');

SELECT is_empty($$
    SELECT c.relname || ': ' || p.privilege_type
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace,
         LATERAL (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('DELETE'), ('TRUNCATE')) AS p(privilege_type)
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v')
      AND CASE WHEN p.privilege_type IN ('SELECT', 'INSERT', 'UPDATE')
               THEN has_any_column_privilege('anon', c.oid, p.privilege_type)
               ELSE has_table_privilege('anon', c.oid, p.privilege_type) END
$$, 'a caller without a session reads and writes no public table');

SELECT is_empty($$
    SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')
      AND has_table_privilege('authenticated', c.oid, 'TRUNCATE')
$$, 'no client may truncate a table');

-- The columns only procedures may change (archiving, moving between farms, lifecycle).
SELECT is_empty($$
    SELECT t || '.' || col FROM (VALUES
        ('premises', 'is_active'), ('premises', 'organization_id'),
        ('locations', 'operational_status'), ('locations', 'premises_id'), ('locations', 'archived_at'),
        ('locations', 'organization_id'),
        ('plants', 'lifecycle_stage'), ('plants', 'premises_id'), ('plants', 'location_id'),
        ('plants', 'deleted_at'), ('plants', 'organization_id'), ('plants', 'lot_id'), ('plants', 'harvest_id'),
        ('plant_lots', 'lifecycle_stage'), ('harvest_batches', 'status'), ('tag_inventory', 'status'),
        ('organization_memberships', 'organization_id'), ('organization_memberships', 'user_id')) AS v(t, col)
    WHERE has_column_privilege('authenticated', 'public.' || t, col, 'UPDATE')
$$, 'archive, farm and lifecycle columns cannot be changed by a table write');

SELECT * FROM finish();
ROLLBACK;

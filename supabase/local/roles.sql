-- The part of a bare PostgreSQL's preparation that needs a superuser: the roles requests take (a hosted
-- project has them already), and the database owner's membership in them, so the owner can load
-- everything else and the gateway can take a caller's role for each request. Run it as a superuser,
-- connected to the database the owner owns:
--     psql -v ON_ERROR_STOP=1 -d tilmora -f supabase/local/roles.sql
-- Safe to run again: every statement checks for what exists.

SET client_min_messages = warning;

DO $roles$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
        CREATE ROLE anon NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
        CREATE ROLE authenticated NOLOGIN NOINHERIT;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'service_role') THEN
        -- Like the hosted service key: row-level security does not apply to it.
        CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticator') THEN
        -- Requests log in as it; it holds no rights of its own. Its password is set apart from this
        -- file (ALTER ROLE authenticator PASSWORD ..., or psql's \password authenticator).
        CREATE ROLE authenticator LOGIN NOINHERIT;
    END IF;
END
$roles$;

GRANT anon, authenticated, service_role TO authenticator;

-- The database's owner loads the schema and, for every request, takes the caller's role. A superuser
-- owner needs no membership (and a role cannot be granted to itself).
DO $grant_owner$
DECLARE
    owner name := (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = current_database());
BEGIN
    IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = owner) THEN
        EXECUTE format('GRANT anon, authenticated, service_role TO %I', owner);
    END IF;
END
$grant_owner$;

-- What a hosted project already provides and a bare PostgreSQL 15 lacks: the auth schema with its claim
-- readers, and the storage schema for object metadata. Applied by the database's owner (the gateway, or
-- supabase/local/load) before the migrations, once the request roles exist (roles.sql, a superuser's
-- step); never part of the migrations. Safe to apply again: every statement checks for what exists.

SET client_min_messages = warning;

CREATE EXTENSION IF NOT EXISTS pgcrypto;

GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- auth
-- ---------------------------------------------------------------------------

CREATE SCHEMA IF NOT EXISTS auth;
GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role;

CREATE TABLE IF NOT EXISTS auth.users (
    instance_id uuid,
    id uuid PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    aud text DEFAULT 'authenticated',
    role text DEFAULT 'authenticated',
    email text CONSTRAINT users_email_check CHECK (email IS NULL OR (email = lower(btrim(email)) AND email LIKE '%_@_%')),
    encrypted_password text,
    email_confirmed_at timestamptz,
    last_sign_in_at timestamptz,
    raw_app_meta_data jsonb NOT NULL DEFAULT '{}'::jsonb,
    raw_user_meta_data jsonb NOT NULL DEFAULT '{}'::jsonb,
    is_super_admin boolean,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    -- Set when the account is switched off: no sign-in, no refresh.
    disabled_at timestamptz,
    banned_until timestamptz,
    deleted_at timestamptz,
    is_anonymous boolean NOT NULL DEFAULT false
);
CREATE UNIQUE INDEX IF NOT EXISTS users_email_key ON auth.users (email);

-- One sign-in: every refresh token of one rotation chain belongs to one session.
CREATE TABLE IF NOT EXISTS auth.sessions (
    id uuid PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    user_id uuid NOT NULL CONSTRAINT sessions_user_id_fkey REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    not_after timestamptz,
    user_agent text,
    ip inet
);
CREATE INDEX IF NOT EXISTS sessions_user_id_idx ON auth.sessions (user_id);

CREATE TABLE IF NOT EXISTS auth.refresh_tokens (
    id uuid PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    user_id uuid NOT NULL CONSTRAINT refresh_tokens_user_id_fkey REFERENCES auth.users (id) ON DELETE CASCADE,
    session_id uuid CONSTRAINT refresh_tokens_session_id_fkey REFERENCES auth.sessions (id) ON DELETE CASCADE,
    parent_id uuid CONSTRAINT refresh_tokens_parent_id_fkey REFERENCES auth.refresh_tokens (id) ON DELETE SET NULL,
    -- The crew operator a PIN unlock signed in (no foreign key: the operators live in the public
    -- schema, which the migrations create after this file).
    operator_id uuid,
    token_hash text NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    expires_at timestamptz NOT NULL,
    revoked_at timestamptz,
    replaced_at timestamptz
);
CREATE UNIQUE INDEX IF NOT EXISTS refresh_tokens_token_hash_key ON auth.refresh_tokens (token_hash);
CREATE INDEX IF NOT EXISTS refresh_tokens_user_id_idx ON auth.refresh_tokens (user_id);
CREATE INDEX IF NOT EXISTS refresh_tokens_session_id_idx ON auth.refresh_tokens (session_id);
CREATE INDEX IF NOT EXISTS refresh_tokens_operator_id_idx ON auth.refresh_tokens (operator_id);

-- Only the gateway (the owner) reads and writes the credential tables; request roles see nothing.
REVOKE ALL ON auth.users, auth.sessions, auth.refresh_tokens FROM PUBLIC, anon, authenticated;
GRANT ALL ON auth.users, auth.sessions, auth.refresh_tokens TO service_role;

-- The request's claims, as the gateway sets them for the transaction:
-- set_config('request.jwt.claims', '{"sub": "...", "role": "authenticated", ...}', true).
CREATE OR REPLACE FUNCTION auth.jwt() RETURNS jsonb
    LANGUAGE sql STABLE
AS $$
    SELECT coalesce(nullif(current_setting('request.jwt.claim', true), ''),
                    nullif(current_setting('request.jwt.claims', true), ''))::jsonb
$$;

CREATE OR REPLACE FUNCTION auth.uid() RETURNS uuid
    LANGUAGE sql STABLE
AS $$
    SELECT nullif(coalesce(nullif(current_setting('request.jwt.claim.sub', true), ''),
                           nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'), '')::uuid
$$;

CREATE OR REPLACE FUNCTION auth.role() RETURNS text
    LANGUAGE sql STABLE
AS $$
    SELECT coalesce(nullif(current_setting('request.jwt.claim.role', true), ''),
                    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'role')
$$;

CREATE OR REPLACE FUNCTION auth.email() RETURNS text
    LANGUAGE sql STABLE
AS $$
    SELECT coalesce(nullif(current_setting('request.jwt.claim.email', true), ''),
                    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'email')
$$;

GRANT EXECUTE ON FUNCTION auth.jwt(), auth.uid(), auth.role(), auth.email() TO anon, authenticated, service_role;

-- The token check of every request, run in the request's own transaction before
-- it takes the caller's role: the claims to set for the user a validly signed
-- access token names (and the sign-in it belongs to), or an error (28000) when
-- that user may no longer act (unknown, switched off, banned or deleted). Only
-- the gateway's logins may call it: a signed-in caller could otherwise learn
-- about other users.
CREATE OR REPLACE FUNCTION auth.caller_claims(p_user uuid, p_session uuid) RETURNS text
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = ''
AS $$
DECLARE
    v_email text;
BEGIN
    SELECT u.email INTO v_email
    FROM auth.users u
    WHERE u.id = p_user
      AND u.disabled_at IS NULL AND u.deleted_at IS NULL AND (u.banned_until IS NULL OR u.banned_until <= now());
    IF NOT FOUND THEN
        RAISE EXCEPTION 'invalid JWT: unknown user' USING ERRCODE = '28000';
    END IF;
    RETURN jsonb_strip_nulls(jsonb_build_object('sub', p_user, 'role', 'authenticated', 'aud', 'authenticated',
                                                'email', nullif(v_email, ''), 'session_id', p_session))::text;
END
$$;
REVOKE ALL ON FUNCTION auth.caller_claims(uuid, uuid) FROM PUBLIC, anon, authenticated, service_role;
-- The login holds no rights on the schema's tables: it may reach this function only.
GRANT USAGE ON SCHEMA auth TO authenticator;
GRANT EXECUTE ON FUNCTION auth.caller_claims(uuid, uuid) TO authenticator;

-- ---------------------------------------------------------------------------
-- storage
-- ---------------------------------------------------------------------------

CREATE SCHEMA IF NOT EXISTS storage;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, service_role;

CREATE TABLE IF NOT EXISTS storage.buckets (
    id text PRIMARY KEY NOT NULL,
    name text NOT NULL,
    owner uuid,
    public boolean NOT NULL DEFAULT false,
    file_size_limit bigint,
    allowed_mime_types text[],
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS bname ON storage.buckets (name);

CREATE TABLE IF NOT EXISTS storage.objects (
    id uuid PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    bucket_id text NOT NULL CONSTRAINT objects_bucketId_fkey REFERENCES storage.buckets (id),
    name text NOT NULL CONSTRAINT objects_name_check CHECK (length(name) > 0),
    owner uuid,
    owner_id text,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    last_accessed_at timestamptz DEFAULT now(),
    -- {"mimetype": ..., "size": ...} as the hosted service keeps it.
    metadata jsonb,
    path_tokens text[] GENERATED ALWAYS AS (string_to_array(name, '/')) STORED,
    version text
);
CREATE UNIQUE INDEX IF NOT EXISTS bucketid_objname ON storage.objects (bucket_id, name);

-- The first path segment, which our policies read as the organization (and farm) the file belongs to.
CREATE OR REPLACE FUNCTION storage.foldername(name text) RETURNS text[]
    LANGUAGE sql IMMUTABLE
AS $$
    SELECT (string_to_array(name, '/'))[1:greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;

CREATE OR REPLACE FUNCTION storage.filename(name text) RETURNS text
    LANGUAGE sql IMMUTABLE
AS $$
    SELECT (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;

CREATE OR REPLACE FUNCTION storage.extension(name text) RETURNS text
    LANGUAGE sql IMMUTABLE
AS $$
    SELECT CASE WHEN storage.filename(name) LIKE '%.%'
                THEN lower(regexp_replace(storage.filename(name), '^.*\.', ''))
                ELSE '' END
$$;

GRANT EXECUTE ON FUNCTION storage.foldername(text), storage.filename(text), storage.extension(text)
    TO anon, authenticated, service_role;

ALTER TABLE storage.buckets ENABLE ROW LEVEL SECURITY;
ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;

GRANT SELECT ON storage.buckets TO anon, authenticated;
GRANT ALL ON storage.buckets, storage.objects TO service_role;
GRANT SELECT, INSERT, UPDATE, DELETE ON storage.objects TO authenticated;

-- Migrations the local clusters have applied (the layout the hosted tooling keeps).
CREATE SCHEMA IF NOT EXISTS supabase_migrations;
CREATE TABLE IF NOT EXISTS supabase_migrations.schema_migrations (
    version text PRIMARY KEY NOT NULL,
    name text,
    statements text[]
);

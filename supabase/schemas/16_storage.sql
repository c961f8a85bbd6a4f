-- The current definition of stored files: buckets, the rows that name each file, and the policies over them.

CREATE POLICY tilmora_buckets_read ON storage.buckets FOR SELECT TO authenticated
    USING (id IN ('documents', 'photos', 'site-plans'));

INSERT INTO storage.buckets (id, name, owner, public, file_size_limit, allowed_mime_types) VALUES
    ('documents', 'documents', NULL, false, NULL, NULL),
    ('photos', 'photos', NULL, false, NULL, NULL),
    ('site-plans', 'site-plans', NULL, false, NULL, NULL);

-- Every object lives in its organization's folder, org/<organization id>/...; only members of that
-- organization read, write, sign or delete it.
CREATE FUNCTION public.may_use_object(p_bucket text, p_name text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT p_bucket IN ('documents', 'photos', 'site-plans')
           AND array_length(string_to_array(p_name, '/'), 1) >= 3
           AND split_part(p_name, '/', 1) = 'org'
           AND split_part(p_name, '/', 2) = ANY (SELECT o::text FROM unnest(public.member_organizations()) o));
END
$$;

REVOKE ALL ON FUNCTION public.may_use_object(p_bucket text, p_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.may_use_object(p_bucket text, p_name text) TO authenticated;
GRANT ALL ON FUNCTION public.may_use_object(p_bucket text, p_name text) TO service_role;

-- The rows naming object p_name of p_bucket, with the keys each asks: any of read_keys to read, any
-- of write_keys to replace, any of delete_keys to delete. A certificate's document also answers to
-- the certificate keys. `live` is false for a row kept only for the record (a deleted document).
CREATE OR REPLACE FUNCTION public.tl_object_rows(p_bucket text, p_name text)
RETURNS TABLE (organization_id uuid, premises_id uuid, live boolean, read_keys text[], write_keys text[],
               delete_keys text[])
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT a.organization_id, a.premises_id, a.deleted_at IS NULL,
           CASE WHEN a.entity_type = 'certificate' THEN ARRAY['documents.read', 'certificates.read']
                ELSE ARRAY['documents.read'] END,
           CASE WHEN a.entity_type = 'certificate'
                THEN ARRAY['documents.create', 'documents.update', 'certificates.create', 'certificates.update']
                ELSE ARRAY['documents.create', 'documents.update'] END,
           CASE WHEN a.entity_type = 'certificate' THEN ARRAY['documents.delete', 'certificates.delete']
                ELSE ARRAY['documents.delete'] END
    FROM attachments a WHERE p_bucket IN ('documents', 'photos') AND a.storage_path = p_name
    UNION ALL
    SELECT s.organization_id, s.premises_id, true, ARRAY['siteplans.read'], ARRAY['siteplans.create', 'siteplans.update'],
           ARRAY['siteplans.update']
    FROM site_plan_sources s WHERE p_bucket = 'site-plans' AND s.storage_path = p_name
    UNION ALL
    SELECT d.organization_id, d.premises_id, true, ARRAY['plants.read'], ARRAY['plants.create'], ARRAY['plants.update']
    FROM plant_diagnoses d WHERE p_bucket = 'photos' AND d.photo_path = p_name
$$;

REVOKE ALL ON FUNCTION public.tl_object_rows(p_bucket text, p_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_object_rows(p_bucket text, p_name text) TO service_role;

-- Whether the caller may `p_action` ('read', 'create', 'update' or 'delete') object p_name of
-- p_bucket. The one rule behind the storage policies and the gateway's storage checks. 'create' and
-- 'update' are one question, "may this caller write the object at this path now": a path taken by an
-- object the caller may not replace is refused either way. A policy passes the row's owner, which
-- counts while the row is being written (the statement's snapshot does not hold it yet).
CREATE FUNCTION public.tl_object_allowed(p_bucket text, p_name text, p_action text, p_owner uuid DEFAULT NULL::uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
DECLARE
    v_org uuid;
    v_owner uuid;
    v_exists boolean;
    v_rows boolean;
BEGIN
    IF auth.uid() IS NULL OR NOT coalesce(public.may_use_object(p_bucket, p_name), false) THEN
        RETURN false;
    END IF;
    v_org := split_part(p_name, '/', 2)::uuid;
    SELECT true, o.owner INTO v_exists, v_owner FROM storage.objects o WHERE o.bucket_id = p_bucket AND o.name = p_name;
    v_exists := coalesce(v_exists, false);
    v_owner := coalesce(v_owner, p_owner);
    v_rows := EXISTS (SELECT 1 FROM public.tl_object_rows(p_bucket, p_name) r WHERE r.organization_id = v_org);
    IF p_action = 'read' THEN
        IF EXISTS (SELECT 1 FROM public.tl_object_rows(p_bucket, p_name) r WHERE r.organization_id = v_org AND r.live) THEN
            RETURN EXISTS (SELECT 1 FROM public.tl_object_rows(p_bucket, p_name) r
                           WHERE r.organization_id = v_org AND r.live
                             AND public.tl_row_keys(r.organization_id, r.premises_id, r.read_keys, true));
        END IF;
        RETURN NOT v_rows AND coalesce(v_owner = auth.uid(), false);
    ELSIF p_action = 'delete' THEN
        IF v_rows THEN
            RETURN NOT EXISTS (SELECT 1 FROM public.tl_object_rows(p_bucket, p_name) r
                               WHERE NOT public.tl_row_keys(r.organization_id, r.premises_id, r.delete_keys, false));
        END IF;
        RETURN coalesce(v_owner = auth.uid(), false);
    ELSIF p_action IN ('create', 'update') THEN
        IF v_rows THEN
            RETURN NOT EXISTS (SELECT 1 FROM public.tl_object_rows(p_bucket, p_name) r
                               WHERE NOT public.tl_row_keys(r.organization_id, r.premises_id, r.write_keys, false));
        END IF;
        -- An upload over an object of no row replaces only the uploader's own.
        IF v_exists THEN
            RETURN coalesce(v_owner = auth.uid(), false);
        END IF;
        -- A new file: its row is written next, by someone who may write such rows somewhere here.
        -- A plant check's photo is written by whoever may start the check: the key that adds plants.
        RETURN v_org = ANY (public.readable_organizations(VARIADIC CASE
                   WHEN p_bucket = 'documents' THEN ARRAY['documents.create', 'certificates.create', 'certificates.update']
                   WHEN p_bucket = 'photos' AND split_part(p_name, '/', 3) = 'plant-diagnosis' THEN ARRAY['plants.create']
                   WHEN p_bucket = 'photos' THEN ARRAY['documents.create', 'plants.update']
                   ELSE ARRAY['siteplans.create', 'siteplans.update'] END));
    END IF;
    RETURN false;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_object_allowed(p_bucket text, p_name text, p_action text, p_owner uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_object_allowed(p_bucket text, p_name text, p_action text, p_owner uuid) TO authenticated;
GRANT ALL ON FUNCTION public.tl_object_allowed(p_bucket text, p_name text, p_action text, p_owner uuid) TO service_role;

CREATE POLICY tilmora_objects_delete ON storage.objects FOR DELETE TO authenticated
    USING (public.tl_object_allowed(bucket_id, name, 'delete', owner));

CREATE POLICY tilmora_objects_insert ON storage.objects FOR INSERT TO authenticated
    WITH CHECK (public.tl_object_allowed(bucket_id, name, 'create', owner) AND owner = (SELECT auth.uid()));

CREATE POLICY tilmora_objects_read ON storage.objects FOR SELECT TO authenticated
    USING (public.tl_object_allowed(bucket_id, name, 'read', owner));

CREATE POLICY tilmora_objects_update ON storage.objects FOR UPDATE TO authenticated
    USING (public.tl_object_allowed(bucket_id, name, 'update', owner))
    WITH CHECK (public.tl_object_allowed(bucket_id, name, 'update', owner));

-- Whether a new row may name the object p_name in one of p_buckets: when an object is there, only
-- someone who may replace it (so nobody reads another farm's file by pointing a row of their own
-- farm at it).
-- Whether a new row may name the object p_name in one of p_buckets. A path outside the caller's
-- organizations is refused whether or not a file is there, so the answer never tells another
-- organization's paths that exist from those that do not. Inside them, as before: when an object
-- is there, only someone who may replace it.
-- Replaced: tl_may_name_object (last defined in 20261218000100_stored_file_scope.sql).
CREATE OR REPLACE FUNCTION public.tl_may_name_object(p_buckets text[], p_name text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM unnest(p_buckets) b WHERE coalesce(public.may_use_object(b, p_name), false))
       AND NOT EXISTS (SELECT 1 FROM storage.objects o
                       WHERE o.bucket_id = ANY (p_buckets) AND o.name = p_name
                         AND NOT public.tl_object_allowed(o.bucket_id, o.name, 'update'))
$$;

REVOKE ALL ON FUNCTION public.tl_may_name_object(p_buckets text[], p_name text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_may_name_object(p_buckets text[], p_name text) TO authenticated;
GRANT ALL ON FUNCTION public.tl_may_name_object(p_buckets text[], p_name text) TO service_role;

-- A client's row names only a file it could have put there itself (a trigger, so that it holds
-- whatever the row policies of these tables become).
CREATE FUNCTION public.tl_row_names_own_file()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_path text := to_jsonb(NEW) ->> TG_ARGV[0];
BEGIN
    IF TG_OP = 'UPDATE' AND v_path IS NOT DISTINCT FROM (to_jsonb(OLD) ->> TG_ARGV[0]) THEN
        RETURN NEW;
    END IF;
    IF NOT public.tl_may_name_object(TG_ARGV[1]::text[], v_path) THEN
        RAISE EXCEPTION 'new row violates row-level security policy for table "%"', TG_TABLE_NAME
            USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_row_names_own_file() FROM PUBLIC;

CREATE TRIGGER plant_diagnoses_names_own_file BEFORE INSERT OR UPDATE ON plant_diagnoses
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_row_names_own_file('photo_path', '{photos}');

CREATE TRIGGER attachments_names_own_file BEFORE INSERT OR UPDATE ON attachments
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_row_names_own_file('storage_path', '{documents,photos}');

CREATE TRIGGER site_plan_sources_names_own_file BEFORE INSERT OR UPDATE ON site_plan_sources
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_row_names_own_file('storage_path', '{site-plans}');

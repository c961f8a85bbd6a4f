-- A plant check's photo is written under the same key as the check itself: a new file in an
-- organization's plant-diagnosis folder needs the key that adds plants (which starting a check needs),
-- and so does replacing the photo a check names. Other photos keep their keys.
--
-- Replaced: public.tl_object_rows (the write key of a check's photo) and public.tl_object_allowed (the
-- key for a new file in the plant-diagnosis folder).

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

CREATE OR REPLACE FUNCTION public.tl_object_allowed(p_bucket text, p_name text, p_action text, p_owner uuid DEFAULT NULL)
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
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

ALTER FUNCTION public.tl_object_allowed(text, text, text, uuid) SET plan_cache_mode = force_generic_plan;

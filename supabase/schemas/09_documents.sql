-- The current definition of documents, certificates, reading of documents and their reminders.
--
-- Certificates and the organization's documents: what a client write of either
-- table must hold, the reminders a certificate arms, renewing a certificate, and
-- archiving, deleting and moving documents.

CREATE TABLE public.attachments (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    entity_type text NOT NULL,
    -- Polymorphic, no FK; client-made UUIDs are upper-case and kept as sent.
    entity_id text NOT NULL,
    storage_path text NOT NULL,
    file_name text NOT NULL,
    content_type text,
    size_bytes bigint,
    uploaded_by uuid DEFAULT auth.uid(),
    premises_id uuid,
    location_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    archived_at timestamp with time zone,
    deleted_at timestamp with time zone,
    CONSTRAINT attachments_entity_type_check CHECK ((entity_type = ANY (ARRAY['plant'::text, 'location'::text, 'harvest'::text, 'certificate'::text, 'document'::text]))),
    CONSTRAINT attachments_size_bytes_check CHECK ((size_bytes >= 0)),
    CONSTRAINT attachments_storage_path_check CHECK ((length(storage_path) > 0))
);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_pkey PRIMARY KEY (id);

ALTER TABLE public.attachments
    ADD CONSTRAINT attachments_file_name_length CHECK ((char_length(file_name) <= 200)) NOT VALID;

ALTER TABLE public.attachments
    ADD CONSTRAINT attachments_storage_path_length CHECK ((char_length(storage_path) <= 1024)) NOT VALID;

CREATE INDEX attachments_entity_idx ON attachments (entity_type, entity_id);

CREATE INDEX attachments_location_id_idx ON attachments (location_id);

CREATE INDEX attachments_organization_id_idx ON attachments (organization_id);

CREATE INDEX attachments_premises_id_idx ON attachments (premises_id);

CREATE INDEX IF NOT EXISTS attachments_storage_path_idx ON attachments (storage_path);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.attachments
    ADD CONSTRAINT attachments_uploaded_by_fkey FOREIGN KEY (uploaded_by) REFERENCES auth.users(id);

CREATE TRIGGER attachments_references_in_organization BEFORE INSERT OR UPDATE ON public.attachments FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.attachments ENABLE ROW LEVEL SECURITY;

CREATE POLICY attachments_insert ON attachments FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('documents.create'))::uuid[])
                 OR (premises_id IS NULL
                     AND organization_id = ANY ((SELECT public.permitted_organizations('documents.create'))::uuid[]))
                 OR (entity_type = 'certificate'
                     AND (premises_id = ANY ((SELECT public.permitted_farms('certificates.create', 'certificates.update'))::uuid[])
                          OR (premises_id IS NULL
                              AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.create', 'certificates.update'))::uuid[])))))
                AND starts_with(storage_path, 'org/' || organization_id::text || '/')
                AND (uploaded_by IS NULL OR uploaded_by = (SELECT auth.uid())));

-- A stored file named by a row lies in that row's organization folder (org/<organization id>/...).
CREATE POLICY attachments_read ON attachments FOR SELECT TO authenticated
    USING (deleted_at IS NULL
           AND (premises_id = ANY ((SELECT public.permitted_farms('documents.read'))::uuid[])
                OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('documents.read'))::uuid[]))
                OR (entity_type = 'certificate'
                    AND (premises_id = ANY ((SELECT public.permitted_farms('certificates.read'))::uuid[])
                         OR (premises_id IS NULL
                             AND organization_id = ANY ((SELECT public.readable_organizations('certificates.read'))::uuid[]))))));

GRANT ALL ON TABLE public.attachments TO service_role;
GRANT SELECT,INSERT ON TABLE public.attachments TO authenticated;

CREATE TABLE public.certificates (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    location_id uuid,
    kind text NOT NULL,
    title text NOT NULL,
    issuer text,
    certificate_number text,
    issue_date date,
    expiration_date date,
    status text DEFAULT 'active'::text NOT NULL,
    attachment_id uuid,
    -- Days before expiry, largest first; never null.
    reminder_intervals_days bigint[] DEFAULT '{}'::integer[] NOT NULL,
    notes text,
    created_by uuid DEFAULT auth.uid(),
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    renewed_from_id uuid,
    CONSTRAINT certificates_kind_check CHECK ((kind = ANY (ARRAY['license'::text, 'permit'::text, 'certificate'::text, 'insurance'::text, 'inspection_report'::text, 'registration'::text, 'other'::text]))),
    CONSTRAINT certificates_status_check CHECK ((status = ANY (ARRAY['active'::text, 'expired'::text, 'renewed'::text, 'archived'::text]))),
    CONSTRAINT certificates_title_check CHECK ((length(btrim(title)) > 0))
);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_pkey PRIMARY KEY (id);

ALTER TABLE public.certificates
    ADD CONSTRAINT certificates_certificate_number_length CHECK ((char_length(certificate_number) <= 200)) NOT VALID;

ALTER TABLE public.certificates
    ADD CONSTRAINT certificates_issuer_length CHECK ((char_length(issuer) <= 200)) NOT VALID;

ALTER TABLE public.certificates
    ADD CONSTRAINT certificates_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

ALTER TABLE public.certificates
    ADD CONSTRAINT certificates_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX certificates_attachment_id_idx ON certificates (attachment_id);

CREATE INDEX certificates_expiration_date_idx ON certificates (expiration_date);

CREATE INDEX certificates_location_id_idx ON certificates (location_id);

CREATE INDEX certificates_organization_id_idx ON certificates (organization_id);

CREATE INDEX certificates_premises_id_idx ON certificates (premises_id);

CREATE INDEX certificates_renewed_from_id_idx ON certificates (renewed_from_id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_attachment_id_fkey FOREIGN KEY (attachment_id) REFERENCES public.attachments(id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.certificates
    ADD CONSTRAINT certificates_renewed_from_id_fkey FOREIGN KEY (renewed_from_id) REFERENCES public.certificates(id) ON DELETE SET NULL;

CREATE TRIGGER certificates_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.certificates FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER certificates_references_in_organization BEFORE INSERT OR UPDATE ON public.certificates FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.certificates ENABLE ROW LEVEL SECURITY;

CREATE POLICY certificates_delete ON certificates FOR DELETE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.delete'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.delete'))::uuid[])));

CREATE POLICY certificates_insert ON certificates FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('certificates.create'))::uuid[])
                 OR (premises_id IS NULL
                     AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.create'))::uuid[])))
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

CREATE POLICY certificates_read ON certificates FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('certificates.read'))::uuid[])));

CREATE POLICY certificates_update ON certificates FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.update'))::uuid[])))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('certificates.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.update'))::uuid[])));

GRANT ALL ON TABLE public.certificates TO service_role;
GRANT SELECT,INSERT,DELETE ON TABLE public.certificates TO authenticated;

GRANT UPDATE(premises_id) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(location_id) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(kind) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(title) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(issuer) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(certificate_number) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(issue_date) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(expiration_date) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(status) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(attachment_id) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(reminder_intervals_days) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(notes) ON TABLE public.certificates TO authenticated;

GRANT UPDATE(renewed_from_id) ON TABLE public.certificates TO authenticated;

CREATE TABLE public.certificate_reminders (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    certificate_id uuid NOT NULL,
    days_before integer NOT NULL,
    remind_on date NOT NULL,
    sent_at timestamp with time zone,
    CONSTRAINT certificate_reminders_days_before_check CHECK ((days_before >= 0))
);

ALTER TABLE ONLY public.certificate_reminders
    ADD CONSTRAINT certificate_reminders_pkey PRIMARY KEY (id);

CREATE INDEX certificate_reminders_certificate_id_idx ON certificate_reminders (certificate_id);

CREATE INDEX certificate_reminders_remind_on_idx ON certificate_reminders (remind_on);

ALTER TABLE ONLY public.certificate_reminders
    ADD CONSTRAINT certificate_reminders_certificate_id_fkey FOREIGN KEY (certificate_id) REFERENCES public.certificates(id) ON DELETE CASCADE;

ALTER TABLE public.certificate_reminders ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON certificate_reminders AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.certificate_reminders TO service_role;

CREATE TABLE public.ai_extractions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    attachment_id uuid NOT NULL,
    document_type text,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

ALTER TABLE ONLY public.ai_extractions
    ADD CONSTRAINT ai_extractions_pkey PRIMARY KEY (id);

CREATE INDEX ai_extractions_attachment_id_idx ON ai_extractions (attachment_id);

CREATE INDEX ai_extractions_organization_id_idx ON ai_extractions (organization_id);

ALTER TABLE ONLY public.ai_extractions
    ADD CONSTRAINT ai_extractions_attachment_id_fkey FOREIGN KEY (attachment_id) REFERENCES public.attachments(id);

ALTER TABLE ONLY public.ai_extractions
    ADD CONSTRAINT ai_extractions_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.ai_extractions ENABLE ROW LEVEL SECURITY;

CREATE POLICY ai_extractions_read ON ai_extractions FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('documents.read', 'certificates.read'))::uuid[]));

GRANT ALL ON TABLE public.ai_extractions TO service_role;
GRANT SELECT ON TABLE public.ai_extractions TO authenticated;

CREATE TABLE public.ai_extraction_fields (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    extraction_id uuid NOT NULL,
    field_key text NOT NULL,
    normalized_value text,
    raw_value text,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

ALTER TABLE ONLY public.ai_extraction_fields
    ADD CONSTRAINT ai_extraction_fields_pkey PRIMARY KEY (id);

CREATE INDEX ai_extraction_fields_extraction_id_idx ON ai_extraction_fields (extraction_id);

CREATE INDEX ai_extraction_fields_organization_id_idx ON ai_extraction_fields (organization_id);

ALTER TABLE ONLY public.ai_extraction_fields
    ADD CONSTRAINT ai_extraction_fields_extraction_id_fkey FOREIGN KEY (extraction_id) REFERENCES public.ai_extractions(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.ai_extraction_fields
    ADD CONSTRAINT ai_extraction_fields_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.ai_extraction_fields ENABLE ROW LEVEL SECURITY;

CREATE POLICY ai_extraction_fields_read ON ai_extraction_fields FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('documents.read', 'certificates.read'))::uuid[]));

GRANT ALL ON TABLE public.ai_extraction_fields TO service_role;
GRANT SELECT ON TABLE public.ai_extraction_fields TO authenticated;

-- Every certificate write, beside the organization check all client writes get
-- (tl_check_references): a document it names is a live one, reminder days are
-- whole and from 1 to 3,650, a new row is active unless said otherwise, and an
-- author left out is the caller (the policy refuses anyone else).
CREATE FUNCTION public.tl_certificate_checks()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        NEW.created_by := coalesce(NEW.created_by, auth.uid());
        NEW.status := coalesce(NEW.status, 'active');
    END IF;
    IF NEW.attachment_id IS NOT NULL
       AND (TG_OP = 'INSERT' OR NEW.attachment_id IS DISTINCT FROM OLD.attachment_id)
       AND NOT EXISTS (SELECT 1 FROM attachments WHERE id = NEW.attachment_id
                         AND organization_id = NEW.organization_id AND deleted_at IS NULL) THEN
        PERFORM public.tl_refuse_reference('certificates', 'attachment_id', 'attachments', NEW.attachment_id::text);
    END IF;
    IF NEW.reminder_intervals_days IS NULL THEN
        NEW.reminder_intervals_days := '{}';
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(NEW.reminder_intervals_days) d WHERE d IS NULL OR d < 1 OR d > 3650) THEN
        RAISE EXCEPTION USING MESSAGE = 'Reminder days must be whole numbers from 1 to 3,650.', ERRCODE = '22023';
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_certificate_checks() FROM PUBLIC;

CREATE TRIGGER certificates_checks BEFORE INSERT OR UPDATE ON certificates
    FOR EACH ROW EXECUTE FUNCTION public.tl_certificate_checks();

-- The reminders of one certificate, armed afresh from its expiry and reminder
-- days: only an active certificate with a date reminds, and only of days still to
-- come. A changed date sends every reminder again against the new date.
CREATE FUNCTION public.tl_arm_certificate_reminders()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    DELETE FROM certificate_reminders WHERE certificate_id = NEW.id;
    IF NEW.status = 'active' AND NEW.expiration_date IS NOT NULL THEN
        INSERT INTO certificate_reminders (certificate_id, days_before, remind_on)
        SELECT NEW.id, d, NEW.expiration_date - d::integer
        FROM (SELECT DISTINCT d FROM unnest(NEW.reminder_intervals_days) d) days
        WHERE NEW.expiration_date - d::integer >= current_date;
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_arm_certificate_reminders() FROM PUBLIC;

CREATE TRIGGER certificates_arm_reminders_insert AFTER INSERT ON certificates
    FOR EACH ROW EXECUTE FUNCTION public.tl_arm_certificate_reminders();

CREATE TRIGGER certificates_arm_reminders_update AFTER UPDATE OF expiration_date, reminder_intervals_days, status
    ON certificates
    FOR EACH ROW
    WHEN (OLD.expiration_date IS DISTINCT FROM NEW.expiration_date
          OR OLD.reminder_intervals_days IS DISTINCT FROM NEW.reminder_intervals_days
          OR OLD.status IS DISTINCT FROM NEW.status)
    EXECUTE FUNCTION public.tl_arm_certificate_reminders();

-- The certificate named by `p_certificate` once the caller may use `p_key` on
-- it: on its farm, or organization-wide for a certificate of no farm.
CREATE FUNCTION public.tl_checked_certificate(p_certificate uuid, p_key text)
RETURNS certificates
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row certificates;
    v_missing constant text := 'That certificate could not be found.';
BEGIN
    SELECT * INTO v_row FROM certificates WHERE id = p_certificate;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    IF v_row.premises_id IS NOT NULL THEN
        PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, v_missing);
    ELSIF NOT v_row.organization_id = ANY (public.member_organizations()) THEN
        PERFORM public.tl_refuse(v_missing);
    ELSIF NOT coalesce(public.has_permission(v_row.organization_id, NULL, p_key), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN v_row;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_certificate(p_certificate uuid, p_key text) FROM PUBLIC;

-- Renewing replaces the row: a new active certificate carries the old one's
-- kind, title, issuer, farm, space, reminders and notes with the new expiry (and
-- the new number and document when given); the old row becomes "renewed" and
-- leaves the list. Gives the new certificate's id.
CREATE FUNCTION public.mark_certificate_renewed(p_certificate uuid DEFAULT NULL, p_new_expiration date DEFAULT NULL,
                                                p_certificate_number text DEFAULT NULL,
                                                p_attachment_id uuid DEFAULT NULL)
RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_old certificates;
    v_new uuid;
    v_number text := nullif(public.tl_trimmed(p_certificate_number), '');
BEGIN
    IF p_certificate IS NULL THEN
        PERFORM public.tl_refuse('p_certificate is required');
    END IF;
    v_old := public.tl_checked_certificate(p_certificate, 'certificates.update');
    IF p_new_expiration IS NULL THEN
        PERFORM public.tl_refuse('Choose the new expiration date.');
    END IF;
    IF v_old.status = 'renewed' THEN
        PERFORM public.tl_refuse('This certificate was already renewed.');
    END IF;
    IF p_attachment_id IS NOT NULL
       AND NOT EXISTS (SELECT 1 FROM attachments WHERE id = p_attachment_id
                         AND organization_id = v_old.organization_id AND deleted_at IS NULL) THEN
        PERFORM public.tl_refuse('That document could not be found.');
    END IF;

    INSERT INTO certificates (organization_id, premises_id, location_id, kind, title, issuer, certificate_number,
                              issue_date, expiration_date, status, attachment_id, reminder_intervals_days, notes,
                              created_by, renewed_from_id)
    VALUES (v_old.organization_id, v_old.premises_id, v_old.location_id, v_old.kind, v_old.title, v_old.issuer,
            coalesce(v_number, v_old.certificate_number), NULL, p_new_expiration, 'active',
            coalesce(p_attachment_id, v_old.attachment_id), v_old.reminder_intervals_days, v_old.notes, auth.uid(),
            v_old.id)
    RETURNING id INTO v_new;
    UPDATE certificates SET status = 'renewed' WHERE id = v_old.id;

    PERFORM public.tl_audit(v_old.organization_id, auth.uid(), 'certificates.renew', 'certificates', v_old.id::text,
                            NULL, NULL, to_jsonb(v_old),
                            (SELECT to_jsonb(c) FROM certificates c WHERE id = v_new));
    RETURN v_new;
END;
$$;

REVOKE ALL ON FUNCTION public.mark_certificate_renewed(p_certificate uuid, p_new_expiration date, p_certificate_number text, p_attachment_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.mark_certificate_renewed(p_certificate uuid, p_new_expiration date, p_certificate_number text, p_attachment_id uuid) TO authenticated;

-- A client's attachment row names its file in its organization's folder by a
-- plain path. Runs after the organization check of
-- client writes (tl_check_references); a path outside the organization's folder
-- is left to the row policy, which refuses it.
CREATE FUNCTION public.tl_attachment_stored_file()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    NEW.uploaded_by := coalesce(NEW.uploaded_by, auth.uid());
    IF NOT starts_with(NEW.storage_path, 'org/' || NEW.organization_id::text || '/') THEN
        RETURN NEW;
    END IF;
    IF NEW.storage_path ~ '(^|/)\.\.?(/|$)' OR NEW.storage_path LIKE '%//%' THEN
        PERFORM public.tl_refuse('Files are stored in the organization''s own folder.');
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_attachment_stored_file() FROM PUBLIC;

-- Named to fire after attachments_references_in_organization (triggers run in name order).
CREATE TRIGGER attachments_stored_file BEFORE INSERT ON attachments
    FOR EACH ROW WHEN (current_user = 'authenticated') EXECUTE FUNCTION public.tl_attachment_stored_file();

-- The documents named by `p_ids`, each checked for `p_key` on its farm (or
-- organization-wide for a document of no farm) and locked for the change. An id
-- that is no document, is deleted or lies outside the caller's view reads as
-- missing.
CREATE FUNCTION public.tl_checked_documents(p_ids uuid[], p_key text)
RETURNS SETOF attachments
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row attachments;
    v_missing constant text := 'That document could not be found.';
    v_count integer := 0;
BEGIN
    IF p_ids IS NULL OR cardinality(p_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose a document.');
    END IF;
    PERFORM public.tl_require_bounded('p_ids', cardinality(p_ids));
    FOR v_row IN SELECT * FROM attachments WHERE id = ANY (p_ids) AND entity_type = 'document' AND deleted_at IS NULL
                 ORDER BY id FOR UPDATE
    LOOP
        IF v_row.premises_id IS NOT NULL THEN
            PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, v_missing);
        ELSIF NOT v_row.organization_id = ANY (public.member_organizations()) THEN
            PERFORM public.tl_refuse(v_missing);
        ELSIF NOT coalesce(public.has_permission(v_row.organization_id, NULL, p_key), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        v_count := v_count + 1;
        RETURN NEXT v_row;
    END LOOP;
    IF v_count <> (SELECT count(DISTINCT x) FROM unnest(p_ids) x) THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_documents(p_ids uuid[], p_key text) FROM PUBLIC;

CREATE FUNCTION public.archive_documents(p_ids uuid[] DEFAULT NULL, p_archived boolean DEFAULT true)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row attachments;
BEGIN
    FOR v_row IN SELECT * FROM public.tl_checked_documents(p_ids, 'documents.update') LOOP
        UPDATE attachments
        SET archived_at = CASE WHEN coalesce(p_archived, true) THEN coalesce(archived_at, now()) END
        WHERE id = v_row.id;
        PERFORM public.tl_audit(v_row.organization_id, auth.uid(),
                                CASE WHEN coalesce(p_archived, true) THEN 'documents.archive' ELSE 'documents.unarchive' END,
                                'attachments', v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(a) FROM attachments a WHERE id = v_row.id));
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.archive_documents(p_ids uuid[], p_archived boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.archive_documents(p_ids uuid[], p_archived boolean) TO authenticated;

-- Deleting hides the row from the library and keeps it (with its extractions and
-- audit rows) for the record. Gives the stored files that no live row uses any
-- more, which the app then removes from the bucket.
CREATE FUNCTION public.delete_documents(p_ids uuid[] DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row attachments;
    v_paths text[] := '{}';
BEGIN
    FOR v_row IN SELECT * FROM public.tl_checked_documents(p_ids, 'documents.delete') LOOP
        UPDATE attachments SET deleted_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_row.organization_id, auth.uid(), 'documents.delete', 'attachments', v_row.id::text,
                                NULL, NULL, to_jsonb(v_row), NULL);
        v_paths := v_paths || v_row.storage_path;
    END LOOP;
    RETURN jsonb_build_object('removable_paths', (
        SELECT coalesce(jsonb_agg(DISTINCT p), '[]'::jsonb)
        FROM unnest(v_paths) p
        WHERE NOT EXISTS (SELECT 1 FROM attachments a WHERE a.storage_path = p AND a.deleted_at IS NULL)));
END;
$$;

REVOKE ALL ON FUNCTION public.delete_documents(p_ids uuid[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_documents(p_ids uuid[]) TO authenticated;

-- A document moves to a farm (and optionally one of its active spaces) or, with
-- no farm, becomes organization-wide. The caller needs `documents.update` where
-- the document is and where it goes.
CREATE FUNCTION public.move_documents(p_ids uuid[] DEFAULT NULL, p_premises uuid DEFAULT NULL,
                                      p_location uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row attachments;
BEGIN
    IF p_location IS NOT NULL AND p_premises IS NULL THEN
        PERFORM public.tl_refuse('Choose the farm of that space.');
    END IF;
    FOR v_row IN SELECT * FROM public.tl_checked_documents(p_ids, 'documents.update') LOOP
        IF p_premises IS NOT NULL THEN
            IF NOT EXISTS (SELECT 1 FROM premises WHERE id = p_premises AND organization_id = v_row.organization_id) THEN
                PERFORM public.tl_refuse('That farm could not be found.');
            END IF;
            PERFORM public.tl_require_farm(v_row.organization_id, p_premises, 'documents.update',
                                           'That farm could not be found.');
        ELSIF NOT coalesce(public.has_permission(v_row.organization_id, NULL, 'documents.update'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        IF p_location IS NOT NULL
           AND NOT EXISTS (SELECT 1 FROM locations WHERE id = p_location AND premises_id = p_premises
                             AND operational_status = 'active') THEN
            PERFORM public.tl_refuse('Choose an active space of that farm.');
        END IF;
        UPDATE attachments SET premises_id = p_premises, location_id = p_location WHERE id = v_row.id;
        PERFORM public.tl_audit(v_row.organization_id, auth.uid(), 'documents.move', 'attachments', v_row.id::text,
                                NULL, NULL, to_jsonb(v_row), (SELECT to_jsonb(a) FROM attachments a WHERE id = v_row.id));
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.move_documents(p_ids uuid[], p_premises uuid, p_location uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.move_documents(p_ids uuid[], p_premises uuid, p_location uuid) TO authenticated;

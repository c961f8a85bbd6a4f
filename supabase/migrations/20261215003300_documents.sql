-- Certificates and the organization's documents: what a client write of either
-- table must hold, the reminders a certificate arms, renewing a certificate, and
-- archiving, deleting and moving documents.

-- ===========================================================================
-- Certificates
-- ===========================================================================

-- Reminder days arrive from the app as 64-bit numbers: a wide column lets the
-- check below answer an absurd value with a sentence instead of an overflow.
ALTER TABLE certificates ALTER COLUMN reminder_intervals_days TYPE bigint[];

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

-- ===========================================================================
-- Attachments and documents
-- ===========================================================================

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

-- Internal helpers: no grant to anyone; the procedures reach them as their owner.
REVOKE ALL ON FUNCTION public.tl_certificate_checks(), public.tl_arm_certificate_reminders(),
    public.tl_checked_certificate(uuid, text), public.tl_attachment_stored_file(), public.tl_checked_documents(uuid[], text)
    FROM PUBLIC, anon, authenticated;

REVOKE ALL ON FUNCTION public.mark_certificate_renewed(uuid, date, text, uuid), public.archive_documents(uuid[], boolean),
    public.delete_documents(uuid[]), public.move_documents(uuid[], uuid, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.mark_certificate_renewed(uuid, date, text, uuid), public.archive_documents(uuid[], boolean),
    public.delete_documents(uuid[]), public.move_documents(uuid[], uuid, uuid) TO authenticated;

-- A certificate's document follows the certificate's permissions: whoever may add or renew a
-- certificate may store its document, and whoever may read certificates may open it, without
-- needing the document library's own permissions.
DROP POLICY attachments_read ON attachments;
CREATE POLICY attachments_read ON attachments FOR SELECT TO authenticated
    USING (deleted_at IS NULL
           AND (premises_id = ANY ((SELECT public.permitted_farms('documents.read'))::uuid[])
                OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('documents.read'))::uuid[]))
                OR (entity_type = 'certificate'
                    AND (premises_id = ANY ((SELECT public.permitted_farms('certificates.read'))::uuid[])
                         OR (premises_id IS NULL
                             AND organization_id = ANY ((SELECT public.readable_organizations('certificates.read'))::uuid[]))))));

DROP POLICY attachments_insert ON attachments;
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

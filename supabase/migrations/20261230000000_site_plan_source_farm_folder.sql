-- A site plan source lies in its own farm's folder of its own organization:
-- "org/<organization>/<farm>/...", the farm being one of that organization.
-- Before, any path under the organization's folder passed, so a source of one
-- farm could name an image kept for another.

DROP POLICY site_plan_sources_insert ON site_plan_sources;
CREATE POLICY site_plan_sources_insert ON site_plan_sources FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.create', 'siteplans.update'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises p
                            WHERE p.id = site_plan_sources.premises_id
                              AND p.organization_id = site_plan_sources.organization_id)
                AND starts_with(storage_path, 'org/' || organization_id::text || '/' || premises_id::text || '/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

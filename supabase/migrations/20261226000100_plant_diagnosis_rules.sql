-- Plant checks: people create the row and tick treatment steps; only the screening function writes
-- the status and the results. A new row names a farm of its own organization (a space and a plant of
-- that farm), a photo in that organization's plant-diagnosis folder, and needs the key that adds plants
-- there (the key the app's Diagnose action asks for).
--
-- Replaced: the plant_diagnoses insert and update grants and the insert policy.

REVOKE INSERT, UPDATE ON plant_diagnoses FROM authenticated;
GRANT INSERT (organization_id, premises_id, location_id, plant_id, photo_path, created_by) ON plant_diagnoses
    TO authenticated;
GRANT UPDATE (completed_steps) ON plant_diagnoses TO authenticated;

DROP POLICY plant_diagnoses_insert ON plant_diagnoses;
CREATE POLICY plant_diagnoses_insert ON plant_diagnoses FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.create'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises p WHERE p.id = premises_id AND p.organization_id = plant_diagnoses.organization_id)
                AND (location_id IS NULL
                     OR EXISTS (SELECT 1 FROM locations l WHERE l.id = location_id AND l.premises_id = plant_diagnoses.premises_id))
                AND (plant_id IS NULL
                     OR EXISTS (SELECT 1 FROM plants pl WHERE pl.id = plant_id AND pl.premises_id = plant_diagnoses.premises_id))
                AND starts_with(photo_path, 'org/' || organization_id::text || '/plant-diagnosis/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

-- Changes the schema-equality check must report, one of each kind it compares.
ALTER TABLE public.plants ALTER COLUMN notes SET DEFAULT '';
ALTER TABLE public.plants ALTER COLUMN origin_uid TYPE varchar(64);
ALTER TABLE public.plants DROP CONSTRAINT plants_notes_length;
ALTER FUNCTION public.tl_trimmed(text) STABLE;
DROP INDEX public.plants_batch_id_idx;
ALTER POLICY tilmora_objects_read ON storage.objects TO authenticated, anon;
ALTER TABLE public.devices DISABLE ROW LEVEL SECURITY;
GRANT SELECT ON public.email_outbox TO anon;
UPDATE storage.buckets SET public = NOT public WHERE id = 'photos';
ALTER TABLE public.plants DISABLE TRIGGER plants_references_in_organization;
ALTER VIEW public.plant_batches RESET (security_invoker);
CREATE FUNCTION public.tl_drift() RETURNS integer LANGUAGE sql AS 'SELECT 1';

-- The purposes a space starts with, by its space type, for the spaces a published
-- site plan creates. The app holds the same table for the spaces people create; a
-- test compares the two for every type. Exact and case-sensitive: a type outside
-- the table, and no type, start growing, as a new space does in the app; only
-- "other" starts with all four.
CREATE OR REPLACE FUNCTION public.tl_default_purposes(p_type text)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN p_type IN ('drying_room', 'drying_rack') THEN ARRAY['drying']
        WHEN p_type IN ('processing_area', 'packaging_area') THEN ARRAY['processing']
        WHEN p_type IN ('shed', 'storage_area') THEN ARRAY['storage']
        WHEN p_type IN ('water_tank', 'waste_area', 'compost_area') THEN ARRAY[]::text[]
        WHEN p_type = 'other' THEN ARRAY['drying', 'growing', 'processing', 'storage']
        ELSE ARRAY['growing']
    END
$$;
REVOKE ALL ON FUNCTION public.tl_default_purposes(text) FROM PUBLIC, anon, authenticated;

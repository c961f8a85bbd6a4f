-- Where a farm's plant tags sit: for every tag of the farm's inventory that is
-- assigned to a plant, the name of the space holding the plant or the lot that
-- carries the tag. The tag inventory asked this a handful of tags at a time
-- (hundreds of reads for a large farm); this answers the whole farm in one.
--
-- Runs as the caller, so the rows it sees are exactly those the table reads
-- showed before: the caller's readable tags, plants (not deleted), lots and spaces.
CREATE FUNCTION public.get_tag_places(p_premises uuid)
RETURNS jsonb
LANGUAGE sql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
AS $$
    WITH placed AS (
        SELECT t.organization_id, t.uid
        FROM tag_inventory t
        WHERE t.premises_id = p_premises AND t.status = 'assigned' AND t.tag_type = 'plant'
    )
    SELECT jsonb_build_object(
        'plants', coalesce((SELECT jsonb_object_agg(p.official_uid, l.name)
                            FROM placed t
                            JOIN plants p ON p.organization_id = t.organization_id AND p.official_uid = t.uid
                            JOIN locations l ON l.id = p.location_id
                            WHERE p.premises_id = p_premises), '{}'::jsonb),
        'lots', coalesce((SELECT jsonb_object_agg(pl.official_uid, l.name)
                          FROM placed t
                          JOIN plant_lots pl ON pl.organization_id = t.organization_id AND pl.official_uid = t.uid
                          JOIN locations l ON l.id = pl.location_id
                          WHERE pl.premises_id = p_premises), '{}'::jsonb));
$$;

REVOKE ALL ON FUNCTION public.get_tag_places(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_tag_places(uuid) TO authenticated, service_role;

-- Several boxes of one harvest packed under one shared tag are one package: the tag has one holder,
-- so the check at commit no longer refuses the pack sheet's "one tag for every box".
CREATE OR REPLACE FUNCTION public.tl_tag_faults(p_org uuid, p_uid text)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    -- plpgsql keeps the plan of its query for the session: the checks at commit run it per row changed.
    RETURN QUERY
        WITH holders AS (
            SELECT 'plant' AS kind, id::text AS holder, id::text AS package, 'a plant' AS what
            FROM plants WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'plant_lot', id::text, id::text, 'a lot' FROM plant_lots
            WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'package', id::text, harvest_id::text, 'a box' FROM harvest_boxes
            WHERE organization_id = p_org AND public.tl_normalized_tag(metrc_tag) = p_uid
        ),
        stock AS (SELECT * FROM tag_inventory WHERE organization_id = p_org AND uid = p_uid)
        SELECT 'tag_holder', format('tag %s is held by %s', p_uid, string_agg(h.what, ' and ' ORDER BY h.kind, h.package))
        FROM (SELECT DISTINCT kind, package, what FROM holders) h
        HAVING count(*) > 1
        UNION ALL
        SELECT 'tag_holder',
               CASE WHEN s.status = 'assigned'
                    THEN format('tag %s is assigned in the inventory to %s that does not hold it', p_uid,
                                CASE s.assigned_entity_type WHEN 'plant' THEN 'a plant' WHEN 'plant_lot' THEN 'a lot'
                                                            WHEN 'package' THEN 'a box' ELSE 'something' END)
                    ELSE format('tag %s is held by %s, but the inventory has it %s', p_uid,
                                (SELECT min(h.what) FROM holders h), replace(s.status, 'available', 'in stock')) END
        FROM stock s
        WHERE (s.status = 'assigned'
               AND NOT EXISTS (SELECT 1 FROM holders h WHERE h.kind = s.assigned_entity_type AND h.holder = s.assigned_entity_id))
           OR (s.status <> 'assigned' AND EXISTS (SELECT 1 FROM holders))
        UNION ALL
        SELECT 'tag_state_held', format('tag %s is in stock, but the state system holds it (an entry naming it was entered)',
                                        p_uid)
        FROM stock s
        WHERE s.status = 'available'
          AND EXISTS (SELECT 1 FROM metrc_submission_queue q
                      WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                        AND public.tl_entry_tags(q.payload) @> ARRAY[p_uid] AND q.organization_id = p_org);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tag_faults(p_org uuid, p_uid text) FROM PUBLIC;

-- A package packed in several boxes of one harvest counts as one holder of its tag, and a tag the
-- state system holds is found through the index of entered entries' tags alone; each function is
-- planned for the tag it checks. Two changes made side by side, brought to one definition.
CREATE OR REPLACE FUNCTION public.tl_tag_faults(p_org uuid, p_uid text)
RETURNS TABLE (invariant text, detail text)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
SET plan_cache_mode = force_custom_plan
AS $$
BEGIN
    -- Planned for each lot or tag as the tables stand: a plan kept from when a bulk write began (its
    -- tables still empty) would scan them whole for every row it wrote.
    RETURN QUERY
        -- A package packed in several boxes of one harvest is one holder.
        WITH holders AS (
            SELECT 'plant' AS kind, id::text AS holder, id::text AS one, 'a plant' AS what
            FROM plants WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'plant_lot', id::text, id::text, 'a lot'
            FROM plant_lots WHERE organization_id = p_org AND official_uid = p_uid
            UNION ALL
            SELECT 'package', id::text, harvest_id::text, 'a box' FROM harvest_boxes
            WHERE organization_id = p_org AND public.tl_normalized_tag(metrc_tag) = p_uid
        ),
        stock AS (SELECT * FROM tag_inventory WHERE organization_id = p_org AND uid = p_uid)
        SELECT 'tag_holder', format('tag %s is held by %s', p_uid,
                                    string_agg(DISTINCT h.what, ' and ' ORDER BY h.what DESC))
        FROM holders h
        HAVING count(DISTINCT (h.kind, h.one)) > 1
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
          -- By the index of entered entries' tags alone (the organization after): counting out the tags of
          -- every entry of the organization instead would cost a planning of tl_entry_tags per entry.
          AND EXISTS (SELECT 1
                      FROM (SELECT q.organization_id FROM metrc_submission_queue q
                            WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                              AND public.tl_entry_tags(q.payload) @> ARRAY[p_uid]
                            OFFSET 0) q
                      WHERE q.organization_id = p_org);
END;
$$;

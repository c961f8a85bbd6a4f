-- Where each page of a farm's tag inventory starts, so the inventory is read in pages of one
-- range of tag numbers each, side by side. Pages read by OFFSET made the database walk every row
-- before the page again for each page: about fifteen times the inventory at 30,000 tags. Runs as
-- the caller, so the bounds are those of the rows the caller may read.
--
-- Answers the tag numbers that start the second, third, ... page of `p_page` tags each, in tag
-- order (an empty array for one page or none). Tag numbers are unique within an organization, so
-- the pages [start of page i, start of page i + 1) hold every row exactly once, rows added
-- meanwhile included.
CREATE FUNCTION public.get_tag_inventory_bounds(p_premises uuid, p_page integer)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_page IS NULL OR p_page < 1 THEN
        RAISE EXCEPTION USING MESSAGE = 'A page holds at least one tag.', ERRCODE = 'P0001';
    END IF;
    RETURN coalesce((SELECT jsonb_agg(r.uid ORDER BY r.uid)
                     FROM (SELECT t.uid, row_number() OVER (ORDER BY t.uid) AS n
                           FROM tag_inventory t
                           WHERE t.premises_id = p_premises) r
                     WHERE r.n > 1 AND (r.n - 1) % p_page = 0), '[]'::jsonb);
END;
$$;

REVOKE ALL ON FUNCTION public.get_tag_inventory_bounds(uuid, integer) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_tag_inventory_bounds(uuid, integer) TO authenticated, service_role;

-- A space's floor count is read from the field as a signed 64-bit number and goes
-- to the column as one: no count the field accepts is refused or rounded on the way.
ALTER TABLE physical_count_entries ALTER COLUMN counted_count TYPE bigint;

-- The difference of a 64-bit count and an expected count is 64-bit too.
DROP FUNCTION public.tl_count_severity(integer);
CREATE FUNCTION public.tl_count_severity(p_difference bigint)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN abs(p_difference) >= 10 THEN 'critical'
        WHEN abs(p_difference) >= 5 THEN 'high'
        WHEN abs(p_difference) >= 2 THEN 'medium'
        ELSE 'low'
    END
$$;
REVOKE ALL ON FUNCTION public.tl_count_severity(bigint) FROM PUBLIC, anon, authenticated;

-- Records the floor count of one space of an open count.
DROP FUNCTION public.record_count_entry(uuid, uuid, integer);
CREATE FUNCTION public.record_count_entry(p_session uuid DEFAULT NULL, p_location uuid DEFAULT NULL,
                                          p_counted bigint DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_session physical_count_sessions := public.tl_checked_count_session(p_session, 'counts.create');
BEGIN
    IF p_counted IS NULL OR p_counted < 0 THEN
        PERFORM public.tl_refuse('Enter the plants counted as a whole number of 0 or more.');
    END IF;
    IF v_session.status <> 'in_progress' THEN
        PERFORM public.tl_refuse('This count is completed; its counts can no longer change.');
    END IF;
    UPDATE physical_count_entries
    SET counted_count = p_counted, counted_at = now(), counted_by = auth.uid()
    WHERE session_id = p_session AND location_id = p_location;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That space is not part of this count.');
    END IF;
END;
$$;
REVOKE ALL ON FUNCTION public.record_count_entry(uuid, uuid, bigint) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.record_count_entry(uuid, uuid, bigint) TO authenticated;

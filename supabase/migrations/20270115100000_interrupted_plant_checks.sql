-- A plant check names the run of the gateway that screens it, as a site plan reading does (each run
-- sets tilmora.gateway_run on its connections and holds an advisory lock on that id while it lives).
-- A check whose run ended before it finished (the gateway killed, the machine went down) can never
-- finish and stayed pending for good: when a gateway starts, each such check ends failed with the
-- reason. Checks of other gateways on the same database that are still running are left alone.
ALTER TABLE plant_diagnoses ADD COLUMN screening_run uuid;

-- Called by the gateway as it starts to screen a check's photo, for a caller it has let check plants.
CREATE FUNCTION public.start_plant_screening(p_diagnosis uuid)
RETURNS void
LANGUAGE sql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    UPDATE plant_diagnoses
    SET screening_run = nullif(current_setting('tilmora.gateway_run', true), '')::uuid
    WHERE id = p_diagnosis
$$;
REVOKE ALL ON FUNCTION public.start_plant_screening(uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.start_plant_screening(uuid) TO service_role;

-- Gives how many checks were failed.
CREATE FUNCTION public.fail_interrupted_plant_checks()
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_check record;
    v_count integer := 0;
BEGIN
    FOR v_check IN SELECT id, screening_run FROM plant_diagnoses
                   WHERE status NOT IN ('complete', 'failed') AND screening_run IS NOT NULL FOR UPDATE LOOP
        -- Held: its run still lives.
        CONTINUE WHEN NOT pg_try_advisory_lock(public.tl_gateway_run_lock(v_check.screening_run));
        PERFORM pg_advisory_unlock(public.tl_gateway_run_lock(v_check.screening_run));
        UPDATE plant_diagnoses
        SET status = 'failed',
            error = 'The check was interrupted before it finished. Check the photo again.'
        WHERE id = v_check.id;
        v_count := v_count + 1;
    END LOOP;
    RETURN v_count;
END;
$$;
REVOKE ALL ON FUNCTION public.fail_interrupted_plant_checks() FROM PUBLIC, anon, authenticated;

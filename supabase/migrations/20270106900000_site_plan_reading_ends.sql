-- A reading whose caller lost the right to add site plans on its farm while the image was read
-- (a role taken away mid-run) could neither finish nor fail: its job stayed "processing", the
-- farm's site plan screen waited on it for good, and it kept one of the source's scans. Finishing
-- still needs the right (no draft is written for someone who lost it); failing only needs the
-- running job to be of an organization the caller is a member of, so the gateway can always end
-- the job it opened and say why.
CREATE OR REPLACE FUNCTION public.fail_site_plan_reading(p_job uuid, p_message text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM site_plan_processing_jobs
    WHERE id = p_job AND status = 'processing' AND organization_id = ANY (public.member_organizations())
    FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION USING MESSAGE = 'That plan reading could not be found.', ERRCODE = 'P0002';
    END IF;
    UPDATE site_plan_processing_jobs
    SET status = 'failed', stage = 'failed',
        error_message = left(coalesce(nullif(btrim(p_message), ''), 'The plan could not be read.'), 500),
        updated_at = now()
    WHERE id = p_job;
END;
$$;
REVOKE ALL ON FUNCTION public.fail_site_plan_reading(uuid, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.fail_site_plan_reading(uuid, text) TO service_role;

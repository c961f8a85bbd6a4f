-- The screening's answer is written by one procedure the gateway calls after measuring the photo:
-- "complete" with the summary, severity, findings, treatment plan and confidence, or "failed" with
-- the reason. Only the gateway (service role) calls it; people never write these columns.

-- `p_report`: {"status": "complete", "summary", "severity", "findings" (array), "treatment_plan"
-- (object), "confidence" (0 to 1)} or {"status": "failed", "error"}. Gives the status written.
CREATE FUNCTION public.record_plant_screening(p_diagnosis uuid, p_report jsonb)
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_status text := p_report->>'status';
BEGIN
    IF v_status = 'complete' THEN
        IF jsonb_typeof(p_report->'confidence') IS DISTINCT FROM 'number' THEN
            PERFORM public.tl_refuse('A complete screening gives its confidence as a number.');
        END IF;
        UPDATE plant_diagnoses
        SET status = 'complete', summary = p_report->>'summary', severity = p_report->>'severity',
            findings = p_report->'findings', treatment_plan = p_report->'treatment_plan',
            confidence = (p_report->>'confidence')::double precision, reference_citations = NULL, error = NULL
        WHERE id = p_diagnosis;
    ELSIF v_status = 'failed' THEN
        UPDATE plant_diagnoses
        SET status = 'failed', error = coalesce(nullif(btrim(p_report->>'error'), ''), 'The analysis failed.')
        WHERE id = p_diagnosis;
    ELSE
        PERFORM public.tl_refuse('A screening ends complete or failed.');
    END IF;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That plant check could not be found.');
    END IF;
    RETURN v_status;
END;
$$;

REVOKE ALL ON FUNCTION public.record_plant_screening(uuid, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.record_plant_screening(uuid, jsonb) TO service_role;

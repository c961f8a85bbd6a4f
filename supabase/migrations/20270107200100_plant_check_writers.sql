-- Who may write a plant check's results and tick its steps.
--
-- The screening's answer is recorded for the person who asked for it, and only when they may add
-- plant checks on the check's farm (the right that creates one): someone who may only read a check
-- could otherwise rewrite its summary, findings and status by asking for a screening again.
-- Replaced: record_plant_screening (last defined in 20261226500100_plant_screening_results.sql).
CREATE OR REPLACE FUNCTION public.record_plant_screening(p_diagnosis uuid, p_report jsonb)
RETURNS text
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_status text := p_report->>'status';
    v_check plant_diagnoses;
BEGIN
    SELECT * INTO v_check FROM plant_diagnoses WHERE id = p_diagnosis FOR UPDATE;
    IF NOT FOUND OR NOT (v_check.premises_id = ANY (public.permitted_farms('plants.read'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'That plant check could not be found.', ERRCODE = 'P0002';
    END IF;
    IF NOT (v_check.premises_id = ANY (public.permitted_farms('plants.create'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'You don''t have permission to check plants on this farm.',
                              ERRCODE = '42501';
    END IF;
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
    RETURN v_status;
END;
$$;
REVOKE ALL ON FUNCTION public.record_plant_screening(uuid, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.record_plant_screening(uuid, jsonb) TO service_role;

-- Ticking a check's treatment steps (the one column people update) changes the plant's care: it
-- needs the right to update plants on the check's farm, not only to read them.
DROP POLICY plant_diagnoses_update ON plant_diagnoses;
CREATE POLICY plant_diagnoses_update ON plant_diagnoses FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[])
                AND starts_with(photo_path, 'org/' || organization_id::text || '/'));

-- The help search reads only as much as one answer needs: the first 2,000 passages, each cut to
-- 2,000 characters (a guide is far shorter; a longer list ran into the statement time-out).
-- Replaced: rank_help_passages (last defined in 20270105000000_plant_check_procedures.sql).
CREATE OR REPLACE FUNCTION public.rank_help_passages(p_passages jsonb, p_question text, p_limit integer)
RETURNS TABLE (title text, body text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    WITH q AS (
        SELECT coalesce(replace(plainto_tsquery('english', left(coalesce(p_question, ''), 2000))::text, '&', '|'), '')
                   AS en,
               coalesce(replace(plainto_tsquery('spanish', left(coalesce(p_question, ''), 2000))::text, '&', '|'), '')
                   AS es
    ), p AS (
        SELECT left(t.p_title, 2000) AS p_title, left(t.p_body, 2000) AS p_body,
               left(t.p_spanish, 2000) AS p_spanish, t.ord
        FROM ROWS FROM (jsonb_to_recordset(CASE WHEN jsonb_typeof(p_passages) = 'array' THEN p_passages
                                                ELSE '[]'::jsonb END)
                        AS (title text, body text, spanish text))
             WITH ORDINALITY AS t(p_title, p_body, p_spanish, ord)
        WHERE t.ord <= 2000
    ), scored AS (
        SELECT p.p_title, p.p_body, p.ord,
               (CASE WHEN q.en <> '' THEN ts_rank_cd(setweight(to_tsvector('english', coalesce(p.p_title, '')), 'A')
                                                     || to_tsvector('english', coalesce(p.p_body, '')), q.en::tsquery)
                     ELSE 0 END)
               + (CASE WHEN q.es <> '' THEN ts_rank_cd(to_tsvector('spanish', coalesce(p.p_spanish, '')), q.es::tsquery)
                       ELSE 0 END) AS rank
        FROM p, q
    )
    SELECT s.p_title, s.p_body FROM scored s
    WHERE s.rank > 0
    ORDER BY s.rank DESC, s.ord
    LIMIT greatest(0, least(coalesce(p_limit, 0), 20))
$$;
REVOKE ALL ON FUNCTION public.rank_help_passages(jsonb, text, integer) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.rank_help_passages(jsonb, text, integer) TO authenticated, service_role;

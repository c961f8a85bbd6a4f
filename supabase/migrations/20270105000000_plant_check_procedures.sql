-- What the gateway's plant-check functions read and write, as procedures: the check as the caller
-- sees it, the full-text ranking of passages for a question, and the chat's question and answer.
-- The gateway keeps only what must be native (the photo's colour screening, the HTTP shape).

-- The check as the caller sees it (the row policies decide): none for a check of a farm where they
-- may not read plants, or of another organization.
CREATE FUNCTION public.plant_check_record(p_diagnosis uuid)
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT jsonb_build_object('id', d.id, 'organization_id', d.organization_id, 'photo_path', d.photo_path,
                              'status', d.status, 'summary', d.summary, 'severity', d.severity,
                              'findings', d.findings, 'treatment_plan', d.treatment_plan)
    FROM plant_diagnoses d
    WHERE d.id = p_diagnosis
$$;
REVOKE ALL ON FUNCTION public.plant_check_record(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.plant_check_record(uuid) TO authenticated, service_role;

-- The best passages for a question by full-text search, English and Spanish: any word of the
-- question may match; a title weighs more than a body; equal ranks keep the passages' order.
-- `p_passages`: [{"title", "body", "spanish"}] ("spanish": the reviewed Spanish of title and body,
-- when there is one). Reads no table: the passages are what the caller searches.
CREATE FUNCTION public.rank_help_passages(p_passages jsonb, p_question text, p_limit integer)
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
        SELECT t.p_title, t.p_body, t.p_spanish, t.ord
        FROM ROWS FROM (jsonb_to_recordset(CASE WHEN jsonb_typeof(p_passages) = 'array' THEN p_passages
                                                ELSE '[]'::jsonb END)
                        AS (title text, body text, spanish text))
             WITH ORDINALITY AS t(p_title, p_body, p_spanish, ord)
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

-- A question about a check and the search's answer, as two turns, the answer a moment after. Only
-- the gateway writes the answer (people cannot call this), and only on a check its caller may read.
CREATE FUNCTION public.record_plant_check_exchange(p_diagnosis uuid, p_question text, p_reply text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_farm uuid;
BEGIN
    SELECT premises_id INTO v_farm FROM plant_diagnoses WHERE id = p_diagnosis;
    IF v_farm IS NULL OR NOT (v_farm = ANY (public.permitted_farms('plants.read'))) THEN
        RAISE EXCEPTION USING MESSAGE = 'That plant check could not be found.', ERRCODE = 'P0002';
    END IF;
    IF coalesce(btrim(p_question), '') = '' OR coalesce(btrim(p_reply), '') = '' THEN
        PERFORM public.tl_refuse('A question and its answer are written together.');
    END IF;
    INSERT INTO plant_diagnosis_messages (diagnosis_id, role, content, created_at)
    VALUES (p_diagnosis, 'user', p_question, clock_timestamp()),
           (p_diagnosis, 'assistant', p_reply, clock_timestamp() + interval '1 millisecond');
END;
$$;
REVOKE ALL ON FUNCTION public.record_plant_check_exchange(uuid, text, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.record_plant_check_exchange(uuid, text, text) TO service_role;

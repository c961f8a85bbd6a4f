-- Physical counts: starting a count of a farm's spaces with the living plants each
-- holds at that moment, recording the floor count of each space, completing the
-- count into one reconciliation with a discrepancy per space that differs, and
-- resolving a discrepancy with its cause.
--
-- Reads need nothing new: the policies of the access migration already confine
-- every count, entry, reconciliation and discrepancy row (and the farms and spaces
-- the screens embed or name) to the farms of the caller's organization the caller
-- may see. The procedures below are the only writers.

-- ===========================================================================
-- Helpers (internal: EXECUTE is revoked at the end of this file)
-- ===========================================================================

-- Living plants standing in one space right now (the space itself, not the spaces
-- nested in it: each of those has its own entry).
CREATE FUNCTION public.tl_count_living_in(p_location uuid)
RETURNS integer
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT count(*)::integer FROM plants
    WHERE location_id = p_location AND deleted_at IS NULL
      AND lifecycle_stage <> ALL (public.tl_gone_stages())
$$;

-- The count session named by `p_session`, locked for the caller's change. A session
-- of a farm the caller cannot see answers exactly like one that does not exist;
-- without `p_key` on its farm, a refusal.
CREATE FUNCTION public.tl_checked_count_session(p_session uuid, p_key text)
RETURNS physical_count_sessions
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row physical_count_sessions;
BEGIN
    SELECT * INTO v_row FROM physical_count_sessions WHERE id = p_session FOR UPDATE;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key,
                                   'That count could not be found.');
    RETURN v_row;
END;
$$;

-- How serious a difference is, by how many plants it is off.
CREATE FUNCTION public.tl_count_severity(p_difference integer)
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

-- ===========================================================================
-- Procedures
-- ===========================================================================

-- Starts a count of the farm's active spaces, or of the listed ones (each an
-- active space of that farm). Each space's expected count is taken now. Gives the
-- new session's id, which the client reads as a bare JSON text.
CREATE FUNCTION public.start_physical_count(p_premises uuid DEFAULT NULL, p_location_ids uuid[] DEFAULT NULL,
                                            p_note text DEFAULT NULL)
RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'counts.create');
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_spaces uuid[];
    v_farm_name text;
    v_session uuid;
BEGIN
    IF v_note IS NOT NULL AND length(v_note) > 2000 THEN
        PERFORM public.tl_refuse('A note may be at most 2,000 characters long.');
    END IF;
    IF p_location_ids IS NULL THEN
        SELECT array_agg(id ORDER BY name, id) INTO v_spaces
        FROM locations WHERE premises_id = p_premises AND operational_status = 'active';
        IF v_spaces IS NULL THEN
            PERFORM public.tl_refuse('This farm has no active spaces to count.');
        END IF;
    ELSE
        PERFORM public.tl_require_bounded('p_location_ids', cardinality(p_location_ids));
        SELECT array_agg(DISTINCT x) INTO v_spaces FROM unnest(p_location_ids) x WHERE x IS NOT NULL;
        IF v_spaces IS NULL THEN
            PERFORM public.tl_refuse('Choose at least one space to count.');
        END IF;
        -- A space of another farm or organization reads as one that does not exist.
        IF EXISTS (SELECT 1 FROM unnest(v_spaces) x
                   WHERE NOT EXISTS (SELECT 1 FROM locations l
                                     WHERE l.id = x AND l.premises_id = p_premises
                                       AND l.operational_status = 'active')) THEN
            PERFORM public.tl_refuse('A chosen space is not an active space of this farm.');
        END IF;
    END IF;

    SELECT name INTO v_farm_name FROM premises WHERE id = p_premises;
    INSERT INTO physical_count_sessions (organization_id, premises_id, title, status, started_by, notes)
    VALUES (v_org, p_premises,
            v_farm_name || ' count ' || to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD'),
            'in_progress', auth.uid(), v_note)
    RETURNING id INTO v_session;

    INSERT INTO physical_count_entries (session_id, location_id, expected_count)
    SELECT v_session, x, public.tl_count_living_in(x) FROM unnest(v_spaces) x;

    PERFORM public.tl_audit(v_org, auth.uid(), 'physical_count.start', 'physical_count_sessions', v_session::text,
                            NULL, NULL, NULL,
                            jsonb_build_object('premises_id', p_premises, 'spaces', cardinality(v_spaces),
                                               'notes', v_note));
    RETURN v_session;
END;
$$;

-- Records the floor count of one space of an open count.
CREATE FUNCTION public.record_count_entry(p_session uuid DEFAULT NULL, p_location uuid DEFAULT NULL,
                                          p_counted integer DEFAULT NULL)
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

-- Closes a count whose every space is counted and reconciles it: one
-- reconciliation session, one reconciliation entry per space and one open
-- discrepancy per space whose count differs (difference = counted - expected).
CREATE FUNCTION public.complete_physical_count(p_session uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_session physical_count_sessions := public.tl_checked_count_session(p_session, 'counts.create');
    v_recon uuid;
    v_found integer;
BEGIN
    IF v_session.status <> 'in_progress' THEN
        PERFORM public.tl_refuse('This count is already completed.');
    END IF;
    IF NOT EXISTS (SELECT 1 FROM physical_count_entries WHERE session_id = p_session) THEN
        PERFORM public.tl_refuse('This count has no spaces to complete.');
    END IF;
    IF EXISTS (SELECT 1 FROM physical_count_entries WHERE session_id = p_session AND counted_count IS NULL) THEN
        PERFORM public.tl_refuse('Count every space before completing.');
    END IF;

    UPDATE physical_count_sessions SET status = 'completed', completed_at = now() WHERE id = p_session;
    INSERT INTO reconciliation_sessions (organization_id, premises_id, physical_count_session_id)
    VALUES (v_session.organization_id, v_session.premises_id, p_session)
    RETURNING id INTO v_recon;

    WITH lines AS (
        SELECT e.location_id, coalesce(e.expected_count, 0) AS expected, e.counted_count AS counted,
               coalesce(l.name, 'Unknown space') AS space_name
        FROM physical_count_entries e LEFT JOIN locations l ON l.id = e.location_id
        WHERE e.session_id = p_session
    ), recorded AS (
        INSERT INTO reconciliation_entries (session_id, entity_type, entity_ref, expected_value, physical_value)
        SELECT v_recon, 'location', location_id::text, expected, counted FROM lines
        RETURNING id, entity_ref, expected_value, physical_value
    ), differing AS (
        INSERT INTO discrepancies (organization_id, premises_id, session_id, entry_id, title, expected_value,
                                   physical_value, difference, severity, status)
        SELECT v_session.organization_id, v_session.premises_id, v_recon, r.id,
               li.space_name || ': counted ' || li.counted || ', expected ' || li.expected,
               li.expected, li.counted, li.counted - li.expected,
               public.tl_count_severity(li.counted - li.expected), 'open'
        FROM recorded r JOIN lines li ON li.location_id::text = r.entity_ref
        WHERE li.counted <> li.expected
        RETURNING 1
    )
    SELECT count(*)::integer INTO v_found FROM differing;

    PERFORM public.tl_audit(v_session.organization_id, auth.uid(), 'physical_count.complete',
                            'physical_count_sessions', p_session::text, NULL, NULL,
                            jsonb_build_object('status', 'in_progress'),
                            jsonb_build_object('status', 'completed', 'discrepancy_count', v_found));
    RETURN jsonb_build_object('discrepancy_count', v_found);
END;
$$;

-- Settles an open discrepancy with what caused it; the cause is recorded in the
-- audit trail as well.
CREATE FUNCTION public.resolve_discrepancy(p_discrepancy uuid DEFAULT NULL, p_resolution text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row discrepancies;
    v_reason text := public.tl_trimmed(coalesce(p_resolution, ''));
BEGIN
    SELECT * INTO v_row FROM discrepancies WHERE id = p_discrepancy FOR UPDATE;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, 'reconciliation.update',
                                   'That discrepancy could not be found.');
    IF v_reason = '' THEN
        PERFORM public.tl_refuse('Explain what caused the mismatch.');
    END IF;
    IF length(v_reason) > 2000 THEN
        PERFORM public.tl_refuse('A resolution may be at most 2,000 characters long.');
    END IF;
    IF v_row.status IN ('resolved', 'approved') THEN
        PERFORM public.tl_refuse('This discrepancy is already resolved.');
    END IF;
    UPDATE discrepancies
    SET root_cause = v_reason, status = 'resolved', resolved_at = now(), resolved_by = auth.uid()
    WHERE id = p_discrepancy;
    PERFORM public.tl_audit(v_row.organization_id, auth.uid(), 'discrepancy.resolve', 'discrepancies',
                            p_discrepancy::text, v_reason, NULL,
                            jsonb_build_object('status', v_row.status, 'root_cause', v_row.root_cause),
                            jsonb_build_object('status', 'resolved', 'root_cause', v_reason));
END;
$$;

-- ===========================================================================
-- Who may call what
-- ===========================================================================

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('tl_count_living_in', 'tl_checked_count_session', 'tl_count_severity')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
    END LOOP;
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('start_physical_count', 'record_count_entry', 'complete_physical_count',
                            'resolve_discrepancy')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END;
$$;

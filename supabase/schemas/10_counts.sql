-- The current definition of physical counts and reconciliation.
--
-- Physical counts: starting a count of a farm's spaces with the living plants each
-- holds at that moment, recording the floor count of each space, completing the
-- count into one reconciliation with a discrepancy per space that differs, and
-- resolving a discrepancy with its cause.
--
-- Reads need nothing new: the policies of 01_access.sql already confine
-- every count, entry, reconciliation and discrepancy row (and the farms and spaces
-- the screens embed or name) to the farms of the caller's organization the caller
-- may see. The procedures below are the only writers.

CREATE TABLE public.physical_count_sessions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    title text NOT NULL,
    status text DEFAULT 'in_progress'::text NOT NULL,
    started_by uuid,
    started_at timestamp with time zone DEFAULT now() NOT NULL,
    completed_at timestamp with time zone,
    notes text,
    CONSTRAINT physical_count_sessions_status_check CHECK ((status = ANY (ARRAY['in_progress'::text, 'completed'::text])))
);

ALTER TABLE ONLY public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_pkey PRIMARY KEY (id);

ALTER TABLE public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

ALTER TABLE public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX physical_count_sessions_organization_id_idx ON physical_count_sessions (organization_id);

CREATE INDEX physical_count_sessions_premises_id_idx ON physical_count_sessions (premises_id);

ALTER TABLE ONLY public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.physical_count_sessions
    ADD CONSTRAINT physical_count_sessions_started_by_fkey FOREIGN KEY (started_by) REFERENCES auth.users(id);

ALTER TABLE public.physical_count_sessions ENABLE ROW LEVEL SECURITY;

CREATE POLICY physical_count_sessions_read ON physical_count_sessions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('counts.read'))::uuid[]));

GRANT ALL ON TABLE public.physical_count_sessions TO service_role;
GRANT SELECT ON TABLE public.physical_count_sessions TO authenticated;

CREATE TABLE public.physical_count_entries (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    session_id uuid NOT NULL,
    location_id uuid NOT NULL,
    expected_count integer,
    -- NULL until counted; 0 is a count.
    counted_count bigint,
    counted_at timestamp with time zone,
    counted_by uuid,
    CONSTRAINT physical_count_entries_counted_count_check CHECK ((counted_count >= 0)),
    CONSTRAINT physical_count_entries_expected_count_check CHECK ((expected_count >= 0))
);

ALTER TABLE ONLY public.physical_count_entries
    ADD CONSTRAINT physical_count_entries_pkey PRIMARY KEY (id);

CREATE INDEX physical_count_entries_location_id_idx ON physical_count_entries (location_id);

CREATE UNIQUE INDEX physical_count_entries_session_id_location_id_key ON physical_count_entries (session_id, location_id);

ALTER TABLE ONLY public.physical_count_entries
    ADD CONSTRAINT physical_count_entries_counted_by_fkey FOREIGN KEY (counted_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.physical_count_entries
    ADD CONSTRAINT physical_count_entries_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.physical_count_entries
    ADD CONSTRAINT physical_count_entries_session_id_fkey FOREIGN KEY (session_id) REFERENCES public.physical_count_sessions(id) ON DELETE CASCADE;

ALTER TABLE public.physical_count_entries ENABLE ROW LEVEL SECURITY;

CREATE POLICY physical_count_entries_read ON physical_count_entries FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM physical_count_sessions s WHERE s.id = session_id));

GRANT ALL ON TABLE public.physical_count_entries TO service_role;
GRANT SELECT ON TABLE public.physical_count_entries TO authenticated;

CREATE TABLE public.reconciliation_sessions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    physical_count_session_id uuid NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

ALTER TABLE ONLY public.reconciliation_sessions
    ADD CONSTRAINT reconciliation_sessions_pkey PRIMARY KEY (id);

CREATE INDEX reconciliation_sessions_organization_id_idx ON reconciliation_sessions (organization_id);

CREATE UNIQUE INDEX reconciliation_sessions_physical_count_session_id_key ON reconciliation_sessions (physical_count_session_id);

CREATE INDEX reconciliation_sessions_premises_id_idx ON reconciliation_sessions (premises_id);

ALTER TABLE ONLY public.reconciliation_sessions
    ADD CONSTRAINT reconciliation_sessions_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.reconciliation_sessions
    ADD CONSTRAINT reconciliation_sessions_physical_count_session_id_fkey FOREIGN KEY (physical_count_session_id) REFERENCES public.physical_count_sessions(id);

ALTER TABLE ONLY public.reconciliation_sessions
    ADD CONSTRAINT reconciliation_sessions_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE public.reconciliation_sessions ENABLE ROW LEVEL SECURITY;

CREATE POLICY reconciliation_sessions_read ON reconciliation_sessions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('reconciliation.read', 'counts.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('reconciliation.read', 'counts.read'))::uuid[])));

GRANT ALL ON TABLE public.reconciliation_sessions TO service_role;
GRANT SELECT ON TABLE public.reconciliation_sessions TO authenticated;

CREATE TABLE public.reconciliation_entries (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    session_id uuid NOT NULL,
    entity_type text DEFAULT 'location'::text NOT NULL,
    -- The space id as text (no FK).
    entity_ref text,
    expected_value double precision,
    physical_value double precision
);

ALTER TABLE ONLY public.reconciliation_entries
    ADD CONSTRAINT reconciliation_entries_pkey PRIMARY KEY (id);

CREATE INDEX reconciliation_entries_session_id_idx ON reconciliation_entries (session_id);

ALTER TABLE ONLY public.reconciliation_entries
    ADD CONSTRAINT reconciliation_entries_session_id_fkey FOREIGN KEY (session_id) REFERENCES public.reconciliation_sessions(id) ON DELETE CASCADE;

ALTER TABLE public.reconciliation_entries ENABLE ROW LEVEL SECURITY;

CREATE POLICY reconciliation_entries_read ON reconciliation_entries FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM reconciliation_sessions s WHERE s.id = session_id));

GRANT ALL ON TABLE public.reconciliation_entries TO service_role;
GRANT SELECT ON TABLE public.reconciliation_entries TO authenticated;

CREATE TABLE public.discrepancies (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    -- The reconciliation session, not the count session.
    session_id uuid NOT NULL,
    entry_id uuid,
    title text NOT NULL,
    expected_value double precision,
    physical_value double precision,
    -- counted - expected
    difference double precision,
    severity text NOT NULL,
    status text DEFAULT 'open'::text NOT NULL,
    root_cause text,
    resolved_at timestamp with time zone,
    resolved_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT discrepancies_severity_check CHECK ((severity = ANY (ARRAY['critical'::text, 'high'::text, 'medium'::text, 'low'::text, 'info'::text]))),
    CONSTRAINT discrepancies_status_check CHECK ((status = ANY (ARRAY['open'::text, 'in_progress'::text, 'resolved'::text, 'approved'::text])))
);

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_pkey PRIMARY KEY (id);

ALTER TABLE public.discrepancies
    ADD CONSTRAINT discrepancies_root_cause_length CHECK ((char_length(root_cause) <= 20000)) NOT VALID;

ALTER TABLE public.discrepancies
    ADD CONSTRAINT discrepancies_title_length CHECK ((char_length(title) <= 500)) NOT VALID;

CREATE INDEX discrepancies_entry_id_idx ON discrepancies (entry_id);

CREATE INDEX discrepancies_organization_id_idx ON discrepancies (organization_id);

CREATE INDEX discrepancies_premises_id_idx ON discrepancies (premises_id);

CREATE INDEX discrepancies_session_id_idx ON discrepancies (session_id);

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_entry_id_fkey FOREIGN KEY (entry_id) REFERENCES public.reconciliation_entries(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_resolved_by_fkey FOREIGN KEY (resolved_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.discrepancies
    ADD CONSTRAINT discrepancies_session_id_fkey FOREIGN KEY (session_id) REFERENCES public.reconciliation_sessions(id) ON DELETE CASCADE;

ALTER TABLE public.discrepancies ENABLE ROW LEVEL SECURITY;

CREATE POLICY discrepancies_read ON discrepancies FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('reconciliation.read', 'counts.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('reconciliation.read', 'counts.read'))::uuid[])));

GRANT ALL ON TABLE public.discrepancies TO service_role;
GRANT SELECT ON TABLE public.discrepancies TO authenticated;

-- A whole number above zero, as counts of plants and boxes are.
CREATE FUNCTION public.tl_require_positive_count(p_name text, p_value integer)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_value IS NULL OR p_value < 1 OR p_value > 1000000000 THEN
        PERFORM public.tl_refuse(format('%s must be a whole number greater than zero', p_name));
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_positive_count(p_name text, p_value integer) FROM PUBLIC;

-- Whether the rows of the organization tied to no farm count too: only for a
-- caller who holds the right organization-wide and asked for no single farm.
CREATE FUNCTION public.tl_counts_unassigned(p_org uuid, p_premises uuid, p_key text)
RETURNS boolean
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$ SELECT p_premises IS NULL AND coalesce(public.has_permission(p_org, NULL, p_key), false) $$;

REVOKE ALL ON FUNCTION public.tl_counts_unassigned(p_org uuid, p_premises uuid, p_key text) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_count_living_in(p_location uuid) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.tl_checked_count_session(p_session uuid, p_key text) FROM PUBLIC;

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

REVOKE ALL ON FUNCTION public.start_physical_count(p_premises uuid, p_location_ids uuid[], p_note text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.start_physical_count(p_premises uuid, p_location_ids uuid[], p_note text) TO authenticated;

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

REVOKE ALL ON FUNCTION public.complete_physical_count(p_session uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.complete_physical_count(p_session uuid) TO authenticated;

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

REVOKE ALL ON FUNCTION public.resolve_discrepancy(p_discrepancy uuid, p_resolution text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.resolve_discrepancy(p_discrepancy uuid, p_resolution text) TO authenticated;

CREATE FUNCTION public.tl_count_phrase(p_count bigint, p_one text, p_many text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT p_count || ' ' || CASE WHEN p_count = 1 THEN p_one ELSE p_many END $$;

REVOKE ALL ON FUNCTION public.tl_count_phrase(p_count bigint, p_one text, p_many text) FROM PUBLIC;

-- How serious a difference is, by how many plants it is off.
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

REVOKE ALL ON FUNCTION public.tl_count_severity(p_difference bigint) FROM PUBLIC;

-- Records the floor count of one space of an open count.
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

REVOKE ALL ON FUNCTION public.record_count_entry(p_session uuid, p_location uuid, p_counted bigint) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_count_entry(p_session uuid, p_location uuid, p_counted bigint) TO authenticated;

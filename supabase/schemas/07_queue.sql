-- The current definition of the state reporting queue and its two-person entry.
--
-- The two-person control of the Metrc entry queue, enforced where no client can step around it.
--
-- A client asserts one of four things about a task, and nothing else: "I entered it in Metrc"
-- (manually_entered_at), "I verified someone's entry" (verified_at, with sod_override_reason when it
-- was my own entry), or "it is not needed for Metrc" (status = 'not_required'). Who did it comes
-- from the acting token (the crew operator's while one is unlocked) and when from the server's
-- clock, whatever the request carried. The rules are checked row by row inside the one UPDATE
-- statement, so a request naming several tasks changes all of them or none.

CREATE TABLE public.metrc_submission_queue (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    license_id uuid,
    location_id uuid,
    event_type text NOT NULL,
    -- Open: the first eight; closed: verified, superseded, not_required.
    status text DEFAULT 'ready_for_entry'::text NOT NULL,
    metrc_due_at timestamp with time zone,
    manually_entered_at timestamp with time zone,
    verified_at timestamp with time zone,
    missing_fields text[],
    payload jsonb,
    entered_by uuid,
    verified_by uuid,
    performed_by uuid,
    ignored_by uuid,
    ignored_at timestamp with time zone,
    occurred_at timestamp with time zone,
    recorded_in_tilmora_at timestamp with time zone,
    instructions text,
    notes text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    sod_override_reason text,
    source_entity_type text,
    source_entity_id text,
    CONSTRAINT metrc_submission_queue_event_type_check CHECK ((length(event_type) > 0)),
    CONSTRAINT metrc_submission_queue_payload_check CHECK (((payload IS NULL) OR (jsonb_typeof(payload) = 'object'::text))),
    CONSTRAINT metrc_submission_queue_sod_override_reason_check CHECK (((sod_override_reason IS NULL) OR (length(btrim(sod_override_reason)) >= 10))),
    CONSTRAINT metrc_submission_queue_status_check CHECK ((status = ANY (ARRAY['draft'::text, 'missing_information'::text, 'needs_review'::text, 'ready_for_entry'::text, 'assigned'::text, 'entered_manually'::text, 'verification_required'::text, 'correction_required'::text, 'verified'::text, 'superseded'::text, 'not_required'::text])))
);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_pkey PRIMARY KEY (id);

ALTER TABLE public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_instructions_length CHECK ((char_length(instructions) <= 20000)) NOT VALID;

ALTER TABLE public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

ALTER TABLE public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_sod_override_reason_length CHECK ((char_length(sod_override_reason) <= 20000)) NOT VALID;

CREATE INDEX metrc_submission_queue_license_id_idx ON metrc_submission_queue (license_id);

CREATE INDEX metrc_submission_queue_location_id_idx ON metrc_submission_queue (location_id);

CREATE INDEX metrc_submission_queue_metrc_due_at_idx ON metrc_submission_queue (metrc_due_at);

CREATE INDEX metrc_submission_queue_organization_id_status_idx ON metrc_submission_queue (organization_id, status);

CREATE INDEX metrc_submission_queue_premises_id_idx ON metrc_submission_queue (premises_id);

CREATE INDEX metrc_submission_queue_source_entity_idx ON metrc_submission_queue (source_entity_type, source_entity_id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_entered_by_fkey FOREIGN KEY (entered_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_ignored_by_fkey FOREIGN KEY (ignored_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_license_id_fkey FOREIGN KEY (license_id) REFERENCES public.licenses(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_performed_by_fkey FOREIGN KEY (performed_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.metrc_submission_queue
    ADD CONSTRAINT metrc_submission_queue_verified_by_fkey FOREIGN KEY (verified_by) REFERENCES auth.users(id);

CREATE TRIGGER metrc_submission_queue_references_in_organization BEFORE INSERT OR UPDATE ON public.metrc_submission_queue FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.metrc_submission_queue ENABLE ROW LEVEL SECURITY;

CREATE POLICY metrc_submission_queue_read ON metrc_submission_queue FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('compliance.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('compliance.read'))::uuid[])));

CREATE POLICY metrc_submission_queue_update ON metrc_submission_queue FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('compliance.update', 'compliance.queue.enter',
                                                              'compliance.queue.verify', 'compliance.sod.override'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations(
               'compliance.update', 'compliance.queue.enter', 'compliance.queue.verify', 'compliance.sod.override'))::uuid[])))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('compliance.update', 'compliance.queue.enter',
                                                                  'compliance.queue.verify', 'compliance.sod.override'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations(
               'compliance.update', 'compliance.queue.enter', 'compliance.queue.verify', 'compliance.sod.override'))::uuid[])));

GRANT ALL ON TABLE public.metrc_submission_queue TO service_role;
GRANT SELECT ON TABLE public.metrc_submission_queue TO authenticated;

GRANT UPDATE(status) ON TABLE public.metrc_submission_queue TO authenticated;

GRANT UPDATE(manually_entered_at) ON TABLE public.metrc_submission_queue TO authenticated;

GRANT UPDATE(verified_at) ON TABLE public.metrc_submission_queue TO authenticated;

GRANT UPDATE(sod_override_reason) ON TABLE public.metrc_submission_queue TO authenticated;

-- The reason as a person wrote it, without the white space and line breaks around it.
CREATE FUNCTION public.tl_queue_reason(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT nullif(regexp_replace(coalesce(p_text, ''), '^[[:space:]]+|[[:space:]]+$', '', 'g'), '') $$;

REVOKE ALL ON FUNCTION public.tl_queue_reason(p_text text) FROM PUBLIC;

-- What a Metrc entry still lacks before a person can key it: the state system takes no
-- planting without a strain and no package without its quantity. The names are payload keys,
-- which the queue screens label.
CREATE FUNCTION public.tl_queue_missing(p_event_type text, p_payload jsonb)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE p_event_type
        WHEN 'plant_created' THEN
            CASE WHEN public.tl_trimmed(coalesce(p_payload ->> 'cultivar', '')) = '' THEN ARRAY['cultivar']
                 ELSE '{}'::text[] END
        WHEN 'package_created' THEN
            CASE WHEN jsonb_typeof(p_payload -> 'packages') = 'array'
                      AND EXISTS (SELECT 1 FROM jsonb_array_elements(p_payload -> 'packages') p
                                  WHERE jsonb_typeof(p -> 'weight_g') IS DISTINCT FROM 'number')
                 THEN ARRAY['weight_g'] ELSE '{}'::text[] END
        ELSE '{}'::text[]
    END
$$;

REVOKE ALL ON FUNCTION public.tl_queue_missing(p_event_type text, p_payload jsonb) FROM PUBLIC;

-- The open status of an entry that lacks `p_missing`: nobody can key it until they are given.
CREATE FUNCTION public.tl_queue_open_status(p_missing text[])
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN cardinality(coalesce(p_missing, '{}')) > 0 THEN 'missing_information' ELSE 'ready_for_entry' END
$$;

REVOKE ALL ON FUNCTION public.tl_queue_open_status(p_missing text[]) FROM PUBLIC;

-- A Metrc queue row due within a day, with the farm's licence, ready for entry unless it
-- lacks a value the state system needs; gives its id.
CREATE OR REPLACE FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text,
                                           p_payload jsonb, p_actor uuid, p_source_type text DEFAULT NULL,
                                           p_source_id text DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS uuid
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, notes, source_entity_type, source_entity_id,
                                        created_at)
    SELECT p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_location, p_event_type,
           public.tl_queue_open_status(x.missing), now() + interval '1 day', x.missing, x.payload, p_actor, now(),
           now(), nullif(p_notes, ''), nullif(p_source_type, ''), nullif(p_source_id, ''), clock_timestamp()
    FROM (SELECT v.payload, public.tl_queue_missing(p_event_type, v.payload) AS missing
          FROM (SELECT CASE WHEN p_event_type = 'plant_destroyed' AND p_payload IS NOT NULL
                            THEN (p_payload - 'plant_disposition')
                                 || CASE WHEN public.tl_queue_reason(p_notes) IS NOT NULL
                                         THEN jsonb_build_object('destroy_reason', public.tl_queue_reason(p_notes))
                                         ELSE '{}'::jsonb END
                            ELSE p_payload END AS payload) v) x
    RETURNING id
$$;

REVOKE ALL ON FUNCTION public.tl_queue(p_org uuid, p_premises uuid, p_location uuid, p_event_type text, p_payload jsonb, p_actor uuid, p_source_type text, p_source_id text, p_notes text) FROM PUBLIC;

-- A queue payload's `plant_tags` for one run of consecutive tags: "A through B",
-- or the tag alone; nothing for no tags.
CREATE FUNCTION public.tl_run_label(p_run text[])
RETURNS jsonb
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE coalesce(cardinality(p_run), 0)
        WHEN 0 THEN '[]'::jsonb
        WHEN 1 THEN jsonb_build_array(p_run[1])
        ELSE jsonb_build_array(p_run[1] || ' through ' || p_run[cardinality(p_run)])
    END
$$;

REVOKE ALL ON FUNCTION public.tl_run_label(p_run text[]) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_queue_client_write()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_enter boolean := NEW.manually_entered_at IS DISTINCT FROM OLD.manually_entered_at;
    v_verify boolean := NEW.verified_at IS DISTINCT FROM OLD.verified_at;
    v_reason_sent boolean := NEW.sod_override_reason IS DISTINCT FROM OLD.sod_override_reason;
    v_ignore boolean := NEW.status IS DISTINCT FROM OLD.status;
    v_reason text;
    v_own boolean;
BEGIN
    IF NOT (v_enter OR v_verify OR v_reason_sent OR v_ignore) THEN
        RETURN NEW;
    END IF;
    IF v_actor IS NULL THEN
        PERFORM public.tl_forbid();
    END IF;

    IF v_ignore THEN
        IF NEW.status <> 'not_required' THEN
            PERFORM public.tl_refuse('A task can only be marked as not needed for Metrc.');
        END IF;
        IF v_enter OR v_verify OR v_reason_sent THEN
            PERFORM public.tl_refuse('Ignoring a task for Metrc cannot be combined with entering or verifying it.');
        END IF;
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.enter'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        IF OLD.manually_entered_at IS NOT NULL OR OLD.verified_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task was already entered in Metrc, so it can no longer be ignored.');
        END IF;
        NEW.ignored_by := v_actor;
        NEW.ignored_at := now();
        PERFORM public.tl_audit(OLD.organization_id, v_actor, 'metrc_submission_queue.ignored',
                                'metrc_submission_queue', OLD.id::text, NULL, NULL,
                                jsonb_build_object('status', OLD.status), jsonb_build_object('status', NEW.status));
        RETURN NEW;
    END IF;

    IF v_enter AND v_verify THEN
        PERFORM public.tl_refuse('A task is entered by one person and verified in a separate step.');
    END IF;
    IF v_reason_sent AND NOT v_verify THEN
        PERFORM public.tl_refuse('An override reason can only be given with a verification.');
    END IF;

    IF v_enter THEN
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.enter'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
        IF NEW.manually_entered_at IS NULL THEN
            PERFORM public.tl_refuse('A Metrc entry cannot be taken back.');
        END IF;
        IF OLD.manually_entered_at IS NOT NULL OR OLD.verified_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task was already entered in Metrc.');
        END IF;
        IF OLD.status IN ('superseded', 'not_required') OR OLD.ignored_at IS NOT NULL THEN
            PERFORM public.tl_refuse('This task is closed, so it can''t be entered in Metrc.');
        END IF;
        IF cardinality(coalesce(OLD.missing_fields, '{}')) > 0 THEN
            PERFORM public.tl_refuse('This task is missing information and cannot be entered in Metrc yet.');
        END IF;
        NEW.manually_entered_at := now();
        NEW.entered_by := v_actor;
        NEW.status := 'verification_required';
        PERFORM public.tl_audit(OLD.organization_id, v_actor, 'metrc_submission_queue.entered',
                                'metrc_submission_queue', OLD.id::text, NULL, NULL,
                                jsonb_build_object('status', OLD.status),
                                jsonb_build_object('status', NEW.status, 'manually_entered_at', NEW.manually_entered_at));
        RETURN NEW;
    END IF;

    -- Verifying.
    IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.queue.verify'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF NEW.verified_at IS NULL THEN
        PERFORM public.tl_refuse('A verification cannot be taken back.');
    END IF;
    IF OLD.verified_at IS NOT NULL THEN
        PERFORM public.tl_refuse('This task was already verified.');
    END IF;
    IF OLD.manually_entered_at IS NULL THEN
        PERFORM public.tl_refuse('This task has not been entered in Metrc yet, so there is nothing to verify.');
    END IF;
    -- An operator whose PIN the enterer set (or the reverse) is the enterer at the device.
    v_own := OLD.entered_by IS NOT DISTINCT FROM v_actor
             OR public.tl_same_person(OLD.organization_id, OLD.entered_by, v_actor);
    v_reason := public.tl_queue_reason(NEW.sod_override_reason);
    IF v_own THEN
        IF NOT coalesce(public.has_permission(OLD.organization_id, OLD.premises_id, 'compliance.sod.override'), false) THEN
            PERFORM public.tl_refuse('You entered this task, so a second person must verify it.');
        END IF;
        IF NOT v_reason_sent OR v_reason IS NULL OR char_length(v_reason) < 10 THEN
            PERFORM public.tl_refuse('Reason must be at least 10 characters.');
        END IF;
        NEW.sod_override_reason := v_reason;
    ELSIF v_reason_sent THEN
        PERFORM public.tl_refuse('An override reason is only given when verifying your own entry.');
    END IF;
    NEW.verified_at := now();
    NEW.verified_by := v_actor;
    NEW.status := 'verified';
    PERFORM public.tl_audit(OLD.organization_id, v_actor,
                            CASE WHEN v_own THEN 'metrc_submission_queue.sod_override'
                                 ELSE 'metrc_submission_queue.verified' END,
                            'metrc_submission_queue', OLD.id::text, CASE WHEN v_own THEN v_reason END, NULL,
                            jsonb_build_object('status', OLD.status, 'entered_by', OLD.entered_by),
                            jsonb_build_object('status', NEW.status, 'verified_at', NEW.verified_at));
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_queue_client_write() FROM PUBLIC;

-- Procedures (running as the owner) queue and close tasks by their own rules; only client
-- writes pass through this gate.
CREATE TRIGGER metrc_submission_queue_client_write BEFORE UPDATE ON metrc_submission_queue FOR EACH ROW
    WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_queue_client_write();

-- A cultivar given to plants after their planting was queued completes (or corrects) the
-- planting's entry while nobody has keyed it: the entry names the cultivar once every plant of
-- the planting has one, and is ready for entry from then on.
CREATE FUNCTION public.tl_plant_cultivar_changed()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_q record;
    v_names text;
    v_payload jsonb;
    v_missing text[];
BEGIN
    FOR v_q IN
        SELECT q.id, q.payload, e.operation_id
        FROM plant_events e
        JOIN metrc_submission_queue q
          ON q.source_entity_type = 'history_operations' AND q.source_entity_id = e.operation_id::text
        WHERE e.plant_id = NEW.id AND e.event_type = 'created' AND q.organization_id = NEW.organization_id
          AND q.event_type = 'plant_created' AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
          AND q.status NOT IN ('superseded', 'not_required')
        FOR UPDATE OF q
    LOOP
        SELECT CASE WHEN count(*) = count(p.cultivar_id) THEN string_agg(DISTINCT c.name, ', ' ORDER BY c.name) END
        INTO v_names
        FROM plant_events e
        JOIN plants p ON p.id = e.plant_id
        LEFT JOIN cultivars c ON c.id = p.cultivar_id
        WHERE e.operation_id = v_q.operation_id AND e.event_type = 'created';
        v_payload := coalesce(v_q.payload, '{}'::jsonb) || jsonb_build_object('cultivar', coalesce(v_names, ''));
        v_missing := public.tl_queue_missing('plant_created', v_payload);
        UPDATE metrc_submission_queue
        SET payload = v_payload, missing_fields = v_missing,
            status = CASE WHEN status IN ('ready_for_entry', 'missing_information')
                          THEN public.tl_queue_open_status(v_missing) ELSE status END
        WHERE id = v_q.id;
    END LOOP;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_cultivar_changed() FROM PUBLIC;

CREATE TRIGGER plants_cultivar_completes_entry AFTER UPDATE OF cultivar_id ON public.plants FOR EACH ROW
    WHEN (OLD.cultivar_id IS DISTINCT FROM NEW.cultivar_id)
    EXECUTE FUNCTION public.tl_plant_cultivar_changed();

-- Queues one e-mail of template `p_key` to `p_to` with the placeholder values `p_values`.
CREATE FUNCTION public.tl_queue_email(p_org uuid, p_key text, p_to text, p_values jsonb)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_template record;
BEGIN
    SELECT * INTO v_template FROM public.tl_email_template(p_org, p_key);
    IF v_template.subject IS NULL THEN
        RAISE EXCEPTION 'no e-mail template %', p_key;
    END IF;
    INSERT INTO email_outbox (organization_id, template_key, to_email, subject, body, template_values)
    VALUES (p_org, p_key, p_to, v_template.subject, v_template.body, p_values);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_queue_email(p_org uuid, p_key text, p_to text, p_values jsonb) FROM PUBLIC;

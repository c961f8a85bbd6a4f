-- The current definition of the history every change records, and the audit trail.

CREATE TABLE public.history_operations (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    -- "plant" for the undoable bulk plant operations.
    kind text NOT NULL,
    type text NOT NULL,
    occurred_at timestamp with time zone DEFAULT now() NOT NULL,
    actor_id uuid,
    plant_count integer,
    lot_count integer,
    from_locations text[],
    to_location text,
    from_stages text[],
    to_stage text,
    reason text,
    source text,
    undoable boolean DEFAULT false NOT NULL,
    undone boolean DEFAULT false NOT NULL,
    undone_at timestamp with time zone,
    detail jsonb,
    -- What undo needs to restore (per-plant previous values); never sent to the app.
    undo_state jsonb,
    -- The transaction that wrote the row; history_commits says when it committed.
    xact xid8 DEFAULT pg_current_xact_id(),
    CONSTRAINT history_operations_detail_check CHECK (((detail IS NULL) OR (jsonb_typeof(detail) = 'object'::text))),
    CONSTRAINT history_operations_lot_count_check CHECK ((lot_count >= 0)),
    CONSTRAINT history_operations_plant_count_check CHECK ((plant_count >= 0))
);

ALTER TABLE ONLY public.history_operations
    ADD CONSTRAINT history_operations_pkey PRIMARY KEY (id);

ALTER TABLE public.history_operations
    ADD CONSTRAINT history_operations_reason_length CHECK ((char_length(reason) <= 20000)) NOT VALID;

CREATE INDEX history_operations_actor_id_idx ON history_operations (actor_id);

CREATE INDEX history_operations_organization_id_occurred_at_idx ON history_operations (organization_id, occurred_at);

CREATE INDEX history_operations_premises_id_idx ON history_operations (premises_id);

ALTER TABLE ONLY public.history_operations
    ADD CONSTRAINT history_operations_actor_id_fkey FOREIGN KEY (actor_id) REFERENCES auth.users(id);

ALTER TABLE ONLY public.history_operations
    ADD CONSTRAINT history_operations_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.history_operations
    ADD CONSTRAINT history_operations_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE public.history_operations ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON history_operations AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.history_operations TO service_role;

CREATE TABLE public.audit_events (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    actor_id uuid,
    -- "<table>.<insert|update|delete>"
    action text NOT NULL,
    entity_type text NOT NULL,
    entity_id text,
    reason text,
    source text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    -- Full rows with secret columns (tokens, hashes) removed.
    before_snapshot jsonb,
    after_snapshot jsonb,
    -- The transaction that wrote the row; history_commits says when it committed.
    xact xid8 DEFAULT pg_current_xact_id(),
    CONSTRAINT audit_events_action_check CHECK ((length(action) > 0)),
    CONSTRAINT audit_events_after_snapshot_check CHECK (((after_snapshot IS NULL) OR (jsonb_typeof(after_snapshot) = 'object'::text))),
    CONSTRAINT audit_events_before_snapshot_check CHECK (((before_snapshot IS NULL) OR (jsonb_typeof(before_snapshot) = 'object'::text)))
);

ALTER TABLE ONLY public.audit_events
    ADD CONSTRAINT audit_events_pkey PRIMARY KEY (id);

ALTER TABLE public.audit_events
    ADD CONSTRAINT audit_events_reason_length CHECK ((char_length(reason) <= 20000)) NOT VALID;

CREATE INDEX audit_events_actor_id_idx ON audit_events (actor_id);

CREATE INDEX audit_events_entity_idx ON audit_events (entity_type, entity_id);

CREATE INDEX audit_events_organization_id_created_at_idx ON audit_events (organization_id, created_at);

ALTER TABLE ONLY public.audit_events
    ADD CONSTRAINT audit_events_actor_id_fkey FOREIGN KEY (actor_id) REFERENCES auth.users(id);

ALTER TABLE ONLY public.audit_events
    ADD CONSTRAINT audit_events_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.audit_events ENABLE ROW LEVEL SECURITY;

CREATE POLICY audit_events_read ON audit_events FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('audit.read'))::uuid[]));

GRANT ALL ON TABLE public.audit_events TO service_role;
GRANT SELECT ON TABLE public.audit_events TO authenticated;

CREATE FUNCTION public.tl_audit_events_append_only() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION 'Audit history can''t be changed.' USING ERRCODE = 'P0001';
END
$$;

REVOKE ALL ON FUNCTION public.tl_audit_events_append_only() FROM PUBLIC;

CREATE TRIGGER audit_events_no_truncate BEFORE TRUNCATE ON audit_events
    FOR EACH STATEMENT EXECUTE FUNCTION public.tl_audit_events_append_only();

CREATE TRIGGER audit_events_no_update BEFORE UPDATE OR DELETE ON audit_events
    FOR EACH ROW EXECUTE FUNCTION public.tl_audit_events_append_only();

-- When each transaction that wrote history committed, in the order its rows became true. A history
-- row's own time (occurred_at, created_at) is its transaction's start: a change that waited on a lock
-- starts before one that committed while it waited, and would read as the earlier. The history feed
-- and undo's "changed since" read a row at its commit instead (never the same for two commits) when
-- its own time is its transaction's start; a row given a time of its own (written before commits
-- were stamped, or carried over with the time it happened) keeps that time.
CREATE TABLE public.history_commits (
    xact xid8 NOT NULL,
    -- The transaction's start: the own time of the rows it wrote with their default time.
    started_at timestamp with time zone DEFAULT now() NOT NULL,
    committed_at timestamp with time zone
);

ALTER TABLE ONLY public.history_commits
    ADD CONSTRAINT history_commits_pkey PRIMARY KEY (xact);

ALTER TABLE ONLY public.history_commits
    ADD CONSTRAINT history_commits_committed_at_key UNIQUE (committed_at);

ALTER TABLE public.history_commits ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON history_commits AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.history_commits TO service_role;

-- Marks the transaction as one that wrote history, once; its commit is stamped after every other
-- deferred check it queued (tl_stamp_commit_time).
CREATE FUNCTION public.tl_stamp_commit() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_xact xid8 := pg_current_xact_id();
BEGIN
    IF current_setting('tilmora.commit_stamped', true) IS NOT DISTINCT FROM v_xact::text THEN
        RETURN NULL;
    END IF;
    INSERT INTO history_commits (xact) VALUES (v_xact) ON CONFLICT (xact) DO NOTHING;
    PERFORM set_config('tilmora.commit_stamped', v_xact::text, true);
    RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION public.tl_stamp_commit() FROM PUBLIC;

-- Stamps the commit: as the last thing before the transaction commits (queued by the mark above, it
-- runs after every deferred check queued before it), under a short lock held to the commit's end, so
-- the stamps run in commit order; a stamp never reads earlier than the one before it. Nothing that
-- can wait on a row runs while the lock is held.
CREATE FUNCTION public.tl_stamp_commit_time() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended('tilmora.history_commits', 0));
    UPDATE history_commits
    SET committed_at = greatest(clock_timestamp(),
                                coalesce((SELECT max(c.committed_at) FROM history_commits c) + interval '1 microsecond',
                                         '-infinity'))
    WHERE xact = NEW.xact;
    RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION public.tl_stamp_commit_time() FROM PUBLIC;

CREATE CONSTRAINT TRIGGER history_commits_stamp AFTER INSERT ON public.history_commits
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit_time();

CREATE CONSTRAINT TRIGGER history_operations_commit_order AFTER INSERT ON public.history_operations
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

CREATE CONSTRAINT TRIGGER audit_events_commit_order AFTER INSERT ON public.audit_events
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

-- One audit_events row per row a client inserts, changes or deletes in an audited table, with the
-- row before and after (secret columns left out). Procedures write their own audit rows.
CREATE OR REPLACE FUNCTION public.tl_audit_table_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_before jsonb := CASE WHEN TG_OP IN ('UPDATE', 'DELETE') THEN to_jsonb(OLD) END;
    v_after jsonb := CASE WHEN TG_OP IN ('INSERT', 'UPDATE') THEN to_jsonb(NEW) END;
    v_row jsonb := coalesce(v_after, v_before);
    v_org uuid := (v_row ->> 'organization_id')::uuid;
    v_parent record;
BEGIN
    IF v_org IS NULL THEN
        SELECT * INTO v_parent FROM public.tl_parent_of(TG_TABLE_NAME);
        IF v_parent.parent_table IS NOT NULL THEN
            EXECUTE format('SELECT organization_id FROM public.%I WHERE id = $1', v_parent.parent_table)
                INTO v_org USING (v_row ->> v_parent.parent_column)::uuid;
        END IF;
    END IF;
    IF v_org IS NOT NULL THEN
        PERFORM public.tl_audit(v_org, auth.uid(), TG_TABLE_NAME || '.' || lower(TG_OP), TG_TABLE_NAME,
                                v_row ->> 'id', NULL, NULL, v_before, v_after);
    END IF;
    RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION public.tl_audit_table_write() FROM PUBLIC;

CREATE TRIGGER organization_memberships_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.organization_memberships FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER organization_invites_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.organization_invites FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER premises_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.premises FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER membership_roles_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.membership_roles FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER locations_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.locations FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

-- One audit_events row; absent snapshots stay null.
-- The one audit writer: procedures call it, and so does the trigger on client table writes.
CREATE OR REPLACE FUNCTION public.tl_audit(p_org uuid, p_actor uuid, p_action text, p_entity_type text, p_entity_id text,
                                           p_reason text DEFAULT NULL, p_source text DEFAULT NULL,
                                           p_before jsonb DEFAULT NULL, p_after jsonb DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, source,
                              before_snapshot, after_snapshot)
    VALUES (p_org, p_actor, p_action, p_entity_type, p_entity_id, nullif(p_reason, ''), nullif(p_source, ''),
            public.tl_audit_snapshot(p_before), public.tl_audit_snapshot(p_after));
END
$$;

REVOKE ALL ON FUNCTION public.tl_audit(p_org uuid, p_actor uuid, p_action text, p_entity_type text, p_entity_id text, p_reason text, p_source text, p_before jsonb, p_after jsonb) FROM PUBLIC;

-- One history_operations row (the entry the history screen and undo read); gives its id.
-- The four reversible types are undoable from the moment they are recorded;
-- whether an undo is still safe is decided when it is asked for.
CREATE OR REPLACE FUNCTION public.tl_history_operation(p_org uuid, p_premises uuid, p_actor uuid, p_type text,
                                                       p_plant_count bigint, p_from_locations text[] DEFAULT '{}',
                                                       p_to_location text DEFAULT NULL, p_from_stages text[] DEFAULT '{}',
                                                       p_to_stage text DEFAULT NULL, p_reason text DEFAULT NULL,
                                                       p_source text DEFAULT NULL, p_detail jsonb DEFAULT NULL,
                                                       p_kind text DEFAULT 'plant')
RETURNS uuid
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO history_operations (organization_id, premises_id, kind, type, actor_id, plant_count,
                                    from_locations, to_location, from_stages, to_stage, reason, source,
                                    undoable, detail)
    VALUES (p_org, p_premises, p_kind, p_type, p_actor, p_plant_count, coalesce(p_from_locations, '{}'),
            nullif(p_to_location, ''), coalesce(p_from_stages, '{}'), nullif(p_to_stage, ''), nullif(p_reason, ''),
            nullif(p_source, ''), p_kind = 'plant' AND p_type = ANY (public.tl_reversible_types()),
            CASE WHEN p_detail = '{}'::jsonb THEN NULL ELSE p_detail END)
    RETURNING id
$$;

REVOKE ALL ON FUNCTION public.tl_history_operation(p_org uuid, p_premises uuid, p_actor uuid, p_type text, p_plant_count bigint, p_from_locations text[], p_to_location text, p_from_stages text[], p_to_stage text, p_reason text, p_source text, p_detail jsonb, p_kind text) FROM PUBLIC;

-- Columns that hold a credential or a bearer secret never reach a snapshot.
CREATE OR REPLACE FUNCTION public.tl_audit_snapshot(p_row jsonb)
RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN CASE WHEN p_row IS NULL OR jsonb_typeof(p_row) <> 'object' THEN p_row
                ELSE p_row - '{token,pin_hash,password_hash,refresh_token,access_token,encrypted_password,secret,api_key}'::text[]
           END;
END
$$;

REVOKE ALL ON FUNCTION public.tl_audit_snapshot(p_row jsonb) FROM PUBLIC;

-- Names of spaces recorded by id (older rows may hold a name already).
CREATE FUNCTION public.tl_history_place(p_value text)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN public.tl_uuid(p_value) IS NULL THEN p_value
                ELSE (SELECT l.name FROM locations l WHERE l.id = public.tl_uuid(p_value)) END
$$;

REVOKE ALL ON FUNCTION public.tl_history_place(p_value text) FROM PUBLIC;

-- The type the app knows an operation by.
CREATE FUNCTION public.tl_history_type(p_type text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE p_type WHEN 'split' THEN 'plants.batch_split'
                       WHEN 'merged' THEN 'batch_merged'
                       WHEN 'harvest_finished' THEN 'harvest.finished'
                       ELSE p_type END
$$;

REVOKE ALL ON FUNCTION public.tl_history_type(p_type text) FROM PUBLIC;

-- The entry an undo names, if the caller may see it; anything else reads as missing.
CREATE FUNCTION public.tl_history_entry(p_bulk text, p_lock boolean)
RETURNS history_operations
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_op history_operations%ROWTYPE;
BEGIN
    IF p_lock THEN
        SELECT * INTO v_op FROM history_operations WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_bulk, '')))
        FOR UPDATE;
    ELSE
        SELECT * INTO v_op FROM history_operations WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_bulk, '')));
    END IF;
    IF NOT FOUND OR NOT coalesce(public.is_member(v_op.organization_id), false)
       OR (v_op.premises_id IS NOT NULL AND NOT public.tl_farm_visible(v_op.organization_id, v_op.premises_id)) THEN
        PERFORM public.tl_refuse('That history entry could not be found.');
    END IF;
    RETURN v_op;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_history_entry(p_bulk text, p_lock boolean) FROM PUBLIC;

-- The current definition of cultivars, plants, plant lots, stages, plant checks and diagnoses.
--
-- The plant and tag procedures: creating plants, stage changes and destruction,
-- health flags, moves, harvests of chosen plants and of lots, splitting lots,
-- a plant's history, tag suggestions, assigning and taking off official tags,
-- and the tag inventory kept in step when a client edits a plant's tag.
--
-- Every procedure runs as its owner (SECURITY DEFINER) and checks the caller
-- itself: the organization and farm come from the rows named, a farm the caller
-- cannot see answers exactly as a missing row, and the right needed is checked
-- on each farm the call touches (a role on one farm never counts on another).
-- History, audit and Metrc queue rows are written in the call's own
-- transaction, so a refused call writes nothing.
--
-- Parameters the app sends as ids arrive as text and are read leniently: an id
-- that is not a uuid names nothing, and reads as a missing row.

CREATE TABLE public.cultivars (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    -- NULL = available on every farm of the organization.
    premises_id uuid,
    name text NOT NULL,
    category text,
    is_active boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT cultivars_name_check CHECK ((length(btrim(name)) > 0))
);

ALTER TABLE ONLY public.cultivars
    ADD CONSTRAINT cultivars_pkey PRIMARY KEY (id);

ALTER TABLE public.cultivars
    ADD CONSTRAINT cultivars_category_length CHECK ((char_length(category) <= 200)) NOT VALID;

ALTER TABLE public.cultivars
    ADD CONSTRAINT cultivars_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

CREATE INDEX cultivars_premises_id_idx ON cultivars (premises_id);

-- NULL farm (every farm) counts as one value.
CREATE UNIQUE INDEX cultivars_premises_id_name_key ON cultivars (organization_id, premises_id, name) NULLS NOT DISTINCT;

ALTER TABLE ONLY public.cultivars
    ADD CONSTRAINT cultivars_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.cultivars
    ADD CONSTRAINT cultivars_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER cultivars_references_in_organization BEFORE INSERT OR UPDATE ON public.cultivars FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.cultivars ENABLE ROW LEVEL SECURITY;

CREATE POLICY cultivars_delete ON cultivars FOR DELETE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.create', 'plants.update', 'settings.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('plants.create', 'plants.update', 'settings.update'))::uuid[])));

-- A replant that fails takes back the cultivar it just created, hence delete with the same keys.
CREATE POLICY cultivars_insert ON cultivars FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.create', 'plants.update', 'settings.update'))::uuid[])
                OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('plants.create', 'plants.update', 'settings.update'))::uuid[])));

CREATE POLICY cultivars_read ON cultivars FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

GRANT ALL ON TABLE public.cultivars TO service_role;
GRANT SELECT,INSERT,DELETE ON TABLE public.cultivars TO authenticated;

CREATE TABLE public.plant_lots (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    location_id uuid,
    -- The lot's shared official tag, stored upper-case (trigger below).
    official_uid text COLLATE pg_catalog."C",
    lifecycle_stage text,
    tag_pool_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT plant_lots_lifecycle_stage_check CHECK ((lifecycle_stage = ANY (ARRAY['planned'::text, 'seed'::text, 'clone'::text, 'immature_lot'::text, 'immature'::text, 'mother'::text, 'vegetative'::text, 'moved_to_canopy'::text, 'flowering'::text, 'mature'::text, 'partially_harvested'::text, 'harvested'::text, 'destroyed'::text, 'transferred'::text, 'removed'::text, 'archived'::text])))
);

ALTER TABLE ONLY public.plant_lots
    ADD CONSTRAINT plant_lots_pkey PRIMARY KEY (id);

CREATE INDEX plant_lots_location_id_idx ON plant_lots (location_id);

-- A lot tag names one lot; the name reads as "tag already assigned".
CREATE UNIQUE INDEX plant_lots_org_official_uid_key ON plant_lots (organization_id, official_uid);

CREATE INDEX plant_lots_organization_id_idx ON plant_lots (organization_id);

CREATE INDEX plant_lots_premises_id_idx ON plant_lots (premises_id);

CREATE INDEX plant_lots_tag_pool_id_idx ON plant_lots (tag_pool_id);

ALTER TABLE ONLY public.plant_lots
    ADD CONSTRAINT plant_lots_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.plant_lots
    ADD CONSTRAINT plant_lots_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.plant_lots
    ADD CONSTRAINT plant_lots_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER plant_lots_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plant_lots
    FOR EACH ROW WHEN (NEW.official_uid <> upper(NEW.official_uid)) EXECUTE FUNCTION public.tl_official_uid_upper();

ALTER TABLE public.plant_lots ENABLE ROW LEVEL SECURITY;

CREATE POLICY plant_lots_read ON plant_lots FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));

GRANT ALL ON TABLE public.plant_lots TO service_role;
GRANT SELECT ON TABLE public.plant_lots TO authenticated;

CREATE TABLE public.plants (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    location_id uuid,
    origin_location_id uuid,
    cultivar_id uuid,
    -- Group key shared by the plants of one lot or group (no table of its own).
    batch_id uuid,
    lot_id uuid,
    -- The plant's own official tag, stored upper-case (trigger below).
    official_uid text COLLATE pg_catalog."C",
    internal_code text NOT NULL,
    lifecycle_stage text NOT NULL,
    source_type text,
    planting_date date,
    flowering_date date,
    harvest_date date,
    destruction_date date,
    notes text,
    origin_uid text,
    deleted_at timestamp with time zone,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    tag_pool_id uuid,
    harvest_id uuid,
    CONSTRAINT plants_internal_code_check CHECK (((internal_code = lower(internal_code)) AND (length(internal_code) > 0))),
    CONSTRAINT plants_lifecycle_stage_check CHECK ((lifecycle_stage = ANY (ARRAY['planned'::text, 'seed'::text, 'clone'::text, 'immature_lot'::text, 'immature'::text, 'mother'::text, 'vegetative'::text, 'moved_to_canopy'::text, 'flowering'::text, 'mature'::text, 'partially_harvested'::text, 'harvested'::text, 'destroyed'::text, 'transferred'::text, 'removed'::text, 'archived'::text])))
);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_pkey PRIMARY KEY (id);

ALTER TABLE public.plants
    ADD CONSTRAINT plants_internal_code_length CHECK ((char_length(internal_code) <= 200)) NOT VALID;

ALTER TABLE public.plants
    ADD CONSTRAINT plants_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

CREATE INDEX plants_batch_id_idx ON plants (batch_id);

CREATE INDEX plants_cultivar_id_idx ON plants (cultivar_id) WHERE cultivar_id IS NOT NULL;

CREATE INDEX plants_harvest_id_idx ON plants (harvest_id) WHERE harvest_id IS NOT NULL;

-- Deliberately not named plants_organization_...: that would read as a duplicate tag.
CREATE UNIQUE INDEX plants_internal_code_per_org_key ON plants (organization_id, internal_code);

CREATE INDEX plants_location_id_idx ON plants (location_id);

CREATE INDEX plants_lot_id_idx ON plants (lot_id) WHERE lot_id IS NOT NULL;

CREATE UNIQUE INDEX plants_org_official_uid_key ON plants (organization_id, official_uid);

CREATE INDEX plants_organization_id_register_order_idx ON plants (organization_id, official_uid NULLS LAST, id);

-- The register pages by official_uid.asc.nullslast,id.asc within one organization, and narrows to a
-- farm, a stage or both. Each of these scopes gets an index that leads with its equality columns and
-- then carries that exact order, so a page is read straight from the index and stops at its LIMIT,
-- whatever the number of plants; otherwise every plant of the scope is fetched and sorted for each page.
-- "All farms" without a stage keeps plants_organization_id_register_order_idx.
CREATE INDEX plants_organization_id_stage_register_order_idx
    ON plants (organization_id, lifecycle_stage, official_uid NULLS LAST, id);

CREATE INDEX plants_origin_location_id_idx ON plants (origin_location_id);

CREATE INDEX plants_premises_id_register_order_idx ON plants (premises_id, official_uid NULLS LAST, id);

CREATE INDEX plants_premises_id_stage_register_order_idx
    ON plants (premises_id, lifecycle_stage, official_uid NULLS LAST, id);

CREATE INDEX plants_tag_pool_id_idx ON plants (tag_pool_id);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_cultivar_id_fkey FOREIGN KEY (cultivar_id) REFERENCES public.cultivars(id);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_lot_id_fkey FOREIGN KEY (lot_id) REFERENCES public.plant_lots(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_origin_location_id_fkey FOREIGN KEY (origin_location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER plants_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.plants FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER plants_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plants
    FOR EACH ROW WHEN (NEW.official_uid <> upper(NEW.official_uid)) EXECUTE FUNCTION public.tl_official_uid_upper();

CREATE TRIGGER plants_references_in_organization BEFORE INSERT OR UPDATE ON public.plants FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

-- A living plant never arrives in an archived space, whichever path moves it: the space is locked as
-- a key check locks it (an archive of the space waits for the move, or the move for the archive) and
-- read as it stands once locked.
CREATE FUNCTION public.tl_plant_space_open() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_status text;
BEGIN
    -- A space found open stays open to the end of this transaction (its lock is held): a bulk move checks
    -- it once.
    IF NEW.deleted_at IS NOT NULL OR NEW.lifecycle_stage = ANY (public.tl_gone_stages())
       OR current_setting('tilmora.open_space', true) = NEW.location_id::text THEN
        RETURN NEW;
    END IF;
    SELECT operational_status INTO v_status FROM locations WHERE id = NEW.location_id FOR KEY SHARE;
    IF FOUND AND v_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is archived; choose an active growing space.');
    END IF;
    PERFORM set_config('tilmora.open_space', NEW.location_id::text, true);
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_plant_space_open() FROM PUBLIC;

CREATE TRIGGER plants_space_open BEFORE UPDATE OF location_id ON plants
    FOR EACH ROW WHEN (NEW.location_id IS DISTINCT FROM OLD.location_id AND NEW.location_id IS NOT NULL)
    EXECUTE FUNCTION public.tl_plant_space_open();

ALTER TABLE public.plants ENABLE ROW LEVEL SECURITY;

-- Soft-deleted plants are gone for every reader.
CREATE POLICY plants_read ON plants FOR SELECT TO authenticated
    USING (deleted_at IS NULL AND premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));

CREATE POLICY plants_update ON plants FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]));

GRANT ALL ON TABLE public.plants TO service_role;
GRANT SELECT ON TABLE public.plants TO authenticated;

GRANT UPDATE(cultivar_id) ON TABLE public.plants TO authenticated;

GRANT UPDATE(official_uid) ON TABLE public.plants TO authenticated;

GRANT UPDATE(planting_date) ON TABLE public.plants TO authenticated;

GRANT UPDATE(notes) ON TABLE public.plants TO authenticated;

CREATE TABLE public.plant_diagnoses (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    location_id uuid,
    plant_id uuid,
    photo_path text NOT NULL,
    -- "complete", "failed"; anything else means still running.
    status text DEFAULT 'pending'::text NOT NULL,
    summary text,
    severity text,
    findings jsonb,
    treatment_plan jsonb,
    confidence double precision,
    completed_steps text[],
    reference_citations jsonb,
    error text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    created_by uuid DEFAULT auth.uid(),
    -- A plant check names the run of the gateway that screens it, as a site plan reading does (each run
    -- sets tilmora.gateway_run on its connections and holds an advisory lock on that id while it lives).
    -- A check whose run ended before it finished (the gateway killed, the machine went down) can never
    -- finish and stayed pending for good: when a gateway starts, each such check ends failed with the
    -- reason. Checks of other gateways on the same database that are still running are left alone.
    screening_run uuid,
    CONSTRAINT plant_diagnoses_confidence_check CHECK (((confidence >= (0)::double precision) AND (confidence <= (1)::double precision))),
    CONSTRAINT plant_diagnoses_findings_check CHECK (((findings IS NULL) OR (jsonb_typeof(findings) = 'array'::text))),
    CONSTRAINT plant_diagnoses_photo_path_check CHECK ((length(photo_path) > 0)),
    CONSTRAINT plant_diagnoses_reference_citations_check CHECK (((reference_citations IS NULL) OR (jsonb_typeof(reference_citations) = 'array'::text))),
    CONSTRAINT plant_diagnoses_severity_check CHECK ((severity = ANY (ARRAY['healthy'::text, 'low'::text, 'moderate'::text, 'high'::text, 'critical'::text]))),
    CONSTRAINT plant_diagnoses_treatment_plan_check CHECK (((treatment_plan IS NULL) OR (jsonb_typeof(treatment_plan) = 'object'::text)))
);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_pkey PRIMARY KEY (id);

ALTER TABLE public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_error_length CHECK ((char_length(error) <= 20000)) NOT VALID;

ALTER TABLE public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_photo_path_length CHECK ((char_length(photo_path) <= 1024)) NOT VALID;

ALTER TABLE public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_summary_length CHECK ((char_length(summary) <= 20000)) NOT VALID;

CREATE INDEX plant_diagnoses_location_id_idx ON plant_diagnoses (location_id);

CREATE INDEX plant_diagnoses_organization_id_idx ON plant_diagnoses (organization_id);

CREATE INDEX IF NOT EXISTS plant_diagnoses_photo_path_idx ON plant_diagnoses (photo_path);

CREATE INDEX plant_diagnoses_plant_id_idx ON plant_diagnoses (plant_id);

CREATE INDEX plant_diagnoses_premises_id_idx ON plant_diagnoses (premises_id);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_plant_id_fkey FOREIGN KEY (plant_id) REFERENCES public.plants(id);

ALTER TABLE ONLY public.plant_diagnoses
    ADD CONSTRAINT plant_diagnoses_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER plant_diagnoses_references_in_organization BEFORE INSERT OR UPDATE ON public.plant_diagnoses FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.plant_diagnoses ENABLE ROW LEVEL SECURITY;

CREATE POLICY plant_diagnoses_insert ON plant_diagnoses FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.create'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises p WHERE p.id = premises_id AND p.organization_id = plant_diagnoses.organization_id)
                AND (location_id IS NULL
                     OR EXISTS (SELECT 1 FROM locations l WHERE l.id = location_id AND l.premises_id = plant_diagnoses.premises_id))
                AND (plant_id IS NULL
                     OR EXISTS (SELECT 1 FROM plants pl WHERE pl.id = plant_id AND pl.premises_id = plant_diagnoses.premises_id))
                AND starts_with(photo_path, 'org/' || organization_id::text || '/plant-diagnosis/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

CREATE POLICY plant_diagnoses_read ON plant_diagnoses FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));

CREATE POLICY plant_diagnoses_update ON plant_diagnoses FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[])
                AND starts_with(photo_path, 'org/' || organization_id::text || '/'));

GRANT ALL ON TABLE public.plant_diagnoses TO service_role;
GRANT SELECT ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(organization_id) ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(premises_id) ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(location_id) ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(plant_id) ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(photo_path) ON TABLE public.plant_diagnoses TO authenticated;

GRANT UPDATE(completed_steps) ON TABLE public.plant_diagnoses TO authenticated;

GRANT INSERT(created_by) ON TABLE public.plant_diagnoses TO authenticated;

CREATE TABLE public.plant_diagnosis_messages (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    diagnosis_id uuid NOT NULL,
    -- "user"; anything else (e.g. "assistant") is the AI.
    role text NOT NULL,
    content text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

ALTER TABLE ONLY public.plant_diagnosis_messages
    ADD CONSTRAINT plant_diagnosis_messages_pkey PRIMARY KEY (id);

ALTER TABLE public.plant_diagnosis_messages
    ADD CONSTRAINT plant_diagnosis_messages_content_length CHECK ((char_length(content) <= 20000)) NOT VALID;

CREATE INDEX plant_diagnosis_messages_diagnosis_id_created_at_idx ON plant_diagnosis_messages (diagnosis_id, created_at);

ALTER TABLE ONLY public.plant_diagnosis_messages
    ADD CONSTRAINT plant_diagnosis_messages_diagnosis_id_fkey FOREIGN KEY (diagnosis_id) REFERENCES public.plant_diagnoses(id) ON DELETE CASCADE;

ALTER TABLE public.plant_diagnosis_messages ENABLE ROW LEVEL SECURITY;

CREATE POLICY plant_diagnosis_messages_read ON plant_diagnosis_messages FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM plant_diagnoses d WHERE d.id = diagnosis_id));

GRANT ALL ON TABLE public.plant_diagnosis_messages TO service_role;
GRANT SELECT ON TABLE public.plant_diagnosis_messages TO authenticated;

CREATE TABLE public.plant_events (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid,
    plant_id uuid NOT NULL,
    operation_id uuid,
    event_type text NOT NULL,
    from_stage text,
    to_stage text,
    from_location_id uuid,
    to_location_id uuid,
    reason text,
    source text,
    actor_id uuid,
    occurred_at timestamp with time zone DEFAULT now() NOT NULL,
    lot_level boolean DEFAULT false NOT NULL,
    bulk_plant_count integer,
    data jsonb,
    -- The transaction that wrote the row; history_commits says when it committed.
    xact xid8 DEFAULT pg_current_xact_id(),
    CONSTRAINT plant_events_bulk_plant_count_check CHECK ((bulk_plant_count >= 0))
);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_pkey PRIMARY KEY (id);

ALTER TABLE public.plant_events
    ADD CONSTRAINT plant_events_reason_length CHECK ((char_length(reason) <= 20000)) NOT VALID;

CREATE CONSTRAINT TRIGGER plant_events_commit_order AFTER INSERT ON public.plant_events
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

CREATE INDEX plant_events_operation_id_idx ON plant_events (operation_id);

CREATE INDEX plant_events_organization_id_idx ON plant_events (organization_id);

CREATE INDEX plant_events_plant_id_occurred_at_idx ON plant_events (plant_id, occurred_at);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_actor_id_fkey FOREIGN KEY (actor_id) REFERENCES auth.users(id);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_from_location_id_fkey FOREIGN KEY (from_location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_operation_id_fkey FOREIGN KEY (operation_id) REFERENCES public.history_operations(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_plant_id_fkey FOREIGN KEY (plant_id) REFERENCES public.plants(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.plant_events
    ADD CONSTRAINT plant_events_to_location_id_fkey FOREIGN KEY (to_location_id) REFERENCES public.locations(id);

ALTER TABLE public.plant_events ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON plant_events AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.plant_events TO service_role;

-- One row per (group, stage, space) of living and past plants, soft-deleted plants left out. A
-- plant's tag is its own, else its lot's; a plant with neither is untagged. The same grouping selects
-- the plants of a row: coalesce(batch_id, id) = group_id AND lifecycle_stage AND location_id (IS NOT
-- DISTINCT FROM for a null space) AND deleted_at IS NULL. First and last tag follow tag_sort_key.
CREATE VIEW plant_batches WITH (security_invoker = true) AS
SELECT g.group_id,
       g.batch_id,
       g.organization_id,
       g.premises_id,
       g.location_id,
       g.cultivar_id,
       g.lifecycle_stage,
       g.planting_date,
       g.plant_count,
       g.untagged_count,
       g.tags[1] AS first_tag,
       g.tags[array_length(g.tags, 1)] AS last_tag,
       g.created_at
FROM (
    SELECT coalesce(p.batch_id, p.id) AS group_id,
           p.batch_id,
           p.organization_id,
           p.premises_id,
           p.location_id,
           min(p.cultivar_id::text)::uuid AS cultivar_id,
           p.lifecycle_stage,
           min(p.planting_date) AS planting_date,
           count(*)::integer AS plant_count,
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL)::integer
               AS untagged_count,
           array_agg(coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, ''))
                     ORDER BY public.tag_sort_key(coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, ''))))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL) AS tags,
           min(p.created_at) AS created_at
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.deleted_at IS NULL
    -- batch_id, organization and farm are the same for every plant of a group.
    GROUP BY coalesce(p.batch_id, p.id), p.batch_id, p.organization_id, p.premises_id, p.lifecycle_stage, p.location_id
) g;

GRANT ALL ON TABLE public.plant_batches TO service_role;
GRANT SELECT ON TABLE public.plant_batches TO authenticated;

-- Stages in which a plant no longer grows anywhere.
CREATE FUNCTION public.tl_gone_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT ARRAY['harvested', 'destroyed', 'transferred', 'removed', 'archived']::text[] $$;

REVOKE ALL ON FUNCTION public.tl_gone_stages() FROM PUBLIC;

-- One plant_events row per plant of `p_plant_ids`, read from the plants as they
-- are before the change (stage and space), to `p_to_stage` and `p_to_location`
-- where given (else unchanged). Call it before updating the plants. A bulk event
-- records how many plants the operation touched.
CREATE FUNCTION public.tl_plant_events_for(p_operation uuid, p_event_type text, p_plant_ids uuid[],
                                           p_to_stage text DEFAULT NULL, p_to_location uuid DEFAULT NULL,
                                           p_reason text DEFAULT NULL, p_source text DEFAULT NULL,
                                           p_actor uuid DEFAULT NULL, p_data jsonb DEFAULT NULL,
                                           p_bulk boolean DEFAULT true)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage,
                              to_stage, from_location_id, to_location_id, reason, source, actor_id,
                              bulk_plant_count, data)
    SELECT p.organization_id, p.premises_id, p.id, p_operation, p_event_type, p.lifecycle_stage,
           coalesce(nullif(p_to_stage, ''), p.lifecycle_stage), p.location_id, coalesce(p_to_location, p.location_id),
           nullif(p_reason, ''), nullif(p_source, ''), p_actor,
           CASE WHEN p_bulk THEN cardinality(p_plant_ids) END,
           CASE WHEN p_data = '{}'::jsonb THEN NULL ELSE p_data END
    FROM plants p
    WHERE p.id = ANY (p_plant_ids)
$$;

REVOKE ALL ON FUNCTION public.tl_plant_events_for(p_operation uuid, p_event_type text, p_plant_ids uuid[], p_to_stage text, p_to_location uuid, p_reason text, p_source text, p_actor uuid, p_data jsonb, p_bulk boolean) FROM PUBLIC;

-- The stage a lot's plants give it: the stage most of its living plants are in (the first in name
-- order on a tie), or, with none left, the stage most of its plants ended in; null for a lot
-- without plants.
CREATE FUNCTION public.tl_lot_stage(p_lot uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(
               (SELECT q.lifecycle_stage FROM plants q
                WHERE q.lot_id = p_lot AND q.deleted_at IS NULL AND q.lifecycle_stage <> ALL (public.tl_gone_stages())
                GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1),
               (SELECT q.lifecycle_stage FROM plants q
                WHERE q.lot_id = p_lot
                GROUP BY q.lifecycle_stage ORDER BY count(*) DESC, q.lifecycle_stage LIMIT 1))
$$;

REVOKE ALL ON FUNCTION public.tl_lot_stage(p_lot uuid) FROM PUBLIC;

-- A lot's stage follows its plants (tl_lot_stage). The lots are locked first, by id, and their
-- plants read after: of two callers changing plants of one lot (two destroys), the second waits
-- for the first and counts the plants as the first left them. Keeps the farm's archive check
-- truthful.
CREATE FUNCTION public.tl_sync_lot_stages(p_lot_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plant_lots WHERE id = ANY (p_lot_ids) ORDER BY id FOR UPDATE;
    UPDATE plant_lots l
    SET lifecycle_stage = s.stage
    FROM (SELECT d.lot_id, public.tl_lot_stage(d.lot_id) AS stage
          FROM (SELECT DISTINCT unnest(p_lot_ids) AS lot_id) d) s
    WHERE l.id = s.lot_id AND s.stage IS NOT NULL AND l.lifecycle_stage IS DISTINCT FROM s.stage;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_sync_lot_stages(p_lot_ids uuid[]) FROM PUBLIC;

-- A lot stands where its living plants that carry its tag (no tag of their own) stand; with none
-- carrying it, where its living plants stand when they share one space; otherwise it stays where it
-- is recorded. Call it with the lots and their plants locked, after the plants changed.
CREATE FUNCTION public.tl_sync_lot_places(p_lot_ids uuid[])
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE plant_lots l
    SET location_id = s.space
    FROM (SELECT p.lot_id,
                 CASE WHEN count(*) FILTER (WHERE coalesce(p.official_uid, '') = '') > 0
                      THEN CASE WHEN count(DISTINCT p.location_id) FILTER (WHERE coalesce(p.official_uid, '') = '') = 1
                                THEN min(p.location_id::text) FILTER (WHERE coalesce(p.official_uid, '') = '') END
                      WHEN count(DISTINCT p.location_id) = 1 THEN min(p.location_id::text) END::uuid AS space
          FROM plants p
          WHERE p.lot_id = ANY (p_lot_ids) AND p.deleted_at IS NULL
            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
          GROUP BY p.lot_id) s
    WHERE l.id = s.lot_id AND s.space IS NOT NULL AND l.location_id IS DISTINCT FROM s.space
$$;

REVOKE ALL ON FUNCTION public.tl_sync_lot_places(p_lot_ids uuid[]) FROM PUBLIC;

-- The lifecycle stages, in their canonical order.
CREATE FUNCTION public.tl_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT ARRAY['planned', 'seed', 'clone', 'immature_lot', 'immature', 'mother', 'vegetative', 'moved_to_canopy',
                 'flowering', 'mature', 'partially_harvested', 'harvested', 'destroyed', 'transferred', 'removed',
                 'archived']::text[]
$$;

REVOKE ALL ON FUNCTION public.tl_stages() FROM PUBLIC;

-- Whether a plant may change from one stage to another (the app offers the same table).
CREATE FUNCTION public.tl_stage_change_is_legal(p_from text, p_to text)
RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(p_to = ANY (CASE p_from
        WHEN 'planned' THEN ARRAY['seed', 'clone', 'immature_lot', 'immature', 'archived']
        WHEN 'seed' THEN ARRAY['immature_lot', 'immature', 'destroyed', 'archived']
        WHEN 'clone' THEN ARRAY['immature_lot', 'immature', 'destroyed', 'archived']
        WHEN 'immature_lot' THEN ARRAY['immature', 'vegetative', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'immature' THEN ARRAY['mother', 'vegetative', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'mother' THEN ARRAY['vegetative', 'destroyed', 'removed', 'archived']
        WHEN 'vegetative' THEN ARRAY['mother', 'moved_to_canopy', 'flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'moved_to_canopy' THEN ARRAY['flowering', 'destroyed', 'transferred', 'archived']
        WHEN 'flowering' THEN ARRAY['mature', 'partially_harvested', 'harvested', 'destroyed', 'archived']
        WHEN 'mature' THEN ARRAY['partially_harvested', 'harvested', 'destroyed', 'archived']
        WHEN 'partially_harvested' THEN ARRAY['harvested', 'destroyed', 'archived']
        WHEN 'harvested' THEN ARRAY['archived']
        WHEN 'destroyed' THEN ARRAY['archived']
        WHEN 'transferred' THEN ARRAY['archived']
        WHEN 'removed' THEN ARRAY['archived']
        ELSE ARRAY[]::text[]
    END), false)
$$;

REVOKE ALL ON FUNCTION public.tl_stage_change_is_legal(p_from text, p_to text) FROM PUBLIC;

-- The stages whose plants share lot tags (one per up to 100 plants).
CREATE FUNCTION public.tl_lot_tag_stages()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT ARRAY['seed', 'clone', 'immature']::text[] $$;

REVOKE ALL ON FUNCTION public.tl_lot_tag_stages() FROM PUBLIC;

-- The distinct plant ids of an id list parameter. An absent list answers
-- `p_absent`; an entry that is not a plant id reads as a missing plant.
CREATE FUNCTION public.tl_plant_id_list(p_ids text[], p_absent text)
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
    v_malformed boolean;
BEGIN
    IF p_ids IS NULL THEN
        PERFORM public.tl_refuse(p_absent);
    END IF;
    PERFORM public.tl_require_bounded('p_plant_ids', cardinality(p_ids));
    -- Hashing, not comparing every pair: linear in the length of the list.
    SELECT coalesce(array_agg(DISTINCT u) FILTER (WHERE u IS NOT NULL), '{}'), count(*) FILTER (WHERE u IS NULL) > 0
    INTO v_ids, v_malformed
    FROM (SELECT public.tl_uuid(x) AS u FROM unnest(p_ids) x) ids;
    IF v_malformed THEN
        PERFORM public.tl_refuse('Some of the selected plants could not be found.');
    END IF;
    RETURN v_ids;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_id_list(p_ids text[], p_absent text) FROM PUBLIC;

-- The organization of the chosen plants, once every id names a plant (not
-- deleted) of one organization on farms the caller sees, and the caller holds
-- `p_key` on each of those farms. Ids of other organizations and of unseen farms
-- answer `p_missing`, as missing ones do.
CREATE FUNCTION public.tl_require_plants(p_ids uuid[], p_key text, p_missing text)
RETURNS uuid
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_found bigint;
    v_orgs uuid[];
    v_farms uuid[];
    v_farm uuid;
BEGIN
    SELECT count(*), array_agg(DISTINCT organization_id), array_agg(DISTINCT premises_id)
    INTO v_found, v_orgs, v_farms
    FROM plants
    WHERE id = ANY (p_ids) AND deleted_at IS NULL;
    IF v_found = 0 OR v_found <> cardinality(p_ids) OR cardinality(v_orgs) <> 1 THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    FOREACH v_farm IN ARRAY v_farms LOOP
        IF NOT public.tl_farm_visible(v_orgs[1], v_farm) THEN
            PERFORM public.tl_refuse(p_missing);
        END IF;
    END LOOP;
    FOREACH v_farm IN ARRAY v_farms LOOP
        IF NOT coalesce(public.has_permission(v_orgs[1], v_farm, p_key), false) THEN
            PERFORM public.tl_forbid();
        END IF;
    END LOOP;
    RETURN v_orgs[1];
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_plants(p_ids uuid[], p_key text, p_missing text) FROM PUBLIC;

-- Row locks on the chosen plants of `p_org`, lowest id first, and then on the
-- lots they are on, lowest id first, held to the end of the transaction. A
-- procedure that reads plants and then changes them takes these before its
-- reads: a second caller on the same plants waits here until the first commits,
-- and its reads after this (each statement reads afresh) find the plants as the
-- first one left them. A lot's place and stage, recounted from its plants after
-- a change, are recounted under its lock, which a caller changing other plants
-- of the lot waits on too. Every procedure locks plants, then their lots, before
-- the harvests and tags it changes, so two never wait on each other.
CREATE FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plants WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    PERFORM 1 FROM plant_lots
    WHERE id IN (SELECT lot_id FROM plants WHERE organization_id = p_org AND id = ANY (p_ids) AND lot_id IS NOT NULL)
    ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_plants(p_org uuid, p_ids uuid[]) FROM PUBLIC;

-- The living plants of one lot (group, stage, space) of `p_org`, locked: read
-- again once the locks are held, so plants another caller moved out meanwhile
-- are left out, and plants moved in are locked too. Empty when none is left.
-- With them, in the same pass by id, every plant of the lots (lot tags) they
-- belong to, and then those lots by id: where a lot stands and what stage it is
-- in are decided from all of its plants, which no other caller changes until
-- this one commits.
CREATE FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid)
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_locked uuid[] := '{}';
    v_ids uuid[];
    v_all uuid[];
BEGIN
    LOOP
        SELECT coalesce(array_agg(id), '{}') INTO v_ids
        FROM plants
        WHERE organization_id = p_org AND coalesce(batch_id, id) = p_group AND lifecycle_stage = p_stage
          AND location_id IS NOT DISTINCT FROM p_location AND deleted_at IS NULL;
        SELECT coalesce(array_agg(q.id), '{}') INTO v_all
        FROM plants q
        WHERE q.organization_id = p_org AND q.deleted_at IS NULL
          AND (q.id = ANY (v_ids)
               OR q.lot_id IN (SELECT p.lot_id FROM plants p WHERE p.id = ANY (v_ids) AND p.lot_id IS NOT NULL));
        IF v_all <@ v_locked THEN
            PERFORM 1 FROM plant_lots
            WHERE id IN (SELECT p.lot_id FROM plants p WHERE p.id = ANY (v_ids) AND p.lot_id IS NOT NULL)
            ORDER BY id FOR UPDATE;
            RETURN v_ids;
        END IF;
        PERFORM public.tl_lock_plants(p_org, v_all);
        v_locked := v_locked || v_all;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_lot_plants(p_org uuid, p_group uuid, p_stage text, p_location uuid) FROM PUBLIC;

-- A queue payload's `plant_tags` for a set of plants: their distinct shown tags
-- as runs, and the untagged counted.
CREATE FUNCTION public.tl_plant_tag_list(p_ids uuid[])
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_tag_list(array_agg(public.tl_shown_tag(p.official_uid, l.official_uid))
                                  FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL),
                              count(*) FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL))
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids)
$$;

REVOKE ALL ON FUNCTION public.tl_plant_tag_list(p_ids uuid[]) FROM PUBLIC;

-- The lot tags of `p_tags` as one text, in runs ("A through B, C"); null for none.
CREATE FUNCTION public.tl_lot_tags_label(p_tags text[])
RETURNS text
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$
    SELECT string_agg(r.run, ', ' ORDER BY r.n)
    FROM jsonb_array_elements_text(public.tl_tag_list(p_tags, 0)) WITH ORDINALITY AS r(run, n)
$$;

REVOKE ALL ON FUNCTION public.tl_lot_tags_label(p_tags text[]) FROM PUBLIC;

-- The tags given to plants of `p_ids` by `tl_give_own_tags` in this transaction become part of the
-- operation `p_op` (the stage change or move that called for them): they are undone with it, and
-- never apart from it.
CREATE FUNCTION public.tl_join_given_tags(p_op uuid, p_ids uuid[])
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE history_operations t
    SET detail = (t.detail - 'awaiting_operation') || jsonb_build_object('part_of', p_op)
    FROM history_operations o
    WHERE o.id = p_op AND t.organization_id = o.organization_id AND t.occurred_at = o.occurred_at
      AND t.type = 'tagged' AND t.detail ? 'awaiting_operation'
      AND EXISTS (SELECT 1 FROM plant_events e WHERE e.operation_id = t.id AND e.plant_id = ANY (p_ids))
$$;

REVOKE ALL ON FUNCTION public.tl_join_given_tags(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- The plant batch (lot tags) the plants of `p_ids` come from for the state system: the lots they
-- are on, and the lots they left for tags of their own as part of `p_op`. Null when none.
CREATE FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_lot_tags_label(array_agg(t.tag))
    FROM (SELECT l.official_uid AS tag FROM plants p JOIN plant_lots l ON l.id = p.lot_id WHERE p.id = ANY (p_ids)
          UNION
          SELECT s ->> 'from_lot_tag'
          FROM history_operations o
          JOIN history_operations g ON g.organization_id = o.organization_id AND g.occurred_at = o.occurred_at
                                   AND g.type = 'tagged' AND g.detail ->> 'part_of' = o.id::text
          CROSS JOIN LATERAL jsonb_array_elements(g.undo_state -> 'plants') s
          WHERE o.id = p_op AND public.tl_uuid(s ->> 'id') = ANY (p_ids)) t
    WHERE t.tag IS NOT NULL
$$;

REVOKE ALL ON FUNCTION public.tl_source_batch(p_op uuid, p_ids uuid[]) FROM PUBLIC;

-- 1 to 10,000 plants of one stage on a farm, optionally in one of its growing
-- spaces, with an optional cultivar and, from a first tag, their official tags:
-- one each, or one lot tag per 100 plants in the lot stages. Rows go in as whole
-- sets, so the largest submission stays well under a second.
CREATE OR REPLACE FUNCTION public.create_plants(p_premises text DEFAULT NULL, p_quantity numeric DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_planting_date text DEFAULT NULL,
                                     p_location text DEFAULT NULL, p_cultivar text DEFAULT NULL,
                                     p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
-- Every join here matches a run of at most 10,000 tags or plants, given as arrays, to rows found by
-- their keys; the planner, counting the index probes as reads from disk, would rather read the
-- organization's whole tag inventory into a hash table (hundreds of ms for a large inventory).
SET enable_hashjoin = off
SET enable_mergejoin = off
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(p_premises);
    v_org uuid;
    v_farm_active boolean;
    v_quantity bigint;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_planted date;
    v_location uuid;
    v_space locations%ROWTYPE;
    v_cultivar uuid;
    v_cultivar_name text := '';
    v_lot_stage boolean;
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_tags text[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plant_ids uuid[];
    v_group uuid := gen_random_uuid();
    v_pool uuid;
    v_now timestamptz := now();
    v_plant_tags jsonb;
    v_op uuid;
    -- Whether this procedure may check its references itself (see above): only a superuser owner may
    -- switch the per-row checks off.
    v_checks_by_set boolean := (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
    v_replication_role text := current_setting('session_replication_role');
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id, is_active INTO v_org, v_farm_active FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.create', 'That farm could not be found.');
    IF NOT v_farm_active THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;

    IF p_quantity IS NULL OR p_quantity <> trunc(p_quantity) OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number of plants between 1 and 10,000.');
    END IF;
    v_quantity := p_quantity;
    IF v_stage NOT IN ('seed', 'clone', 'immature', 'vegetative', 'flowering', 'mother') THEN
        PERFORM public.tl_refuse('Choose a stage — tag rules depend on whether these plants are immature or '
                                 'individually tagged.');
    END IF;
    BEGIN
        IF public.tl_trimmed(coalesce(p_planting_date, '')) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
            RAISE invalid_datetime_format;
        END IF;
        v_planted := public.tl_trimmed(p_planting_date)::date;
    EXCEPTION WHEN invalid_datetime_format OR datetime_field_overflow THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END;

    -- Locks in the one order: the farm's tag sets (a merge of one waits, or waits for this), the space
    -- (an archive of it waits, or this reads it archived), then the tags.
    PERFORM public.tl_lock_pools(v_org, ARRAY(SELECT id FROM tag_pools WHERE premises_id = v_farm), 'key share');
    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        v_location := public.tl_uuid(p_location);
        PERFORM public.tl_lock_spaces(v_org, ARRAY[v_location], 'key share');
        SELECT * INTO v_space FROM locations WHERE id = v_location AND organization_id = v_org;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That space could not be found.');
        END IF;
        IF v_space.premises_id <> v_farm THEN
            PERFORM public.tl_refuse('That space belongs to another farm.');
        END IF;
        IF v_space.operational_status <> 'active' THEN
            PERFORM public.tl_refuse('This space is archived.');
        END IF;
        IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
            PERFORM public.tl_refuse('That space is not set up for growing plants.');
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_cultivar, '')) <> '' THEN
        v_cultivar := public.tl_uuid(p_cultivar);
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = v_cultivar AND organization_id = v_org AND (premises_id IS NULL OR premises_id = v_farm);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;

    -- The tags: one per plant, or one lot tag per 100 plants of a lot stage.
    v_lot_stage := v_stage = ANY (public.tl_lot_tag_stages());
    IF coalesce(v_start, '') <> '' THEN
        v_tags := public.tl_tag_sequence(v_start,
                                         CASE WHEN v_lot_stage THEN (v_quantity + 99) / 100 ELSE v_quantity END);
        IF v_tags IS NULL THEN
            PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_lock_tags(v_org, v_tags);
        PERFORM public.tl_require_usable_run(v_org, v_farm, v_tags);
    END IF;

    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_farm AND is_default LIMIT 1));

    -- Lots first: each lot tag names one lot of up to 100 plants.
    IF v_lot_stage AND cardinality(v_tags) > 0 THEN
        v_lot_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage,
                                tag_pool_id, created_at)
        SELECT l.id, v_org, v_farm, v_location, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = l.tag), v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag)
        WHERE t.organization_id = v_org AND t.uid = l.tag;
    END IF;

    v_plant_tags := CASE WHEN cardinality(v_tags) = 0 THEN public.tl_tag_list('{}', v_quantity)
                         ELSE public.tl_run_label(v_tags) END;
    v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'planted', v_quantity, '{}', v_location::text, '{}',
                                        v_stage, NULL, NULL,
                                        jsonb_build_object('group_id', v_group, 'plant_tags', v_plant_tags));

    -- Every row the bulk writes below refer to, locked once as each key check would lock it.
    IF v_checks_by_set THEN
        PERFORM public.tl_lock_referenced('organizations', v_org,
                                          ARRAY['plants_organization_id_fkey', 'plant_events_organization_id_fkey']);
        PERFORM public.tl_lock_referenced('premises', v_farm,
                                          ARRAY['plants_premises_id_fkey', 'plant_events_premises_id_fkey']);
        PERFORM public.tl_lock_referenced('locations', v_location,
                                          ARRAY['plants_location_id_fkey', 'plants_origin_location_id_fkey',
                                                'plant_events_to_location_id_fkey']);
        PERFORM public.tl_lock_referenced('cultivars', v_cultivar, ARRAY['plants_cultivar_id_fkey']);
        PERFORM public.tl_lock_referenced('tag_pools', v_pool, ARRAY['plants_tag_pool_id_fkey']);
        PERFORM public.tl_lock_referenced('history_operations', v_op, ARRAY['plant_events_operation_id_fkey']);
        PERFORM public.tl_lock_referenced('auth.users', v_actor,
                                          ARRAY['plant_events_actor_id_fkey', 'tag_inventory_assigned_by_fkey']);
        PERFORM 1 FROM plant_lots WHERE id = ANY (v_lot_ids) FOR KEY SHARE;
        PERFORM set_config('session_replication_role', 'replica', true);
    END IF;

    -- Creation order is the order of the tags (and of later assignments).
    v_plant_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, v_quantity));
    INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                        lot_id, official_uid, internal_code, lifecycle_stage, source_type, planting_date, created_at,
                        tag_pool_id)
    SELECT x.id, v_org, v_farm, v_location, v_location, v_cultivar, v_group,
           CASE WHEN v_lot_stage AND cardinality(v_lot_ids) > 0 THEN v_lot_ids[(x.i - 1) / 100 + 1] END,
           -- Each plant's tag beside it (a tag array read by position is walked from its start each time).
           CASE WHEN NOT v_lot_stage THEN x.tag END,
           left(replace(gen_random_uuid()::text, '-', ''), 16), v_stage,
           CASE WHEN v_stage = 'seed' THEN 'seed' ELSE 'clone' END, v_planted,
           v_now + (x.i - 1) * interval '1 microsecond', v_pool
    FROM unnest(v_plant_ids, CASE WHEN v_lot_stage THEN '{}'::text[] ELSE v_tags END) WITH ORDINALITY AS x(id, tag, i)
    WHERE x.id IS NOT NULL;
    IF NOT v_lot_stage AND cardinality(v_tags) > 0 THEN
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_plant_ids, v_tags) AS x(id, tag)
        WHERE t.organization_id = v_org AND t.uid = x.tag;
    END IF;

    -- The events refer to the plants just written, which no other transaction can see yet.
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, to_stage,
                              to_location_id, actor_id, occurred_at)
    SELECT v_org, v_farm, x.id, v_op, 'created', v_stage, v_location, v_actor, v_now
    FROM unnest(v_plant_ids) AS x(id);
    IF v_checks_by_set THEN
        PERFORM set_config('session_replication_role', v_replication_role, true);
    END IF;
    PERFORM public.tl_queue(v_org, v_farm, v_location, 'plant_created',
                            jsonb_build_object('plant_count', v_quantity, 'plant_tags', v_plant_tags,
                                               'lifecycle_stage', v_stage, 'planting_date', v_planted::text,
                                               'cultivar', coalesce(v_cultivar_name, ''),
                                               'location', coalesce(v_space.name, '')),
                            v_actor, 'history_operations', v_op::text, NULL);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.insert', 'plants', v_group::text, NULL, NULL, NULL,
                            jsonb_build_object('group_id', v_group, 'plant_count', v_quantity,
                                               'location_id', v_location, 'lifecycle_stage', v_stage,
                                               'cultivar_id', v_cultivar, 'planting_date', v_planted::text,
                                               'tags_used', cardinality(v_tags)));
    RETURN jsonb_build_object('group_id', v_group, 'plant_count', v_quantity, 'tags_used', cardinality(v_tags),
                              'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

REVOKE ALL ON FUNCTION public.create_plants(p_premises text, p_quantity numeric, p_stage text, p_planting_date text, p_location text, p_cultivar text, p_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.create_plants(p_premises text, p_quantity numeric, p_stage text, p_planting_date text, p_location text, p_cultivar text, p_start_tag text) TO authenticated;

-- Plants of `p_ids` (in the order given: lowest tags first) that may legally
-- reach `p_to_stage` change to it, per farm with their history, Metrc entry and
-- audit row; the others are counted as skipped. Tags just given to the plants for
-- the change become part of it, and the entry names the lot tags the plants come
-- from as their source batch. Gives
-- {updated, skipped, first_tag?, last_tag?}.
CREATE FUNCTION public.tl_change_stage(p_org uuid, p_ids uuid[], p_to_stage text, p_reason text, p_source text,
                                       p_lot_group uuid)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_destroy boolean := p_to_stage = 'destroyed';
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_moving uuid[];
    v_first text;
    v_last text;
    v_reply jsonb;
    v_farm uuid;
    v_farm_ids uuid[];
    v_from_locations uuid[];
    v_from_stages text[];
    v_type text := CASE WHEN p_to_stage = 'destroyed' THEN 'destroyed' ELSE 'stage_change' END;
    v_op uuid;
    v_payload jsonb;
    v_lots uuid[];
BEGIN
    IF v_destroy AND v_reason IS NULL THEN
        PERFORM public.tl_refuse('Give a reason for destroying the plants.');
    END IF;
    SELECT coalesce(array_agg(c.id ORDER BY c.n) FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage,
                                                                                               p_to_stage)), '{}'),
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1],
           (array_agg(public.tl_shown_tag(p.official_uid, l.official_uid) ORDER BY c.n DESC)
                FILTER (WHERE public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
                          AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL))[1]
    INTO v_moving, v_first, v_last
    FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    LEFT JOIN plant_lots l ON l.id = p.lot_id;

    v_reply := jsonb_build_object('updated', cardinality(v_moving), 'skipped', cardinality(p_ids) - cardinality(v_moving));
    IF v_first IS NOT NULL THEN
        v_reply := v_reply || jsonb_build_object('first_tag', v_first, 'last_tag', v_last);
    END IF;
    IF cardinality(v_moving) = 0 THEN
        RETURN v_reply;
    END IF;

    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_moving) LOOP
        SELECT array_agg(id), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL),
               array_agg(DISTINCT lifecycle_stage), array_agg(DISTINCT lot_id) FILTER (WHERE lot_id IS NOT NULL)
        INTO v_farm_ids, v_from_locations, v_from_stages, v_lots
        FROM plants WHERE id = ANY (v_moving) AND premises_id = v_farm;
        v_op := public.tl_history_operation(p_org, v_farm, v_actor, v_type, cardinality(v_farm_ids),
                                            coalesce(v_from_locations::text[], '{}'), NULL, v_from_stages,
                                            p_to_stage, v_reason, v_source,
                                            CASE WHEN p_lot_group IS NOT NULL
                                                 THEN jsonb_build_object('group_id', p_lot_group) END);
        PERFORM public.tl_plant_events_for(v_op, v_type, v_farm_ids, p_to_stage, NULL, v_reason, v_source, v_actor,
                                           NULL);
        PERFORM public.tl_join_given_tags(v_op, v_farm_ids);
        v_payload := jsonb_build_object('plant_count', cardinality(v_farm_ids),
                                        'plant_tags', public.tl_plant_tag_list(v_farm_ids),
                                        'locations', public.tl_space_names(v_from_locations))
                     || jsonb_strip_nulls(jsonb_build_object('source_batch',
                                                             public.tl_source_batch(v_op, v_farm_ids)))
                     || CASE WHEN v_destroy THEN jsonb_build_object('plant_disposition', 'destroy')
                             ELSE jsonb_build_object('to_stage', p_to_stage) END;
        UPDATE plants
        SET lifecycle_stage = p_to_stage,
            flowering_date = CASE WHEN p_to_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                                  ELSE flowering_date END,
            harvest_date = CASE WHEN p_to_stage = 'harvested' THEN coalesce(harvest_date, current_date)
                                ELSE harvest_date END,
            destruction_date = CASE WHEN p_to_stage = 'destroyed' THEN current_date ELSE destruction_date END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_sync_lot_stages(coalesce(v_lots, '{}'));
        PERFORM public.tl_queue(p_org, v_farm,
                                CASE WHEN cardinality(v_from_locations) = 1 THEN v_from_locations[1] END,
                                CASE WHEN v_destroy THEN 'plant_destroyed' ELSE 'plant_stage_changed' END,
                                v_payload, v_actor, 'history_operations', v_op::text, v_reason);
        PERFORM public.tl_audit(p_org, v_actor, 'plants.' || v_type, 'history_operations', v_op::text, v_reason,
                                v_source, NULL, v_payload);
    END LOOP;
    RETURN v_reply;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_change_stage(p_org uuid, p_ids uuid[], p_to_stage text, p_reason text, p_source text, p_lot_group uuid) FROM PUBLIC;

-- A new stage parameter: required and one of the lifecycle stages.
CREATE FUNCTION public.tl_require_stage(p_stage text)
RETURNS text
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
BEGIN
    IF v_stage = '' THEN
        PERFORM public.tl_refuse('Choose a new stage.');
    END IF;
    IF NOT v_stage = ANY (public.tl_stages()) THEN
        PERFORM public.tl_refuse(format('%s is not a plant stage.', v_stage));
    END IF;
    RETURN v_stage;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_stage(p_stage text) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.update_plant_stage(p_plant_ids text[] DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                                     p_source text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_stage text;
    v_org uuid;
    v_need uuid[];
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    v_stage := public.tl_require_stage(p_to_stage);
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    PERFORM public.tl_lock_plants(v_org, v_ids);
    v_ids := public.tl_in_tag_order(v_ids);
    v_need := public.tl_plants_needing_own_tags(v_ids, v_stage);
    IF cardinality(v_need) > 0 THEN
        PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
    END IF;
    RETURN public.tl_change_stage(v_org, v_ids, v_stage, p_reason, p_source, NULL);
END;
$$;

REVOKE ALL ON FUNCTION public.update_plant_stage(p_plant_ids text[], p_to_stage text, p_source text, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.update_plant_stage(p_plant_ids text[], p_to_stage text, p_source text, p_reason text) TO authenticated;

-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged.
-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged, 0 when none of
-- them is living.
CREATE OR REPLACE FUNCTION public.flag_plant_health(p_plant_ids text[] DEFAULT NULL, p_issue text DEFAULT NULL,
                                         p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_issue text := public.tl_trimmed(coalesce(p_issue, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_living uuid[];
    v_line text;
    v_farm uuid;
    v_farm_ids uuid[];
    v_op uuid;
    v_detail jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF v_issue = '' THEN
        PERFORM public.tl_refuse('Choose an issue.');
    END IF;
    IF v_issue NOT IN ('disease', 'pests', 'mold', 'nutrient_deficiency', 'damage', 'other') THEN
        PERFORM public.tl_refuse(format('%s is not a health issue this app records.', v_issue));
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    -- Which plants still grow is read once they are locked: a plant destroyed or harvested meanwhile
    -- keeps its record as it is.
    PERFORM public.tl_lock_plants(v_org, v_ids);
    SELECT coalesce(array_agg(id), '{}') INTO v_living FROM plants
    WHERE id = ANY (v_ids) AND lifecycle_stage <> ALL (public.tl_gone_stages());
    -- Plants that are no longer growing keep their records as they are; a
    -- selection of only such plants flags nothing and says so with its count.
    IF cardinality(v_living) = 0 THEN
        RETURN to_jsonb(0);
    END IF;

    v_line := current_date::text || ' — ' || replace(v_issue, '_', ' ') || coalesce(': ' || v_note, '');
    v_detail := jsonb_build_object('issue', v_issue);
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_living) LOOP
        SELECT array_agg(id) INTO v_farm_ids FROM plants WHERE id = ANY (v_living) AND premises_id = v_farm;
        v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'health_flagged', cardinality(v_farm_ids), '{}',
                                            NULL, '{}', NULL, v_note, v_source, v_detail);
        PERFORM public.tl_plant_events_for(v_op, 'health_flagged', v_farm_ids, NULL, NULL, v_note, v_source, v_actor,
                                           v_detail);
        UPDATE plants
        SET notes = CASE WHEN notes IS NULL OR public.tl_trimmed(notes) = '' THEN v_line ELSE notes || E'\n' || v_line END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_audit(v_org, v_actor, 'plants.health_flagged', 'history_operations', v_op::text, v_note,
                                v_source, NULL,
                                jsonb_build_object('issue', v_issue, 'plant_count', cardinality(v_farm_ids),
                                                   'plant_tags', public.tl_plant_tag_list(v_farm_ids)));
    END LOOP;
    RETURN to_jsonb(cardinality(v_living));
END;
$$;

REVOKE ALL ON FUNCTION public.flag_plant_health(p_plant_ids text[], p_issue text, p_source text, p_note text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.flag_plant_health(p_plant_ids text[], p_issue text, p_source text, p_note text) TO authenticated;

-- Moves living plants into an active growing space of their own farm. Plants
-- already there stay as they are; gives the number of plants moved. A lot tag
-- names one batch in one place: plants that share a lot tag move only with all
-- of that lot's living plants (part of a lot becomes a lot of its own, with a
-- lot tag of its own, through split_plant_batch), and the lot tag goes with them.
CREATE FUNCTION public.move_plants(p_plant_ids text[] DEFAULT NULL, p_to_location text DEFAULT NULL,
                                   p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_to uuid;
    v_org uuid;
    v_farms uuid[];
    v_space locations%ROWTYPE;
    v_gone text;
    v_moving uuid[];
    v_from_locations uuid[];
    v_op uuid;
    v_payload jsonb;
    v_lot_tag text;
    v_left_behind bigint;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose where the plants go.');
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    PERFORM public.tl_lock_plants(v_org, v_ids);
    -- The lots of the plants too (after the plants, by id): which of a lot's plants stay behind, and
    -- where the lot stands, are read below from plants this call does not move.
    PERFORM 1 FROM plant_lots
    WHERE id IN (SELECT lot_id FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL) ORDER BY id FOR UPDATE;
    SELECT array_agg(DISTINCT premises_id) INTO v_farms FROM plants WHERE id = ANY (v_ids);
    IF cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse('Move plants of one farm at a time.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_space FROM locations WHERE id = v_to AND organization_id = v_org AND premises_id = v_farms[1];
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is archived; choose an active growing space.');
    END IF;
    IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
        PERFORM public.tl_refuse('Plants can only move to a space tagged for growing.');
    END IF;
    SELECT p.lifecycle_stage INTO v_gone
    FROM unnest(public.tl_in_tag_order(v_ids)) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    WHERE p.lifecycle_stage = ANY (public.tl_gone_stages())
    ORDER BY c.n LIMIT 1;
    IF v_gone IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Some of the selected plants are %s and can''t be moved.',
                                        replace(v_gone, '_', ' ')));
    END IF;
    SELECT coalesce(array_agg(id), '{}'), array_agg(DISTINCT location_id) FILTER (WHERE location_id IS NOT NULL)
    INTO v_moving, v_from_locations
    FROM plants WHERE id = ANY (v_ids) AND location_id IS DISTINCT FROM v_to;
    IF cardinality(v_moving) = 0 THEN
        RETURN to_jsonb(0);
    END IF;
    SELECT l.official_uid, count(DISTINCT q.id) INTO v_lot_tag, v_left_behind
    FROM plants p
    JOIN plant_lots l ON l.id = p.lot_id
    JOIN plants q ON q.lot_id = p.lot_id AND q.deleted_at IS NULL AND NOT (q.id = ANY (v_moving))
                 AND q.location_id IS DISTINCT FROM v_to AND q.lifecycle_stage <> ALL (public.tl_gone_stages())
    WHERE p.id = ANY (v_moving) AND coalesce(p.official_uid, '') = '' AND coalesce(l.official_uid, '') <> ''
    GROUP BY l.official_uid
    ORDER BY public.tag_sort_key(l.official_uid)
    LIMIT 1;
    IF v_lot_tag IS NOT NULL THEN
        PERFORM public.tl_refuse(format('%s of lot %s would stay behind. Move the whole lot, or move part of it from '
                                        'the lot''s page, which gives the moved plants a lot tag of their own.',
                                        public.tl_count_phrase(v_left_behind, 'plant', 'plants'), v_lot_tag));
    END IF;

    v_op := public.tl_history_operation(v_org, v_farms[1], v_actor, 'moved', cardinality(v_moving),
                                        coalesce(v_from_locations::text[], '{}'), v_to::text, '{}', NULL, v_reason,
                                        NULL, NULL);
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, NULL, v_to, v_reason, NULL, v_actor, NULL);
    v_payload := jsonb_build_object('plant_count', cardinality(v_moving),
                                    'plant_tags', public.tl_plant_tag_list(v_moving),
                                    'locations', public.tl_space_names(v_from_locations),
                                    'to_location', v_space.name);
    UPDATE plants SET location_id = v_to WHERE id = ANY (v_moving);
    PERFORM public.tl_sync_lot_places(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL));
    PERFORM public.tl_queue(v_org, v_farms[1], v_to, 'plant_moved', v_payload, v_actor, 'history_operations',
                            v_op::text, v_reason);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.moved', 'history_operations', v_op::text, v_reason, NULL, NULL,
                            v_payload);
    RETURN to_jsonb(cardinality(v_moving));
END;
$$;

REVOKE ALL ON FUNCTION public.move_plants(p_plant_ids text[], p_to_location text, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.move_plants(p_plant_ids text[], p_to_location text, p_reason text) TO authenticated;

-- The living plants of the lot that p_group_id, p_stage and p_from_location
-- name (as the plant_batches view groups plants), lowest shown tags first, once
-- the caller holds `p_key` on its farm. A lot of another organization, of a farm
-- the caller does not see, or without living plants reads as not found. The
-- plants come locked, as they stand once the locks are held.
CREATE FUNCTION public.tl_lot_plants(p_group_id text, p_stage text, p_from_location text, p_key text,
                                     OUT org uuid, OUT farm uuid, OUT stage text, OUT location uuid,
                                     OUT ids uuid[])
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'That lot has no living plants, or could not be found.';
    v_orgs uuid[];
    v_farms uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('p_group_id is required');
    END IF;
    stage := public.tl_trimmed(coalesce(p_stage, ''));
    IF stage = '' THEN
        PERFORM public.tl_refuse('p_stage is required');
    END IF;
    IF NOT stage = ANY (public.tl_stages()) OR stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        location := public.tl_uuid(p_from_location);
        IF location IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(p.id), '{}'), array_agg(DISTINCT p.organization_id), array_agg(DISTINCT p.premises_id)
    INTO ids, v_orgs, v_farms
    FROM plants p
    WHERE coalesce(p.batch_id, p.id) = public.tl_uuid(p_group_id) AND p.lifecycle_stage = stage
      AND p.location_id IS NOT DISTINCT FROM location AND p.deleted_at IS NULL;
    IF cardinality(ids) = 0 OR cardinality(v_orgs) <> 1 OR cardinality(v_farms) <> 1 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    org := v_orgs[1];
    farm := v_farms[1];
    PERFORM public.tl_require_farm(org, farm, p_key, v_missing);
    ids := public.tl_lock_lot_plants(org, public.tl_uuid(p_group_id), stage, location);
    IF cardinality(ids) = 0 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    ids := public.tl_in_tag_order(ids);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lot_plants(p_group_id text, p_stage text, p_from_location text, p_key text, OUT org uuid, OUT farm uuid, OUT stage text, OUT location uuid, OUT ids uuid[]) FROM PUBLIC;

-- The plants of `p_moving` (in their order) that keep sharing a lot tag while other living plants
-- carrying it stay behind (not moving, not already in `p_to`): the part of a batch the state system
-- makes a new batch of, which needs a lot tag of its own. Judged against the whole lot, not the stage
-- group: every clone of a lot whose other plants are immature is such a part, and whole lots of a
-- merged batch are not. None when the plants end in `p_stage` outside the lot-tag stages (they get
-- tags of their own).
CREATE FUNCTION public.tl_lot_parts(p_moving uuid[], p_to uuid, p_stage text)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}')
    FROM unnest(p_moving) WITH ORDINALITY AS c(id, n)
    JOIN plants p ON p.id = c.id
    WHERE p_stage = ANY (public.tl_lot_tag_stages())
      AND p.lot_id IS NOT NULL AND coalesce(p.official_uid, '') = ''
      AND EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = p.lot_id AND q.deleted_at IS NULL
                    AND NOT (q.id = ANY (p_moving)) AND coalesce(q.official_uid, '') = ''
                    AND q.location_id IS DISTINCT FROM p_to
                    AND q.lifecycle_stage <> ALL (public.tl_gone_stages()))
$$;

REVOKE ALL ON FUNCTION public.tl_lot_parts(p_moving uuid[], p_to uuid, p_stage text) FROM PUBLIC;

-- Moves plants of a lot into another growing space of the farm: by count, the
-- lowest tags first (a plant's own tag, else its lot tag; untagged last), or,
-- with p_start_tag and p_end_tag, every plant whose tag lies in that range in
-- tag order (prefix, digit count, text). Moving fewer than all plants gives the
-- moved ones a group of their own; a lot tag whose living plants all moved moves
-- with them. A new stage must be a legal change to a living stage (harvest and
-- destruction have their own procedures). A new stage that takes plants out of
-- the immature stages, where they share lot tags, gives each of them a tag of its
-- own from `p_plant_start_tag` (as change_batch_stage does) and is refused
-- without it. The state system moves a plant batch whole: part of a lot that
-- still shares its lot tag becomes a lot of its own, on the lot tags counted up
-- from `p_lot_tag` (one per 100 plants), and is refused without one; its entry
-- names the lot it was split from. Gives {moved}.
CREATE FUNCTION public.split_plant_batch(p_group_id text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                         p_stage text DEFAULT NULL, p_count numeric DEFAULT NULL,
                                         p_to_location text DEFAULT NULL, p_source text DEFAULT NULL,
                                         p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                         p_new_stage text DEFAULT NULL, p_reason text DEFAULT NULL,
                                         p_plant_start_tag text DEFAULT NULL, p_lot_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_lot record;
    v_to uuid;
    v_dest locations%ROWTYPE;
    v_new_stage text := nullif(public.tl_trimmed(coalesce(p_new_stage, '')), '');
    v_stage text;
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_moving uuid[];
    v_whole boolean;
    v_new_batch uuid;
    v_op uuid;
    v_tags jsonb;
    v_from_name text;
    v_need uuid[];
    v_source_batch text;
    v_split_off uuid[];
    v_lot_tags text[];
    v_new_lots uuid[];
    v_left jsonb;
    v_touched uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_from_location, '')) = '' THEN
        PERFORM public.tl_refuse('This batch has no assigned grow space. Plants must be in a space before they can '
                                 'be moved or split.');
    END IF;
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'plants.update');
    IF public.tl_trimmed(coalesce(p_to_location, '')) = '' THEN
        PERFORM public.tl_refuse('Choose the space to move the plants into.');
    END IF;
    v_to := public.tl_uuid(p_to_location);
    SELECT * INTO v_dest FROM locations WHERE id = v_to AND organization_id = v_lot.org AND premises_id = v_lot.farm;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('plants', 'location_id', 'locations', public.tl_trimmed(p_to_location));
    END IF;
    IF v_dest.operational_status <> 'active'
       OR (v_dest.purposes IS NOT NULL AND NOT ('growing' = ANY (v_dest.purposes))) THEN
        PERFORM public.tl_refuse('Choose an active growing space of this farm.');
    END IF;
    IF v_to = v_lot.location THEN
        PERFORM public.tl_refuse('The lot is already in that space.');
    END IF;
    IF p_count IS NULL OR p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(v_lot.ids) THEN
        PERFORM public.tl_refuse(format('Move between 1 and %s plants.', cardinality(v_lot.ids)));
    END IF;
    IF v_new_stage IS NOT NULL AND (NOT public.tl_stage_change_is_legal(v_lot.stage, v_new_stage)
                                    OR v_new_stage = ANY (public.tl_gone_stages())) THEN
        PERFORM public.tl_refuse(format('Plants can''t move from %s to %s this way.', v_lot.stage, v_new_stage));
    END IF;

    v_moving := public.tl_move_part(v_lot.ids, p_start_tag, p_end_tag, p_count);

    IF v_new_stage IS NOT NULL THEN
        v_need := public.tl_plants_needing_own_tags(v_moving, v_new_stage);
        IF cardinality(v_need) > 0 THEN
            IF public.tl_trimmed(coalesce(p_plant_start_tag, '')) = '' THEN
                PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
            END IF;
            PERFORM public.tl_give_own_tags(v_lot.org, v_need, p_plant_start_tag, p_source);
            v_moving := public.tl_in_tag_order(v_moving);
        END IF;
    END IF;

    v_stage := coalesce(v_new_stage, v_lot.stage);
    v_split_off := public.tl_lot_parts(v_moving, v_to, v_stage);
    v_whole := cardinality(v_moving) = cardinality(v_lot.ids) AND coalesce(cardinality(v_split_off), 0) = 0;
    -- Moving part of a lot makes the moved plants a lot of their own.
    IF NOT v_whole THEN
        v_new_batch := gen_random_uuid();
    END IF;
    v_op := public.tl_history_operation(v_lot.org, v_lot.farm, v_actor, CASE WHEN v_whole THEN 'moved' ELSE 'split' END,
                                        cardinality(v_moving), ARRAY[v_lot.location::text], v_to::text,
                                        ARRAY[v_lot.stage], v_new_stage, v_reason, v_source,
                                        jsonb_build_object('group_id', public.tl_uuid(p_group_id),
                                                           'new_group_id', v_new_batch));
    PERFORM public.tl_join_given_tags(v_op, v_moving);
    v_source_batch := public.tl_source_batch(v_op, v_moving);
    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_touched
    FROM plants WHERE id = ANY (v_moving) AND lot_id IS NOT NULL;
    IF cardinality(v_split_off) > 0 THEN
        IF public.tl_trimmed(coalesce(p_lot_tag, '')) = '' THEN
            PERFORM public.tl_refuse(format('Moving %s of this lot makes them a lot of their own: enter its lot tag.',
                                            public.tl_count_phrase(cardinality(v_split_off), 'plant', 'plants')));
        END IF;
        v_lot_tags := public.tl_tag_sequence(public.tl_normalized_tag(p_lot_tag), (cardinality(v_split_off) + 99) / 100);
        IF v_lot_tags IS NULL THEN
            PERFORM public.tl_refuse('The lot tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_lock_tags(v_lot.org, v_lot_tags);
        PERFORM public.tl_require_usable_run(v_lot.org, v_lot.farm, v_lot_tags);
        SELECT jsonb_object_agg(p.id, p.lot_id) INTO v_left FROM plants p WHERE p.id = ANY (v_split_off);
        v_new_lots := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_lot_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage, tag_pool_id)
        SELECT l.id, v_lot.org, v_lot.farm, v_to, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_lot.org AND t.uid = l.tag)
        FROM unnest(v_new_lots, v_lot_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = now()
        FROM unnest(v_new_lots, v_lot_tags) AS l(id, tag)
        WHERE t.organization_id = v_lot.org AND t.uid = l.tag;
        UPDATE plants p SET lot_id = v_new_lots[(x.n - 1) / 100 + 1]
        FROM unnest(v_split_off) WITH ORDINALITY AS x(id, n)
        WHERE p.id = x.id;
        -- What an undo puts back: each plant's lot, and the lots this split made.
        UPDATE history_operations
        SET undo_state = jsonb_build_object('left_lots', v_left, 'new_lots', to_jsonb(v_new_lots))
        WHERE id = v_op;
    END IF;
    -- The history reads each plant as it is before the change.
    PERFORM public.tl_plant_events_for(v_op, 'moved', v_moving, v_stage, v_to, v_reason, v_source, v_actor, NULL);
    UPDATE plants
    SET location_id = v_to, lifecycle_stage = v_stage, batch_id = coalesce(v_new_batch, batch_id),
        flowering_date = CASE WHEN v_stage = 'flowering' THEN coalesce(flowering_date, current_date)
                              ELSE flowering_date END
    WHERE id = ANY (v_moving);
    -- The lots the plants left and the lots they are in now: each stands where its plants stand, in
    -- the stage they give it (the lot a split leaves behind too).
    v_touched := v_touched || (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants
                               WHERE id = ANY (v_moving) AND lot_id IS NOT NULL);
    PERFORM public.tl_sync_lot_places(v_touched);
    PERFORM public.tl_sync_lot_stages(v_touched);

    PERFORM public.tl_audit(v_lot.org, v_actor, 'plants.split', 'plant_batches', public.tl_trimmed(p_group_id), v_reason, v_source,
                            jsonb_build_object('location_id', v_lot.location, 'lifecycle_stage', v_lot.stage),
                            jsonb_build_object('location_id', v_to, 'lifecycle_stage', v_stage,
                                               'plant_ids', to_jsonb(v_moving),
                                               'group_id', coalesce(v_new_batch::text, public.tl_trimmed(p_group_id))));
    v_tags := public.tl_plant_tag_list(v_moving);
    SELECT name INTO v_from_name FROM locations WHERE id = v_lot.location;
    PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_moved',
                            jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                               'from_locations', jsonb_build_array(v_from_name),
                                               'to_location', v_dest.name)
                            || jsonb_strip_nulls(jsonb_build_object('source_batch', v_source_batch)),
                            v_actor, 'history_operations', v_op::text, v_reason);
    IF v_new_stage IS NOT NULL THEN
        PERFORM public.tl_queue(v_lot.org, v_lot.farm, v_to, 'plant_stage_changed',
                                jsonb_build_object('plant_count', cardinality(v_moving), 'plant_tags', v_tags,
                                                   'locations', jsonb_build_array(v_dest.name),
                                                   'to_stage', v_new_stage)
                                || jsonb_strip_nulls(jsonb_build_object('source_batch', v_source_batch)),
                                v_actor, 'history_operations', v_op::text, v_reason);
    END IF;
    RETURN jsonb_build_object('moved', cardinality(v_moving));
END;
$$;

REVOKE ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text, p_lot_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.split_plant_batch(p_group_id text, p_from_location text, p_stage text, p_count numeric, p_to_location text, p_source text, p_start_tag text, p_end_tag text, p_new_stage text, p_reason text, p_plant_start_tag text, p_lot_tag text) TO authenticated;

-- Newest first, with space names and the actor's display name, as the plant
-- screen shows them. Needs plants.read on the plant's farm.
CREATE FUNCTION public.get_plant_history(p_plant text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This plant could not be found.';
    v_plant plants%ROWTYPE;
BEGIN
    IF public.tl_trimmed(coalesce(p_plant, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a plant first.');
    END IF;
    SELECT * INTO v_plant FROM plants WHERE id = public.tl_uuid(p_plant) AND deleted_at IS NULL;
    PERFORM public.tl_require_farm(v_plant.organization_id, v_plant.premises_id, 'plants.read', v_missing);
    RETURN (
        SELECT coalesce(jsonb_agg(jsonb_build_object(
                   'id', e.id,
                   'event_type', e.event_type,
                   'from_stage', e.from_stage,
                   'to_stage', e.to_stage,
                   'from_location', fl.name,
                   'to_location', tl.name,
                   'reason', e.reason,
                   'occurred_at', public.tl_ts(e.occurred_at),
                   'source', e.source,
                   'actor', coalesce(pr.display_name, pr.email),
                   'lot_level', e.lot_level,
                   'bulk_plant_count', e.bulk_plant_count)
                   ORDER BY e.occurred_at DESC, e.id DESC), '[]'::jsonb)
        FROM plant_events e
        LEFT JOIN locations fl ON fl.id = e.from_location_id
        LEFT JOIN locations tl ON tl.id = e.to_location_id
        LEFT JOIN user_profiles pr ON pr.id = e.actor_id
        WHERE e.plant_id = v_plant.id AND e.organization_id = v_plant.organization_id);
END;
$$;

REVOKE ALL ON FUNCTION public.get_plant_history(p_plant text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_plant_history(p_plant text) TO authenticated;

CREATE FUNCTION public.unassign_plant_tags(p_plant_ids text[] DEFAULT NULL, p_dry_run boolean DEFAULT NULL,
                                           p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_dry boolean := coalesce(p_dry_run, false);
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_org uuid;
BEGIN
    IF cardinality(v_ids) > 0 THEN
        v_org := public.tl_require_plants(v_ids, CASE WHEN v_dry THEN 'plants.read' ELSE 'plants.update' END,
                                          'Some of the selected plants could not be found.');
    END IF;
    RETURN public.tl_remove_tags(v_org, v_ids, p_source, v_dry);
END;
$$;

REVOKE ALL ON FUNCTION public.unassign_plant_tags(p_plant_ids text[], p_dry_run boolean, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.unassign_plant_tags(p_plant_ids text[], p_dry_run boolean, p_source text) TO authenticated;

-- One plant; a plant without a tag is left as it is, so a repeated call after
-- a failed follow-up write succeeds.
CREATE FUNCTION public.unassign_plant_tag(p_plant text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
    v_org uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_plant, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a plant first.');
    END IF;
    v_ids := public.tl_plant_id_list(ARRAY[p_plant], 'Choose a plant first.');
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    RETURN public.tl_remove_tags(v_org, v_ids, p_source, false);
END;
$$;

REVOKE ALL ON FUNCTION public.unassign_plant_tag(p_plant text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.unassign_plant_tag(p_plant text, p_source text) TO authenticated;

-- A client's edit of a plant's official tag (a PATCH of plants.official_uid):
-- the old tag goes back to stock (unless the state system holds it), the new
-- one must be an available plant tag of the plant's farm and is marked
-- assigned, and the change is recorded in the history and the Metrc queue. Procedures keep the inventory themselves, so only
-- writes made as the request role run this.
CREATE FUNCTION public.tl_plant_tag_edited()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_old text := nullif(OLD.official_uid, '');
    v_new text := nullif(NEW.official_uid, '');
    v_problem text;
BEGIN
    IF v_old IS NOT NULL AND OLD.lifecycle_stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse('Plants that are no longer growing keep their tags for the records.');
    END IF;
    -- Both tags at once, by id: the old one goes back (unless the state system holds it), the new one is given.
    PERFORM public.tl_lock_tags(NEW.organization_id, array_remove(ARRAY[v_old, v_new], NULL));
    IF v_old IS NOT NULL THEN
        PERFORM public.tl_return_tags(NEW.organization_id, ARRAY[v_old]);
    END IF;
    IF v_new IS NOT NULL THEN
        v_problem := public.tl_first_tag_problem(NEW.organization_id, ARRAY[v_new], ARRAY[NEW.premises_id], NEW.id);
        IF v_problem IS NOT NULL THEN
            PERFORM public.tl_refuse(v_problem);
        END IF;
        UPDATE tag_inventory
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = NEW.id::text,
            assigned_by = v_actor, assigned_at = now()
        WHERE organization_id = NEW.organization_id AND uid = v_new;
    END IF;
    PERFORM public.tl_record_tag_change(NEW.organization_id, NEW.premises_id,
                                        CASE WHEN v_new IS NULL THEN 'untagged' ELSE 'tagged' END,
                                        CASE WHEN v_new IS NULL THEN 'plant_tags_unassigned'
                                             ELSE 'plant_tags_assigned' END,
                                        'edit', v_actor, ARRAY[NEW.id], jsonb_build_array(coalesce(v_new, v_old)), 0);
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_tag_edited() FROM PUBLIC;

CREATE TRIGGER plants_tag_edited
AFTER UPDATE OF official_uid ON plants
FOR EACH ROW
WHEN (OLD.official_uid IS DISTINCT FROM NEW.official_uid AND current_user = 'authenticated')
EXECUTE FUNCTION public.tl_plant_tag_edited();

-- Merges plant groups of one space, stage and cultivar into the primary group.
CREATE FUNCTION public.merge_plant_batches(p_group_ids uuid[] DEFAULT NULL, p_location uuid DEFAULT NULL,
                                           p_stage text DEFAULT NULL, p_primary_group uuid DEFAULT NULL,
                                           p_source text DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_groups uuid[];
    v_empty boolean;
    v_cultivars bigint;
    v_total bigint;
    v_moved uuid[];
    v_op uuid;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'plants.update', 'This space no longer exists.');
    IF v_stage = '' THEN
        PERFORM public.tl_refuse('Choose a growth stage.');
    END IF;
    IF p_primary_group IS NULL THEN
        PERFORM public.tl_refuse('Choose the batch to keep.');
    END IF;
    PERFORM public.tl_require_bounded('p_group_ids', cardinality(p_group_ids));
    -- The primary group first, then the others in the order sent, each once.
    SELECT array_agg(g ORDER BY ord) INTO v_groups
    FROM (SELECT g, min(ord) AS ord
          FROM (SELECT p_primary_group AS g, 0::bigint AS ord
                UNION ALL
                SELECT g, ord FROM unnest(coalesce(p_group_ids, '{}')) WITH ORDINALITY x(g, ord) WHERE g IS NOT NULL) a
          GROUP BY g) d;
    IF cardinality(v_groups) < 2 THEN
        PERFORM public.tl_refuse('Choose at least two batches to merge.');
    END IF;

    PERFORM public.tl_lock_plants(v_space.organization_id,
                                  ARRAY(SELECT id FROM plants WHERE organization_id = v_space.organization_id
                                        AND coalesce(batch_id, id) = ANY (v_groups) AND location_id = p_location));
    -- Same space, same stage, same cultivar (no cultivar counts as one value):
    -- checked here, whatever the caller decided.
    SELECT count(DISTINCT coalesce(p.batch_id, p.id)) < cardinality(v_groups),
           count(DISTINCT coalesce(p.cultivar_id::text, '')), count(*),
           coalesce(array_agg(p.id) FILTER (WHERE coalesce(p.batch_id, p.id) <> p_primary_group), '{}')
    INTO v_empty, v_cultivars, v_total, v_moved
    FROM plants p
    WHERE p.organization_id = v_space.organization_id AND coalesce(p.batch_id, p.id) = ANY (v_groups)
      AND p.location_id = p_location AND p.lifecycle_stage = v_stage AND p.deleted_at IS NULL;
    IF v_empty THEN
        PERFORM public.tl_refuse('These batches can''t be merged: each must have plants in this space at the same growth stage.');
    END IF;
    IF v_cultivars > 1 THEN
        PERFORM public.tl_refuse('These batches can''t be merged: they are of different cultivars.');
    END IF;

    v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'merged',
                                        cardinality(v_moved), ARRAY[p_location::text], p_location::text,
                                        ARRAY[v_stage], v_stage, v_reason, v_source,
                                        jsonb_build_object('primary_group', p_primary_group,
                                                           'group_ids', to_jsonb(v_groups)));
    PERFORM public.tl_plant_events_for(v_op, 'merged', v_moved, v_stage, p_location, v_reason, v_source, v_actor,
                                       NULL, false);
    UPDATE plants SET batch_id = p_primary_group WHERE id = ANY (v_moved);
    -- A one-plant group is keyed by the plant's own id: name the group on it too.
    UPDATE plants SET batch_id = p_primary_group WHERE id = p_primary_group AND batch_id IS NULL;
    PERFORM public.tl_audit(v_space.organization_id, v_actor, 'plants.merge', 'plants', p_primary_group::text,
                            v_reason, v_source, NULL,
                            jsonb_build_object('group_ids', to_jsonb(v_groups), 'location_id', p_location,
                                               'lifecycle_stage', v_stage));
    RETURN jsonb_build_object('plant_count', v_total, 'batches_merged', cardinality(v_groups));
END;
$$;

REVOKE ALL ON FUNCTION public.merge_plant_batches(p_group_ids uuid[], p_location uuid, p_stage text, p_primary_group uuid, p_source text, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.merge_plant_batches(p_group_ids uuid[], p_location uuid, p_stage text, p_primary_group uuid, p_source text, p_reason text) TO authenticated;

-- The plants a tag task lists, in the task's order: every id must name a plant
-- (not deleted) of the task's farm.
CREATE FUNCTION public.tl_task_plants(p_task tasks)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
    v_listed bigint;
BEGIN
    IF jsonb_typeof(p_task.details -> 'plant_ids') IS DISTINCT FROM 'array' THEN
        RETURN '{}';
    END IF;
    SELECT count(*), array_agg(public.tl_uuid(x) ORDER BY n) INTO v_listed, v_ids
    FROM jsonb_array_elements_text(p_task.details -> 'plant_ids') WITH ORDINALITY AS e(x, n);
    PERFORM public.tl_require_bounded('plant_ids', v_listed);
    IF v_listed > 0 AND (
        (SELECT count(*) FROM unnest(v_ids) i WHERE i IS NULL) > 0
        OR (SELECT count(DISTINCT p.id) FROM plants p
            WHERE p.id = ANY (v_ids) AND p.organization_id = p_task.organization_id
              AND p.premises_id = p_task.premises_id AND p.deleted_at IS NULL) <> (SELECT count(DISTINCT i) FROM unnest(v_ids) i)) THEN
        PERFORM public.tl_refuse('Some plants of this task could not be found.');
    END IF;
    RETURN coalesce(v_ids, '{}');
END;
$$;

REVOKE ALL ON FUNCTION public.tl_task_plants(p_task public.tasks) FROM PUBLIC;

-- The plants of an operation with the state it left them in.
CREATE FUNCTION public.tl_history_plants(p_op uuid)
RETURNS TABLE (plant_id uuid, from_stage text, to_stage text, from_location_id uuid, to_location_id uuid)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT DISTINCT ON (e.plant_id) e.plant_id, e.from_stage, e.to_stage, e.from_location_id, e.to_location_id
    FROM plant_events e WHERE e.operation_id = p_op
    ORDER BY e.plant_id, e.occurred_at
$$;

REVOKE ALL ON FUNCTION public.tl_history_plants(p_op uuid) FROM PUBLIC;

-- `p_report`: {"status": "complete", "summary", "severity", "findings" (array), "treatment_plan"
-- (object), "confidence" (0 to 1)} or {"status": "failed", "error"}. Gives the status written.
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

REVOKE ALL ON FUNCTION public.record_plant_screening(p_diagnosis uuid, p_report jsonb) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_plant_screening(p_diagnosis uuid, p_report jsonb) TO service_role;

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

REVOKE ALL ON FUNCTION public.plant_check_record(p_diagnosis uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.plant_check_record(p_diagnosis uuid) TO authenticated;
GRANT ALL ON FUNCTION public.plant_check_record(p_diagnosis uuid) TO service_role;

-- The best passages for a question by full-text search, English and Spanish: any word of the
-- question may match; a title weighs more than a body; equal ranks keep the passages' order.
-- `p_passages`: [{"title", "body", "spanish"}] ("spanish": the reviewed Spanish of title and body,
-- when there is one). Reads no table: the passages are what the caller searches.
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

REVOKE ALL ON FUNCTION public.rank_help_passages(p_passages jsonb, p_question text, p_limit integer) FROM PUBLIC;
GRANT ALL ON FUNCTION public.rank_help_passages(p_passages jsonb, p_question text, p_limit integer) TO authenticated;
GRANT ALL ON FUNCTION public.rank_help_passages(p_passages jsonb, p_question text, p_limit integer) TO service_role;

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

REVOKE ALL ON FUNCTION public.record_plant_check_exchange(p_diagnosis uuid, p_question text, p_reply text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_plant_check_exchange(p_diagnosis uuid, p_question text, p_reply text) TO service_role;

-- The plants of `p_ids` (in that order) that a change to `p_to_stage` would take out of the
-- immature stages, where plants share lot tags, while they have no tag of their own.
CREATE FUNCTION public.tl_plants_needing_own_tags(p_ids uuid[], p_to_stage text)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(array_agg(p.id ORDER BY x.n), '{}')
    FROM unnest(p_ids) WITH ORDINALITY AS x(id, n)
    JOIN plants p ON p.id = x.id
    WHERE p_to_stage IN ('mother', 'vegetative', 'moved_to_canopy', 'flowering', 'mature', 'partially_harvested')
      AND p.lifecycle_stage IN ('planned', 'seed', 'clone', 'immature', 'immature_lot')
      AND public.tl_stage_change_is_legal(p.lifecycle_stage, p_to_stage)
      AND coalesce(p.official_uid, '') = ''
$$;

REVOKE ALL ON FUNCTION public.tl_plants_needing_own_tags(p_ids uuid[], p_to_stage text) FROM PUBLIC;

-- The part of a lot's plants (`p_ids`, lowest shown tags first) a stage change takes: the plants
-- whose shown tag is one of the run from `p_start_tag` through `p_end_tag`, else the first
-- `p_count`, else all. change_batch_stage chooses with it and get_own_tags_needed counts
-- with it, so a sheet's promise of tags and the change agree.
CREATE FUNCTION public.tl_stage_change_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_start text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_end text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_span bigint;
    v_range text[];
    v_ids uuid[];
BEGIN
    IF v_start IS NOT NULL OR v_end IS NOT NULL THEN
        IF v_start IS NULL OR v_end IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag.');
        END IF;
        v_span := public.tl_tag_span(v_start, v_end, cardinality(p_ids) + 1);
        IF v_span IS NULL THEN
            PERFORM public.tl_refuse('The last tag must share the first tag''s format and come after it.');
        END IF;
        IF v_span > cardinality(p_ids) THEN
            PERFORM public.tl_refuse('That tag range is longer than the lot.');
        END IF;
        v_range := public.tl_tag_sequence(v_start, v_span);
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tl_shown_tag(p.official_uid, l.official_uid) = ANY (v_range);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s through %s.', v_start, v_end));
        END IF;
        RETURN v_ids;
    END IF;
    IF p_count IS NOT NULL THEN
        IF p_count <> trunc(p_count) OR p_count < 1 OR p_count > cardinality(p_ids) THEN
            PERFORM public.tl_refuse(format('Enter a number between 1 and %s.', cardinality(p_ids)));
        END IF;
        RETURN p_ids[1:p_count::integer];
    END IF;
    RETURN p_ids;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_stage_change_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric) FROM PUBLIC;

-- The part of a lot's plants (`p_ids`, lowest shown tags first) a move takes: with `p_start_tag`
-- or `p_end_tag`, every plant whose shown tag sorts from the first through the last (tag order),
-- else the first `p_count`, else all. split_plant_batch chooses with it and
-- get_own_tags_needed counts with it.
CREATE FUNCTION public.tl_move_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_first text := nullif(public.tl_normalized_tag(p_start_tag), '');
    v_last text := nullif(public.tl_normalized_tag(p_end_tag), '');
    v_ids uuid[];
BEGIN
    IF p_start_tag IS NOT NULL OR p_end_tag IS NOT NULL THEN
        IF v_first IS NULL OR v_last IS NULL THEN
            PERFORM public.tl_refuse('Give both the first and the last tag of the range.');
        END IF;
        IF public.tag_sort_key(v_last) < public.tag_sort_key(v_first) THEN
            PERFORM public.tl_refuse('The last tag must come after the first.');
        END IF;
        SELECT coalesce(array_agg(c.id ORDER BY c.n), '{}') INTO v_ids
        FROM unnest(p_ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE public.tag_sort_key(public.tl_shown_tag(p.official_uid, l.official_uid))
              BETWEEN public.tag_sort_key(v_first) AND public.tag_sort_key(v_last);
        IF cardinality(v_ids) = 0 THEN
            PERFORM public.tl_refuse(format('No plant of this lot has a tag from %s to %s.', v_first, v_last));
        END IF;
        RETURN v_ids;
    END IF;
    IF p_count IS NOT NULL THEN
        RETURN p_ids[1:p_count::integer];
    END IF;
    RETURN p_ids;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_move_part(p_ids uuid[], p_start_tag text, p_end_tag text, p_count numeric) FROM PUBLIC;

-- How many plants a stage change of a lot to `p_to_stage` (change_batch_stage), or a move of it with
-- that new stage (split_plant_batch, `p_move`), would give a tag of their own: {plants, needing},
-- the plants that call takes, chosen as it chooses them, and those of them without a tag of their
-- own. The sheets promise the run of tags from it, so the run they show ends where the change's
-- will. The lot, count and tags are the call's own parameters; needs plants.read on the lot's farm.
CREATE FUNCTION public.get_own_tags_needed(p_group_id text DEFAULT NULL, p_stage text DEFAULT NULL,
                                           p_from_location text DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                           p_count numeric DEFAULT NULL, p_start_tag text DEFAULT NULL,
                                           p_end_tag text DEFAULT NULL, p_move boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql STABLE
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This lot could not be found. It may have changed; reload and try again.';
    v_group uuid;
    v_from uuid;
    v_to text;
    v_ids uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a lot.');
    END IF;
    IF public.tl_trimmed(coalesce(p_stage, '')) = '' THEN
        PERFORM public.tl_refuse('Give the lot''s current stage.');
    END IF;
    v_to := public.tl_require_stage(p_to_stage);
    v_group := public.tl_uuid(p_group_id);
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        v_from := public.tl_uuid(p_from_location);
        IF v_from IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(id), '{}') INTO v_ids FROM plants
    WHERE coalesce(batch_id, id) = v_group AND lifecycle_stage = public.tl_trimmed(p_stage)
      AND location_id IS NOT DISTINCT FROM v_from AND deleted_at IS NULL;
    PERFORM public.tl_require_plants(v_ids, 'plants.read', v_missing);
    v_ids := public.tl_in_tag_order(v_ids);
    v_ids := CASE WHEN coalesce(p_move, false)
                  THEN public.tl_move_part(v_ids, p_start_tag, p_end_tag, p_count)
                  ELSE public.tl_stage_change_part(v_ids, p_start_tag, p_end_tag, p_count) END;
    -- A move also says how many of the plants leave part of their lot behind on its tag: those
    -- need a lot tag of their own (split_plant_batch), unless they end in a stage of their own tags.
    RETURN jsonb_build_object('plants', cardinality(v_ids),
                              'needing', cardinality(public.tl_plants_needing_own_tags(v_ids, v_to)))
           || CASE WHEN coalesce(p_move, false)
                   THEN jsonb_build_object('lot_part', cardinality(public.tl_lot_parts(v_ids, NULL, v_to)))
                   ELSE '{}'::jsonb END;
END;
$$;

REVOKE ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_own_tags_needed(p_group_id text, p_stage text, p_from_location text, p_to_stage text, p_count numeric, p_start_tag text, p_end_tag text, p_move boolean) TO authenticated;

-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names.
-- The plants of one lot as the plant_batches view groups them (group, stage,
-- space), or the part of it a count (lowest tags first) or an inclusive tag
-- range names. `p_plant_start_tag` is the first of the tags given to the plants
-- that leave the immature stages without a tag of their own.
CREATE FUNCTION public.change_batch_stage(p_group_id text DEFAULT NULL, p_to_stage text DEFAULT NULL,
                                          p_stage text DEFAULT NULL, p_source text DEFAULT NULL,
                                          p_from_location text DEFAULT NULL, p_reason text DEFAULT NULL,
                                          p_start_tag text DEFAULT NULL, p_end_tag text DEFAULT NULL,
                                          p_count numeric DEFAULT NULL, p_plant_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_missing text := 'This lot could not be found. It may have changed; reload and try again.';
    v_group uuid;
    v_to text;
    v_from uuid;
    v_ids uuid[];
    v_org uuid;
    v_need uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_group_id, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a lot.');
    END IF;
    IF public.tl_trimmed(coalesce(p_stage, '')) = '' THEN
        PERFORM public.tl_refuse('Give the lot''s current stage.');
    END IF;
    v_to := public.tl_require_stage(p_to_stage);
    v_group := public.tl_uuid(p_group_id);
    IF public.tl_trimmed(coalesce(p_from_location, '')) <> '' THEN
        v_from := public.tl_uuid(p_from_location);
        IF v_from IS NULL THEN
            PERFORM public.tl_refuse(v_missing);
        END IF;
    END IF;
    SELECT coalesce(array_agg(id), '{}') INTO v_ids FROM plants
    WHERE coalesce(batch_id, id) = v_group AND lifecycle_stage = public.tl_trimmed(p_stage)
      AND location_id IS NOT DISTINCT FROM v_from AND deleted_at IS NULL;
    v_org := public.tl_require_plants(v_ids, 'plants.update', v_missing);
    v_ids := public.tl_lock_lot_plants(v_org, v_group, public.tl_trimmed(p_stage), v_from);
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse(v_missing);
    END IF;
    v_ids := public.tl_stage_change_part(public.tl_in_tag_order(v_ids), p_start_tag, p_end_tag, p_count);
    v_need := public.tl_plants_needing_own_tags(v_ids, v_to);
    IF cardinality(v_need) > 0 THEN
        IF public.tl_trimmed(coalesce(p_plant_start_tag, '')) = '' THEN
            PERFORM public.tl_refuse_without_own_tags(cardinality(v_need));
        END IF;
        PERFORM public.tl_give_own_tags(v_org, v_need, p_plant_start_tag, p_source);
        v_ids := public.tl_in_tag_order(v_ids);
    END IF;
    RETURN public.tl_change_stage(v_org, v_ids, v_to, p_reason, p_source, v_group);
END;
$$;

REVOKE ALL ON FUNCTION public.change_batch_stage(p_group_id text, p_to_stage text, p_stage text, p_source text, p_from_location text, p_reason text, p_start_tag text, p_end_tag text, p_count numeric, p_plant_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.change_batch_stage(p_group_id text, p_to_stage text, p_stage text, p_source text, p_from_location text, p_reason text, p_start_tag text, p_end_tag text, p_count numeric, p_plant_start_tag text) TO authenticated;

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

REVOKE ALL ON FUNCTION public.start_plant_screening(p_diagnosis uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.start_plant_screening(p_diagnosis uuid) TO service_role;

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

REVOKE ALL ON FUNCTION public.fail_interrupted_plant_checks() FROM PUBLIC;

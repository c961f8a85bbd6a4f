-- The current definition of harvests, boxes, weights and drying.

CREATE TABLE public.harvest_batches (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    batch_name text NOT NULL,
    status text DEFAULT 'active'::text NOT NULL,
    harvest_location_id uuid,
    initiated_at timestamp with time zone DEFAULT now(),
    source_plant_count integer,
    waste_weight_g double precision,
    selected_wet_weight_g double precision,
    -- Circular with harvest_measurements.harvest_id: set after the measurement exists.
    selected_measurement_id uuid,
    dry_weight_g double precision,
    notes text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    finished_at timestamp with time zone,
    created_by uuid,
    CONSTRAINT harvest_batches_batch_name_check CHECK ((length(btrim(batch_name)) > 0)),
    CONSTRAINT harvest_batches_dry_weight_g_check CHECK ((dry_weight_g >= (0)::double precision)),
    CONSTRAINT harvest_batches_selected_wet_weight_g_check CHECK ((selected_wet_weight_g >= (0)::double precision)),
    CONSTRAINT harvest_batches_source_plant_count_check CHECK ((source_plant_count >= 0)),
    CONSTRAINT harvest_batches_status_check CHECK ((status = ANY (ARRAY['active'::text, 'drying'::text, 'curing'::text, 'trimming'::text, 'processing_complete'::text, 'packaged'::text, 'finished'::text, 'cancelled'::text]))),
    CONSTRAINT harvest_batches_waste_weight_g_check CHECK ((waste_weight_g >= (0)::double precision))
);

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_pkey PRIMARY KEY (id);

ALTER TABLE public.harvest_batches
    ADD CONSTRAINT harvest_batches_batch_name_length CHECK ((char_length(batch_name) <= 200)) NOT VALID;

ALTER TABLE public.harvest_batches
    ADD CONSTRAINT harvest_batches_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

CREATE INDEX harvest_batches_harvest_location_id_idx ON harvest_batches (harvest_location_id);

CREATE INDEX harvest_batches_organization_id_idx ON harvest_batches (organization_id);

CREATE INDEX harvest_batches_premises_id_idx ON harvest_batches (premises_id);

CREATE INDEX harvest_batches_selected_measurement_id_idx ON harvest_batches (selected_measurement_id);

CREATE INDEX harvest_batches_status_idx ON harvest_batches (status);

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_created_by_fkey FOREIGN KEY (created_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_harvest_location_id_fkey FOREIGN KEY (harvest_location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER harvest_batches_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.harvest_batches FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER harvest_batches_references_in_organization BEFORE INSERT OR UPDATE ON public.harvest_batches FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.harvest_batches ENABLE ROW LEVEL SECURITY;

CREATE POLICY harvest_batches_read ON harvest_batches FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.read'))::uuid[]));

CREATE POLICY harvest_batches_update ON harvest_batches FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('harvests.update'))::uuid[]));

GRANT ALL ON TABLE public.harvest_batches TO service_role;
GRANT SELECT ON TABLE public.harvest_batches TO authenticated;

GRANT UPDATE(waste_weight_g) ON TABLE public.harvest_batches TO authenticated;

ALTER TABLE ONLY public.plants
    ADD CONSTRAINT plants_harvest_id_fkey FOREIGN KEY (harvest_id) REFERENCES public.harvest_batches(id) ON DELETE SET NULL;

CREATE TABLE public.harvest_measurements (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    harvest_id uuid NOT NULL,
    kind text NOT NULL,
    is_estimate boolean NOT NULL,
    total_weight_g double precision,
    sampled_plant_count integer,
    sample_total_g double precision,
    total_plant_count integer,
    scale_used text,
    measured_at timestamp with time zone DEFAULT now(),
    notes text,
    recorded_by uuid,
    CONSTRAINT harvest_measurements_kind_check CHECK ((kind = ANY (ARRAY['full_batch'::text, 'summed_scales'::text, 'sample_estimate'::text]))),
    CONSTRAINT harvest_measurements_sample_total_g_check CHECK ((sample_total_g >= (0)::double precision)),
    CONSTRAINT harvest_measurements_sampled_plant_count_check CHECK ((sampled_plant_count >= 0)),
    CONSTRAINT harvest_measurements_total_plant_count_check CHECK ((total_plant_count >= 0)),
    CONSTRAINT harvest_measurements_total_weight_g_check CHECK ((total_weight_g > (0)::double precision))
);

ALTER TABLE ONLY public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_pkey PRIMARY KEY (id);

ALTER TABLE public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

ALTER TABLE public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_scale_used_length CHECK ((char_length(scale_used) <= 200)) NOT VALID;

CREATE INDEX harvest_measurements_harvest_id_idx ON harvest_measurements (harvest_id);

CREATE INDEX harvest_measurements_organization_id_idx ON harvest_measurements (organization_id);

ALTER TABLE ONLY public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_harvest_id_fkey FOREIGN KEY (harvest_id) REFERENCES public.harvest_batches(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.harvest_measurements
    ADD CONSTRAINT harvest_measurements_recorded_by_fkey FOREIGN KEY (recorded_by) REFERENCES auth.users(id);

ALTER TABLE public.harvest_measurements ENABLE ROW LEVEL SECURITY;

-- Measurements and boxes are seen with their harvest.
CREATE POLICY harvest_measurements_read ON harvest_measurements FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM harvest_batches h WHERE h.id = harvest_id));

GRANT ALL ON TABLE public.harvest_measurements TO service_role;
GRANT SELECT ON TABLE public.harvest_measurements TO authenticated;

ALTER TABLE ONLY public.harvest_batches
    ADD CONSTRAINT harvest_batches_selected_measurement_id_fkey FOREIGN KEY (selected_measurement_id) REFERENCES public.harvest_measurements(id) ON DELETE SET NULL;

CREATE TABLE public.harvest_boxes (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    harvest_id uuid NOT NULL,
    box_number integer NOT NULL,
    metrc_tag text NOT NULL COLLATE pg_catalog."C",
    packed_at timestamp with time zone DEFAULT now(),
    notes text,
    weight_g numeric,
    CONSTRAINT harvest_boxes_box_number_check CHECK ((box_number >= 1)),
    CONSTRAINT harvest_boxes_metrc_tag_check CHECK ((length(btrim(metrc_tag)) > 0)),
    CONSTRAINT harvest_boxes_weight_g_check CHECK (((weight_g IS NULL) OR (weight_g > (0)::numeric)))
);

ALTER TABLE ONLY public.harvest_boxes
    ADD CONSTRAINT harvest_boxes_pkey PRIMARY KEY (id);

ALTER TABLE public.harvest_boxes
    ADD CONSTRAINT harvest_boxes_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

CREATE UNIQUE INDEX harvest_boxes_harvest_id_box_number_key ON harvest_boxes (harvest_id, box_number);

CREATE INDEX harvest_boxes_organization_id_idx ON harvest_boxes (organization_id);

ALTER TABLE ONLY public.harvest_boxes
    ADD CONSTRAINT harvest_boxes_harvest_id_fkey FOREIGN KEY (harvest_id) REFERENCES public.harvest_batches(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.harvest_boxes
    ADD CONSTRAINT harvest_boxes_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.harvest_boxes ENABLE ROW LEVEL SECURITY;

CREATE POLICY harvest_boxes_read ON harvest_boxes FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM harvest_batches h WHERE h.id = harvest_id));

GRANT ALL ON TABLE public.harvest_boxes TO service_role;
GRANT SELECT ON TABLE public.harvest_boxes TO authenticated;

CREATE TABLE public.drying_placements (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    harvest_id uuid NOT NULL,
    location_id uuid NOT NULL,
    plant_count integer,
    -- "drying" while current; "removed" and "packaged" are past placements.
    status text DEFAULT 'drying'::text NOT NULL,
    started_at timestamp with time zone DEFAULT now(),
    ended_at timestamp with time zone,
    temperature_f double precision,
    humidity_pct double precision,
    rack_label text,
    CONSTRAINT drying_placements_humidity_pct_check CHECK (((humidity_pct >= (0)::double precision) AND (humidity_pct <= (100)::double precision))),
    CONSTRAINT drying_placements_plant_count_check CHECK ((plant_count >= 0))
);

ALTER TABLE ONLY public.drying_placements
    ADD CONSTRAINT drying_placements_pkey PRIMARY KEY (id);

ALTER TABLE public.drying_placements
    ADD CONSTRAINT drying_placements_rack_label_length CHECK ((char_length(rack_label) <= 200)) NOT VALID;

CREATE INDEX drying_placements_harvest_id_idx ON drying_placements (harvest_id);

CREATE INDEX drying_placements_location_id_idx ON drying_placements (location_id);

CREATE INDEX drying_placements_organization_id_idx ON drying_placements (organization_id);

CREATE INDEX drying_placements_premises_id_idx ON drying_placements (premises_id);

ALTER TABLE ONLY public.drying_placements
    ADD CONSTRAINT drying_placements_harvest_id_fkey FOREIGN KEY (harvest_id) REFERENCES public.harvest_batches(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.drying_placements
    ADD CONSTRAINT drying_placements_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.drying_placements
    ADD CONSTRAINT drying_placements_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.drying_placements
    ADD CONSTRAINT drying_placements_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER drying_placements_audit_client_writes AFTER INSERT OR DELETE OR UPDATE ON public.drying_placements FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_audit_table_write();

CREATE TRIGGER drying_placements_references_in_organization BEFORE INSERT OR UPDATE ON public.drying_placements FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.drying_placements ENABLE ROW LEVEL SECURITY;

CREATE POLICY drying_placements_read ON drying_placements FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.read'))::uuid[]));

CREATE POLICY drying_placements_update ON drying_placements FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('drying.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('drying.update'))::uuid[]));

GRANT ALL ON TABLE public.drying_placements TO service_role;
GRANT SELECT ON TABLE public.drying_placements TO authenticated;

GRANT UPDATE(temperature_f) ON TABLE public.drying_placements TO authenticated;

GRANT UPDATE(humidity_pct) ON TABLE public.drying_placements TO authenticated;

-- Starts a harvest from living plants: one harvest_batches row, the plants marked
-- harvested into it, an optional drying placement and wet weight (selected as the
-- weight reported to Metrc), the plant history, the audit row and the harvest's
-- Metrc entry. Checks the caller (`harvests.create` on the farm), the farm, the
-- plants (of the farm, living, in a stage that may be harvested, or with
-- `p_lot_tag_stages` also a lot-tag stage) and the drying space first, and writes
-- nothing when one fails. Gives the new harvest's id.
-- A harvest takes only plants that may become harvested: flowering, mature or
-- partially harvested. Seed, clone and immature lots were let through for a
-- whole-lot or listed-tag harvest, which filed a Harvest Created entry the state
-- system refuses; they now get the same refusal as a vegetative lot.
-- `p_lot_tag_stages` stays in the signature its callers use and no longer widens
-- the stages taken.
CREATE OR REPLACE FUNCTION public.tl_start_harvest(p_org uuid, p_premises uuid, p_name text, p_plant_ids uuid[],
                                        p_drying_location uuid DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                        p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_lot_tag_stages boolean DEFAULT false)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_name text := public.tl_trimmed(coalesce(p_name, ''));
    v_ids uuid[];
    v_found bigint;
    v_other_farm boolean;
    v_bad_stages text;
    v_tags text[];
    v_untagged bigint;
    v_from_locations text[];
    v_drying_name text;
    v_drying_status text;
    v_harvest uuid;
    v_measurement uuid;
    v_op uuid;
    v_detail jsonb;
    v_payload jsonb;
BEGIN
    IF p_premises IS NULL OR NOT EXISTS (SELECT 1 FROM premises WHERE id = p_premises AND organization_id = p_org) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    PERFORM public.tl_require_farm(p_org, p_premises, 'harvests.create', 'That farm could not be found.');
    IF v_name = '' THEN
        PERFORM public.tl_refuse('Give the harvest batch a name.');
    END IF;
    PERFORM public.tl_require_bounded('p_plant_ids', cardinality(p_plant_ids));
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids FROM unnest(p_plant_ids) x WHERE x IS NOT NULL;
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants to harvest.');
    END IF;
    IF p_wet_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Enter a wet weight greater than zero, or leave it blank.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_wet_weight_g);
    PERFORM public.tl_lock_plants(p_org, v_ids);

    -- Plants of another organization count as missing.
    SELECT count(*),
           bool_or(p.premises_id <> p_premises),
           string_agg(DISTINCT replace(p.lifecycle_stage, '_', ' '), ', ' ORDER BY replace(p.lifecycle_stage, '_', ' '))
               FILTER (WHERE p.lifecycle_stage NOT IN ('flowering', 'mature', 'partially_harvested')),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           array_agg(DISTINCT p.location_id::text) FILTER (WHERE p.location_id IS NOT NULL)
    INTO v_found, v_other_farm, v_bad_stages, v_tags, v_untagged, v_from_locations
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (v_ids) AND p.deleted_at IS NULL AND p.organization_id = p_org;
    IF v_found <> cardinality(v_ids) THEN
        PERFORM public.tl_refuse('Some of the selected plants could not be found.');
    END IF;
    IF v_other_farm THEN
        PERFORM public.tl_refuse('All plants of a harvest must be on the harvest''s farm.');
    END IF;
    IF v_bad_stages IS NOT NULL THEN
        PERFORM public.tl_refuse(format('Only flowering or mature plants can be harvested; some selected plants are %s.',
                                        v_bad_stages));
    END IF;

    IF p_drying_location IS NOT NULL THEN
        SELECT l.name, l.operational_status INTO v_drying_name, v_drying_status
        FROM locations l WHERE l.id = p_drying_location AND l.organization_id = p_org AND l.premises_id = p_premises;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('harvest_batches', 'harvest_location_id', 'locations',
                                               p_drying_location::text);
        END IF;
        IF v_drying_status <> 'active' THEN
            PERFORM public.tl_refuse('That drying space is archived; choose an active one.');
        END IF;
    END IF;

    INSERT INTO harvest_batches (organization_id, premises_id, batch_name, status, harvest_location_id, initiated_at,
                                 source_plant_count, created_by)
    VALUES (p_org, p_premises, v_name, CASE WHEN p_drying_location IS NULL THEN 'active' ELSE 'drying' END,
            p_drying_location, now(), cardinality(v_ids), v_actor)
    RETURNING id INTO v_harvest;
    IF p_drying_location IS NOT NULL THEN
        INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, plant_count, status,
                                       started_at)
        VALUES (p_org, p_premises, v_harvest, p_drying_location, cardinality(v_ids), 'drying', now());
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g, measured_at,
                                          recorded_by)
        VALUES (p_org, v_harvest, 'full_batch', coalesce(p_wet_weight_is_estimate, false), p_wet_weight_g, now(), v_actor)
        RETURNING id INTO v_measurement;
        UPDATE harvest_batches SET selected_measurement_id = v_measurement, selected_wet_weight_g = p_wet_weight_g
        WHERE id = v_harvest;
    END IF;
    PERFORM public.tl_audit(p_org, v_actor, 'harvest_batches.insert', 'harvest_batches', v_harvest::text, NULL, p_source,
                            NULL, (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_harvest));

    v_detail := jsonb_build_object('harvest_id', v_harvest, 'batch_name', v_name);
    v_op := public.tl_history_operation(p_org, p_premises, v_actor, 'harvested', cardinality(v_ids),
                                      coalesce(v_from_locations, '{}'), NULL, '{}', 'harvested', NULL, p_source, v_detail);
    PERFORM public.tl_plant_events_for(v_op, 'harvested', v_ids, 'harvested', NULL, NULL, p_source, v_actor, v_detail);
    UPDATE plants SET lifecycle_stage = 'harvested', harvest_date = current_date, harvest_id = v_harvest
    WHERE id = ANY (v_ids);
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));

    -- The harvest's Metrc entry; without a weight it waits for one (recording a
    -- wet weight later completes it).
    v_payload := jsonb_build_object('harvest_batch_name', v_name, 'plant_count', cardinality(v_ids),
                                  'plant_tags', public.tl_tag_list(v_tags, v_untagged));
    IF v_drying_name IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('location_name', v_drying_name);
    END IF;
    IF p_wet_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('wet_weight_g', p_wet_weight_g);
    END IF;
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, event_type, status,
                                        metrc_due_at, missing_fields, payload, performed_by, occurred_at,
                                        recorded_in_tilmora_at, source_entity_type, source_entity_id)
    VALUES (p_org, p_premises, (SELECT license_id FROM premises WHERE id = p_premises), p_drying_location,
            'harvest_created', CASE WHEN p_wet_weight_g IS NULL THEN 'missing_information' ELSE 'ready_for_entry' END,
            now() + interval '1 day', CASE WHEN p_wet_weight_g IS NULL THEN ARRAY['wet_weight_g'] ELSE '{}' END,
            v_payload, v_actor, now(), now(), 'harvest_batches', v_harvest::text);
    RETURN v_harvest;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_start_harvest(p_org uuid, p_premises uuid, p_name text, p_plant_ids uuid[], p_drying_location uuid, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean, p_source text, p_lot_tag_stages boolean) FROM PUBLIC;

-- Harvests chosen plants of one farm into a new harvest batch.
CREATE FUNCTION public.create_harvest(p_org text DEFAULT NULL, p_premises text DEFAULT NULL,
                                      p_batch_name text DEFAULT NULL, p_plant_ids text[] DEFAULT NULL,
                                      p_harvest_location text DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                      p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_ids uuid[];
BEGIN
    IF public.tl_trimmed(coalesce(p_org, '')) = '' THEN
        PERFORM public.tl_refuse('Choose an organization.');
    END IF;
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    v_ids := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    RETURN jsonb_build_object('harvest_id',
        public.tl_start_harvest(public.tl_uuid(p_org), public.tl_uuid(p_premises), public.tl_trimmed(p_batch_name),
                                v_ids, public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                nullif(public.tl_trimmed(coalesce(p_source, '')), ''), false));
END;
$$;

REVOKE ALL ON FUNCTION public.create_harvest(p_org text, p_premises text, p_batch_name text, p_plant_ids text[], p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.create_harvest(p_org text, p_premises text, p_batch_name text, p_plant_ids text[], p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean, p_source text) TO authenticated;

-- Harvests every living plant of a lot into one new harvest batch.
CREATE FUNCTION public.harvest_batch(p_group_id text DEFAULT NULL, p_batch_name text DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_from_location text DEFAULT NULL,
                                     p_harvest_location text DEFAULT NULL, p_wet_weight_g numeric DEFAULT NULL,
                                     p_wet_weight_is_estimate boolean DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_lot record;
    v_harvest uuid;
BEGIN
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'harvests.create');
    v_harvest := public.tl_start_harvest(v_lot.org, v_lot.farm, public.tl_trimmed(p_batch_name), v_lot.ids,
                                         public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                         p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                         nullif(public.tl_trimmed(coalesce(p_source, '')), ''),
                                         v_lot.stage = ANY (public.tl_lot_tag_stages()));
    RETURN jsonb_build_object('harvest_id', v_harvest, 'harvested', cardinality(v_lot.ids));
END;
$$;

REVOKE ALL ON FUNCTION public.harvest_batch(p_group_id text, p_batch_name text, p_stage text, p_from_location text, p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.harvest_batch(p_group_id text, p_batch_name text, p_stage text, p_from_location text, p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean, p_source text) TO authenticated;

-- Harvests the listed tags of a lot ("harvest") or all but them ("leave"). A
-- listed tag matches a plant's own tag, or in the lot-tag stages (seed, clone,
-- immature) its lot tag; a tag that matches no plant of the lot, or a harvest of
-- no plant, is refused.
CREATE FUNCTION public.harvest_batch_tags(p_group_id text DEFAULT NULL, p_batch_name text DEFAULT NULL,
                                          p_tags text[] DEFAULT NULL, p_mode text DEFAULT NULL,
                                          p_stage text DEFAULT NULL, p_source text DEFAULT NULL,
                                          p_from_location text DEFAULT NULL, p_harvest_location text DEFAULT NULL,
                                          p_wet_weight_g numeric DEFAULT NULL,
                                          p_wet_weight_is_estimate boolean DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_lot record;
    v_mode text := public.tl_trimmed(coalesce(p_mode, ''));
    v_listed text[];
    v_lot_tagged boolean;
    v_strangers text[];
    v_harvested uuid[];
    v_harvest uuid;
BEGIN
    v_lot := public.tl_lot_plants(p_group_id, p_stage, p_from_location, 'harvests.create');
    IF v_mode NOT IN ('harvest', 'leave') THEN
        PERFORM public.tl_refuse('p_mode must be harvest or leave');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    IF EXISTS (SELECT 1 FROM unnest(p_tags) t WHERE coalesce(public.tl_normalized_tag(t), '') = '') THEN
        PERFORM public.tl_refuse('List tags, not blanks.');
    END IF;
    v_listed := ARRAY(SELECT DISTINCT public.tl_normalized_tag(t) FROM unnest(p_tags) t);
    IF cardinality(v_listed) = 0 THEN
        PERFORM public.tl_refuse('List at least one tag.');
    END IF;
    v_lot_tagged := v_lot.stage = ANY (public.tl_lot_tag_stages());

    WITH lot AS (
        SELECT c.id, c.n,
               CASE WHEN v_lot_tagged THEN coalesce(nullif(l.official_uid, ''), nullif(p.official_uid, ''))
                    ELSE nullif(p.official_uid, '') END AS tag
        FROM unnest(v_lot.ids) WITH ORDINALITY AS c(id, n)
        JOIN plants p ON p.id = c.id
        LEFT JOIN plant_lots l ON l.id = p.lot_id
    )
    SELECT coalesce(array_agg(id ORDER BY n) FILTER (WHERE coalesce(tag = ANY (v_listed), false) = (v_mode = 'harvest')),
                    '{}'),
           (SELECT coalesce(array_agg(t ORDER BY t COLLATE "C"), '{}') FROM unnest(v_listed) t
            WHERE NOT EXISTS (SELECT 1 FROM lot WHERE lot.tag = t))
    INTO v_harvested, v_strangers
    FROM lot;
    IF cardinality(v_strangers) > 0 THEN
        PERFORM public.tl_refuse(format('Not on this lot: %s%s.', array_to_string(v_strangers[1:5], ', '),
                                        CASE WHEN cardinality(v_strangers) > 5
                                             THEN format(' and %s more', cardinality(v_strangers) - 5) ELSE '' END));
    END IF;
    IF cardinality(v_harvested) = 0 THEN
        PERFORM public.tl_refuse('That leaves nothing to harvest.');
    END IF;
    v_harvest := public.tl_start_harvest(v_lot.org, v_lot.farm, public.tl_trimmed(p_batch_name), v_harvested,
                                         public.tl_drying_location(p_harvest_location), p_wet_weight_g,
                                         p_wet_weight_is_estimate AND p_wet_weight_g IS NOT NULL,
                                         nullif(public.tl_trimmed(coalesce(p_source, '')), ''), v_lot_tagged);
    RETURN jsonb_build_object('harvest_id', v_harvest, 'harvested', cardinality(v_harvested),
                              'leaving', cardinality(v_lot.ids) - cardinality(v_harvested));
END;
$$;

REVOKE ALL ON FUNCTION public.harvest_batch_tags(p_group_id text, p_batch_name text, p_tags text[], p_mode text, p_stage text, p_source text, p_from_location text, p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.harvest_batch_tags(p_group_id text, p_batch_name text, p_tags text[], p_mode text, p_stage text, p_source text, p_from_location text, p_harvest_location text, p_wet_weight_g numeric, p_wet_weight_is_estimate boolean) TO authenticated;

-- The harvest named by `p_harvest`, checked the same way, and locked: its
-- callers change it, and a second caller waits and then reads it as changed.
CREATE FUNCTION public.tl_checked_harvest(p_harvest uuid, p_key text)
RETURNS harvest_batches
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row harvest_batches;
BEGIN
    IF p_harvest IS NULL THEN
        PERFORM public.tl_refuse('p_harvest is required');
    END IF;
    SELECT * INTO v_row FROM harvest_batches WHERE id = p_harvest FOR UPDATE;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That harvest could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, 'That harvest could not be found.');
    RETURN v_row;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_harvest(p_harvest uuid, p_key text) FROM PUBLIC;

-- The harvests drying in a space or any space nested in it, newest first.
CREATE FUNCTION public.get_drying_placements(p_location uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'harvests.read', 'This space no longer exists.');
    RETURN coalesce((
        SELECT jsonb_agg(
                   jsonb_build_object(
                       'placement_id', d.id, 'harvest_id', d.harvest_id, 'location_id', d.location_id,
                       'location_name', l.name, 'batch_name', h.batch_name, 'status', d.status,
                       'plant_count', d.plant_count, 'started_at', public.tl_ts(d.started_at), 'rack_label', d.rack_label,
                       'wet_weight_g', h.selected_wet_weight_g,
                       'source_location_names', coalesce((
                           SELECT jsonb_agg(n ORDER BY n)
                           FROM (SELECT DISTINCT s.name AS n
                                 FROM plants p JOIN locations s ON s.id = coalesce(p.location_id, p.origin_location_id)
                                 WHERE p.harvest_id = d.harvest_id) names), '[]'::jsonb))
                   || CASE WHEN h.selected_wet_weight_g IS NULL THEN '{}'::jsonb
                           ELSE jsonb_build_object('wet_weight_is_estimate', coalesce(m.is_estimate, false)) END
                   ORDER BY d.started_at DESC, d.id)
        FROM drying_placements d
        JOIN locations l ON l.id = d.location_id
        JOIN harvest_batches h ON h.id = d.harvest_id
        LEFT JOIN harvest_measurements m ON m.id = h.selected_measurement_id
        WHERE d.organization_id = v_space.organization_id AND d.status = 'drying'
          AND d.location_id = ANY (public.tl_location_subtree(p_location))), '[]'::jsonb);
END;
$$;

REVOKE ALL ON FUNCTION public.get_drying_placements(p_location uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_drying_placements(p_location uuid) TO authenticated;

CREATE FUNCTION public.set_drying_rack(p_placement uuid DEFAULT NULL, p_rack text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row drying_placements;
    v_rack text := nullif(public.tl_trimmed(coalesce(p_rack, '')), '');
BEGIN
    IF p_placement IS NULL THEN
        PERFORM public.tl_refuse('Choose a harvest.');
    END IF;
    SELECT * INTO v_row FROM drying_placements WHERE id = p_placement;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That drying placement could not be found.');
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, 'drying.update',
                                   'That drying placement could not be found.');
    IF length(v_rack) > 200 THEN
        PERFORM public.tl_refuse('Keep the rack name under 200 characters.');
    END IF;
    UPDATE drying_placements SET rack_label = v_rack WHERE id = p_placement;
    PERFORM public.tl_audit(v_row.organization_id, auth.uid(), 'drying_placements.update', 'drying_placements',
                            p_placement::text, NULL, NULL, to_jsonb(v_row),
                            (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = p_placement));
END;
$$;

REVOKE ALL ON FUNCTION public.set_drying_rack(p_placement uuid, p_rack text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.set_drying_rack(p_placement uuid, p_rack text) TO authenticated;

-- The weight reported to Metrc becomes this measurement's: the harvest row, and
-- the harvest's creation entries not yet entered in Metrc, which then no longer
-- miss the weight.
CREATE FUNCTION public.tl_select_measurement(p_harvest harvest_batches, p_measurement uuid, p_grams numeric)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_before jsonb;
BEGIN
    SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = p_harvest.id;
    UPDATE harvest_batches SET selected_measurement_id = p_measurement, selected_wet_weight_g = p_grams
    WHERE id = p_harvest.id;
    PERFORM public.tl_audit(p_harvest.organization_id, auth.uid(), 'harvest_batches.update', 'harvest_batches',
                            p_harvest.id::text, NULL, NULL, v_before,
                            (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = p_harvest.id));
    UPDATE metrc_submission_queue q
    SET payload = coalesce(q.payload, '{}'::jsonb) || jsonb_build_object('wet_weight_g', p_grams),
        missing_fields = array_remove(coalesce(q.missing_fields, '{}'), 'wet_weight_g'),
        status = CASE WHEN q.status = 'missing_information'
                           AND cardinality(array_remove(coalesce(q.missing_fields, '{}'), 'wet_weight_g')) = 0
                      THEN 'ready_for_entry' ELSE q.status END
    WHERE q.source_entity_type = 'harvest_batches' AND q.source_entity_id = p_harvest.id::text
      AND q.event_type = 'harvest_created'
      AND q.status IN ('draft', 'missing_information', 'needs_review', 'ready_for_entry', 'assigned',
                       'correction_required')
      AND q.manually_entered_at IS NULL AND q.verified_at IS NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_select_measurement(p_harvest public.harvest_batches, p_measurement uuid, p_grams numeric) FROM PUBLIC;

-- One history entry of a harvest, with its name and id in the detail.
CREATE FUNCTION public.tl_harvest_history(p_harvest harvest_batches, p_type text, p_detail jsonb)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    SELECT public.tl_history_operation(
        p_harvest.organization_id, p_harvest.premises_id, auth.uid(), p_type, p_harvest.source_plant_count, '{}',
        NULL, '{}', NULL, NULL, NULL,
        coalesce(p_detail, '{}'::jsonb) || jsonb_build_object('harvest_id', p_harvest.id,
                                                              'batch_name', p_harvest.batch_name),
        'harvest');
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_history(p_harvest public.harvest_batches, p_type text, p_detail jsonb) FROM PUBLIC;

-- A harvest's Metrc entry, due in `p_days` days, ready for entry unless it lacks a value.
CREATE OR REPLACE FUNCTION public.tl_harvest_queue(p_harvest harvest_batches, p_event_type text, p_payload jsonb,
                                                   p_days integer)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, event_type, status, metrc_due_at,
                                        missing_fields, payload, performed_by, occurred_at, recorded_in_tilmora_at,
                                        source_entity_type, source_entity_id, created_at)
    SELECT p_harvest.organization_id, p_harvest.premises_id,
           (SELECT license_id FROM premises WHERE id = p_harvest.premises_id), p_event_type,
           public.tl_queue_open_status(x.missing), now() + make_interval(days => p_days), x.missing, x.payload,
           auth.uid(), now(), now(), 'harvest_batches', p_harvest.id::text, clock_timestamp()
    FROM (SELECT v.payload, public.tl_queue_missing(p_event_type, v.payload) AS missing
          FROM (SELECT jsonb_build_object('plant_count', coalesce(p_harvest.source_plant_count, 0))
                       || coalesce(p_payload, '{}'::jsonb)
                       || jsonb_build_object('harvest_batch_name', p_harvest.batch_name,
                                             'plant_tags', '[]'::jsonb) AS payload) v) x;
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_queue(p_harvest public.harvest_batches, p_event_type text, p_payload jsonb, p_days integer) FROM PUBLIC;

CREATE FUNCTION public.tl_require_open_harvest(p_harvest harvest_batches)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_harvest.status IN ('finished', 'cancelled', 'packaged') THEN
        PERFORM public.tl_refuse(format('This harvest is %s; it can no longer be changed this way.', p_harvest.status));
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_open_harvest(p_harvest public.harvest_batches) FROM PUBLIC;

CREATE FUNCTION public.record_wet_weight(p_harvest uuid DEFAULT NULL, p_kind text DEFAULT NULL,
                                         p_total_weight_g numeric DEFAULT NULL,
                                         p_is_estimate boolean DEFAULT NULL, p_sampled_count integer DEFAULT NULL,
                                         p_sample_total_g numeric DEFAULT NULL,
                                         p_total_plant_count integer DEFAULT NULL, p_scale text DEFAULT NULL,
                                         p_notes text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_sample boolean;
    v_estimate boolean;
    v_id uuid;
    v_select boolean;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_kind IS NULL OR public.tl_trimmed(p_kind) = '' THEN
        PERFORM public.tl_refuse('p_kind is required');
    END IF;
    IF p_kind NOT IN ('full_batch', 'summed_scales', 'sample_estimate') THEN
        PERFORM public.tl_refuse(format('Unknown weighing method: %s', left(p_kind, 100)));
    END IF;
    IF p_total_weight_g IS NULL THEN
        PERFORM public.tl_refuse('p_total_weight_g is required');
    END IF;
    IF p_total_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Enter a weight greater than zero.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_total_weight_g);
    IF p_is_estimate IS NULL THEN
        PERFORM public.tl_refuse('p_is_estimate must be true or false');
    END IF;
    v_sample := p_kind = 'sample_estimate';
    v_estimate := v_sample OR p_is_estimate;
    IF v_sample THEN
        PERFORM public.tl_require_positive_count('p_sampled_count', p_sampled_count);
        PERFORM public.tl_require_positive_count('p_total_plant_count', p_total_plant_count);
        IF p_sample_total_g IS NULL THEN
            PERFORM public.tl_refuse('p_sample_total_g is required');
        END IF;
        IF p_sample_total_g <= 0 THEN
            PERFORM public.tl_refuse('Enter a weight greater than zero.');
        END IF;
        PERFORM public.tl_require_sane_grams(p_sample_total_g);
    END IF;

    INSERT INTO harvest_measurements (organization_id, harvest_id, kind, is_estimate, total_weight_g,
                                      sampled_plant_count, sample_total_g, total_plant_count, scale_used, measured_at,
                                      notes, recorded_by)
    VALUES (v_h.organization_id, v_h.id, p_kind, v_estimate, p_total_weight_g,
            CASE WHEN v_sample THEN p_sampled_count END, CASE WHEN v_sample THEN p_sample_total_g END,
            CASE WHEN v_sample THEN p_total_plant_count END, nullif(public.tl_trimmed(coalesce(p_scale, '')), ''), now(),
            nullif(public.tl_trimmed(coalesce(p_notes, '')), ''), auth.uid())
    RETURNING id INTO v_id;
    PERFORM public.tl_audit(v_h.organization_id, auth.uid(), 'harvest_measurements.insert', 'harvest_measurements',
                            v_id::text, NULL, NULL, NULL,
                            (SELECT to_jsonb(m) FROM harvest_measurements m WHERE m.id = v_id));

    -- A final weight replaces the selection; an estimate is selected only when
    -- nothing is selected yet.
    v_select := v_h.selected_measurement_id IS NULL OR NOT v_estimate;
    IF v_select THEN
        PERFORM public.tl_select_measurement(v_h, v_id, p_total_weight_g);
    END IF;
    PERFORM public.tl_harvest_history(v_h, 'harvest_wet_weight_recorded',
                                      jsonb_build_object('measurement_id', v_id, 'kind', p_kind,
                                                         'total_weight_g', p_total_weight_g,
                                                         'is_estimate', v_estimate, 'selected_for_metrc', v_select));
    RETURN jsonb_build_object('measurement_id', v_id, 'selected', v_select);
END;
$$;

REVOKE ALL ON FUNCTION public.record_wet_weight(p_harvest uuid, p_kind text, p_total_weight_g numeric, p_is_estimate boolean, p_sampled_count integer, p_sample_total_g numeric, p_total_plant_count integer, p_scale text, p_notes text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_wet_weight(p_harvest uuid, p_kind text, p_total_weight_g numeric, p_is_estimate boolean, p_sampled_count integer, p_sample_total_g numeric, p_total_plant_count integer, p_scale text, p_notes text) TO authenticated;

CREATE FUNCTION public.select_wet_weight_for_metrc(p_harvest uuid DEFAULT NULL, p_measurement uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'compliance.update');
    v_grams numeric;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_measurement IS NULL THEN
        PERFORM public.tl_refuse('p_measurement is required');
    END IF;
    SELECT total_weight_g INTO v_grams FROM harvest_measurements WHERE id = p_measurement AND harvest_id = v_h.id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That wet weight does not belong to this harvest.');
    END IF;
    IF v_grams IS NULL OR v_grams <= 0 THEN
        PERFORM public.tl_refuse('That wet weight has no total to report.');
    END IF;
    PERFORM public.tl_select_measurement(v_h, p_measurement, v_grams);
    PERFORM public.tl_harvest_history(v_h, 'harvest_wet_weight_selected',
                                      jsonb_build_object('measurement_id', p_measurement, 'total_weight_g', v_grams));
END;
$$;

REVOKE ALL ON FUNCTION public.select_wet_weight_for_metrc(p_harvest uuid, p_measurement uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.select_wet_weight_for_metrc(p_harvest uuid, p_measurement uuid) TO authenticated;

-- Ends the harvest's current drying placements (`p_status` "removed" or "packaged"): the product
-- has left the room.
CREATE FUNCTION public.tl_end_drying(p_harvest harvest_batches, p_status text)
RETURNS boolean
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row drying_placements;
    v_ended boolean := false;
BEGIN
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = p_harvest.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        v_ended := true;
        UPDATE drying_placements SET status = p_status, ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(p_harvest.organization_id, auth.uid(), 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    RETURN v_ended;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_end_drying(p_harvest public.harvest_batches, p_status text) FROM PUBLIC;

-- The room a harvest dries in is part of its Harvest Created entry: a room given after the harvest
-- began goes into the entry while nobody has keyed it.
CREATE FUNCTION public.tl_harvest_entry_room(p_harvest harvest_batches, p_room locations)
RETURNS void
LANGUAGE sql
SET search_path = public, pg_temp
AS $$
    UPDATE metrc_submission_queue q
    SET payload = coalesce(q.payload, '{}'::jsonb) || jsonb_build_object('location_name', p_room.name),
        location_id = p_room.id
    WHERE q.organization_id = p_harvest.organization_id AND q.source_entity_type = 'harvest_batches'
      AND q.source_entity_id = p_harvest.id::text AND q.event_type = 'harvest_created'
      AND q.manually_entered_at IS NULL AND q.verified_at IS NULL
      AND q.status NOT IN ('verified', 'superseded', 'not_required');
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_entry_room(p_harvest public.harvest_batches, p_room public.locations) FROM PUBLIC;

CREATE FUNCTION public.assign_drying_placement(p_harvest uuid DEFAULT NULL, p_location uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'drying.create');
    v_space locations;
    v_moved boolean;
    v_id uuid;
    v_before jsonb;
BEGIN
    PERFORM public.tl_require_open_harvest(v_h);
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('p_location is required');
    END IF;
    SELECT * INTO v_space FROM locations
    WHERE id = p_location AND organization_id = v_h.organization_id AND premises_id = v_h.premises_id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('drying_placements', 'location_id', 'locations', p_location::text);
    END IF;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is not active.');
    END IF;
    -- The space's purposes decide; a space without them goes by its type.
    IF NOT (CASE WHEN v_space.purposes IS NOT NULL
                 THEN v_space.purposes && ARRAY['drying', 'processing']::text[]
                 ELSE coalesce(v_space.location_type IN ('drying_room', 'drying_rack', 'processing_area',
                                                         'packaging_area'), false) END) THEN
        PERFORM public.tl_refuse('That space is not a drying or processing space.');
    END IF;
    -- Placements in these statuses are history, not where the harvest is now.
    IF EXISTS (SELECT 1 FROM drying_placements
               WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged') AND location_id = p_location) THEN
        PERFORM public.tl_refuse('The harvest is already drying there.');
    END IF;
    v_moved := public.tl_end_drying(v_h, 'removed');
    INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, plant_count, status,
                                   started_at)
    VALUES (v_h.organization_id, v_h.premises_id, v_h.id, p_location, v_h.source_plant_count, 'drying', now())
    RETURNING id INTO v_id;
    PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.insert', 'drying_placements', v_id::text,
                            NULL, NULL, NULL, (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_id));
    IF v_h.status = 'active' THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'drying' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_entry_room(v_h, v_space);
    PERFORM public.tl_harvest_history(v_h, 'harvest_drying_assigned',
                                      jsonb_build_object('location_id', p_location, 'location_name', v_space.name,
                                                         'moved', v_moved));
END;
$$;

REVOKE ALL ON FUNCTION public.assign_drying_placement(p_harvest uuid, p_location uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.assign_drying_placement(p_harvest uuid, p_location uuid) TO authenticated;

-- Finishes a harvest with its dry and waste weights. Neither can exceed the wet
-- weight the harvest started with. Its drying ends with it.
CREATE FUNCTION public.finish_harvest(p_harvest uuid DEFAULT NULL, p_dry_weight_g numeric DEFAULT NULL,
                                      p_waste_weight_g numeric DEFAULT NULL, p_notes text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_notes text := nullif(public.tl_trimmed(coalesce(p_notes, '')), '');
    v_wet numeric;
    v_payload jsonb := '{}'::jsonb;
BEGIN
    IF v_h.status IN ('finished', 'cancelled') THEN
        PERFORM public.tl_refuse(format('This harvest is already %s.', v_h.status));
    END IF;
    IF v_h.status <> 'packaged' AND v_h.selected_wet_weight_g IS NULL THEN
        PERFORM public.tl_refuse('Record a wet weight for Metrc before finishing this harvest.');
    END IF;
    IF p_dry_weight_g < 0 OR p_waste_weight_g < 0 THEN
        PERFORM public.tl_refuse('Weights can''t be negative.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_dry_weight_g);
    PERFORM public.tl_require_sane_grams(p_waste_weight_g);
    v_wet := v_h.selected_wet_weight_g;
    IF v_wet IS NOT NULL AND p_dry_weight_g > v_wet THEN
        PERFORM public.tl_refuse(format('The dry weight can''t be more than the harvest''s wet weight (%s g).',
                                        trim_scale(v_wet::numeric)));
    END IF;
    IF v_wet IS NOT NULL AND p_waste_weight_g > v_wet THEN
        PERFORM public.tl_refuse(format('The waste weight can''t be more than the harvest''s wet weight (%s g).',
                                        trim_scale(v_wet::numeric)));
    END IF;

    UPDATE harvest_batches
    SET status = 'finished', finished_at = now(),
        dry_weight_g = coalesce(p_dry_weight_g, dry_weight_g),
        waste_weight_g = coalesce(p_waste_weight_g, waste_weight_g),
        notes = CASE WHEN v_notes IS NULL THEN notes
                     WHEN public.tl_trimmed(coalesce(notes, '')) = '' THEN v_notes
                     ELSE notes || E'\n' || v_notes END
    WHERE id = v_h.id;
    PERFORM public.tl_audit(v_h.organization_id, auth.uid(), 'harvest_batches.update', 'harvest_batches',
                            v_h.id::text, NULL, NULL, to_jsonb(v_h),
                            (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    -- A finished harvest is dried: it no longer stands in a drying room.
    PERFORM public.tl_end_drying(v_h, 'removed');
    IF p_dry_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('dry_weight_g', p_dry_weight_g);
    END IF;
    IF p_waste_weight_g IS NOT NULL THEN
        v_payload := v_payload || jsonb_build_object('waste_weight_g', p_waste_weight_g);
    END IF;
    -- Metrc wants the finish within 3 calendar days.
    PERFORM public.tl_harvest_queue(v_h, 'harvest_finished', v_payload, 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_finished', v_payload);
END;
$$;

REVOKE ALL ON FUNCTION public.finish_harvest(p_harvest uuid, p_dry_weight_g numeric, p_waste_weight_g numeric, p_notes text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.finish_harvest(p_harvest uuid, p_dry_weight_g numeric, p_waste_weight_g numeric, p_notes text) TO authenticated;

-- Drying conditions and space capacities are typed by people: a value outside what
-- a room or a farm can hold is a slip, refused with a sentence. (These run as the
-- writing user, so they raise directly rather than through the internal helpers.)
CREATE FUNCTION public.tl_check_drying_conditions()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.temperature_f IS NOT NULL AND (NEW.temperature_f < -40 OR NEW.temperature_f > 200) THEN
        RAISE EXCEPTION USING MESSAGE = 'Enter a drying temperature between -40 °F and 200 °F.', ERRCODE = 'P0001';
    END IF;
    IF NEW.humidity_pct IS NOT NULL AND (NEW.humidity_pct < 0 OR NEW.humidity_pct > 100) THEN
        RAISE EXCEPTION USING MESSAGE = 'Enter a humidity between 0% and 100%.', ERRCODE = 'P0001';
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_check_drying_conditions() FROM PUBLIC;

CREATE TRIGGER drying_placements_conditions_check
BEFORE INSERT OR UPDATE OF temperature_f, humidity_pct ON public.drying_placements
FOR EACH ROW EXECUTE FUNCTION public.tl_check_drying_conditions();

-- One meaning of an active harvest for every count of it: a harvest not yet
-- finished and not cancelled, drying and packed ones included. The dashboard's
-- tile, a space's live status and the harvest widget counted only the status
-- "active" (or left packaged ones out), so a farm whose one harvest was drying
-- showed none. The summary also says whether plants were ever added.
CREATE FUNCTION public.tl_harvest_is_active(p_status text)
RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT p_status IS NOT NULL AND p_status NOT IN ('finished', 'cancelled') $$;

REVOKE ALL ON FUNCTION public.tl_harvest_is_active(p_status text) FROM PUBLIC;

-- The packages of one packing, in box order: one per package tag (a shared tag makes the
-- packing's boxes one package), with how many boxes it holds and, once each of them is weighed,
-- their total weight, the package's quantity in Metrc.
CREATE FUNCTION public.tl_harvest_packages(p_harvest uuid, p_first_box integer, p_box_count integer)
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
                        'tag', g.tag, 'box_count', g.boxes,
                        'weight_g', CASE WHEN g.weighed = g.boxes THEN g.total END)) ORDER BY g.first_box),
                    '[]'::jsonb)
    FROM (SELECT metrc_tag AS tag, count(*) AS boxes, count(weight_g) AS weighed, sum(weight_g) AS total,
                 min(box_number) AS first_box
          FROM harvest_boxes
          WHERE harvest_id = p_harvest AND box_number >= p_first_box AND box_number < p_first_box + p_box_count
          GROUP BY metrc_tag) g
$$;

REVOKE ALL ON FUNCTION public.tl_harvest_packages(p_harvest uuid, p_first_box integer, p_box_count integer) FROM PUBLIC;

-- Packs a harvest into tagged boxes. Package tags come from the harvest's own
-- farm's inventory, available and of the package kind; a tag already on a box is
-- refused. `p_box_weights_g`, one per box in grams, gives each package its quantity.
-- Metrc makes packages only from a harvest still open, so a finished one is not packed.
CREATE FUNCTION public.pack_harvest(p_harvest uuid DEFAULT NULL, p_box_count integer DEFAULT NULL,
                                    p_tags text[] DEFAULT NULL, p_notes text DEFAULT NULL,
                                    p_box_weights_g numeric[] DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_tags text[];
    v_tag text;
    v_stock tag_inventory;
    v_last integer;
    v_i integer;
    v_box uuid;
    v_row drying_placements;
    v_before jsonb;
    v_weight numeric;
BEGIN
    IF v_h.status = 'cancelled' THEN
        PERFORM public.tl_refuse('A cancelled harvest can''t be packed.');
    END IF;
    IF v_h.status = 'finished' THEN
        PERFORM public.tl_refuse('A finished harvest can''t be packed: Metrc takes new packages only from a harvest that isn''t finished.');
    END IF;
    PERFORM public.tl_require_positive_count('p_box_count', p_box_count);
    IF p_box_count > 50 THEN
        PERFORM public.tl_refuse('Pack at most 50 boxes at a time.');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    -- Tags are compared without regard to case or surrounding space: AB1 and ab1 are one tag.
    SELECT coalesce(array_agg(public.tl_normalized_tag(t) ORDER BY ord), '{}')
    INTO v_tags
    FROM unnest(p_tags) WITH ORDINALITY x(t, ord);
    IF EXISTS (SELECT 1 FROM unnest(v_tags) t WHERE t IS NULL OR t = '') THEN
        PERFORM public.tl_refuse('Every box needs a package tag.');
    END IF;
    IF cardinality(v_tags) <> 1 AND cardinality(v_tags) <> p_box_count THEN
        PERFORM public.tl_refuse('Give one shared tag or one tag per box.');
    END IF;
    IF (SELECT count(DISTINCT t) FROM unnest(v_tags) t) <> cardinality(v_tags) THEN
        PERFORM public.tl_refuse('Each box needs its own package tag; a tag is listed twice.');
    END IF;
    -- Locked all at once by id, whatever order the boxes list them in, so two packings racing for
    -- the same tags wait for each other and the second finds them taken.
    PERFORM public.tl_lock_tags(v_h.organization_id, v_tags);
    FOREACH v_tag IN ARRAY v_tags LOOP
        IF EXISTS (SELECT 1 FROM harvest_boxes
                   WHERE organization_id = v_h.organization_id AND public.tl_normalized_tag(metrc_tag) = v_tag) THEN
            PERFORM public.tl_refuse(format('Package tag %s is already on a box.', v_tag));
        END IF;
        SELECT * INTO v_stock FROM tag_inventory WHERE organization_id = v_h.organization_id AND uid = v_tag;
        IF NOT FOUND OR v_stock.premises_id <> v_h.premises_id THEN
            PERFORM public.tl_refuse(format('Package tag %s isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                                            v_tag));
        END IF;
        IF v_stock.tag_type <> 'package' OR v_stock.status <> 'available' THEN
            PERFORM public.tl_refuse(format('Package tag %s is not an available package tag.', v_tag));
        END IF;
    END LOOP;

    IF p_box_weights_g IS NOT NULL THEN
        IF cardinality(p_box_weights_g) <> p_box_count THEN
            PERFORM public.tl_refuse('Give one weight per box.');
        END IF;
        FOREACH v_weight IN ARRAY p_box_weights_g LOOP
            IF v_weight IS NULL OR v_weight <= 0 THEN
                PERFORM public.tl_refuse('Each box''s weight must be more than 0.');
            END IF;
            PERFORM public.tl_require_sane_grams(v_weight);
        END LOOP;
    END IF;

    SELECT coalesce(max(box_number), 0) INTO v_last FROM harvest_boxes WHERE harvest_id = v_h.id;
    FOR v_i IN 1 .. p_box_count LOOP
        v_tag := CASE WHEN cardinality(v_tags) = 1 THEN v_tags[1] ELSE v_tags[v_i] END;
        INSERT INTO harvest_boxes (organization_id, harvest_id, box_number, metrc_tag, packed_at, notes, weight_g)
        VALUES (v_h.organization_id, v_h.id, v_last + v_i, v_tag, now(), nullif(public.tl_trimmed(coalesce(p_notes, '')), ''),
                p_box_weights_g[v_i])
        RETURNING id INTO v_box;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.insert', 'harvest_boxes', v_box::text,
                                NULL, NULL, NULL, (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = v_box));
        IF cardinality(v_tags) > 1 OR v_i = 1 THEN
            UPDATE tag_inventory
            SET status = 'assigned', assigned_entity_type = 'package', assigned_entity_id = v_box::text,
                assigned_by = v_actor, assigned_at = now()
            WHERE organization_id = v_h.organization_id AND premises_id = v_h.premises_id AND uid = v_tag
              AND status = 'available';
        END IF;
    END LOOP;
    -- Packed product has left the drying room; the harvest now counts as packaged.
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        UPDATE drying_placements SET status = 'packaged', ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    IF v_h.status <> 'packaged' THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'packaged' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_queue(v_h, 'package_created',
                                    jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags),
                                                       'first_box_number', v_last + 1,
                                                       'packages', public.tl_harvest_packages(v_h.id, v_last + 1,
                                                                                              p_box_count)), 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_packed',
                                      jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags)));
END;
$$;

REVOKE ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) TO authenticated;

-- Weighs a packed box afterwards: boxes may be packed before they are weighed. The package
-- entry of its packing takes the weight and is ready for entry once each of its packages has
-- one. A box whose package was already entered in Metrc keeps the weight it was entered with.
CREATE FUNCTION public.record_box_weight(p_box uuid DEFAULT NULL, p_weight_g numeric DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_box harvest_boxes;
    v_h harvest_batches;
    v_q metrc_submission_queue;
    v_payload jsonb;
    v_missing text[];
BEGIN
    IF p_box IS NULL THEN
        PERFORM public.tl_refuse('p_box is required');
    END IF;
    SELECT * INTO v_box FROM harvest_boxes WHERE id = p_box;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse('That box could not be found.');
    END IF;
    v_h := public.tl_checked_harvest(v_box.harvest_id, 'harvests.update');
    IF p_weight_g IS NULL OR p_weight_g <= 0 THEN
        PERFORM public.tl_refuse('Each box''s weight must be more than 0.');
    END IF;
    PERFORM public.tl_require_sane_grams(p_weight_g);
    SELECT * INTO v_box FROM harvest_boxes WHERE id = p_box FOR UPDATE;
    -- The entry of the packing this box was packed in.
    SELECT * INTO v_q FROM metrc_submission_queue q
    WHERE q.organization_id = v_h.organization_id AND q.source_entity_type = 'harvest_batches'
      AND q.source_entity_id = v_h.id::text AND q.event_type = 'package_created'
      AND q.status NOT IN ('superseded', 'not_required')
      AND v_box.box_number >= (q.payload ->> 'first_box_number')::integer
      AND v_box.box_number < (q.payload ->> 'first_box_number')::integer + (q.payload ->> 'box_count')::integer
    ORDER BY q.created_at DESC
    LIMIT 1
    FOR UPDATE;
    IF FOUND AND (v_q.manually_entered_at IS NOT NULL OR v_q.verified_at IS NOT NULL) THEN
        PERFORM public.tl_refuse('This box''s package was already entered in Metrc, so its weight stays as entered.');
    END IF;
    UPDATE harvest_boxes SET weight_g = p_weight_g WHERE id = p_box;
    PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.update', 'harvest_boxes', p_box::text,
                            NULL, NULL, to_jsonb(v_box), (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = p_box));
    IF v_q.id IS NOT NULL AND v_q.payload ? 'packages' THEN
        v_payload := v_q.payload || jsonb_build_object(
            'packages', public.tl_harvest_packages(v_h.id, (v_q.payload ->> 'first_box_number')::integer,
                                                   (v_q.payload ->> 'box_count')::integer));
        v_missing := public.tl_queue_missing('package_created', v_payload);
        UPDATE metrc_submission_queue
        SET payload = v_payload, missing_fields = v_missing,
            status = CASE WHEN status IN ('ready_for_entry', 'missing_information')
                          THEN public.tl_queue_open_status(v_missing) ELSE status END
        WHERE id = v_q.id;
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.record_box_weight(p_box uuid, p_weight_g numeric) FROM PUBLIC;
GRANT ALL ON FUNCTION public.record_box_weight(p_box uuid, p_weight_g numeric) TO authenticated;

-- The current definition of farms, licences, spaces.

CREATE TABLE public.locations (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    name text NOT NULL,
    -- One of the twenty space types; unknown values round-trip, so no CHECK.
    location_type text,
    parent_id uuid,
    purposes text[],
    operational_status text DEFAULT 'active'::text NOT NULL,
    capacity integer,
    flowering_capacity integer,
    square_footage double precision,
    tank_capacity_gallons double precision,
    water_reporting_enabled boolean,
    tag_pool_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    archived_at timestamp with time zone,
    CONSTRAINT locations_capacity_check CHECK ((capacity >= 0)),
    CONSTRAINT locations_check CHECK (((parent_id IS NULL) OR (parent_id <> id))),
    CONSTRAINT locations_flowering_capacity_check CHECK ((flowering_capacity >= 0)),
    CONSTRAINT locations_name_check CHECK ((length(btrim(name)) > 0)),
    CONSTRAINT locations_operational_status_check CHECK ((operational_status = ANY (ARRAY['active'::text, 'archived'::text]))),
    CONSTRAINT locations_square_footage_check CHECK ((square_footage >= (0)::double precision)),
    CONSTRAINT locations_tank_capacity_gallons_check CHECK ((tank_capacity_gallons >= (0)::double precision))
);

ALTER TABLE ONLY public.locations
    ADD CONSTRAINT locations_pkey PRIMARY KEY (id);

ALTER TABLE public.locations
    ADD CONSTRAINT locations_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

CREATE INDEX locations_organization_id_idx ON locations (organization_id);

CREATE INDEX locations_parent_id_idx ON locations (parent_id);

CREATE UNIQUE INDEX locations_premises_id_name_key ON locations (premises_id, name);

CREATE INDEX locations_tag_pool_id_idx ON locations (tag_pool_id);

ALTER TABLE ONLY public.locations
    ADD CONSTRAINT locations_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.locations
    ADD CONSTRAINT locations_parent_id_fkey FOREIGN KEY (parent_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.locations
    ADD CONSTRAINT locations_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TRIGGER locations_references_in_organization BEFORE INSERT OR UPDATE ON public.locations FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.locations ENABLE ROW LEVEL SECURITY;

CREATE POLICY locations_insert ON locations FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('locations.create'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises f WHERE f.id = premises_id AND f.organization_id = locations.organization_id));

CREATE POLICY locations_read ON locations FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.read'))::uuid[]));

CREATE POLICY locations_update ON locations FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('locations.update'))::uuid[]));

GRANT ALL ON TABLE public.locations TO service_role;
GRANT SELECT,INSERT ON TABLE public.locations TO authenticated;

GRANT UPDATE(name) ON TABLE public.locations TO authenticated;

GRANT UPDATE(location_type) ON TABLE public.locations TO authenticated;

GRANT UPDATE(parent_id) ON TABLE public.locations TO authenticated;

GRANT UPDATE(purposes) ON TABLE public.locations TO authenticated;

GRANT UPDATE(capacity) ON TABLE public.locations TO authenticated;

GRANT UPDATE(flowering_capacity) ON TABLE public.locations TO authenticated;

GRANT UPDATE(square_footage) ON TABLE public.locations TO authenticated;

GRANT UPDATE(tank_capacity_gallons) ON TABLE public.locations TO authenticated;

GRANT UPDATE(water_reporting_enabled) ON TABLE public.locations TO authenticated;

GRANT UPDATE(tag_pool_id) ON TABLE public.locations TO authenticated;

CREATE TABLE public.water_level_readings (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    premises_id uuid NOT NULL,
    location_id uuid NOT NULL,
    gallons double precision,
    fill_percent double precision,
    notes text,
    recorded_at timestamp with time zone DEFAULT now() NOT NULL,
    recorded_by uuid DEFAULT auth.uid(),
    CONSTRAINT water_level_readings_check CHECK (((gallons IS NOT NULL) OR (fill_percent IS NOT NULL))),
    CONSTRAINT water_level_readings_fill_percent_check CHECK (((fill_percent >= (0)::double precision) AND (fill_percent <= (100)::double precision))),
    CONSTRAINT water_level_readings_gallons_check CHECK ((gallons >= (0)::double precision))
);

ALTER TABLE ONLY public.water_level_readings
    ADD CONSTRAINT water_level_readings_pkey PRIMARY KEY (id);

ALTER TABLE public.water_level_readings
    ADD CONSTRAINT water_level_readings_notes_length CHECK ((char_length(notes) <= 20000)) NOT VALID;

CREATE INDEX water_level_readings_location_id_recorded_at_idx ON water_level_readings (location_id, recorded_at);

CREATE INDEX water_level_readings_organization_id_idx ON water_level_readings (organization_id);

CREATE INDEX water_level_readings_premises_id_idx ON water_level_readings (premises_id);

ALTER TABLE ONLY public.water_level_readings
    ADD CONSTRAINT water_level_readings_location_id_fkey FOREIGN KEY (location_id) REFERENCES public.locations(id);

ALTER TABLE ONLY public.water_level_readings
    ADD CONSTRAINT water_level_readings_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.water_level_readings
    ADD CONSTRAINT water_level_readings_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

ALTER TABLE ONLY public.water_level_readings
    ADD CONSTRAINT water_level_readings_recorded_by_fkey FOREIGN KEY (recorded_by) REFERENCES auth.users(id);

CREATE TRIGGER water_level_readings_references_in_organization BEFORE INSERT OR UPDATE ON public.water_level_readings FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.water_level_readings ENABLE ROW LEVEL SECURITY;

CREATE POLICY water_level_readings_insert ON water_level_readings FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('counts.create'))::uuid[])
                AND (recorded_by IS NULL OR recorded_by = (SELECT auth.uid())));

CREATE POLICY water_level_readings_read ON water_level_readings FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.read'))::uuid[]));

GRANT ALL ON TABLE public.water_level_readings TO service_role;
GRANT SELECT,INSERT ON TABLE public.water_level_readings TO authenticated;

-- A space never nests inside itself or a space below it. (That a parent is a
-- space of the same farm is checked with every written foreign key.)
-- Whether walking the parent links up from p_start reaches p_id (p_start = p_id counts). A cycle
-- already in the data ends the walk instead of looping.
CREATE FUNCTION public.location_within(p_start uuid, p_id uuid) RETURNS boolean
    LANGUAGE sql STABLE
    SET search_path = public, pg_temp
AS $$
    WITH RECURSIVE up(id, depth) AS (
        SELECT p_start, 0
        UNION ALL
        SELECT l.parent_id, up.depth + 1
        FROM up JOIN locations l ON l.id = up.id
        WHERE l.parent_id IS NOT NULL AND up.depth < 1000
    ) CYCLE id SET is_cycle USING path
    SELECT EXISTS (SELECT 1 FROM up WHERE up.id = p_id)
$$;

REVOKE ALL ON FUNCTION public.location_within(p_start uuid, p_id uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.location_within(p_start uuid, p_id uuid) TO authenticated;
GRANT ALL ON FUNCTION public.location_within(p_start uuid, p_id uuid) TO service_role;

CREATE FUNCTION public.tl_location_parent_no_cycle() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.parent_id IS NOT NULL AND public.location_within(NEW.parent_id, NEW.id) THEN
        RAISE EXCEPTION 'A space cannot be placed inside itself or inside one of its own spaces.'
            USING ERRCODE = 'P0001';
    END IF;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_location_parent_no_cycle() FROM PUBLIC;

CREATE TRIGGER locations_parent_no_cycle BEFORE UPDATE OF parent_id ON locations
    FOR EACH ROW EXECUTE FUNCTION public.tl_location_parent_no_cycle();

-- A reading gives gallons or percent full; the other is worked out from the
-- tank's capacity when it has one (a reading above the capacity counts as full).
CREATE FUNCTION public.tl_water_level_fill() RETURNS trigger
    LANGUAGE plpgsql
    SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_capacity double precision;
BEGIN
    SELECT l.tank_capacity_gallons INTO v_capacity
    FROM locations l WHERE l.id = NEW.location_id AND l.tank_capacity_gallons > 0;
    IF v_capacity IS NOT NULL THEN
        IF NEW.fill_percent IS NULL AND NEW.gallons IS NOT NULL THEN
            NEW.fill_percent := least(100.0, NEW.gallons * 100.0 / v_capacity);
        ELSIF NEW.gallons IS NULL AND NEW.fill_percent IS NOT NULL THEN
            NEW.gallons := NEW.fill_percent / 100.0 * v_capacity;
        END IF;
    END IF;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_water_level_fill() FROM PUBLIC;

CREATE TRIGGER water_level_readings_fill BEFORE INSERT ON water_level_readings
    FOR EACH ROW EXECUTE FUNCTION public.tl_water_level_fill();

-- The names of spaces, in name order, as a JSON array.
CREATE FUNCTION public.tl_space_names(p_ids uuid[])
RETURNS jsonb
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(jsonb_agg(name ORDER BY name), '[]'::jsonb) FROM locations WHERE id = ANY (p_ids)
$$;

REVOKE ALL ON FUNCTION public.tl_space_names(p_ids uuid[]) FROM PUBLIC;

-- Space names of `p_ids` for a sentence: "Room 1 and Room 2"; "no space" for a null.
CREATE FUNCTION public.tl_spaces_phrase(p_ids uuid[])
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(string_agg(coalesce(l.name, 'no space'), ' and ' ORDER BY l.name NULLS LAST), 'no space')
    FROM unnest(p_ids) s(id)
    LEFT JOIN locations l ON l.id = s.id
$$;

REVOKE ALL ON FUNCTION public.tl_spaces_phrase(p_ids uuid[]) FROM PUBLIC;

-- A drying space parameter: null when not chosen; an id that is not one refuses
-- as a missing space.
CREATE FUNCTION public.tl_drying_location(p_location text)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF public.tl_trimmed(coalesce(p_location, '')) = '' THEN
        RETURN NULL;
    END IF;
    IF public.tl_uuid(p_location) IS NULL THEN
        PERFORM public.tl_refuse_reference('harvest_batches', 'harvest_location_id', 'locations', public.tl_trimmed(p_location));
    END IF;
    RETURN public.tl_uuid(p_location);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_drying_location(p_location text) FROM PUBLIC;

-- A space and every space nested in it, at any depth (a loop in the parent links
-- ends the walk).
CREATE FUNCTION public.tl_location_subtree(p_root uuid)
RETURNS uuid[]
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    WITH RECURSIVE sub(id) AS (
        SELECT p_root
        UNION
        SELECT l.id FROM locations l JOIN sub ON l.parent_id = sub.id
    )
    SELECT array_agg(id) FROM sub
$$;

REVOKE ALL ON FUNCTION public.tl_location_subtree(p_root uuid) FROM PUBLIC;

-- The space named by `p_location` once the caller is known to see its farm and to
-- hold `p_key` there; `p_missing` is the answer for a space that does not exist
-- or that the caller cannot see.
CREATE FUNCTION public.tl_checked_location(p_location uuid, p_key text, p_missing text)
RETURNS locations
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_row locations;
BEGIN
    SELECT * INTO v_row FROM locations WHERE id = p_location;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    PERFORM public.tl_require_farm(v_row.organization_id, v_row.premises_id, p_key, p_missing);
    RETURN v_row;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_location(p_location uuid, p_key text, p_missing text) FROM PUBLIC;

CREATE FUNCTION public.archive_premises(p_premises uuid DEFAULT NULL, p_reason text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'farms.update');
    v_before jsonb;
BEGIN
    -- Lots count by their plants: a lot whose plants are all gone (or that was
    -- emptied) does not hold the farm open, whatever stage the lot row says.
    IF EXISTS (SELECT 1 FROM plants
               WHERE premises_id = p_premises AND deleted_at IS NULL
                 AND lifecycle_stage <> ALL (public.tl_gone_stages()))
    THEN
        PERFORM public.tl_refuse('This farm still has living plants or immature lots. Move or destroy them first.');
    END IF;
    SELECT to_jsonb(f) INTO v_before FROM premises f WHERE id = p_premises;
    UPDATE premises SET is_active = false WHERE id = p_premises;
    PERFORM public.tl_audit(v_org, auth.uid(), 'premises.archive', 'premises', p_premises::text, public.tl_trimmed(p_reason), NULL,
                            v_before, (SELECT to_jsonb(f) FROM premises f WHERE id = p_premises));
END;
$$;

REVOKE ALL ON FUNCTION public.archive_premises(p_premises uuid, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.archive_premises(p_premises uuid, p_reason text) TO authenticated;

CREATE FUNCTION public.reactivate_premises(p_premises uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'farms.update');
    v_before jsonb;
BEGIN
    SELECT to_jsonb(f) INTO v_before FROM premises f WHERE id = p_premises;
    UPDATE premises SET is_active = true WHERE id = p_premises;
    PERFORM public.tl_audit(v_org, auth.uid(), 'premises.reactivate', 'premises', p_premises::text, NULL, NULL,
                            v_before, (SELECT to_jsonb(f) FROM premises f WHERE id = p_premises));
END;
$$;

REVOKE ALL ON FUNCTION public.reactivate_premises(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.reactivate_premises(p_premises uuid) TO authenticated;

CREATE FUNCTION public.delete_location(p_location uuid DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_space locations := public.tl_checked_location(p_location, 'locations.update', 'That space could not be found.');
BEGIN
    IF EXISTS (SELECT 1 FROM locations WHERE parent_id = p_location) THEN
        PERFORM public.tl_refuse('This space has spaces inside it. Move those spaces out first.');
    END IF;
    -- Anything that ever happened in the space keeps it: plants placed, harvests,
    -- drying, readings, counts, queue items, documents, tasks and plant events.
    IF EXISTS (SELECT 1 FROM plants WHERE location_id = p_location OR origin_location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_lots WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM harvest_batches WHERE harvest_location_id = p_location)
       OR EXISTS (SELECT 1 FROM drying_placements WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM water_level_readings WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM physical_count_entries WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM metrc_submission_queue WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM attachments WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM certificates WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM tasks WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_diagnoses WHERE location_id = p_location)
       OR EXISTS (SELECT 1 FROM plant_events WHERE from_location_id = p_location OR to_location_id = p_location)
    THEN
        PERFORM public.tl_refuse('This space has plant or compliance history, so it can''t be deleted. Archive it instead.');
    END IF;
    DELETE FROM locations WHERE id = p_location;
    PERFORM public.tl_audit(v_space.organization_id, auth.uid(), 'locations.delete', 'locations', p_location::text,
                            NULL, public.tl_trimmed(p_source), to_jsonb(v_space), NULL);
END;
$$;

REVOKE ALL ON FUNCTION public.delete_location(p_location uuid, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_location(p_location uuid, p_source text) TO authenticated;

-- Archives a space and the spaces nested in it. Living plants there are moved to
-- another active space of the farm or destroyed, as the caller chooses; the
-- plants found here decide whether that choice is needed, never the caller's count.
CREATE FUNCTION public.archive_location(p_location uuid DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_action text DEFAULT NULL, p_to_location uuid DEFAULT NULL,
                                        p_reason text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_action text := public.tl_trimmed(coalesce(p_action, ''));
    v_ids uuid[];
    v_plants uuid[];
    v_count bigint;
    v_locations text[];
    v_stages text[];
    v_tags text[];
    v_untagged bigint;
    v_lots uuid[];
    v_dest_name text;
    v_op uuid;
    v_payload jsonb;
    v_loc record;
    v_lock uuid;
    v_locked uuid[];
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'locations.update', 'This space no longer exists.');
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is already archived.');
    END IF;
    v_ids := public.tl_location_subtree(p_location);

    -- Locks in the one order, then every decision from the locked rows: the spaces archived (and the
    -- one the plants go to), the living plants standing in them, their lots. A plant moved out
    -- meanwhile is left where it went; a plant moved in waits for the archive, or is moved or
    -- destroyed with the others.
    FOR v_lock IN SELECT DISTINCT x FROM unnest(v_ids || p_to_location) x WHERE x IS NOT NULL ORDER BY x LOOP
        PERFORM public.tl_lock_spaces(v_space.organization_id, ARRAY[v_lock],
                                      CASE WHEN v_lock = ANY (v_ids) THEN 'update' ELSE 'key share' END);
    END LOOP;
    SELECT * INTO v_space FROM locations WHERE id = p_location;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is already archived.');
    END IF;
    v_locked := public.tl_lock_space_plants(v_space.organization_id, v_ids);
    PERFORM public.tl_lock_lots(v_space.organization_id, ARRAY(
        SELECT lot_id FROM plants WHERE id = ANY (v_locked) AND lot_id IS NOT NULL
        UNION
        SELECT id FROM plant_lots WHERE location_id = ANY (v_ids)));

    SELECT coalesce(array_agg(p.id ORDER BY p.id), '{}'), count(*),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           coalesce(array_agg(DISTINCT p.lot_id) FILTER (WHERE p.lot_id IS NOT NULL), '{}')
    INTO v_plants, v_count, v_tags, v_untagged, v_lots
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (v_locked);
    SELECT coalesce(array_agg(x.location_id::text ORDER BY x.first), '{}') INTO v_locations
    FROM (SELECT location_id, min(id::text) AS first FROM plants WHERE id = ANY (v_plants) GROUP BY location_id) x;
    SELECT coalesce(array_agg(x.lifecycle_stage ORDER BY x.first), '{}') INTO v_stages
    FROM (SELECT lifecycle_stage, min(id::text) AS first FROM plants WHERE id = ANY (v_plants)
          GROUP BY lifecycle_stage) x;

    v_payload := jsonb_build_object('location', p_location, 'location_name', v_space.name);
    IF v_count > 0 THEN
        IF v_action NOT IN ('move', 'destroy') THEN
            PERFORM public.tl_refuse('Living plants remain in this space. Choose whether to move or destroy them before archiving it.');
        END IF;
        IF v_action = 'move' THEN
            IF p_to_location IS NULL THEN
                PERFORM public.tl_refuse('Choose the space to move the plants into.');
            END IF;
            SELECT name INTO v_dest_name FROM locations
            WHERE id = p_to_location AND organization_id = v_space.organization_id
              AND premises_id = v_space.premises_id AND operational_status = 'active'
              AND id <> ALL (v_ids);
            IF NOT FOUND THEN
                PERFORM public.tl_refuse('Choose an active space of this farm outside the one you are archiving.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'moved', v_count,
                                                v_locations, p_to_location::text, v_stages, NULL, v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'moved', v_plants, NULL, p_to_location, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET location_id = p_to_location WHERE id = ANY (v_plants);
            UPDATE plant_lots SET location_id = p_to_location WHERE location_id = ANY (v_ids);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_to_location, 'plant_moved',
                                    jsonb_build_object(
                                        'plant_count', v_count,
                                        'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                        'from_locations', (SELECT coalesce(jsonb_agg(l.name ORDER BY x.ord), '[]'::jsonb)
                                                           FROM unnest(v_locations) WITH ORDINALITY x(id, ord)
                                                           JOIN locations l ON l.id = x.id::uuid),
                                        'to_location', v_dest_name),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'move', 'plants_moved_to', p_to_location,
                                                         'destination_location', v_dest_name);
        ELSE
            IF v_reason IS NULL THEN
                PERFORM public.tl_refuse('Give a reason for destroying the plants.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'destroyed',
                                                v_count, v_locations, NULL, v_stages, 'destroyed', v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'destroyed', v_plants, 'destroyed', NULL, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET lifecycle_stage = 'destroyed', destruction_date = current_date WHERE id = ANY (v_plants);
            PERFORM public.tl_sync_lot_stages(v_lots);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'plant_destroyed',
                                    jsonb_build_object('plant_count', v_count,
                                                       'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                                       'locations', jsonb_build_array(v_space.name)),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'destroy');
        END IF;
    END IF;
    v_payload := v_payload || jsonb_build_object('plant_count', v_count);

    FOR v_loc IN
        SELECT * FROM locations WHERE id = ANY (v_ids) AND operational_status = 'active' ORDER BY id FOR UPDATE
    LOOP
        UPDATE locations SET operational_status = 'archived', archived_at = now() WHERE id = v_loc.id;
        PERFORM public.tl_audit(v_space.organization_id, v_actor, 'locations.archive', 'locations', v_loc.id::text,
                                v_reason, v_source, to_jsonb(v_loc),
                                (SELECT to_jsonb(l) FROM locations l WHERE l.id = v_loc.id));
    END LOOP;
    v_payload := v_payload || jsonb_build_object('plant_tags', '[]'::jsonb);
    PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'location_archived', v_payload,
                            v_actor, 'locations', p_location::text, v_reason);
END;
$$;

REVOKE ALL ON FUNCTION public.archive_location(p_location uuid, p_source text, p_action text, p_to_location uuid, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.archive_location(p_location uuid, p_source text, p_action text, p_to_location uuid, p_reason text) TO authenticated;

-- Fills an empty space with new untagged immature plants (one group), and opens a
-- task to tag them.
CREATE FUNCTION public.replant_location(p_location uuid DEFAULT NULL, p_quantity integer DEFAULT NULL,
                                        p_planting_date date DEFAULT NULL,
                                        p_source text DEFAULT NULL, p_cultivar uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_cultivar_name text := '';
    v_pool uuid;
    v_group uuid := gen_random_uuid();
    v_op uuid;
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'plants.create', 'This space no longer exists.');
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is archived.');
    END IF;
    IF NOT (SELECT is_active FROM premises WHERE id = v_space.premises_id) THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number between 1 and 10,000.');
    END IF;
    IF p_planting_date IS NULL THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END IF;
    IF p_cultivar IS NOT NULL THEN
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = p_cultivar AND organization_id = v_space.organization_id
          AND (premises_id IS NULL OR premises_id = v_space.premises_id);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;
    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_space.premises_id AND is_default LIMIT 1));

    v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'planted', p_quantity,
                                        '{}', p_location::text, '{}', 'immature', NULL, v_source,
                                        jsonb_build_object('group_id', v_group));
    WITH made AS (
        INSERT INTO plants (organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                            internal_code, lifecycle_stage, source_type, planting_date, tag_pool_id)
        SELECT v_space.organization_id, v_space.premises_id, p_location, p_location, p_cultivar, v_group,
               left(replace(gen_random_uuid()::text, '-', ''), 16), 'immature', 'clone', p_planting_date, v_pool
        FROM generate_series(1, p_quantity)
        RETURNING id
    )
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                              from_location_id, to_location_id, reason, source, actor_id)
    SELECT v_space.organization_id, v_space.premises_id, made.id, v_op, 'created', NULL, 'immature', NULL, p_location,
           NULL, v_source, v_actor
    FROM made;
    PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'plant_created',
                            jsonb_build_object('plant_count', p_quantity,
                                               'plant_tags', public.tl_tag_list('{}', p_quantity),
                                               'cultivar', v_cultivar_name, 'location', v_space.name),
                            v_actor, 'history_operations', v_op::text, NULL);
    INSERT INTO tasks (organization_id, premises_id, location_id, task_type, title, created_by, details)
    VALUES (v_space.organization_id, v_space.premises_id, p_location, 'tag_assignment', 'Tag Assignment Needed',
            v_actor, jsonb_build_object('group_id', v_group, 'plant_count', p_quantity, 'location_id', p_location));
    PERFORM public.tl_audit(v_space.organization_id, v_actor, 'plants.insert', 'plants', v_group::text, NULL, v_source,
                            NULL, jsonb_build_object('location_id', p_location, 'plant_count', p_quantity,
                                                     'cultivar_id', p_cultivar, 'planting_date', p_planting_date));
END;
$$;

REVOKE ALL ON FUNCTION public.replant_location(p_location uuid, p_quantity integer, p_planting_date date, p_source text, p_cultivar uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.replant_location(p_location uuid, p_quantity integer, p_planting_date date, p_source text, p_cultivar uuid) TO authenticated;

-- What is in each active space of a farm right now. Counts are per space itself;
-- the app sums nested spaces where it needs to.
CREATE OR REPLACE FUNCTION public.get_location_live_status(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_checked_farm(p_premises, 'locations.read');
    RETURN coalesce((
        WITH living AS (
            SELECT p.location_id, p.lifecycle_stage, p.cultivar_id
            FROM plants p
            WHERE p.premises_id = p_premises AND p.location_id IS NOT NULL AND p.deleted_at IS NULL
              AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
        )
        SELECT jsonb_agg(jsonb_build_object(
                   'location_id', l.id,
                   'location_name', l.name,
                   'plant_count', (SELECT count(*) FROM living v WHERE v.location_id = l.id),
                   'drying_count', (SELECT coalesce(sum(d.plant_count), 0) FROM drying_placements d
                                    WHERE d.premises_id = p_premises AND d.location_id = l.id AND d.status = 'drying'),
                   'open_queue_items', (SELECT count(*) FROM metrc_submission_queue q
                                        WHERE q.premises_id = p_premises AND q.location_id = l.id
                                          AND q.status NOT IN ('verified', 'superseded', 'not_required')),
                   'active_harvests', (SELECT count(*) FROM harvest_batches h
                                       WHERE h.premises_id = p_premises AND h.harvest_location_id = l.id
                                         AND public.tl_harvest_is_active(h.status)),
                   'lifecycle_stages', coalesce((SELECT jsonb_object_agg(s.lifecycle_stage, s.n)
                                                 FROM (SELECT v.lifecycle_stage, count(*) AS n FROM living v
                                                       WHERE v.location_id = l.id GROUP BY v.lifecycle_stage) s),
                                                '{}'::jsonb),
                   'cultivars', coalesce((SELECT jsonb_agg(c.name ORDER BY c.name)
                                          FROM (SELECT DISTINCT c.name FROM living v JOIN cultivars c ON c.id = v.cultivar_id
                                                WHERE v.location_id = l.id) c), '[]'::jsonb),
                   'flowering_capacity', l.flowering_capacity,
                   'flowering_count', (SELECT count(*) FROM living v WHERE v.location_id = l.id
                                         AND v.lifecycle_stage IN ('flowering', 'mature', 'partially_harvested')))
                   ORDER BY l.name, l.id)
        FROM locations l
        WHERE l.premises_id = p_premises AND l.operational_status = 'active'), '[]'::jsonb);
END;
$$;

REVOKE ALL ON FUNCTION public.get_location_live_status(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_location_live_status(p_premises uuid) TO authenticated;

-- An organization that has no farm yet (just made, before its first farm) reads its living plant
-- counts as an empty list instead of being refused, so its overview shows at the first sign-in.
-- A member who holds the plants right nowhere is still refused.
CREATE OR REPLACE FUNCTION public.get_living_plant_counts_by_premises(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'plants.read');
BEGIN
    IF cardinality(v_farms) = 0 AND NOT coalesce(public.has_permission(p_org, NULL, 'plants.read'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object(
                   'premises_id', f.id,
                   'living_count', (SELECT count(*) FROM plants p
                                    WHERE p.organization_id = p_org AND p.premises_id = f.id AND p.deleted_at IS NULL
                                      AND p.lifecycle_stage <> ALL (public.tl_gone_stages())))
                   ORDER BY f.ord)
        FROM unnest(v_farms) WITH ORDINALITY f(id, ord)), '[]'::jsonb);
END;
$$;

REVOKE ALL ON FUNCTION public.get_living_plant_counts_by_premises(p_org uuid, p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_living_plant_counts_by_premises(p_org uuid, p_premises uuid) TO authenticated;

CREATE FUNCTION public.tl_check_location_capacity()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.capacity > 1000000 OR NEW.flowering_capacity > 1000000 THEN
        RAISE EXCEPTION USING MESSAGE = 'A space holds at most 1,000,000 plants; check the capacity.', ERRCODE = 'P0001';
    END IF;
    IF NEW.capacity < 0 OR NEW.flowering_capacity < 0 THEN
        RAISE EXCEPTION USING MESSAGE = 'A capacity can''t be negative.', ERRCODE = 'P0001';
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_check_location_capacity() FROM PUBLIC;

CREATE TRIGGER locations_capacity_check
BEFORE INSERT OR UPDATE OF capacity, flowering_capacity ON public.locations
FOR EACH ROW EXECUTE FUNCTION public.tl_check_location_capacity();

-- `p_areas` with the space ids of the farm's newest published plan read from `p_source`
-- written into the areas found again; each space is given to one area at most, and only
-- a space still active on the farm.
CREATE FUNCTION public.tl_carry_site_plan_space_links(p_premises uuid, p_source uuid, p_areas jsonb)
RETURNS jsonb
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_published jsonb;
    v_links text[] := '{}';
    v_names text[] := '{}';
    v_x0 double precision[] := '{}';
    v_y0 double precision[] := '{}';
    v_x1 double precision[] := '{}';
    v_y1 double precision[] := '{}';
    v_used boolean[] := '{}';
    v_out jsonb := p_areas;
    v_area jsonb;
    v_box double precision[];
    v_pass integer;
    v_i integer;
    v_j integer;
    v_name text;
BEGIN
    IF jsonb_typeof(p_areas) IS DISTINCT FROM 'array' THEN
        RETURN p_areas;
    END IF;
    SELECT v.plan_data -> 'areas' INTO v_published
    FROM site_plan_versions v
    WHERE v.premises_id = p_premises AND v.plan_data ->> 'source_id' = p_source::text
    ORDER BY v.version_number DESC
    LIMIT 1;
    IF jsonb_typeof(v_published) IS DISTINCT FROM 'array' THEN
        RETURN p_areas;
    END IF;
    FOR v_area IN
        SELECT a FROM jsonb_array_elements(v_published) a
        WHERE jsonb_typeof(a) = 'object'
          AND EXISTS (SELECT 1 FROM locations l
                      WHERE l.id = public.tl_uuid(a ->> 'location_id') AND l.premises_id = p_premises
                        AND l.operational_status = 'active')
    LOOP
        v_links := v_links || (v_area ->> 'location_id');
        v_names := v_names || lower(coalesce(public.tl_trimmed(v_area ->> 'name'), ''));
        -- A published area without points is found by its name only.
        v_box := coalesce(public.tl_site_plan_area_box(v_area), ARRAY[2, 2, -1, -1]::double precision[]);
        v_x0 := v_x0 || v_box[1];
        v_y0 := v_y0 || v_box[2];
        v_x1 := v_x1 || v_box[3];
        v_y1 := v_y1 || v_box[4];
        v_used := v_used || false;
    END LOOP;
    IF cardinality(v_links) = 0 THEN
        RETURN p_areas;
    END IF;
    -- Areas that already name a space keep it, and that space is taken.
    FOR v_i IN 0 .. jsonb_array_length(p_areas) - 1 LOOP
        FOR v_j IN 1 .. cardinality(v_links) LOOP
            IF v_links[v_j] = p_areas -> v_i ->> 'location_id' THEN
                v_used[v_j] := true;
            END IF;
        END LOOP;
    END LOOP;
    -- First by name, then by place: the middle of each lies inside the other.
    FOR v_pass IN 1 .. 2 LOOP
        FOR v_i IN 0 .. jsonb_array_length(v_out) - 1 LOOP
            v_area := v_out -> v_i;
            IF jsonb_typeof(v_area) <> 'object' OR coalesce(v_area ->> 'location_id', '') <> '' THEN
                CONTINUE;
            END IF;
            v_name := lower(coalesce(public.tl_trimmed(v_area ->> 'name'), ''));
            v_box := public.tl_site_plan_area_box(v_area);
            FOR v_j IN 1 .. cardinality(v_links) LOOP
                CONTINUE WHEN v_used[v_j];
                IF v_pass = 1 THEN
                    CONTINUE WHEN v_name = '' OR v_names[v_j] <> v_name;
                ELSE
                    CONTINUE WHEN v_box IS NULL OR v_x0[v_j] > v_x1[v_j];
                    CONTINUE WHEN NOT ((v_box[1] + v_box[3]) / 2 BETWEEN v_x0[v_j] AND v_x1[v_j]
                                   AND (v_box[2] + v_box[4]) / 2 BETWEEN v_y0[v_j] AND v_y1[v_j]
                                   AND (v_x0[v_j] + v_x1[v_j]) / 2 BETWEEN v_box[1] AND v_box[3]
                                   AND (v_y0[v_j] + v_y1[v_j]) / 2 BETWEEN v_box[2] AND v_box[4]);
                END IF;
                v_out := jsonb_set(v_out, ARRAY[v_i::text, 'location_id'], to_jsonb(v_links[v_j]));
                v_used[v_j] := true;
                EXIT;
            END LOOP;
        END LOOP;
    END LOOP;
    RETURN v_out;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_carry_site_plan_space_links(p_premises uuid, p_source uuid, p_areas jsonb) FROM PUBLIC;

-- A farm's jurisdiction follows its state while nobody has set it otherwise: filled in on insert
-- when none is given, and moved along when the state changes and the old one was the state's own.
CREATE FUNCTION public.tl_premises_jurisdiction()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        IF NEW.jurisdiction IS NULL THEN
            NEW.jurisdiction := public.tl_state_jurisdiction(NEW.state);
        END IF;
    ELSIF NEW.state IS DISTINCT FROM OLD.state
          AND NEW.jurisdiction IS NOT DISTINCT FROM OLD.jurisdiction
          AND (OLD.jurisdiction IS NULL OR OLD.jurisdiction = public.tl_state_jurisdiction(OLD.state)) THEN
        NEW.jurisdiction := public.tl_state_jurisdiction(NEW.state);
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_premises_jurisdiction() FROM PUBLIC;

CREATE TRIGGER premises_jurisdiction BEFORE INSERT OR UPDATE OF state ON public.premises
    FOR EACH ROW EXECUTE FUNCTION public.tl_premises_jurisdiction();

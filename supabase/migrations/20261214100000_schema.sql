-- Tables, views, indexes and constraints of the Tilmora backend.
--
-- Types: ids are uuid (gen_random_uuid()), times timestamptz, calendar days date, weights and other
-- measures double precision, lists text[] / integer[], structured values jsonb.
--
-- Sign-in identities are auth.users (the hosted auth service's table, or the local bootstrap's); every
-- public column naming a person refers to auth.users (id).
--
-- Constraint names matter: the client picks its duplicate-key sentence from the name in a 23505 error,
-- in this order: `official_uid` or `plants_org` (tag already assigned), `locations`+`name` (space name),
-- `cultivar`, `premises`+`name` (farm name), `license`, `email`, `member`, `tag`. Hence:
--   plants_org_official_uid_key                      plants (organization_id, official_uid)
--   plant_lots_org_official_uid_key                  plant_lots (organization_id, official_uid)
--   locations_premises_id_name_key                   locations (premises_id, name)
--   cultivars_premises_id_name_key                   cultivars (organization_id, premises_id, name), NULL farm = one value
--   premises_organization_id_name_key                premises (organization_id, name)
--   licenses_organization_id_license_number_key      licenses (organization_id, license_number)
--   organization_memberships_organization_id_user_id_key
--   tag_inventory_organization_id_uid_key            tag_inventory (organization_id, uid)
-- No other unique index name holds both "premises" and "name" (it would read as a duplicate farm
-- name), and none holds "plants_org". Foreign keys are named <table>_<column>_fkey.
--
-- Tags (official_uid, tag_inventory.uid, harvest_boxes.metrc_tag) compare in binary (COLLATE "C"), so
-- fixed-width tags order numerically whatever the database's locale. Where tags of different widths
-- meet (first and last tag of a group), public.tag_sort_key orders them by prefix, digit count, text.
--
-- Farm scope: membership_roles.resource_scope_id NULL = the role applies on every farm of the
-- organization; a farm id = on that farm only. The permission functions read these rows (see the
-- access migration).

-- ===========================================================================
-- Functions the tables and views use
-- ===========================================================================

-- Order key of a tag: its prefix (everything before the trailing digit run), then the number of
-- digits, then the tag itself. So "A9" < "A10" < "B1", and within one width the text order is the
-- numeric order. bytea compares byte by byte, independent of any collation.
CREATE FUNCTION public.tag_sort_key(p_tag text) RETURNS bytea
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT convert_to(
        rtrim(p_tag, '0123456789') || chr(1)
            || lpad((length(p_tag) - length(rtrim(p_tag, '0123456789')))::text, 6, '0') || chr(1) || p_tag,
        'UTF8')
$$;

-- ===========================================================================
-- Accounts and tenants
-- ===========================================================================

CREATE TABLE organizations (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    -- Tag inventory below this many available tags counts as low stock.
    tag_low_stock_threshold INTEGER NOT NULL DEFAULT 50 CHECK (tag_low_stock_threshold >= 0),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE user_profiles (
    id UUID PRIMARY KEY NOT NULL CONSTRAINT user_profiles_id_fkey REFERENCES auth.users (id) ON DELETE CASCADE,
    display_name TEXT,
    email TEXT,
    preferred_locale TEXT CHECK (preferred_locale IN ('en', 'es')),
    avatar_url TEXT,
    updated_at TIMESTAMPTZ
);

CREATE TABLE organization_memberships (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT organization_memberships_organization_id_fkey REFERENCES organizations (id),
    user_id UUID NOT NULL CONSTRAINT organization_memberships_user_id_fkey REFERENCES auth.users (id),
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'removed', 'invited', 'suspended')),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX organization_memberships_organization_id_user_id_key ON organization_memberships (organization_id, user_id);
CREATE INDEX organization_memberships_user_id_idx ON organization_memberships (user_id);

CREATE TABLE roles (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT roles_organization_id_fkey REFERENCES organizations (id),
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    description TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX roles_organization_id_name_key ON roles (organization_id, name);

CREATE TABLE permissions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    key TEXT NOT NULL CHECK (key = lower(key) AND key LIKE '%_._%'),
    module TEXT NOT NULL,
    description TEXT NOT NULL,
    is_high_risk boolean NOT NULL DEFAULT false,
    is_system_critical boolean NOT NULL DEFAULT false
);
CREATE UNIQUE INDEX permissions_key_key ON permissions (key);

CREATE TABLE role_permissions (
    role_id UUID NOT NULL CONSTRAINT role_permissions_role_id_fkey REFERENCES roles (id) ON DELETE CASCADE,
    permission_id UUID NOT NULL CONSTRAINT role_permissions_permission_id_fkey REFERENCES permissions (id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX role_permissions_role_id_permission_id_key ON role_permissions (role_id, permission_id);

-- membership_roles is declared after premises (its scope points at a farm).

CREATE TABLE organization_invites (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT organization_invites_organization_id_fkey REFERENCES organizations (id),
    email TEXT NOT NULL CHECK (length(btrim(email)) > 0),
    role_id UUID CONSTRAINT organization_invites_role_id_fkey REFERENCES roles (id) ON DELETE SET NULL,
    -- A farm-limited invitation (foreign key added once premises exists).
    premises_id UUID,
    expires_at TIMESTAMPTZ NOT NULL,
    token TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'revoked', 'accepted')),
    invited_by UUID CONSTRAINT organization_invites_invited_by_fkey REFERENCES auth.users (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX organization_invites_token_key ON organization_invites (token);
CREATE INDEX organization_invites_organization_id_idx ON organization_invites (organization_id);

CREATE TABLE crew_operators (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT crew_operators_organization_id_fkey REFERENCES organizations (id),
    user_id UUID NOT NULL CONSTRAINT crew_operators_user_id_fkey REFERENCES auth.users (id),
    display_name TEXT NOT NULL CHECK (length(btrim(display_name)) > 0),
    avatar_url TEXT,
    pin_hash TEXT,
    failed_attempts INTEGER NOT NULL DEFAULT 0 CHECK (failed_attempts >= 0),
    lockouts INTEGER NOT NULL DEFAULT 0 CHECK (lockouts >= 0),
    locked_until TIMESTAMPTZ,
    is_active boolean NOT NULL DEFAULT true,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_by UUID CONSTRAINT crew_operators_created_by_fkey REFERENCES auth.users (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX crew_operators_organization_id_display_name_key ON crew_operators (organization_id, display_name);
CREATE UNIQUE INDEX crew_operators_organization_id_user_id_key ON crew_operators (organization_id, user_id);
CREATE INDEX crew_operators_user_id_idx ON crew_operators (user_id);

-- ===========================================================================
-- Farms, licences, tag sets, spaces
-- ===========================================================================

CREATE TABLE licenses (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT licenses_organization_id_fkey REFERENCES organizations (id),
    -- The farm a licence was created for (no FK: premises refers back to licenses).
    premises_id UUID,
    license_number TEXT NOT NULL CHECK (length(btrim(license_number)) > 0),
    license_type TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX licenses_organization_id_license_number_key ON licenses (organization_id, license_number);
CREATE INDEX licenses_premises_id_idx ON licenses (premises_id);

CREATE TABLE premises (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT premises_organization_id_fkey REFERENCES organizations (id),
    license_id UUID CONSTRAINT premises_license_id_fkey REFERENCES licenses (id) ON DELETE SET NULL,
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    address_line1 TEXT,
    city TEXT,
    state TEXT,
    postal_code TEXT,
    jurisdiction TEXT,
    is_active boolean NOT NULL DEFAULT true,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX premises_organization_id_name_key ON premises (organization_id, name);

CREATE TABLE membership_roles (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    membership_id UUID NOT NULL CONSTRAINT membership_roles_membership_id_fkey REFERENCES organization_memberships (id) ON DELETE CASCADE,
    role_id UUID NOT NULL CONSTRAINT membership_roles_role_id_fkey REFERENCES roles (id) ON DELETE CASCADE,
    -- NULL = organization-wide; a farm id = this role on that farm only.
    resource_scope_id UUID CONSTRAINT membership_roles_resource_scope_id_fkey REFERENCES premises (id) ON DELETE CASCADE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- NULL scope counts as one value: one organization-wide grant of a role per membership.
CREATE UNIQUE INDEX membership_roles_membership_id_role_id_scope_key ON membership_roles (membership_id, role_id, resource_scope_id) NULLS NOT DISTINCT;
CREATE INDEX membership_roles_membership_id_idx ON membership_roles (membership_id);
CREATE INDEX membership_roles_role_id_idx ON membership_roles (role_id);
CREATE INDEX membership_roles_resource_scope_id_idx ON membership_roles (resource_scope_id);

CREATE TABLE tag_pools (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT tag_pools_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT tag_pools_premises_id_fkey REFERENCES premises (id),
    license_id UUID CONSTRAINT tag_pools_license_id_fkey REFERENCES licenses (id) ON DELETE SET NULL,
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    is_default boolean NOT NULL DEFAULT false,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- At most one default tag set per farm.
CREATE UNIQUE INDEX tag_pools_one_default_per_farm_key ON tag_pools (premises_id) WHERE is_default;
CREATE INDEX tag_pools_organization_id_idx ON tag_pools (organization_id);
CREATE INDEX tag_pools_premises_id_idx ON tag_pools (premises_id);
CREATE INDEX tag_pools_license_id_idx ON tag_pools (license_id);

CREATE TABLE locations (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT locations_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT locations_premises_id_fkey REFERENCES premises (id),
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    -- One of the twenty space types; unknown values round-trip, so no CHECK.
    location_type TEXT,
    parent_id UUID CONSTRAINT locations_parent_id_fkey REFERENCES locations (id) CHECK (parent_id IS NULL OR parent_id <> id),
    purposes text[],
    operational_status TEXT NOT NULL DEFAULT 'active' CHECK (operational_status IN ('active', 'archived')),
    capacity INTEGER CHECK (capacity >= 0),
    flowering_capacity INTEGER CHECK (flowering_capacity >= 0),
    square_footage double precision CHECK (square_footage >= 0),
    tank_capacity_gallons double precision CHECK (tank_capacity_gallons >= 0),
    water_reporting_enabled boolean,
    tag_pool_id UUID CONSTRAINT locations_tag_pool_id_fkey REFERENCES tag_pools (id) ON DELETE SET NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    archived_at TIMESTAMPTZ
);
CREATE UNIQUE INDEX locations_premises_id_name_key ON locations (premises_id, name);
CREATE INDEX locations_organization_id_idx ON locations (organization_id);
CREATE INDEX locations_parent_id_idx ON locations (parent_id);
CREATE INDEX locations_tag_pool_id_idx ON locations (tag_pool_id);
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
CREATE TRIGGER locations_parent_no_cycle BEFORE UPDATE OF parent_id ON locations
    FOR EACH ROW EXECUTE FUNCTION public.tl_location_parent_no_cycle();

CREATE TABLE cultivars (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT cultivars_organization_id_fkey REFERENCES organizations (id),
    -- NULL = available on every farm of the organization.
    premises_id UUID CONSTRAINT cultivars_premises_id_fkey REFERENCES premises (id),
    name TEXT NOT NULL CHECK (length(btrim(name)) > 0),
    category TEXT,
    is_active boolean NOT NULL DEFAULT true,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- NULL farm (every farm) counts as one value.
CREATE UNIQUE INDEX cultivars_premises_id_name_key ON cultivars (organization_id, premises_id, name) NULLS NOT DISTINCT;
CREATE INDEX cultivars_premises_id_idx ON cultivars (premises_id);

-- ===========================================================================
-- Plants, lots, tags
-- ===========================================================================

CREATE TABLE plant_lots (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT plant_lots_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT plant_lots_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT plant_lots_location_id_fkey REFERENCES locations (id),
    -- The lot's shared official tag, stored upper-case (trigger below).
    official_uid TEXT COLLATE "C",
    lifecycle_stage TEXT CHECK (lifecycle_stage IN ('planned', 'seed', 'clone', 'immature_lot', 'immature', 'mother', 'vegetative', 'moved_to_canopy', 'flowering', 'mature', 'partially_harvested', 'harvested', 'destroyed', 'transferred', 'removed', 'archived')),
    tag_pool_id UUID CONSTRAINT plant_lots_tag_pool_id_fkey REFERENCES tag_pools (id) ON DELETE SET NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX plant_lots_organization_id_idx ON plant_lots (organization_id);
CREATE INDEX plant_lots_premises_id_idx ON plant_lots (premises_id);
CREATE INDEX plant_lots_location_id_idx ON plant_lots (location_id);
-- A lot tag names one lot; the name reads as "tag already assigned".
CREATE UNIQUE INDEX plant_lots_org_official_uid_key ON plant_lots (organization_id, official_uid);
CREATE INDEX plant_lots_tag_pool_id_idx ON plant_lots (tag_pool_id);

CREATE TABLE harvest_batches (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT harvest_batches_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT harvest_batches_premises_id_fkey REFERENCES premises (id),
    batch_name TEXT NOT NULL CHECK (length(btrim(batch_name)) > 0),
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'drying', 'curing', 'trimming', 'processing_complete', 'packaged', 'finished', 'cancelled')),
    harvest_location_id UUID CONSTRAINT harvest_batches_harvest_location_id_fkey REFERENCES locations (id),
    initiated_at TIMESTAMPTZ DEFAULT now(),
    source_plant_count INTEGER CHECK (source_plant_count >= 0),
    waste_weight_g double precision CHECK (waste_weight_g >= 0),
    selected_wet_weight_g double precision CHECK (selected_wet_weight_g >= 0),
    -- Circular with harvest_measurements.harvest_id: set after the measurement exists.
    selected_measurement_id UUID,
    dry_weight_g double precision CHECK (dry_weight_g >= 0),
    notes TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    finished_at TIMESTAMPTZ,
    created_by UUID CONSTRAINT harvest_batches_created_by_fkey REFERENCES auth.users (id)
);
CREATE INDEX harvest_batches_organization_id_idx ON harvest_batches (organization_id);
CREATE INDEX harvest_batches_premises_id_idx ON harvest_batches (premises_id);
CREATE INDEX harvest_batches_harvest_location_id_idx ON harvest_batches (harvest_location_id);
CREATE INDEX harvest_batches_status_idx ON harvest_batches (status);

CREATE TABLE harvest_measurements (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT harvest_measurements_organization_id_fkey REFERENCES organizations (id),
    harvest_id UUID NOT NULL CONSTRAINT harvest_measurements_harvest_id_fkey REFERENCES harvest_batches (id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('full_batch', 'summed_scales', 'sample_estimate')),
    is_estimate boolean NOT NULL ,
    total_weight_g double precision CHECK (total_weight_g > 0),
    sampled_plant_count INTEGER CHECK (sampled_plant_count >= 0),
    sample_total_g double precision CHECK (sample_total_g >= 0),
    total_plant_count INTEGER CHECK (total_plant_count >= 0),
    scale_used TEXT,
    measured_at TIMESTAMPTZ DEFAULT now(),
    notes TEXT,
    recorded_by UUID CONSTRAINT harvest_measurements_recorded_by_fkey REFERENCES auth.users (id)
);
CREATE INDEX harvest_measurements_organization_id_idx ON harvest_measurements (organization_id);
CREATE INDEX harvest_measurements_harvest_id_idx ON harvest_measurements (harvest_id);

CREATE TABLE harvest_boxes (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT harvest_boxes_organization_id_fkey REFERENCES organizations (id),
    harvest_id UUID NOT NULL CONSTRAINT harvest_boxes_harvest_id_fkey REFERENCES harvest_batches (id) ON DELETE CASCADE,
    box_number INTEGER NOT NULL CHECK (box_number >= 1),
    metrc_tag TEXT COLLATE "C" NOT NULL CHECK (length(btrim(metrc_tag)) > 0),
    packed_at TIMESTAMPTZ DEFAULT now(),
    notes TEXT
);
CREATE UNIQUE INDEX harvest_boxes_harvest_id_box_number_key ON harvest_boxes (harvest_id, box_number);
CREATE INDEX harvest_boxes_organization_id_idx ON harvest_boxes (organization_id);

CREATE TABLE plants (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT plants_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT plants_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT plants_location_id_fkey REFERENCES locations (id),
    origin_location_id UUID CONSTRAINT plants_origin_location_id_fkey REFERENCES locations (id),
    cultivar_id UUID CONSTRAINT plants_cultivar_id_fkey REFERENCES cultivars (id),
    -- Group key shared by the plants of one lot or group (no table of its own).
    batch_id UUID,
    lot_id UUID CONSTRAINT plants_lot_id_fkey REFERENCES plant_lots (id) ON DELETE SET NULL,
    -- The plant's own official tag, stored upper-case (trigger below).
    official_uid TEXT COLLATE "C",
    internal_code TEXT NOT NULL CHECK (internal_code = lower(internal_code) AND length(internal_code) > 0),
    lifecycle_stage TEXT NOT NULL CHECK (lifecycle_stage IN ('planned', 'seed', 'clone', 'immature_lot', 'immature', 'mother', 'vegetative', 'moved_to_canopy', 'flowering', 'mature', 'partially_harvested', 'harvested', 'destroyed', 'transferred', 'removed', 'archived')),
    source_type TEXT,
    planting_date DATE,
    flowering_date DATE,
    harvest_date DATE,
    destruction_date DATE,
    notes TEXT,
    origin_uid TEXT,
    deleted_at TIMESTAMPTZ,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    tag_pool_id UUID CONSTRAINT plants_tag_pool_id_fkey REFERENCES tag_pools (id) ON DELETE SET NULL,
    harvest_id UUID CONSTRAINT plants_harvest_id_fkey REFERENCES harvest_batches (id) ON DELETE SET NULL
);
CREATE UNIQUE INDEX plants_org_official_uid_key ON plants (organization_id, official_uid);
-- The plant register pages by official_uid.asc.nullslast,id.asc; this index serves that order
-- without sorting every plant of the organization.
CREATE INDEX plants_register_order_idx ON plants (official_uid NULLS LAST, id);
CREATE INDEX plants_organization_id_register_order_idx ON plants (organization_id, official_uid NULLS LAST, id);
-- Deliberately not named plants_organization_...: that would read as a duplicate tag.
CREATE UNIQUE INDEX plants_internal_code_per_org_key ON plants (organization_id, internal_code);
CREATE INDEX plants_premises_id_idx ON plants (premises_id);
CREATE INDEX plants_location_id_idx ON plants (location_id);
CREATE INDEX plants_origin_location_id_idx ON plants (origin_location_id);
CREATE INDEX plants_cultivar_id_idx ON plants (cultivar_id);
CREATE INDEX plants_batch_id_idx ON plants (batch_id);
CREATE INDEX plants_lot_id_idx ON plants (lot_id);
CREATE INDEX plants_lifecycle_stage_idx ON plants (lifecycle_stage);
CREATE INDEX plants_tag_pool_id_idx ON plants (tag_pool_id);
CREATE INDEX plants_harvest_id_idx ON plants (harvest_id);

-- Tags are kept upper-case whatever case the caller typed.
CREATE FUNCTION public.tl_official_uid_upper() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    NEW.official_uid := upper(NEW.official_uid);
    RETURN NEW;
END
$$;
CREATE TRIGGER plants_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plants
    FOR EACH ROW WHEN (NEW.official_uid IS NOT NULL) EXECUTE FUNCTION public.tl_official_uid_upper();
CREATE TRIGGER plant_lots_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plant_lots
    FOR EACH ROW WHEN (NEW.official_uid IS NOT NULL) EXECUTE FUNCTION public.tl_official_uid_upper();

CREATE TABLE tag_inventory (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT tag_inventory_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT tag_inventory_premises_id_fkey REFERENCES premises (id),
    tag_pool_id UUID CONSTRAINT tag_inventory_tag_pool_id_fkey REFERENCES tag_pools (id) ON DELETE SET NULL,
    -- The tag itself, upper-case; binary order is numeric order for one prefix.
    uid TEXT COLLATE "C" NOT NULL CHECK (uid = upper(uid) AND length(uid) > 0),
    tag_type TEXT NOT NULL CHECK (tag_type IN ('plant', 'package')),
    status TEXT NOT NULL DEFAULT 'available' CHECK (status IN ('available', 'assigned', 'damaged', 'missing')),
    assigned_entity_type TEXT CHECK (assigned_entity_type IN ('plant', 'plant_lot', 'package')),
    assigned_entity_id TEXT,
    received_date DATE,
    issued_by UUID CONSTRAINT tag_inventory_issued_by_fkey REFERENCES auth.users (id),
    issued_at TIMESTAMPTZ,
    assigned_by UUID CONSTRAINT tag_inventory_assigned_by_fkey REFERENCES auth.users (id),
    assigned_at TIMESTAMPTZ
);
CREATE UNIQUE INDEX tag_inventory_organization_id_uid_key ON tag_inventory (organization_id, uid);
CREATE INDEX tag_inventory_premises_id_uid_idx ON tag_inventory (premises_id, uid);
CREATE INDEX tag_inventory_tag_pool_id_idx ON tag_inventory (tag_pool_id);
CREATE INDEX tag_inventory_assigned_entity_id_idx ON tag_inventory (assigned_entity_id);

-- ===========================================================================
-- Drying, water, counts, reconciliation
-- ===========================================================================

CREATE TABLE drying_placements (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT drying_placements_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT drying_placements_premises_id_fkey REFERENCES premises (id),
    harvest_id UUID NOT NULL CONSTRAINT drying_placements_harvest_id_fkey REFERENCES harvest_batches (id) ON DELETE CASCADE,
    location_id UUID NOT NULL CONSTRAINT drying_placements_location_id_fkey REFERENCES locations (id),
    plant_count INTEGER CHECK (plant_count >= 0),
    -- "drying" while current; "removed" and "packaged" are past placements.
    status TEXT NOT NULL DEFAULT 'drying',
    started_at TIMESTAMPTZ DEFAULT now(),
    ended_at TIMESTAMPTZ,
    temperature_f double precision,
    humidity_pct double precision CHECK (humidity_pct BETWEEN 0 AND 100),
    rack_label TEXT
);
CREATE INDEX drying_placements_organization_id_idx ON drying_placements (organization_id);
CREATE INDEX drying_placements_premises_id_idx ON drying_placements (premises_id);
CREATE INDEX drying_placements_harvest_id_idx ON drying_placements (harvest_id);
CREATE INDEX drying_placements_location_id_idx ON drying_placements (location_id);

CREATE TABLE water_level_readings (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT water_level_readings_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT water_level_readings_premises_id_fkey REFERENCES premises (id),
    location_id UUID NOT NULL CONSTRAINT water_level_readings_location_id_fkey REFERENCES locations (id),
    gallons double precision CHECK (gallons >= 0),
    fill_percent double precision CHECK (fill_percent BETWEEN 0 AND 100),
    notes TEXT,
    recorded_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    recorded_by UUID CONSTRAINT water_level_readings_recorded_by_fkey REFERENCES auth.users (id),
    CHECK (gallons IS NOT NULL OR fill_percent IS NOT NULL)
);
CREATE INDEX water_level_readings_organization_id_idx ON water_level_readings (organization_id);
CREATE INDEX water_level_readings_premises_id_idx ON water_level_readings (premises_id);
CREATE INDEX water_level_readings_location_id_recorded_at_idx ON water_level_readings (location_id, recorded_at);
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
CREATE TRIGGER water_level_readings_fill BEFORE INSERT ON water_level_readings
    FOR EACH ROW EXECUTE FUNCTION public.tl_water_level_fill();

CREATE TABLE physical_count_sessions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT physical_count_sessions_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT physical_count_sessions_premises_id_fkey REFERENCES premises (id),
    title TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'in_progress' CHECK (status IN ('in_progress', 'completed')),
    started_by UUID CONSTRAINT physical_count_sessions_started_by_fkey REFERENCES auth.users (id),
    started_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    completed_at TIMESTAMPTZ,
    notes TEXT
);
CREATE INDEX physical_count_sessions_organization_id_idx ON physical_count_sessions (organization_id);
CREATE INDEX physical_count_sessions_premises_id_idx ON physical_count_sessions (premises_id);

CREATE TABLE physical_count_entries (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    session_id UUID NOT NULL CONSTRAINT physical_count_entries_session_id_fkey REFERENCES physical_count_sessions (id) ON DELETE CASCADE,
    location_id UUID NOT NULL CONSTRAINT physical_count_entries_location_id_fkey REFERENCES locations (id),
    expected_count INTEGER CHECK (expected_count >= 0),
    -- NULL until counted; 0 is a count.
    counted_count INTEGER CHECK (counted_count >= 0),
    counted_at TIMESTAMPTZ,
    counted_by UUID CONSTRAINT physical_count_entries_counted_by_fkey REFERENCES auth.users (id)
);
CREATE UNIQUE INDEX physical_count_entries_session_id_location_id_key ON physical_count_entries (session_id, location_id);
CREATE INDEX physical_count_entries_location_id_idx ON physical_count_entries (location_id);

CREATE TABLE reconciliation_sessions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT reconciliation_sessions_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT reconciliation_sessions_premises_id_fkey REFERENCES premises (id),
    physical_count_session_id UUID NOT NULL CONSTRAINT reconciliation_sessions_physical_count_session_id_fkey REFERENCES physical_count_sessions (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX reconciliation_sessions_physical_count_session_id_key ON reconciliation_sessions (physical_count_session_id);
CREATE INDEX reconciliation_sessions_organization_id_idx ON reconciliation_sessions (organization_id);
CREATE INDEX reconciliation_sessions_premises_id_idx ON reconciliation_sessions (premises_id);

CREATE TABLE reconciliation_entries (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    session_id UUID NOT NULL CONSTRAINT reconciliation_entries_session_id_fkey REFERENCES reconciliation_sessions (id) ON DELETE CASCADE,
    entity_type TEXT NOT NULL DEFAULT 'location',
    -- The space id as text (no FK).
    entity_ref TEXT,
    expected_value double precision,
    physical_value double precision
);
CREATE INDEX reconciliation_entries_session_id_idx ON reconciliation_entries (session_id);

CREATE TABLE discrepancies (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT discrepancies_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT discrepancies_premises_id_fkey REFERENCES premises (id),
    -- The reconciliation session, not the count session.
    session_id UUID NOT NULL CONSTRAINT discrepancies_session_id_fkey REFERENCES reconciliation_sessions (id) ON DELETE CASCADE,
    entry_id UUID CONSTRAINT discrepancies_entry_id_fkey REFERENCES reconciliation_entries (id) ON DELETE SET NULL,
    title TEXT NOT NULL,
    expected_value double precision,
    physical_value double precision,
    -- counted - expected
    difference double precision,
    severity TEXT NOT NULL CHECK (severity IN ('critical', 'high', 'medium', 'low', 'info')),
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'in_progress', 'resolved', 'approved')),
    root_cause TEXT,
    resolved_at TIMESTAMPTZ,
    resolved_by UUID CONSTRAINT discrepancies_resolved_by_fkey REFERENCES auth.users (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX discrepancies_organization_id_idx ON discrepancies (organization_id);
CREATE INDEX discrepancies_premises_id_idx ON discrepancies (premises_id);
CREATE INDEX discrepancies_session_id_idx ON discrepancies (session_id);
CREATE INDEX discrepancies_entry_id_idx ON discrepancies (entry_id);

-- ===========================================================================
-- Compliance: Metrc entry queue, certificates, tasks, checklist
-- ===========================================================================

CREATE TABLE metrc_submission_queue (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT metrc_submission_queue_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT metrc_submission_queue_premises_id_fkey REFERENCES premises (id),
    license_id UUID CONSTRAINT metrc_submission_queue_license_id_fkey REFERENCES licenses (id),
    location_id UUID CONSTRAINT metrc_submission_queue_location_id_fkey REFERENCES locations (id),
    event_type TEXT NOT NULL CHECK (length(event_type) > 0),
    -- Open: the first eight; closed: verified, superseded, not_required.
    status TEXT NOT NULL DEFAULT 'ready_for_entry' CHECK (status IN ('draft', 'missing_information', 'needs_review', 'ready_for_entry', 'assigned', 'entered_manually', 'verification_required', 'correction_required', 'verified', 'superseded', 'not_required')),
    metrc_due_at TIMESTAMPTZ,
    manually_entered_at TIMESTAMPTZ,
    verified_at TIMESTAMPTZ,
    missing_fields text[],
    payload jsonb CHECK (payload IS NULL OR jsonb_typeof(payload) = 'object'),
    entered_by UUID CONSTRAINT metrc_submission_queue_entered_by_fkey REFERENCES auth.users (id),
    verified_by UUID CONSTRAINT metrc_submission_queue_verified_by_fkey REFERENCES auth.users (id),
    performed_by UUID CONSTRAINT metrc_submission_queue_performed_by_fkey REFERENCES auth.users (id),
    ignored_by UUID CONSTRAINT metrc_submission_queue_ignored_by_fkey REFERENCES auth.users (id),
    ignored_at TIMESTAMPTZ,
    occurred_at TIMESTAMPTZ,
    recorded_in_tilmora_at TIMESTAMPTZ,
    instructions TEXT,
    notes TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    sod_override_reason TEXT CHECK (sod_override_reason IS NULL OR length(btrim(sod_override_reason)) >= 10),
    source_entity_type TEXT,
    source_entity_id TEXT
);
CREATE INDEX metrc_submission_queue_organization_id_status_idx ON metrc_submission_queue (organization_id, status);
CREATE INDEX metrc_submission_queue_premises_id_idx ON metrc_submission_queue (premises_id);
CREATE INDEX metrc_submission_queue_license_id_idx ON metrc_submission_queue (license_id);
CREATE INDEX metrc_submission_queue_location_id_idx ON metrc_submission_queue (location_id);
CREATE INDEX metrc_submission_queue_metrc_due_at_idx ON metrc_submission_queue (metrc_due_at);
CREATE INDEX metrc_submission_queue_source_entity_idx ON metrc_submission_queue (source_entity_type, source_entity_id);

CREATE TABLE attachments (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT attachments_organization_id_fkey REFERENCES organizations (id),
    entity_type TEXT NOT NULL CHECK (entity_type IN ('plant', 'location', 'harvest', 'certificate', 'document')),
    -- Polymorphic, no FK; client-made UUIDs are upper-case and kept as sent.
    entity_id TEXT NOT NULL,
    storage_path TEXT NOT NULL CHECK (length(storage_path) > 0),
    file_name TEXT NOT NULL,
    content_type TEXT,
    size_bytes BIGINT CHECK (size_bytes >= 0),
    uploaded_by UUID CONSTRAINT attachments_uploaded_by_fkey REFERENCES auth.users (id),
    premises_id UUID CONSTRAINT attachments_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT attachments_location_id_fkey REFERENCES locations (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    archived_at TIMESTAMPTZ,
    deleted_at TIMESTAMPTZ
);
CREATE INDEX attachments_organization_id_idx ON attachments (organization_id);
CREATE INDEX attachments_entity_idx ON attachments (entity_type, entity_id);
CREATE INDEX attachments_premises_id_idx ON attachments (premises_id);
CREATE INDEX attachments_location_id_idx ON attachments (location_id);

CREATE TABLE certificates (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT certificates_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT certificates_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT certificates_location_id_fkey REFERENCES locations (id),
    kind TEXT NOT NULL CHECK (kind IN ('license', 'permit', 'certificate', 'insurance', 'inspection_report', 'registration', 'other')),
    title TEXT NOT NULL CHECK (length(btrim(title)) > 0),
    issuer TEXT,
    certificate_number TEXT,
    issue_date DATE,
    expiration_date DATE,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'expired', 'renewed', 'archived')),
    attachment_id UUID CONSTRAINT certificates_attachment_id_fkey REFERENCES attachments (id),
    -- Days before expiry, largest first; never null.
    reminder_intervals_days integer[] NOT NULL DEFAULT '{}',
    notes TEXT,
    created_by UUID CONSTRAINT certificates_created_by_fkey REFERENCES auth.users (id),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    renewed_from_id UUID CONSTRAINT certificates_renewed_from_id_fkey REFERENCES certificates (id) ON DELETE SET NULL
);
CREATE INDEX certificates_organization_id_idx ON certificates (organization_id);
CREATE INDEX certificates_premises_id_idx ON certificates (premises_id);
CREATE INDEX certificates_location_id_idx ON certificates (location_id);
CREATE INDEX certificates_attachment_id_idx ON certificates (attachment_id);
CREATE INDEX certificates_expiration_date_idx ON certificates (expiration_date);
CREATE INDEX certificates_renewed_from_id_idx ON certificates (renewed_from_id);

CREATE TABLE certificate_reminders (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    certificate_id UUID NOT NULL CONSTRAINT certificate_reminders_certificate_id_fkey REFERENCES certificates (id) ON DELETE CASCADE,
    days_before INTEGER NOT NULL CHECK (days_before >= 0),
    remind_on DATE NOT NULL,
    sent_at TIMESTAMPTZ
);
CREATE INDEX certificate_reminders_certificate_id_idx ON certificate_reminders (certificate_id);
CREATE INDEX certificate_reminders_remind_on_idx ON certificate_reminders (remind_on);

CREATE TABLE tasks (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT tasks_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT tasks_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT tasks_location_id_fkey REFERENCES locations (id),
    task_type TEXT NOT NULL CHECK (task_type IN ('general', 'tag_request', 'tag_assignment')),
    title TEXT NOT NULL CHECK (length(btrim(title)) > 0),
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'in_progress', 'completed', 'cancelled')),
    due_date DATE,
    assigned_to UUID CONSTRAINT tasks_assigned_to_fkey REFERENCES auth.users (id),
    assigned_at TIMESTAMPTZ,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_by UUID CONSTRAINT tasks_created_by_fkey REFERENCES auth.users (id),
    completed_by UUID CONSTRAINT tasks_completed_by_fkey REFERENCES auth.users (id),
    completed_at TIMESTAMPTZ,
    details jsonb CHECK (details IS NULL OR jsonb_typeof(details) = 'object')
);
CREATE INDEX tasks_organization_id_status_idx ON tasks (organization_id, status);
CREATE INDEX tasks_premises_id_idx ON tasks (premises_id);
CREATE INDEX tasks_location_id_idx ON tasks (location_id);
CREATE INDEX tasks_assigned_to_idx ON tasks (assigned_to);

CREATE TABLE checklist_templates (
    template_key TEXT PRIMARY KEY NOT NULL,
    title TEXT NOT NULL,
    description TEXT,
    cadence TEXT NOT NULL CHECK (cadence IN ('daily', 'weekly', 'every_other_week', 'monthly')),
    severity TEXT NOT NULL CHECK (severity IN ('critical', 'high', 'medium', 'low', 'info')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_active boolean NOT NULL DEFAULT true
);

CREATE TABLE checklist_completions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    premises_id UUID NOT NULL CONSTRAINT checklist_completions_premises_id_fkey REFERENCES premises (id),
    template_key TEXT NOT NULL CONSTRAINT checklist_completions_template_key_fkey REFERENCES checklist_templates (template_key),
    due_date DATE NOT NULL,
    completed_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    completed_by UUID CONSTRAINT checklist_completions_completed_by_fkey REFERENCES auth.users (id),
    notes TEXT
);
CREATE UNIQUE INDEX checklist_completions_premises_id_template_key_due_date_key ON checklist_completions (premises_id, template_key, due_date);

-- ===========================================================================
-- Site plans
-- ===========================================================================

CREATE TABLE site_plan_sources (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT site_plan_sources_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT site_plan_sources_premises_id_fkey REFERENCES premises (id),
    storage_path TEXT NOT NULL CHECK (length(storage_path) > 0),
    file_name TEXT,
    content_type TEXT,
    kind TEXT,
    geo jsonb CHECK (geo IS NULL OR jsonb_typeof(geo) = 'object'),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_by UUID CONSTRAINT site_plan_sources_created_by_fkey REFERENCES auth.users (id)
);
CREATE INDEX site_plan_sources_organization_id_idx ON site_plan_sources (organization_id);
CREATE INDEX site_plan_sources_premises_id_idx ON site_plan_sources (premises_id);

CREATE TABLE site_plan_drafts (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT site_plan_drafts_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT site_plan_drafts_premises_id_fkey REFERENCES premises (id),
    source_id UUID CONSTRAINT site_plan_drafts_source_id_fkey REFERENCES site_plan_sources (id),
    title TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'in_review' CHECK (status IN ('in_review', 'discarded', 'approved')),
    draft_data jsonb NOT NULL CHECK (jsonb_typeof(draft_data) = 'object' AND jsonb_typeof(draft_data -> 'areas') = 'array'),
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_by UUID CONSTRAINT site_plan_drafts_created_by_fkey REFERENCES auth.users (id),
    updated_at TIMESTAMPTZ
);
CREATE INDEX site_plan_drafts_organization_id_idx ON site_plan_drafts (organization_id);
CREATE INDEX site_plan_drafts_premises_id_idx ON site_plan_drafts (premises_id);
CREATE INDEX site_plan_drafts_source_id_idx ON site_plan_drafts (source_id);

CREATE TABLE site_plan_processing_jobs (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT site_plan_processing_jobs_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT site_plan_processing_jobs_premises_id_fkey REFERENCES premises (id),
    source_id UUID CONSTRAINT site_plan_processing_jobs_source_id_fkey REFERENCES site_plan_sources (id),
    draft_id UUID CONSTRAINT site_plan_processing_jobs_draft_id_fkey REFERENCES site_plan_drafts (id),
    stage TEXT,
    -- "processing" while running, "failed", otherwise finished ("completed").
    status TEXT NOT NULL,
    error_message TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ
);
CREATE INDEX site_plan_processing_jobs_organization_id_idx ON site_plan_processing_jobs (organization_id);
CREATE INDEX site_plan_processing_jobs_premises_id_idx ON site_plan_processing_jobs (premises_id);
CREATE INDEX site_plan_processing_jobs_source_id_idx ON site_plan_processing_jobs (source_id);
CREATE INDEX site_plan_processing_jobs_draft_id_idx ON site_plan_processing_jobs (draft_id);

CREATE TABLE site_plan_versions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT site_plan_versions_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT site_plan_versions_premises_id_fkey REFERENCES premises (id),
    version_number INTEGER NOT NULL CHECK (version_number >= 1),
    plan_data jsonb NOT NULL CHECK (jsonb_typeof(plan_data) = 'object' AND jsonb_typeof(plan_data -> 'areas') = 'array'),
    published_at TIMESTAMPTZ,
    draft_id UUID CONSTRAINT site_plan_versions_draft_id_fkey REFERENCES site_plan_drafts (id),
    published_by UUID CONSTRAINT site_plan_versions_published_by_fkey REFERENCES auth.users (id)
);
CREATE UNIQUE INDEX site_plan_versions_premises_id_version_number_key ON site_plan_versions (premises_id, version_number);
CREATE INDEX site_plan_versions_organization_id_idx ON site_plan_versions (organization_id);
CREATE INDEX site_plan_versions_draft_id_idx ON site_plan_versions (draft_id);

-- ===========================================================================
-- Documents and AI extraction
-- ===========================================================================

CREATE TABLE ai_extractions (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT ai_extractions_organization_id_fkey REFERENCES organizations (id),
    attachment_id UUID NOT NULL CONSTRAINT ai_extractions_attachment_id_fkey REFERENCES attachments (id),
    document_type TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ai_extractions_organization_id_idx ON ai_extractions (organization_id);
CREATE INDEX ai_extractions_attachment_id_idx ON ai_extractions (attachment_id);

CREATE TABLE ai_extraction_fields (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT ai_extraction_fields_organization_id_fkey REFERENCES organizations (id),
    extraction_id UUID NOT NULL CONSTRAINT ai_extraction_fields_extraction_id_fkey REFERENCES ai_extractions (id) ON DELETE CASCADE,
    field_key TEXT NOT NULL,
    normalized_value TEXT,
    raw_value TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ai_extraction_fields_organization_id_idx ON ai_extraction_fields (organization_id);
CREATE INDEX ai_extraction_fields_extraction_id_idx ON ai_extraction_fields (extraction_id);

-- ===========================================================================
-- Plant health diagnosis
-- ===========================================================================

CREATE TABLE plant_diagnoses (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT plant_diagnoses_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID NOT NULL CONSTRAINT plant_diagnoses_premises_id_fkey REFERENCES premises (id),
    location_id UUID CONSTRAINT plant_diagnoses_location_id_fkey REFERENCES locations (id),
    plant_id UUID CONSTRAINT plant_diagnoses_plant_id_fkey REFERENCES plants (id),
    photo_path TEXT NOT NULL CHECK (length(photo_path) > 0),
    -- "complete", "failed"; anything else means still running.
    status TEXT NOT NULL DEFAULT 'pending',
    summary TEXT,
    severity TEXT CHECK (severity IN ('healthy', 'low', 'moderate', 'high', 'critical')),
    findings jsonb CHECK (findings IS NULL OR jsonb_typeof(findings) = 'array'),
    treatment_plan jsonb CHECK (treatment_plan IS NULL OR jsonb_typeof(treatment_plan) = 'object'),
    confidence double precision CHECK (confidence BETWEEN 0 AND 1),
    completed_steps text[],
    reference_citations jsonb CHECK (reference_citations IS NULL OR jsonb_typeof(reference_citations) = 'array'),
    error TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_by UUID CONSTRAINT plant_diagnoses_created_by_fkey REFERENCES auth.users (id)
);
CREATE INDEX plant_diagnoses_organization_id_idx ON plant_diagnoses (organization_id);
CREATE INDEX plant_diagnoses_premises_id_idx ON plant_diagnoses (premises_id);
CREATE INDEX plant_diagnoses_location_id_idx ON plant_diagnoses (location_id);
CREATE INDEX plant_diagnoses_plant_id_idx ON plant_diagnoses (plant_id);

CREATE TABLE plant_diagnosis_messages (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    diagnosis_id UUID NOT NULL CONSTRAINT plant_diagnosis_messages_diagnosis_id_fkey REFERENCES plant_diagnoses (id) ON DELETE CASCADE,
    -- "user"; anything else (e.g. "assistant") is the AI.
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX plant_diagnosis_messages_diagnosis_id_created_at_idx ON plant_diagnosis_messages (diagnosis_id, created_at);

-- ===========================================================================
-- Notifications, devices, e-mail
-- ===========================================================================

CREATE TABLE notifications (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT notifications_organization_id_fkey REFERENCES organizations (id),
    -- The recipient; reads and updates touch only the caller's rows.
    user_id UUID NOT NULL CONSTRAINT notifications_user_id_fkey REFERENCES auth.users (id),
    kind TEXT NOT NULL CHECK (kind IN ('org_notice', 'certificate_expiration', 'water_report_due', 'metrc_queue', 'tag_request_nudge')),
    title TEXT NOT NULL,
    body TEXT,
    entity_type TEXT,
    entity_id TEXT,
    read_at TIMESTAMPTZ,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    data jsonb CHECK (data IS NULL OR jsonb_typeof(data) = 'object')
);
CREATE INDEX notifications_user_id_organization_id_idx ON notifications (user_id, organization_id, created_at);
CREATE INDEX notifications_organization_id_idx ON notifications (organization_id);

CREATE TABLE notification_preferences (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT notification_preferences_organization_id_fkey REFERENCES organizations (id),
    user_id UUID NOT NULL CONSTRAINT notification_preferences_user_id_fkey REFERENCES auth.users (id),
    kind TEXT NOT NULL CHECK (kind IN ('metrc_queue', 'certificate_expiration', 'water_report_due', 'tag_request_nudge', 'org_notice')),
    in_app boolean NOT NULL DEFAULT true,
    email boolean NOT NULL DEFAULT true,
    push boolean NOT NULL DEFAULT true
);
CREATE UNIQUE INDEX notification_preferences_organization_id_user_id_kind_key ON notification_preferences (organization_id, user_id, kind);
CREATE INDEX notification_preferences_user_id_idx ON notification_preferences (user_id);

CREATE TABLE devices (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    user_id UUID NOT NULL CONSTRAINT devices_user_id_fkey REFERENCES auth.users (id),
    device_identifier TEXT NOT NULL CHECK (length(device_identifier) > 0),
    platform TEXT NOT NULL,
    apns_environment TEXT CHECK (apns_environment IN ('sandbox', 'production')),
    apns_token TEXT,
    organization_id UUID CONSTRAINT devices_organization_id_fkey REFERENCES organizations (id),
    last_seen_at TIMESTAMPTZ,
    display_name TEXT,
    revoked_at TIMESTAMPTZ
);
CREATE UNIQUE INDEX devices_user_id_device_identifier_key ON devices (user_id, device_identifier);
CREATE INDEX devices_organization_id_idx ON devices (organization_id);

CREATE TABLE email_templates (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT email_templates_organization_id_fkey REFERENCES organizations (id),
    key TEXT NOT NULL CHECK (key IN ('invite', 'welcome', 'certificate_reminder', 'certificate_expired', 'notice', 'metrc_queue', 'water_report_due')),
    subject TEXT NOT NULL CHECK (length(btrim(subject)) > 0),
    body TEXT NOT NULL CHECK (length(btrim(body)) > 0),
    updated_at TIMESTAMPTZ
);
CREATE UNIQUE INDEX email_templates_organization_id_key_key ON email_templates (organization_id, key);

CREATE TABLE email_outbox (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID CONSTRAINT email_outbox_organization_id_fkey REFERENCES organizations (id),
    template_key TEXT,
    to_email TEXT NOT NULL,
    subject TEXT NOT NULL,
    body TEXT NOT NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX email_outbox_organization_id_idx ON email_outbox (organization_id);

-- ===========================================================================
-- History and audit
-- ===========================================================================

CREATE TABLE history_operations (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT history_operations_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT history_operations_premises_id_fkey REFERENCES premises (id),
    -- "plant" for the undoable bulk plant operations.
    kind TEXT NOT NULL,
    type TEXT NOT NULL,
    occurred_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    actor_id UUID CONSTRAINT history_operations_actor_id_fkey REFERENCES auth.users (id),
    plant_count INTEGER CHECK (plant_count >= 0),
    lot_count INTEGER CHECK (lot_count >= 0),
    from_locations text[],
    to_location TEXT,
    from_stages text[],
    to_stage TEXT,
    reason TEXT,
    source TEXT,
    undoable boolean NOT NULL DEFAULT false,
    undone boolean NOT NULL DEFAULT false,
    undone_at TIMESTAMPTZ,
    detail jsonb CHECK (detail IS NULL OR jsonb_typeof(detail) = 'object'),
    -- What undo needs to restore (per-plant previous values); never sent to the app.
    undo_state jsonb
);
CREATE INDEX history_operations_organization_id_occurred_at_idx ON history_operations (organization_id, occurred_at);
CREATE INDEX history_operations_premises_id_idx ON history_operations (premises_id);
CREATE INDEX history_operations_actor_id_idx ON history_operations (actor_id);

CREATE TABLE plant_events (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT plant_events_organization_id_fkey REFERENCES organizations (id),
    premises_id UUID CONSTRAINT plant_events_premises_id_fkey REFERENCES premises (id),
    plant_id UUID NOT NULL CONSTRAINT plant_events_plant_id_fkey REFERENCES plants (id) ON DELETE CASCADE,
    operation_id UUID CONSTRAINT plant_events_operation_id_fkey REFERENCES history_operations (id) ON DELETE SET NULL,
    event_type TEXT NOT NULL,
    from_stage TEXT,
    to_stage TEXT,
    from_location_id UUID CONSTRAINT plant_events_from_location_id_fkey REFERENCES locations (id),
    to_location_id UUID CONSTRAINT plant_events_to_location_id_fkey REFERENCES locations (id),
    reason TEXT,
    source TEXT,
    actor_id UUID CONSTRAINT plant_events_actor_id_fkey REFERENCES auth.users (id),
    occurred_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    lot_level boolean NOT NULL DEFAULT false,
    bulk_plant_count INTEGER CHECK (bulk_plant_count >= 0),
    data jsonb
);
CREATE INDEX plant_events_plant_id_occurred_at_idx ON plant_events (plant_id, occurred_at);
CREATE INDEX plant_events_organization_id_idx ON plant_events (organization_id);
CREATE INDEX plant_events_operation_id_idx ON plant_events (operation_id);

CREATE TABLE audit_events (
    id UUID PRIMARY KEY NOT NULL DEFAULT gen_random_uuid(),
    organization_id UUID NOT NULL CONSTRAINT audit_events_organization_id_fkey REFERENCES organizations (id),
    actor_id UUID CONSTRAINT audit_events_actor_id_fkey REFERENCES auth.users (id),
    -- "<table>.<insert|update|delete>"
    action TEXT NOT NULL CHECK (length(action) > 0),
    entity_type TEXT NOT NULL,
    entity_id TEXT,
    reason TEXT,
    source TEXT,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- Full rows with secret columns (tokens, hashes) removed.
    before_snapshot jsonb CHECK (before_snapshot IS NULL OR jsonb_typeof(before_snapshot) = 'object'),
    after_snapshot jsonb CHECK (after_snapshot IS NULL OR jsonb_typeof(after_snapshot) = 'object')
);
CREATE INDEX audit_events_organization_id_created_at_idx ON audit_events (organization_id, created_at);
CREATE INDEX audit_events_actor_id_idx ON audit_events (actor_id);
CREATE INDEX audit_events_entity_idx ON audit_events (entity_type, entity_id);

CREATE FUNCTION public.tl_audit_events_append_only() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION 'Audit history can''t be changed.' USING ERRCODE = 'P0001';
END
$$;
CREATE TRIGGER audit_events_no_update BEFORE UPDATE OR DELETE ON audit_events
    FOR EACH ROW EXECUTE FUNCTION public.tl_audit_events_append_only();
CREATE TRIGGER audit_events_no_truncate BEFORE TRUNCATE ON audit_events
    FOR EACH STATEMENT EXECUTE FUNCTION public.tl_audit_events_append_only();

-- Foreign keys to tables declared further down.
ALTER TABLE organization_invites
    ADD CONSTRAINT organization_invites_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES premises (id);
ALTER TABLE harvest_batches
    ADD CONSTRAINT harvest_batches_selected_measurement_id_fkey FOREIGN KEY (selected_measurement_id)
        REFERENCES harvest_measurements (id) ON DELETE SET NULL;
CREATE INDEX organization_invites_premises_id_idx ON organization_invites (premises_id);
CREATE INDEX harvest_batches_selected_measurement_id_idx ON harvest_batches (selected_measurement_id);

-- ===========================================================================
-- Views (security_invoker: the caller's row policies on the underlying tables apply)
-- ===========================================================================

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

-- Every permission a user holds through an active membership, with the farm scope of the granting
-- role (NULL = every farm of the organization).
CREATE VIEW user_permissions WITH (security_invoker = true) AS
SELECT m.user_id AS user_id,
       m.organization_id AS organization_id,
       m.id AS membership_id,
       mr.resource_scope_id AS resource_scope_id,
       mr.role_id AS role_id,
       p.key AS permission_key
FROM organization_memberships m
JOIN membership_roles mr ON mr.membership_id = m.id
JOIN role_permissions rp ON rp.role_id = mr.role_id
JOIN permissions p ON p.id = rp.permission_id
WHERE m.status = 'active';

-- ===========================================================================
-- Fixed catalogue rows
-- ===========================================================================

INSERT INTO permissions (key, module, description, is_high_risk, is_system_critical) VALUES
    ('audit.read', 'audit', 'View the audit trail', false, false),
    ('certificates.create', 'certificates', 'Add certificates and licences', false, false),
    ('certificates.delete', 'certificates', 'Delete certificates', true, false),
    ('certificates.read', 'certificates', 'View certificates and licences', false, false),
    ('certificates.update', 'certificates', 'Edit and renew certificates', false, false),
    ('compliance.queue.enter', 'compliance', 'Mark Metrc queue entries as entered', false, false),
    ('compliance.queue.verify', 'compliance', 'Verify Metrc queue entries entered by someone else', true, false),
    ('compliance.read', 'compliance', 'View the Metrc queue and the compliance checklist', false, false),
    ('compliance.sod.override', 'compliance', 'Verify one''s own Metrc entry with a written reason', true, true),
    ('compliance.update', 'compliance', 'Tick checklist items and update queue entries', false, false),
    ('counts.create', 'counts', 'Start physical counts and record readings', false, false),
    ('counts.read', 'counts', 'View physical counts', false, false),
    ('crew.manage', 'crew', 'Manage crew operators and their PINs', true, true),
    ('documents.create', 'documents', 'Upload documents and photos', false, false),
    ('documents.delete', 'documents', 'Delete documents', true, false),
    ('documents.read', 'documents', 'View documents and photos', false, false),
    ('documents.update', 'documents', 'Move and archive documents', false, false),
    ('drying.create', 'drying', 'Place harvests in drying spaces', false, false),
    ('drying.update', 'drying', 'Update drying placements', false, false),
    ('farms.create', 'farms', 'Add farms', true, false),
    ('farms.update', 'farms', 'Edit, archive and reactivate farms and tag sets', true, false),
    ('harvests.create', 'harvests', 'Start harvests', false, false),
    ('harvests.read', 'harvests', 'View harvests', false, false),
    ('harvests.update', 'harvests', 'Record weights, pack and finish harvests', false, false),
    ('locations.create', 'locations', 'Add spaces', false, false),
    ('locations.read', 'locations', 'View spaces', false, false),
    ('locations.update', 'locations', 'Edit, archive and delete spaces', false, false),
    ('notifications.read', 'notifications', 'Receive and read notifications', false, false),
    ('plants.create', 'plants', 'Add plants', false, false),
    ('plants.read', 'plants', 'View plants and lots', false, false),
    ('plants.update', 'plants', 'Move, tag, change stage, harvest and destroy plants', true, false),
    ('reconciliation.read', 'reconciliation', 'View discrepancies', false, false),
    ('reconciliation.update', 'reconciliation', 'Resolve discrepancies', false, false),
    ('settings.read', 'settings', 'View organization settings', false, false),
    ('settings.update', 'settings', 'Change organization settings and e-mail templates', true, false),
    ('siteplans.approve', 'siteplans', 'Approve and publish site plans', true, false),
    ('siteplans.create', 'siteplans', 'Upload and scan site plans', false, false),
    ('siteplans.read', 'siteplans', 'View site plans', false, false),
    ('siteplans.update', 'siteplans', 'Edit site plan drafts', false, false),
    ('tags.create', 'tags', 'Issue, request and delete tags', false, false),
    ('tags.read', 'tags', 'View tag inventory', false, false),
    ('tasks.create', 'tasks', 'Create tasks', false, false),
    ('tasks.read', 'tasks', 'View tasks', false, false),
    ('tasks.update', 'tasks', 'Change task status', false, false),
    ('team.invite', 'team', 'Invite people to the organization', true, false),
    ('team.read', 'team', 'View members and invitations', false, false),
    ('team.roles.manage', 'team', 'Grant and remove roles and farm access', true, true),
    ('team.update', 'team', 'Remove members and send notices', true, false);

INSERT INTO checklist_templates (template_key, title, description, cadence, severity, sort_order) VALUES
    ('queue_review', 'Review the Metrc entry queue', 'Enter or verify every queue item that is due today.', 'daily', 'critical', 10),
    ('plant_moves', 'Record plant moves and stage changes', 'Every move and stage change made today is in the queue.', 'daily', 'high', 20),
    ('waste_log', 'Log plant waste', 'Weigh and record waste from trimming and destruction.', 'daily', 'medium', 30),
    ('tag_stock', 'Check tag stock', 'Order tags before the available count runs low.', 'weekly', 'medium', 40),
    ('drying_check', 'Check drying rooms', 'Record temperature and humidity of every drying space.', 'daily', 'low', 50),
    ('physical_count', 'Count plants by space', 'Compare plant counts in each space with the records.', 'every_other_week', 'high', 60);

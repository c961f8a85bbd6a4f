-- The current definition of small helpers the procedures share, and how tags are spelt and ordered.
--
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
-- organization; a farm id = on that farm only. The permission functions read these rows (see 01_access.sql).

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

GRANT ALL ON FUNCTION public.tag_sort_key(p_tag text) TO authenticated;
GRANT ALL ON FUNCTION public.tag_sort_key(p_tag text) TO service_role;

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

REVOKE ALL ON FUNCTION public.tl_official_uid_upper() FROM PUBLIC;

-- The organization (and farm) a row belongs to, for a table without organization_id: through the
-- parent row named by the given column.
CREATE OR REPLACE FUNCTION public.tl_parent_of(p_table text) RETURNS TABLE (parent_column text, parent_table text)
    LANGUAGE plpgsql IMMUTABLE
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN QUERY
    SELECT v.c, v.t FROM (VALUES
        ('membership_roles', 'membership_id', 'organization_memberships'),
        ('physical_count_entries', 'session_id', 'physical_count_sessions'),
        ('reconciliation_entries', 'session_id', 'reconciliation_sessions'),
        ('plant_diagnosis_messages', 'diagnosis_id', 'plant_diagnoses'),
        ('role_permissions', 'role_id', 'roles'),
        ('certificate_reminders', 'certificate_id', 'certificates')) AS v(tab, c, t)
    WHERE v.tab = p_table;
END
$$;

REVOKE ALL ON FUNCTION public.tl_parent_of(p_table text) FROM PUBLIC;

-- Every foreign key of a row a client inserts or changes must name a row of the row's own
-- organization (a person: an active member of it), and on a farm-bound target (premises_id NOT
-- NULL) of the row's own farm. A foreign id is answered exactly as a missing one: 23503 with the
-- foreign key's name. The trigger fires only for the request roles (its WHEN clause reads
-- current_user before this function takes the owner's rights): procedures, running as the owner,
-- check what they write themselves.
CREATE OR REPLACE FUNCTION public.tl_check_references() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_new jsonb := to_jsonb(NEW);
    v_old jsonb := CASE WHEN TG_OP = 'UPDATE' THEN to_jsonb(OLD) END;
    v_org uuid;
    v_farm uuid;
    v_parent record;
    v_fk record;
    v_value text;
    v_ok boolean;
    v_target_org uuid;
    v_target_farm uuid;
    v_target_bound boolean;
BEGIN
    SELECT * INTO v_parent FROM public.tl_parent_of(TG_TABLE_NAME);
    IF v_new ? 'organization_id' THEN
        v_org := (v_new ->> 'organization_id')::uuid;
    ELSIF v_parent.parent_table IS NOT NULL THEN
        EXECUTE format('SELECT organization_id FROM public.%I WHERE id = $1', v_parent.parent_table)
            INTO v_org USING (v_new ->> v_parent.parent_column)::uuid;
    END IF;
    IF v_org IS NULL THEN
        -- The row policies decide about a row of no organization.
        RETURN NEW;
    END IF;
    IF TG_TABLE_NAME <> 'premises' AND v_new ? 'premises_id' THEN
        v_farm := (v_new ->> 'premises_id')::uuid;
    END IF;

    FOR v_fk IN
        SELECT c.conname, a.attname AS col, tn.nspname AS ref_schema, t.relname AS ref_table, ra.attname AS ref_col,
               format_type(ra.atttypid, ra.atttypmod) AS ref_type,
               EXISTS (SELECT 1 FROM pg_attribute x WHERE x.attrelid = c.confrelid AND x.attname = 'organization_id'
                       AND NOT x.attisdropped) AS ref_has_org,
               -- NULL: the referenced table has no farm column; true: every row of it is on a farm.
               (SELECT x.attnotnull FROM pg_attribute x WHERE x.attrelid = c.confrelid AND x.attname = 'premises_id'
                AND NOT x.attisdropped) AS ref_farm_required
        FROM pg_constraint c
        JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1]
        JOIN pg_class t ON t.oid = c.confrelid
        JOIN pg_namespace tn ON tn.oid = t.relnamespace
        JOIN pg_attribute ra ON ra.attrelid = c.confrelid AND ra.attnum = c.confkey[1]
        WHERE c.conrelid = TG_RELID AND c.contype = 'f' AND array_length(c.conkey, 1) = 1
        -- One fixed order, so that a row with two wrong references is always refused for the same one.
        ORDER BY c.conname
    LOOP
        CONTINUE WHEN v_fk.col = 'organization_id';
        CONTINUE WHEN v_fk.col = v_parent.parent_column;
        v_value := v_new ->> v_fk.col;
        CONTINUE WHEN v_value IS NULL;
        CONTINUE WHEN v_old IS NOT NULL AND v_value IS NOT DISTINCT FROM (v_old ->> v_fk.col);

        v_ok := false;
        IF v_fk.ref_schema = 'auth' AND v_fk.ref_table = 'users' THEN
            v_ok := EXISTS (SELECT 1 FROM organization_memberships m
                            WHERE m.user_id = v_value::uuid AND m.organization_id = v_org AND m.status = 'active');
        ELSIF v_fk.ref_schema = 'public' THEN
            v_target_org := NULL;
            v_target_farm := NULL;
            v_target_bound := false;
            IF v_fk.ref_table = 'organizations' THEN
                v_ok := v_value::uuid = v_org;
            ELSIF v_fk.ref_has_org THEN
                IF v_fk.ref_table <> 'premises' AND v_fk.ref_farm_required IS NOT NULL THEN
                    EXECUTE format('SELECT organization_id, premises_id FROM public.%I WHERE %I = $1::%s',
                                   v_fk.ref_table, v_fk.ref_col, v_fk.ref_type)
                        INTO v_target_org, v_target_farm USING v_value;
                    v_target_bound := v_fk.ref_farm_required;
                ELSE
                    EXECUTE format('SELECT organization_id FROM public.%I WHERE %I = $1::%s',
                                   v_fk.ref_table, v_fk.ref_col, v_fk.ref_type)
                        INTO v_target_org USING v_value;
                END IF;
                v_ok := v_target_org = v_org
                        AND (NOT v_target_bound OR v_farm IS NULL OR v_target_farm = v_farm);
            ELSIF (SELECT count(*) FROM public.tl_parent_of(v_fk.ref_table)) > 0 THEN
                EXECUTE format('SELECT p.organization_id FROM public.%I c JOIN public.%I p ON p.id = c.%I WHERE c.%I = $1::%s',
                               v_fk.ref_table, (SELECT parent_table FROM public.tl_parent_of(v_fk.ref_table)),
                               (SELECT parent_column FROM public.tl_parent_of(v_fk.ref_table)), v_fk.ref_col, v_fk.ref_type)
                    INTO v_target_org USING v_value;
                v_ok := v_target_org = v_org;
            ELSE
                -- A catalogue shared by every organization (permissions, checklist templates).
                EXECUTE format('SELECT true FROM public.%I WHERE %I = $1::%s', v_fk.ref_table, v_fk.ref_col, v_fk.ref_type)
                    INTO v_ok USING v_value;
                v_ok := coalesce(v_ok, false);
            END IF;
        END IF;
        IF NOT coalesce(v_ok, false) THEN
            RAISE EXCEPTION 'permission denied to refer from "%"."%" to that row of "%"', TG_TABLE_NAME, v_fk.col,
                    v_fk.ref_table
                USING ERRCODE = '42501',
                      DETAIL = format('Key (%s)=(%s) names no row of "%s" the caller may use here.', v_fk.col, v_value,
                                      v_fk.ref_table),
                      CONSTRAINT = v_fk.conname, TABLE = TG_TABLE_NAME, SCHEMA = TG_TABLE_SCHEMA;
        END IF;
    END LOOP;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_check_references() FROM PUBLIC;

-- updated_at follows every change unless the write sets it itself.
CREATE FUNCTION public.tl_touch_updated_at() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
        NEW.updated_at := now();
    END IF;
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_touch_updated_at() FROM PUBLIC;

-- Id lists are bounded: the largest list the app sends is 10,000 ids.
CREATE FUNCTION public.tl_require_bounded(p_name text, p_count bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_count > 10000 THEN
        RAISE EXCEPTION USING MESSAGE = format('%s may list at most 10,000 items.', p_name), ERRCODE = '22023';
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_bounded(p_name text, p_count bigint) FROM PUBLIC;

-- A queue payload's `plant_tags`: runs of consecutive tags as "A through B",
-- single tags as they are, and "untagged (N)" for plants without a tag. Tags are
-- ordered by prefix, then by the length of their digit run, then as text
-- (tag_sort_key), so a run reads in counting order.
CREATE FUNCTION public.tl_tag_list(p_tags text[], p_untagged bigint DEFAULT 0)
RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    tag text;
    first_tag text;
    last_tag text;
    out jsonb := '[]'::jsonb;
BEGIN
    FOR tag IN
        SELECT t
        FROM (SELECT DISTINCT t FROM unnest(coalesce(p_tags, '{}')) t WHERE t IS NOT NULL AND t <> '') d
        ORDER BY public.tag_sort_key(t)
    LOOP
        IF first_tag IS NOT NULL AND public.tl_next_tag(last_tag) = tag THEN
            last_tag := tag;
            CONTINUE;
        END IF;
        IF first_tag IS NOT NULL THEN
            out := out || to_jsonb(CASE WHEN first_tag = last_tag THEN first_tag
                                        ELSE first_tag || ' through ' || last_tag END);
        END IF;
        first_tag := tag;
        last_tag := tag;
    END LOOP;
    IF first_tag IS NOT NULL THEN
        out := out || to_jsonb(CASE WHEN first_tag = last_tag THEN first_tag ELSE first_tag || ' through ' || last_tag END);
    END IF;
    IF coalesce(p_untagged, 0) > 0 THEN
        out := out || to_jsonb(format('untagged (%s)', p_untagged));
    END IF;
    RETURN out;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tag_list(p_tags text[], p_untagged bigint) FROM PUBLIC;

-- A timestamp as the app reads it in replies: UTC with six fraction digits.
CREATE FUNCTION public.tl_ts(p_at timestamptz)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"+00:00"') $$;

REVOKE ALL ON FUNCTION public.tl_ts(p_at timestamp with time zone) FROM PUBLIC;

-- Weights in grams stay below a hundred tonnes: a larger value is a typing mistake.
CREATE FUNCTION public.tl_require_sane_grams(p_grams numeric)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_grams >= 100000000 THEN
        PERFORM public.tl_refuse('That weight is too large; enter it in grams, below 100,000 kg.');
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_sane_grams(p_grams numeric) FROM PUBLIC;

-- A text parameter without white space (blanks, tabs, line breaks) at either end.
CREATE FUNCTION public.tl_trimmed(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT regexp_replace(p_text,
        '^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$',
        '', 'g')
$$;

REVOKE ALL ON FUNCTION public.tl_trimmed(p_text text) FROM PUBLIC;

-- The uuid an id parameter names; null for anything else. (No search
-- path of its own, so that it is inlined into the statements that read id lists.)
CREATE FUNCTION public.tl_uuid(p_text text)
RETURNS uuid
LANGUAGE sql IMMUTABLE PARALLEL SAFE
AS $$
    SELECT CASE WHEN p_text ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN p_text::uuid END
$$;

REVOKE ALL ON FUNCTION public.tl_uuid(p_text text) FROM PUBLIC;

-- The form in which tags are compared and stored: without blanks or line
-- breaks at either end, upper-cased. Null stays null.
CREATE FUNCTION public.tl_normalized_tag(p_text text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT upper(public.tl_trimmed(p_text))
$$;

REVOKE ALL ON FUNCTION public.tl_normalized_tag(p_text text) FROM PUBLIC;

-- How many tags `p_first` to `p_last` span, both included, counting up from the
-- first: 1 for equal tags; null when counting up from the first never meets the
-- last (another prefix, other leading zeros, before the first) or meets it only
-- after more than `p_cap` + 1 tags.
CREATE FUNCTION public.tl_tag_span(p_first text, p_last text, p_cap bigint)
RETURNS bigint
LANGUAGE plpgsql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
DECLARE
    d_first text := substring(p_first FROM '[0-9]+$');
    d_last text := substring(p_last FROM '[0-9]+$');
    n_first numeric;
    n_last numeric;
    span numeric;
BEGIN
    IF d_first IS NULL OR d_last IS NULL THEN
        RETURN NULL;
    END IF;
    IF p_first = p_last THEN
        RETURN 1;
    END IF;
    n_first := d_first::numeric;
    n_last := d_last::numeric;
    span := n_last - n_first + 1;
    IF span < 2 OR span > least(p_cap, 1000000) + 1 THEN
        RETURN NULL;
    END IF;
    -- The last tag must be exactly the tag the count reaches.
    IF left(p_first, length(p_first) - length(d_first))
       || lpad(n_last::text, greatest(length(d_first), length(n_last::text)), '0') <> p_last THEN
        RETURN NULL;
    END IF;
    RETURN span;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tag_span(p_first text, p_last text, p_cap bigint) FROM PUBLIC;

-- Refuses a run of tags for plants of one farm unless every tag is an available
-- plant tag of the farm's inventory that no plant or lot holds; names the first
-- tag of the run that cannot be used.
CREATE FUNCTION public.tl_require_usable_run(p_org uuid, p_farm uuid, p_tags text[])
RETURNS void
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_problem text := public.tl_first_tag_problem(p_org, p_tags, array_fill(p_farm, ARRAY[cardinality(p_tags)]));
BEGIN
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_usable_run(p_org uuid, p_farm uuid, p_tags text[]) FROM PUBLIC;

-- The tag a plant shows: its own, else its lot's.
CREATE FUNCTION public.tl_shown_tag(p_own text, p_lot text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT coalesce(nullif(p_own, ''), nullif(p_lot, '')) $$;

REVOKE ALL ON FUNCTION public.tl_shown_tag(p_own text, p_lot text) FROM PUBLIC;

-- The farm, kind and tag set a suggestion draws from. The farm must be one the
-- caller sees; a space and a tag set named must be of that farm.
CREATE FUNCTION public.tl_suggestion_scope(p_premises text, p_kind text, p_tag_pool text, p_location text,
                                           OUT org uuid, OUT farm uuid, OUT kind text, OUT pool uuid)
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_location uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    kind := public.tl_trimmed(coalesce(p_kind, ''));
    IF kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    farm := public.tl_uuid(p_premises);
    SELECT organization_id INTO org FROM premises WHERE id = farm;
    IF NOT coalesce(public.tl_farm_visible(org, farm), false) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        SELECT id INTO v_location FROM locations
        WHERE id = public.tl_uuid(p_location) AND organization_id = org AND premises_id = farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'location_id', 'locations', public.tl_trimmed(p_location));
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_tag_pool, '')) <> '' THEN
        SELECT id INTO pool FROM tag_pools
        WHERE id = public.tl_uuid(p_tag_pool) AND organization_id = org AND premises_id = farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'tag_pool_id', 'tag_pools', public.tl_trimmed(p_tag_pool));
        END IF;
    ELSIF v_location IS NOT NULL THEN
        SELECT tag_pool_id INTO pool FROM locations WHERE id = v_location;
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_suggestion_scope(p_premises text, p_kind text, p_tag_pool text, p_location text, OUT org uuid, OUT farm uuid, OUT kind text, OUT pool uuid) FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.tl_reversible_types()
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$ SELECT ARRAY['moved', 'split', 'harvested', 'stage_change', 'tagged']::text[] $$;

REVOKE ALL ON FUNCTION public.tl_reversible_types() FROM PUBLIC;

-- The purposes a space of this type starts with (unknown types serve every purpose),
-- in the order the app stores them.
-- The purposes a space of this type starts with (unknown types serve every purpose),
-- in the order the app stores them.
-- The purposes a space starts with, by its space type, for the spaces a published
-- site plan creates. The app holds the same table for the spaces people create; a
-- test compares the two for every type. Exact and case-sensitive: a type outside
-- the table, and no type, start growing, as a new space does in the app; only
-- "other" starts with all four.
CREATE OR REPLACE FUNCTION public.tl_default_purposes(p_type text)
RETURNS text[]
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN p_type IN ('drying_room', 'drying_rack') THEN ARRAY['drying']
        WHEN p_type IN ('processing_area', 'packaging_area') THEN ARRAY['processing']
        WHEN p_type IN ('shed', 'storage_area') THEN ARRAY['storage']
        WHEN p_type IN ('water_tank', 'waste_area', 'compost_area') THEN ARRAY[]::text[]
        WHEN p_type = 'other' THEN ARRAY['drying', 'growing', 'processing', 'storage']
        ELSE ARRAY['growing']
    END
$$;

REVOKE ALL ON FUNCTION public.tl_default_purposes(p_type text) FROM PUBLIC;

-- Locks one row a bulk write is about to refer to, FOR KEY SHARE as a key check locks it, and refuses as
-- the key check would when the row is gone (deleted by a transaction that committed meanwhile). A null
-- reference is not checked, as a key does not check one. p_table is one of the procedures' own constant
-- names, never a caller's text.
CREATE FUNCTION public.tl_lock_referenced(p_table text, p_id uuid, p_keys text[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_found bigint;
BEGIN
    IF p_id IS NULL THEN
        RETURN;
    END IF;
    IF p_table NOT IN ('organizations', 'premises', 'locations', 'cultivars', 'tag_pools', 'history_operations',
                       'auth.users') THEN
        RAISE EXCEPTION 'tl_lock_referenced: unknown table %', p_table;
    END IF;
    EXECUTE format('SELECT 1 FROM ONLY %s x WHERE id = $1 FOR KEY SHARE OF x',
                   CASE p_table WHEN 'auth.users' THEN 'auth.users' ELSE format('public.%I', p_table) END)
        USING p_id;
    GET DIAGNOSTICS v_found = ROW_COUNT;
    IF v_found = 0 THEN
        RAISE EXCEPTION 'insert or update violates foreign key constraint "%"', p_keys[1]
            USING ERRCODE = 'foreign_key_violation',
                  DETAIL = format('Key (%s) is not present in the referenced table.', p_id);
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_referenced(p_table text, p_id uuid, p_keys text[]) FROM PUBLIC;

-- The row locks every procedure takes, in one order: tag sets, spaces, plants, lots, harvests,
-- drying placements, boxes, tags, queue entries, history entries; each kind by id. A procedure
-- takes the kinds it needs in that order and reads what it decides from after its locks are held,
-- so two procedures wait for each other, never in a circle. tl_lock_plants, tl_lock_lot_plants and
-- tl_lock_tags stand with their tables; the others are here.

-- Tag sets of `p_org`, in `p_mode`: 'update' to merge or remove one, 'key share' (as a key check
-- locks it) for a write that names one, so a merge of the set waits for the write, or it for the
-- merge.
CREATE FUNCTION public.tl_lock_pools(p_org uuid, p_ids uuid[], p_mode text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    CASE p_mode
    WHEN 'update' THEN
        PERFORM 1 FROM tag_pools WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    WHEN 'key share' THEN
        PERFORM 1 FROM tag_pools WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR KEY SHARE;
    END CASE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_pools(p_org uuid, p_ids uuid[], p_mode text) FROM PUBLIC;

-- Spaces of `p_org`, in `p_mode`: 'update' to archive or remove one, 'no key update' to change one
-- (its tag set), 'key share' for plants put into one. An archive waits for plants arriving in the
-- space and they for it: whichever comes second reads the space (and its plants) as the first left
-- them.
CREATE FUNCTION public.tl_lock_spaces(p_org uuid, p_ids uuid[], p_mode text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    CASE p_mode
    WHEN 'update' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    WHEN 'no key update' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR NO KEY UPDATE;
    WHEN 'key share' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR KEY SHARE;
    END CASE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_spaces(p_org uuid, p_ids uuid[], p_mode text) FROM PUBLIC;

-- The living plants standing in the spaces `p_spaces` of `p_org`, locked: read again once the locks
-- are held, so plants moved out meanwhile are left out and plants moved in are locked too.
CREATE FUNCTION public.tl_lock_space_plants(p_org uuid, p_spaces uuid[])
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_locked uuid[] := '{}';
    v_ids uuid[];
BEGIN
    LOOP
        SELECT coalesce(array_agg(id), '{}') INTO v_ids
        FROM plants
        WHERE organization_id = p_org AND location_id = ANY (p_spaces) AND deleted_at IS NULL
          AND lifecycle_stage <> ALL (public.tl_gone_stages());
        IF v_ids <@ v_locked THEN
            RETURN v_ids;
        END IF;
        PERFORM public.tl_lock_plants(p_org, v_ids);
        v_locked := v_locked || v_ids;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_space_plants(p_org uuid, p_spaces uuid[]) FROM PUBLIC;

-- Plant lots of `p_org`, after their plants.
CREATE FUNCTION public.tl_lock_lots(p_org uuid, p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plant_lots WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_lots(p_org uuid, p_ids uuid[]) FROM PUBLIC;

-- Harvests, after the plants in them.
CREATE FUNCTION public.tl_lock_harvests(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM harvest_batches WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_harvests(p_ids uuid[]) FROM PUBLIC;

-- Queue entries, after the rows they report and the tags they name.
CREATE FUNCTION public.tl_lock_queue_entries(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM metrc_submission_queue WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_queue_entries(p_ids uuid[]) FROM PUBLIC;

-- History entries, last: an undo locks the entry it undoes (and the entries undone with it) once it
-- holds the plants, harvest and queue entries they name.
CREATE FUNCTION public.tl_lock_history(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM history_operations WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_history(p_ids uuid[]) FROM PUBLIC;

-- The name of a US state or territory from its postal code (any case, spaces around it dropped);
-- a longer text is taken as the name itself; NULL for nothing or an unknown code.
CREATE FUNCTION public.tl_state_jurisdiction(p_state text)
RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN v.s = '' THEN NULL
        WHEN length(v.s) > 2 THEN v.s
        ELSE (SELECT n.name FROM (VALUES
            ('AL', 'Alabama'), ('AK', 'Alaska'), ('AZ', 'Arizona'), ('AR', 'Arkansas'), ('CA', 'California'),
            ('CO', 'Colorado'), ('CT', 'Connecticut'), ('DE', 'Delaware'), ('DC', 'District of Columbia'),
            ('FL', 'Florida'), ('GA', 'Georgia'), ('HI', 'Hawaii'), ('ID', 'Idaho'), ('IL', 'Illinois'),
            ('IN', 'Indiana'), ('IA', 'Iowa'), ('KS', 'Kansas'), ('KY', 'Kentucky'), ('LA', 'Louisiana'),
            ('ME', 'Maine'), ('MD', 'Maryland'), ('MA', 'Massachusetts'), ('MI', 'Michigan'),
            ('MN', 'Minnesota'), ('MS', 'Mississippi'), ('MO', 'Missouri'), ('MT', 'Montana'),
            ('NE', 'Nebraska'), ('NV', 'Nevada'), ('NH', 'New Hampshire'), ('NJ', 'New Jersey'),
            ('NM', 'New Mexico'), ('NY', 'New York'), ('NC', 'North Carolina'), ('ND', 'North Dakota'),
            ('OH', 'Ohio'), ('OK', 'Oklahoma'), ('OR', 'Oregon'), ('PA', 'Pennsylvania'),
            ('RI', 'Rhode Island'), ('SC', 'South Carolina'), ('SD', 'South Dakota'), ('TN', 'Tennessee'),
            ('TX', 'Texas'), ('UT', 'Utah'), ('VT', 'Vermont'), ('VA', 'Virginia'), ('WA', 'Washington'),
            ('WV', 'West Virginia'), ('WI', 'Wisconsin'), ('WY', 'Wyoming'), ('PR', 'Puerto Rico'),
            ('GU', 'Guam'), ('VI', 'U.S. Virgin Islands'), ('AS', 'American Samoa'),
            ('MP', 'Northern Mariana Islands')) AS n(code, name)
              WHERE n.code = upper(v.s))
    END
    FROM (SELECT btrim(coalesce(p_state, ''), E' \t') AS s) AS v
$$;

REVOKE ALL ON FUNCTION public.tl_state_jurisdiction(p_state text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_state_jurisdiction(p_state text) TO authenticated;
GRANT ALL ON FUNCTION public.tl_state_jurisdiction(p_state text) TO service_role;

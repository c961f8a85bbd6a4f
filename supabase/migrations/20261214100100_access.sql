-- Who may see and change what: the permission model as SQL functions, row-level security on every
-- public table, table and column privileges, the organization check on every foreign key a client
-- writes, the audit trail of client table writes, and the storage object policies.
--
-- The rule: a user holds a permission key in an organization through an active membership, its roles
-- (roles of that organization) and their permissions. A role granted with a farm scope
-- (membership_roles.resource_scope_id) counts on that farm only; a role granted without one counts on
-- every farm. public.has_permission(org, farm, key) is that rule; everything below asks it.
--
-- Procedures (SECURITY DEFINER) run as the owner: the triggers that guard client table writes step
-- aside for them (they check current_user), and the procedures check has_permission themselves.

-- ===========================================================================
-- The permission model
-- ===========================================================================

-- Whether the caller is an active member of the organization.
CREATE FUNCTION public.is_member(p_org uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT EXISTS (
            SELECT 1 FROM organization_memberships m
            WHERE m.user_id = auth.uid() AND m.organization_id = p_org AND m.status = 'active'));
END
$$;

-- Whether the caller holds p_key in p_org on farm p_farm. With p_farm NULL (an action on the
-- organization as a whole) only roles granted without a farm scope count; with a farm, roles granted
-- without a scope or for exactly that farm count, and the farm must belong to the organization. A
-- role granted for one farm never counts on another.
CREATE FUNCTION public.has_permission(p_org uuid, p_farm uuid, p_key text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT EXISTS (
            SELECT 1
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
            JOIN role_permissions rp ON rp.role_id = r.id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = auth.uid()
              AND m.organization_id = p_org
              AND m.status = 'active'
              AND p.key = p_key
              AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = p_farm))
        AND (p_farm IS NULL OR EXISTS (SELECT 1 FROM premises f WHERE f.id = p_farm AND f.organization_id = p_org)));
END
$$;

-- Whether the caller may see farm p_farm of p_org at all: a role without a farm scope, a role scoped
-- to that farm, or a membership with no role (which is limited to no farm and holds no key).
CREATE FUNCTION public.can_see_farm(p_org uuid, p_farm uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT EXISTS (SELECT 1 FROM premises f WHERE f.id = p_farm AND f.organization_id = p_org)
           AND EXISTS (
                SELECT 1 FROM organization_memberships m
                WHERE m.user_id = auth.uid() AND m.organization_id = p_org AND m.status = 'active'
                  AND (NOT EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                                   AND r.organization_id = m.organization_id
                                   WHERE mr.membership_id = m.id)
                       OR EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                                  AND r.organization_id = m.organization_id
                                  WHERE mr.membership_id = m.id
                                    AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = p_farm)))));
END
$$;

-- Sets for row policies. A policy compares a row's column with one of these, written as a
-- sub-select so that it is worked out once per statement, not once per row.

-- Organizations the caller is an active member of.
CREATE FUNCTION public.member_organizations() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(m.organization_id), '{}')
        FROM organization_memberships m
        WHERE m.user_id = auth.uid() AND m.status = 'active');
END
$$;

-- Organizations where the caller sees every farm, present and future: a role granted without a farm
-- scope, or no role at all. (A farm inserted by the statement itself is not among visible_farms(),
-- whose snapshot predates it; a farm's own row policy therefore asks this first.)
CREATE FUNCTION public.all_farm_organizations() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(m.organization_id), '{}')
        FROM organization_memberships m
        WHERE m.user_id = auth.uid() AND m.status = 'active'
          AND (NOT EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                           AND r.organization_id = m.organization_id
                           WHERE mr.membership_id = m.id)
               OR EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                          AND r.organization_id = m.organization_id
                          WHERE mr.membership_id = m.id AND mr.resource_scope_id IS NULL)));
END
$$;

-- Farms the caller may see: can_see_farm over every farm, as one query (row policies ask this once
-- per statement, and a page with embeds asks it for several tables). The database tests check that
-- it agrees with can_see_farm.
CREATE FUNCTION public.visible_farms() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(f.id), '{}')
        FROM organization_memberships m
        JOIN premises f ON f.organization_id = m.organization_id
        WHERE m.user_id = auth.uid() AND m.status = 'active'
          AND (NOT EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                           AND r.organization_id = m.organization_id
                           WHERE mr.membership_id = m.id)
               OR EXISTS (SELECT 1 FROM membership_roles mr JOIN roles r ON r.id = mr.role_id
                          AND r.organization_id = m.organization_id
                          WHERE mr.membership_id = m.id
                            AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = f.id))));
END
$$;

-- Farms on which the caller holds any of the keys: has_permission over every farm, as one query
-- (for the same reason; the database tests check that the two agree).
CREATE FUNCTION public.permitted_farms(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(DISTINCT f.id), '{}')
        FROM organization_memberships m
        JOIN premises f ON f.organization_id = m.organization_id
        JOIN membership_roles mr ON mr.membership_id = m.id
                                AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = f.id)
        JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
        JOIN role_permissions rp ON rp.role_id = r.id
        JOIN permissions p ON p.id = rp.permission_id
        WHERE m.user_id = auth.uid() AND m.status = 'active' AND p.key = ANY (p_keys));
END
$$;

-- Organizations where the caller holds any of the keys for the organization as a whole. Writes of
-- rows that belong to no farm ask this.
CREATE FUNCTION public.permitted_organizations(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(o), '{}')
        FROM unnest(public.member_organizations()) o
        WHERE EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE public.has_permission(o, NULL, k)));
END
$$;

-- Organizations where the caller holds any of the keys on at least one farm or for the whole
-- organization. Only reads of rows that belong to no particular farm (the audit trail, e-mail
-- templates, a farm-less licence or count row) ask this: a farm-scoped reader sees them as before.
CREATE FUNCTION public.readable_organizations(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(o), '{}')
        FROM unnest(public.member_organizations()) o
        WHERE EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE public.has_permission(o, NULL, k))
           OR EXISTS (SELECT 1 FROM premises f, unnest(p_keys) k
                      WHERE f.organization_id = o AND public.has_permission(o, f.id, k)));
END
$$;

-- Users who share an active membership with the caller (whose profiles the caller may read).
CREATE FUNCTION public.fellow_members() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(DISTINCT m.user_id), '{}')
        FROM organization_memberships m
        WHERE m.status = 'active' AND m.organization_id = ANY (public.member_organizations()));
END
$$;

-- Whether the caller holds, on the scope of a role grant, every key the role gives: nobody grants
-- more than they hold.
CREATE FUNCTION public.holds_role(p_org uuid, p_role uuid, p_farm uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT NOT EXISTS (
            SELECT 1 FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id
            WHERE rp.role_id = p_role AND NOT public.has_permission(p_org, p_farm, p.key)));
END
$$;

REVOKE ALL ON FUNCTION public.is_member(uuid), public.has_permission(uuid, uuid, text),
    public.can_see_farm(uuid, uuid), public.member_organizations(), public.all_farm_organizations(), public.visible_farms(),
    public.permitted_farms(text[]), public.permitted_organizations(text[]), public.readable_organizations(text[]),
    public.fellow_members(), public.holds_role(uuid, uuid, uuid)
    FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.is_member(uuid), public.has_permission(uuid, uuid, text),
    public.can_see_farm(uuid, uuid), public.member_organizations(), public.all_farm_organizations(), public.visible_farms(),
    public.permitted_farms(text[]), public.permitted_organizations(text[]), public.readable_organizations(text[]),
    public.fellow_members(), public.holds_role(uuid, uuid, uuid)
    TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION public.tag_sort_key(text) TO authenticated, service_role;
REVOKE ALL ON FUNCTION public.location_within(uuid, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.location_within(uuid, uuid) TO authenticated, service_role;

-- ===========================================================================
-- References a client writes stay inside its organization
-- ===========================================================================

-- The organization (and farm) a row belongs to, for a table without organization_id: through the
-- parent row named by the given column.
CREATE FUNCTION public.tl_parent_of(p_table text) RETURNS TABLE (parent_column text, parent_table text)
    LANGUAGE sql IMMUTABLE
    SET search_path = public, pg_temp
AS $$
    SELECT v.c, v.t FROM (VALUES
        ('membership_roles', 'membership_id', 'organization_memberships'),
        ('physical_count_entries', 'session_id', 'physical_count_sessions'),
        ('reconciliation_entries', 'session_id', 'reconciliation_sessions'),
        ('plant_diagnosis_messages', 'diagnosis_id', 'plant_diagnoses'),
        ('role_permissions', 'role_id', 'roles'),
        ('certificate_reminders', 'certificate_id', 'certificates')) AS v(tab, c, t)
    WHERE v.tab = p_table
$$;

-- Every foreign key of a row a client inserts or changes must name a row of the row's own
-- organization (a person: an active member of it), and on a farm-bound target (premises_id NOT
-- NULL) of the row's own farm. A foreign id is answered exactly as a missing one: 23503 with the
-- foreign key's name. The trigger fires only for the request roles (its WHEN clause reads
-- current_user before this function takes the owner's rights): procedures, running as the owner,
-- check what they write themselves.
CREATE FUNCTION public.tl_check_references() RETURNS trigger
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
            RAISE EXCEPTION 'insert or update on table "%" violates foreign key constraint "%"', TG_TABLE_NAME, v_fk.conname
                USING ERRCODE = '23503',
                      DETAIL = format('Key (%s)=(%s) is not present in table "%s".', v_fk.col, v_value, v_fk.ref_table),
                      CONSTRAINT = v_fk.conname, TABLE = TG_TABLE_NAME, SCHEMA = TG_TABLE_SCHEMA;
        END IF;
    END LOOP;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION public.tl_check_references(), public.tl_parent_of(text) FROM PUBLIC, anon, authenticated;

-- ===========================================================================
-- The audit trail of client table writes
-- ===========================================================================

-- One audit_events row per row a client inserts, changes or deletes in an audited table, with the
-- row before and after (secret columns left out). Procedures write their own audit rows.
CREATE FUNCTION public.tl_audit_table_write() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_before jsonb := CASE WHEN TG_OP IN ('UPDATE', 'DELETE') THEN to_jsonb(OLD) - '{token,pin_hash,password_hash}'::text[] END;
    v_after jsonb := CASE WHEN TG_OP IN ('INSERT', 'UPDATE') THEN to_jsonb(NEW) - '{token,pin_hash,password_hash}'::text[] END;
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
        INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, before_snapshot, after_snapshot)
        VALUES (v_org, auth.uid(), TG_TABLE_NAME || '.' || lower(TG_OP), TG_TABLE_NAME, v_row ->> 'id', v_before, v_after);
    END IF;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION public.tl_audit_table_write() FROM PUBLIC, anon, authenticated;

DO $audit$
DECLARE
    t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['plants', 'locations', 'certificates', 'premises', 'organization_memberships',
                             'membership_roles', 'organization_invites', 'email_templates', 'harvest_batches',
                             'drying_placements']
    LOOP
        EXECUTE format('CREATE TRIGGER %I AFTER INSERT OR UPDATE OR DELETE ON public.%I FOR EACH ROW '
                       'WHEN (current_user = ''authenticated'') EXECUTE FUNCTION public.tl_audit_table_write()',
                       t || '_audit_client_writes', t);
    END LOOP;
END
$audit$;

-- ===========================================================================
-- Defaults a client write leaves to the server
-- ===========================================================================

ALTER TABLE attachments ALTER COLUMN uploaded_by SET DEFAULT auth.uid();
ALTER TABLE certificates ALTER COLUMN created_by SET DEFAULT auth.uid();
ALTER TABLE site_plan_sources ALTER COLUMN created_by SET DEFAULT auth.uid();
ALTER TABLE site_plan_drafts ALTER COLUMN created_by SET DEFAULT auth.uid();
ALTER TABLE plant_diagnoses ALTER COLUMN created_by SET DEFAULT auth.uid();
ALTER TABLE tasks ALTER COLUMN created_by SET DEFAULT auth.uid();
ALTER TABLE water_level_readings ALTER COLUMN recorded_by SET DEFAULT auth.uid();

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
DO $touch$
DECLARE
    t text;
BEGIN
    FOR t IN SELECT c.table_name FROM information_schema.columns c
             JOIN information_schema.tables tb ON tb.table_schema = c.table_schema AND tb.table_name = c.table_name
             WHERE c.table_schema = 'public' AND c.column_name = 'updated_at' AND tb.table_type = 'BASE TABLE'
    LOOP
        EXECUTE format('CREATE TRIGGER %I BEFORE UPDATE ON public.%I FOR EACH ROW '
                       'EXECUTE FUNCTION public.tl_touch_updated_at()', t || '_touch_updated_at', t);
    END LOOP;
END
$touch$;

-- ===========================================================================
-- Privileges
-- ===========================================================================

-- Nothing by default (a hosted project grants everything to the request roles); then exactly what
-- the client may do. Writes of the columns left out here go through procedures.
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC, anon, authenticated;
GRANT ALL ON ALL TABLES IN SCHEMA public TO service_role;

GRANT SELECT ON organizations, user_profiles, organization_memberships, roles, permissions, role_permissions,
    membership_roles, organization_invites, licenses, premises, tag_pools, locations, cultivars, plant_lots,
    harvest_batches, harvest_measurements, harvest_boxes, plants, tag_inventory, drying_placements,
    water_level_readings, physical_count_sessions, physical_count_entries, reconciliation_sessions,
    reconciliation_entries, discrepancies, metrc_submission_queue, attachments, certificates, tasks,
    site_plan_sources, site_plan_drafts, site_plan_processing_jobs, site_plan_versions, ai_extractions,
    ai_extraction_fields, plant_diagnoses, plant_diagnosis_messages, notifications, notification_preferences,
    devices, email_templates, audit_events, plant_batches, user_permissions
    TO authenticated;

GRANT INSERT ON attachments, certificates, cultivars, devices, licenses, locations, membership_roles,
    notification_preferences, plant_diagnoses, premises, site_plan_drafts, site_plan_sources, tasks,
    water_level_readings
    TO authenticated;

GRANT DELETE ON certificates, cultivars, membership_roles TO authenticated;

-- Column by column: what a table write may change in an existing row.
GRANT UPDATE (license_id, name, address_line1, city, state, postal_code, jurisdiction) ON premises TO authenticated;
GRANT UPDATE (name, location_type, parent_id, purposes, capacity, flowering_capacity, square_footage,
              tank_capacity_gallons, water_reporting_enabled, tag_pool_id) ON locations TO authenticated;
GRANT UPDATE (official_uid, cultivar_id, planting_date, notes) ON plants TO authenticated;
GRANT UPDATE (temperature_f, humidity_pct) ON drying_placements TO authenticated;
GRANT UPDATE (waste_weight_g) ON harvest_batches TO authenticated;
GRANT UPDATE (status) ON organization_memberships TO authenticated;
GRANT UPDATE (display_name, preferred_locale, avatar_url, updated_at) ON user_profiles TO authenticated;
GRANT UPDATE (premises_id, location_id, kind, title, issuer, certificate_number, issue_date, expiration_date,
              status, attachment_id, reminder_intervals_days, notes, renewed_from_id) ON certificates TO authenticated;
GRANT UPDATE (subject, body, updated_at) ON email_templates TO authenticated;
GRANT UPDATE (premises_id, license_id, location_id, event_type, status, metrc_due_at, manually_entered_at,
              verified_at, missing_fields, payload, entered_by, verified_by, performed_by, ignored_by, ignored_at,
              occurred_at, recorded_in_tilmora_at, instructions, notes, sod_override_reason, source_entity_type,
              source_entity_id) ON metrc_submission_queue TO authenticated;
GRANT UPDATE (role_id, premises_id, expires_at, status, email) ON organization_invites TO authenticated;
GRANT UPDATE (premises_id, location_id, plant_id, photo_path, status, summary, severity, findings, treatment_plan,
              confidence, completed_steps, reference_citations, error) ON plant_diagnoses TO authenticated;
GRANT UPDATE (source_id, title, status, draft_data, updated_at) ON site_plan_drafts TO authenticated;
GRANT UPDATE (premises_id, location_id, task_type, title, status, due_date, assigned_to, assigned_at, completed_by,
              completed_at, details) ON tasks TO authenticated;
GRANT UPDATE (read_at) ON notifications TO authenticated;
GRANT UPDATE (in_app, email, push) ON notification_preferences TO authenticated;
GRANT UPDATE (device_identifier, platform, apns_environment, apns_token, organization_id, last_seen_at,
              display_name, revoked_at) ON devices TO authenticated;

-- ===========================================================================
-- Row-level security
-- ===========================================================================

DO $rls$
DECLARE
    t text;
BEGIN
    FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public'
    LOOP
        EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    END LOOP;
END
$rls$;

-- Helper shapes used below (written out in each policy):
--   farm rows:     premises_id = ANY ((SELECT public.permitted_farms(<keys>))::uuid[])
--   farm-less:     organization_id = ANY ((SELECT public.readable_organizations(<keys>))::uuid[])   (reads)
--                  organization_id = ANY ((SELECT public.permitted_organizations(<keys>))::uuid[]) (writes)
--   people:        every column naming the acting person (created_by, uploaded_by, recorded_by, ...) is
--                  the caller or empty.

-- organizations, people, memberships, roles --------------------------------------------------------

CREATE POLICY organizations_read ON organizations FOR SELECT TO authenticated
    USING (id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY user_profiles_read ON user_profiles FOR SELECT TO authenticated
    USING (id = (SELECT auth.uid()) OR id = ANY ((SELECT public.fellow_members())::uuid[]));
CREATE POLICY user_profiles_update_own ON user_profiles FOR UPDATE TO authenticated
    USING (id = (SELECT auth.uid())) WITH CHECK (id = (SELECT auth.uid()));

CREATE POLICY organization_memberships_read ON organization_memberships FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.member_organizations())::uuid[]));
CREATE POLICY organization_memberships_update ON organization_memberships FOR UPDATE TO authenticated
    USING (organization_id = ANY ((SELECT public.permitted_organizations('team.update'))::uuid[]))
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('team.update'))::uuid[]));

CREATE POLICY roles_read ON roles FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY permissions_read ON permissions FOR SELECT TO authenticated USING (true);

CREATE POLICY role_permissions_read ON role_permissions FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM roles r WHERE r.id = role_id
                   AND r.organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

-- A grant is read with team.read; made or taken back with team.roles.manage on the grant's own
-- scope, and only for a role whose every key the granter holds on that scope.
CREATE POLICY membership_roles_read ON membership_roles FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                   AND m.organization_id = ANY ((SELECT public.readable_organizations('team.read'))::uuid[])));
CREATE POLICY membership_roles_insert ON membership_roles FOR INSERT TO authenticated
    WITH CHECK (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                        AND public.has_permission(m.organization_id, resource_scope_id, 'team.roles.manage')
                        AND public.holds_role(m.organization_id, role_id, resource_scope_id)));
CREATE POLICY membership_roles_delete ON membership_roles FOR DELETE TO authenticated
    USING (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                   AND public.has_permission(m.organization_id, resource_scope_id, 'team.roles.manage')));

CREATE POLICY organization_invites_read ON organization_invites FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('team.read', 'team.invite'))::uuid[])
           OR (premises_id IS NULL
               AND organization_id = ANY ((SELECT public.readable_organizations('team.read', 'team.invite'))::uuid[])));
CREATE POLICY organization_invites_update ON organization_invites FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('team.invite'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('team.invite'))::uuid[])))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('team.invite'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('team.invite'))::uuid[])));

-- farms, licences, tag sets, spaces ----------------------------------------------------------------

CREATE POLICY premises_read ON premises FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.all_farm_organizations())::uuid[])
           OR id = ANY ((SELECT public.visible_farms())::uuid[]));
-- A new farm is an organization-wide act.
CREATE POLICY premises_insert ON premises FOR INSERT TO authenticated
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('farms.create'))::uuid[]));
CREATE POLICY premises_update ON premises FOR UPDATE TO authenticated
    USING (id = ANY ((SELECT public.permitted_farms('farms.update'))::uuid[]))
    WITH CHECK (id = ANY ((SELECT public.permitted_farms('farms.update'))::uuid[]));

CREATE POLICY licenses_read ON licenses FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.member_organizations())::uuid[])));
-- licenses.premises_id has no foreign key (the farm refers back to its licence), so the farm's
-- organization is checked here.
CREATE POLICY licenses_insert ON licenses FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('farms.create', 'farms.update'))::uuid[])
                 AND EXISTS (SELECT 1 FROM premises f WHERE f.id = premises_id AND f.organization_id = licenses.organization_id))
                OR (premises_id IS NULL
                    AND organization_id = ANY ((SELECT public.permitted_organizations('farms.create', 'farms.update'))::uuid[])));

CREATE POLICY tag_pools_read ON tag_pools FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[]));

CREATE POLICY locations_read ON locations FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.read'))::uuid[]));
CREATE POLICY locations_insert ON locations FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('locations.create'))::uuid[])
                AND EXISTS (SELECT 1 FROM premises f WHERE f.id = premises_id AND f.organization_id = locations.organization_id));
CREATE POLICY locations_update ON locations FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('locations.update'))::uuid[]));

CREATE POLICY cultivars_read ON cultivars FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.member_organizations())::uuid[])));
-- A replant that fails takes back the cultivar it just created, hence delete with the same keys.
CREATE POLICY cultivars_insert ON cultivars FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.create', 'plants.update', 'settings.update'))::uuid[])
                OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('plants.create', 'plants.update', 'settings.update'))::uuid[])));
CREATE POLICY cultivars_delete ON cultivars FOR DELETE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.create', 'plants.update', 'settings.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('plants.create', 'plants.update', 'settings.update'))::uuid[])));

-- plants, lots, tags --------------------------------------------------------------------------------

-- Soft-deleted plants are gone for every reader.
CREATE POLICY plants_read ON plants FOR SELECT TO authenticated
    USING (deleted_at IS NULL AND premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));
CREATE POLICY plants_update ON plants FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.update'))::uuid[]));

CREATE POLICY plant_lots_read ON plant_lots FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));

CREATE POLICY tag_inventory_read ON tag_inventory FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tags.read'))::uuid[]));

-- harvests and drying -----------------------------------------------------------------------------

CREATE POLICY harvest_batches_read ON harvest_batches FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.read'))::uuid[]));
CREATE POLICY harvest_batches_update ON harvest_batches FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('harvests.update'))::uuid[]));

-- Measurements and boxes are seen with their harvest.
CREATE POLICY harvest_measurements_read ON harvest_measurements FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM harvest_batches h WHERE h.id = harvest_id));
CREATE POLICY harvest_boxes_read ON harvest_boxes FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM harvest_batches h WHERE h.id = harvest_id));

CREATE POLICY drying_placements_read ON drying_placements FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('harvests.read'))::uuid[]));
CREATE POLICY drying_placements_update ON drying_placements FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('drying.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('drying.update'))::uuid[]));

CREATE POLICY water_level_readings_read ON water_level_readings FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('locations.read'))::uuid[]));
CREATE POLICY water_level_readings_insert ON water_level_readings FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('counts.create'))::uuid[])
                AND (recorded_by IS NULL OR recorded_by = (SELECT auth.uid())));

-- counts and reconciliation -------------------------------------------------------------------------

CREATE POLICY physical_count_sessions_read ON physical_count_sessions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('counts.read'))::uuid[]));
CREATE POLICY physical_count_entries_read ON physical_count_entries FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM physical_count_sessions s WHERE s.id = session_id));

CREATE POLICY reconciliation_sessions_read ON reconciliation_sessions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('reconciliation.read', 'counts.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('reconciliation.read', 'counts.read'))::uuid[])));
CREATE POLICY reconciliation_entries_read ON reconciliation_entries FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM reconciliation_sessions s WHERE s.id = session_id));

CREATE POLICY discrepancies_read ON discrepancies FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('reconciliation.read', 'counts.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('reconciliation.read', 'counts.read'))::uuid[])));

-- compliance ----------------------------------------------------------------------------------------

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

CREATE POLICY certificates_read ON certificates FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.read'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('certificates.read'))::uuid[])));
CREATE POLICY certificates_insert ON certificates FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('certificates.create'))::uuid[])
                 OR (premises_id IS NULL
                     AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.create'))::uuid[])))
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));
CREATE POLICY certificates_update ON certificates FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.update'))::uuid[])))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('certificates.update'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.update'))::uuid[])));
CREATE POLICY certificates_delete ON certificates FOR DELETE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('certificates.delete'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('certificates.delete'))::uuid[])));

CREATE POLICY tasks_read ON tasks FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tasks.read'))::uuid[]));
CREATE POLICY tasks_insert ON tasks FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('tasks.create'))::uuid[])
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));
CREATE POLICY tasks_update ON tasks FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('tasks.update'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('tasks.update'))::uuid[]));

-- documents, files, site plans, diagnoses -------------------------------------------------------------

-- A stored file named by a row lies in that row's organization folder (org/<organization id>/...).
CREATE POLICY attachments_read ON attachments FOR SELECT TO authenticated
    USING (deleted_at IS NULL
           AND (premises_id = ANY ((SELECT public.permitted_farms('documents.read'))::uuid[])
                OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.readable_organizations('documents.read'))::uuid[]))));
CREATE POLICY attachments_insert ON attachments FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('documents.create'))::uuid[])
                 OR (premises_id IS NULL
                     AND organization_id = ANY ((SELECT public.permitted_organizations('documents.create'))::uuid[])))
                AND starts_with(storage_path, 'org/' || organization_id::text || '/')
                AND (uploaded_by IS NULL OR uploaded_by = (SELECT auth.uid())));

CREATE POLICY ai_extractions_read ON ai_extractions FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('documents.read', 'certificates.read'))::uuid[]));
CREATE POLICY ai_extraction_fields_read ON ai_extraction_fields FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('documents.read', 'certificates.read'))::uuid[]));

CREATE POLICY site_plan_sources_read ON site_plan_sources FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));
CREATE POLICY site_plan_sources_insert ON site_plan_sources FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.create', 'siteplans.update'))::uuid[])
                AND starts_with(storage_path, 'org/' || organization_id::text || '/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));

CREATE POLICY site_plan_drafts_read ON site_plan_drafts FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));
CREATE POLICY site_plan_drafts_insert ON site_plan_drafts FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.create', 'siteplans.update'))::uuid[])
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));
CREATE POLICY site_plan_drafts_update ON site_plan_drafts FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('siteplans.update', 'siteplans.create'))::uuid[]));

CREATE POLICY site_plan_processing_jobs_read ON site_plan_processing_jobs FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));
CREATE POLICY site_plan_versions_read ON site_plan_versions FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('siteplans.read'))::uuid[]));

CREATE POLICY plant_diagnoses_read ON plant_diagnoses FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]));
CREATE POLICY plant_diagnoses_insert ON plant_diagnoses FOR INSERT TO authenticated
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[])
                AND starts_with(photo_path, 'org/' || organization_id::text || '/')
                AND (created_by IS NULL OR created_by = (SELECT auth.uid())));
CREATE POLICY plant_diagnoses_update ON plant_diagnoses FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[]))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('plants.read'))::uuid[])
                AND starts_with(photo_path, 'org/' || organization_id::text || '/'));
CREATE POLICY plant_diagnosis_messages_read ON plant_diagnosis_messages FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM plant_diagnoses d WHERE d.id = diagnosis_id));

-- the caller's own rows ------------------------------------------------------------------------------

CREATE POLICY notifications_own ON notifications FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));
CREATE POLICY notifications_update_own ON notifications FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]))
    WITH CHECK (user_id = (SELECT auth.uid()));

CREATE POLICY notification_preferences_own ON notification_preferences FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));
CREATE POLICY notification_preferences_insert_own ON notification_preferences FOR INSERT TO authenticated
    WITH CHECK (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));
CREATE POLICY notification_preferences_update_own ON notification_preferences FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]))
    WITH CHECK (user_id = (SELECT auth.uid()) AND organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY devices_own ON devices FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid())
           AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));
CREATE POLICY devices_insert_own ON devices FOR INSERT TO authenticated
    WITH CHECK (user_id = (SELECT auth.uid())
                AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));
CREATE POLICY devices_update_own ON devices FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid())
           AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])))
    WITH CHECK (user_id = (SELECT auth.uid())
                AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

-- settings and the audit trail -----------------------------------------------------------------------

CREATE POLICY email_templates_read ON email_templates FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('settings.read', 'settings.update'))::uuid[]));
CREATE POLICY email_templates_update ON email_templates FOR UPDATE TO authenticated
    USING (organization_id = ANY ((SELECT public.permitted_organizations('settings.update'))::uuid[]))
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('settings.update'))::uuid[]));

CREATE POLICY audit_events_read ON audit_events FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.readable_organizations('audit.read'))::uuid[]));

-- Tables only procedures and the gateway touch: no client reads or writes them.
CREATE POLICY procedures_only ON checklist_templates AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON checklist_completions AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON crew_operators AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON email_outbox AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON history_operations AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON plant_events AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);
CREATE POLICY procedures_only ON certificate_reminders AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

-- The organization check on every table a client may insert into or update.
DO $refs$
DECLARE
    t text;
BEGIN
    FOR t IN SELECT DISTINCT table_name FROM information_schema.role_column_grants
             WHERE table_schema = 'public' AND grantee = 'authenticated'
               AND privilege_type IN ('INSERT', 'UPDATE')
    LOOP
        IF EXISTS (SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = t) THEN
            EXECUTE format('CREATE TRIGGER %I BEFORE INSERT OR UPDATE ON public.%I FOR EACH ROW '
                           'WHEN (current_user IN (''authenticated'', ''anon'')) '
                           'EXECUTE FUNCTION public.tl_check_references()', t || '_references_in_organization', t);
        END IF;
    END LOOP;
END
$refs$;

-- ===========================================================================
-- Stored files
-- ===========================================================================

INSERT INTO storage.buckets (id, name, public) VALUES
    ('documents', 'documents', false), ('photos', 'photos', false), ('site-plans', 'site-plans', false)
ON CONFLICT (id) DO NOTHING;

-- Every object lives in its organization's folder, org/<organization id>/...; only members of that
-- organization read, write, sign or delete it.
CREATE FUNCTION public.may_use_object(p_bucket text, p_name text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    RETURN (
        SELECT p_bucket IN ('documents', 'photos', 'site-plans')
           AND array_length(string_to_array(p_name, '/'), 1) >= 3
           AND split_part(p_name, '/', 1) = 'org'
           AND split_part(p_name, '/', 2) = ANY (SELECT o::text FROM unnest(public.member_organizations()) o));
END
$$;
REVOKE ALL ON FUNCTION public.may_use_object(text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.may_use_object(text, text) TO authenticated, service_role;

CREATE POLICY tilmora_buckets_read ON storage.buckets FOR SELECT TO authenticated
    USING (id IN ('documents', 'photos', 'site-plans'));
CREATE POLICY tilmora_objects_read ON storage.objects FOR SELECT TO authenticated
    USING (public.may_use_object(bucket_id, name));
CREATE POLICY tilmora_objects_insert ON storage.objects FOR INSERT TO authenticated
    WITH CHECK (public.may_use_object(bucket_id, name) AND (owner IS NULL OR owner = (SELECT auth.uid())));
CREATE POLICY tilmora_objects_update ON storage.objects FOR UPDATE TO authenticated
    USING (public.may_use_object(bucket_id, name))
    WITH CHECK (public.may_use_object(bucket_id, name));
CREATE POLICY tilmora_objects_delete ON storage.objects FOR DELETE TO authenticated
    USING (public.may_use_object(bucket_id, name));

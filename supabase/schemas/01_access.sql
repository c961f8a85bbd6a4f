-- The current definition of organizations, their farms, people, roles and permissions; the permission helpers row-level security calls.
--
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
--
-- The team: removing members, role grants that never escalate and never leave a member without an
-- organization-wide role, invitations (their tokens seen only by those who may invite), notices to
-- every member, and the e-mails these write to the outbox.
--
-- An owner below is an active member who holds `team.roles.manage` for the whole organization: the
-- person who can still repair everything else. The last one is never removed or demoted.
--
-- E-mails: a procedure writes one email_outbox row per message with the organization's template
-- (subject and body as they stood when queued, placeholders unfilled) and the values for its
-- placeholders. The gateway fills them in, escapes the HTML part and delivers the row (an .eml file
-- in its data folder, or SMTP), then marks it delivered.
--
-- Invitation links are built from the web portal's address the backend is configured with (the
-- setting `tilmora.portal_origin`, which the gateway sets on its request connections; on another
-- deployment `ALTER DATABASE ... SET tilmora.portal_origin = 'https://...'`), never from the caller.

CREATE TABLE public.organizations (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    name text NOT NULL,
    -- Tag inventory below this many available tags counts as low stock.
    tag_low_stock_threshold integer DEFAULT 50 NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT organizations_name_check CHECK ((length(btrim(name)) > 0)),
    CONSTRAINT organizations_tag_low_stock_threshold_check CHECK ((tag_low_stock_threshold >= 0))
);

ALTER TABLE ONLY public.organizations
    ADD CONSTRAINT organizations_pkey PRIMARY KEY (id);

ALTER TABLE public.organizations
    ADD CONSTRAINT organizations_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

ALTER TABLE public.organizations ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.organizations TO service_role;
GRANT SELECT ON TABLE public.organizations TO authenticated;

CREATE TABLE public.user_profiles (
    id uuid NOT NULL,
    display_name text,
    email text,
    preferred_locale text,
    avatar_url text,
    updated_at timestamp with time zone,
    CONSTRAINT user_profiles_preferred_locale_check CHECK ((preferred_locale = ANY (ARRAY['en'::text, 'es'::text])))
);

ALTER TABLE ONLY public.user_profiles
    ADD CONSTRAINT user_profiles_pkey PRIMARY KEY (id);

ALTER TABLE public.user_profiles
    ADD CONSTRAINT user_profiles_avatar_url_length CHECK ((char_length(avatar_url) <= 2000)) NOT VALID;

ALTER TABLE public.user_profiles
    ADD CONSTRAINT user_profiles_display_name_length CHECK ((char_length(display_name) <= 200)) NOT VALID;

ALTER TABLE public.user_profiles
    ADD CONSTRAINT user_profiles_email_length CHECK ((char_length(email) <= 320)) NOT VALID;

ALTER TABLE ONLY public.user_profiles
    ADD CONSTRAINT user_profiles_id_fkey FOREIGN KEY (id) REFERENCES auth.users(id) ON DELETE CASCADE;

CREATE TRIGGER user_profiles_references_in_organization BEFORE INSERT OR UPDATE ON public.user_profiles FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

CREATE TRIGGER user_profiles_touch_updated_at BEFORE UPDATE ON public.user_profiles FOR EACH ROW EXECUTE FUNCTION public.tl_touch_updated_at();

ALTER TABLE public.user_profiles ENABLE ROW LEVEL SECURITY;

CREATE POLICY user_profiles_update_own ON user_profiles FOR UPDATE TO authenticated
    USING (id = (SELECT auth.uid())) WITH CHECK (id = (SELECT auth.uid()));

GRANT ALL ON TABLE public.user_profiles TO service_role;
GRANT SELECT ON TABLE public.user_profiles TO authenticated;

GRANT UPDATE(display_name) ON TABLE public.user_profiles TO authenticated;

GRANT UPDATE(preferred_locale) ON TABLE public.user_profiles TO authenticated;

GRANT UPDATE(avatar_url) ON TABLE public.user_profiles TO authenticated;

GRANT UPDATE(updated_at) ON TABLE public.user_profiles TO authenticated;

CREATE TABLE public.organization_memberships (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    user_id uuid NOT NULL,
    status text DEFAULT 'active'::text NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT organization_memberships_status_check CHECK ((status = ANY (ARRAY['active'::text, 'removed'::text, 'invited'::text, 'suspended'::text])))
);

ALTER TABLE ONLY public.organization_memberships
    ADD CONSTRAINT organization_memberships_pkey PRIMARY KEY (id);

CREATE UNIQUE INDEX organization_memberships_organization_id_user_id_key ON organization_memberships (organization_id, user_id);

CREATE INDEX organization_memberships_user_id_idx ON organization_memberships (user_id);

ALTER TABLE ONLY public.organization_memberships
    ADD CONSTRAINT organization_memberships_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.organization_memberships
    ADD CONSTRAINT organization_memberships_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id);

CREATE TRIGGER organization_memberships_references_in_organization BEFORE INSERT OR UPDATE ON public.organization_memberships FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.organization_memberships ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.organization_memberships TO service_role;
GRANT SELECT ON TABLE public.organization_memberships TO authenticated;

GRANT UPDATE(status) ON TABLE public.organization_memberships TO authenticated;

CREATE TABLE public.roles (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    name text NOT NULL,
    description text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT roles_name_check CHECK ((length(btrim(name)) > 0))
);

ALTER TABLE ONLY public.roles
    ADD CONSTRAINT roles_pkey PRIMARY KEY (id);

ALTER TABLE public.roles
    ADD CONSTRAINT roles_description_length CHECK ((char_length(description) <= 20000)) NOT VALID;

ALTER TABLE public.roles
    ADD CONSTRAINT roles_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

CREATE UNIQUE INDEX roles_organization_id_name_key ON roles (organization_id, name);

ALTER TABLE ONLY public.roles
    ADD CONSTRAINT roles_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE public.roles ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.roles TO service_role;
GRANT SELECT ON TABLE public.roles TO authenticated;

CREATE TABLE public.permissions (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    key text NOT NULL,
    module text NOT NULL,
    description text NOT NULL,
    is_high_risk boolean DEFAULT false NOT NULL,
    is_system_critical boolean DEFAULT false NOT NULL,
    CONSTRAINT permissions_key_check CHECK (((key = lower(key)) AND (key ~~ '%_._%'::text)))
);

ALTER TABLE ONLY public.permissions
    ADD CONSTRAINT permissions_pkey PRIMARY KEY (id);

ALTER TABLE public.permissions
    ADD CONSTRAINT permissions_description_length CHECK ((char_length(description) <= 20000)) NOT VALID;

CREATE UNIQUE INDEX permissions_key_key ON permissions (key);

ALTER TABLE public.permissions ENABLE ROW LEVEL SECURITY;

CREATE POLICY permissions_read ON permissions FOR SELECT TO authenticated USING (true);

GRANT ALL ON TABLE public.permissions TO service_role;
GRANT SELECT ON TABLE public.permissions TO authenticated;

INSERT INTO public.permissions (key, module, description, is_high_risk, is_system_critical) VALUES
    ('audit.read', 'audit', 'View the audit trail', false, false),
    ('certificates.delete', 'certificates', 'Delete certificates', true, false),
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
    ('team.update', 'team', 'Remove members and send notices', true, false),
    ('certificates.create', 'certificates', 'Add certificates and licenses', false, false),
    ('certificates.read', 'certificates', 'View certificates and licenses', false, false);

CREATE TABLE public.role_permissions (
    role_id uuid NOT NULL,
    permission_id uuid NOT NULL
);

CREATE UNIQUE INDEX role_permissions_role_id_permission_id_key ON role_permissions (role_id, permission_id);

ALTER TABLE ONLY public.role_permissions
    ADD CONSTRAINT role_permissions_permission_id_fkey FOREIGN KEY (permission_id) REFERENCES public.permissions(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.role_permissions
    ADD CONSTRAINT role_permissions_role_id_fkey FOREIGN KEY (role_id) REFERENCES public.roles(id) ON DELETE CASCADE;

ALTER TABLE public.role_permissions ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.role_permissions TO service_role;
GRANT SELECT ON TABLE public.role_permissions TO authenticated;

CREATE TABLE public.organization_invites (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    email text NOT NULL,
    role_id uuid,
    -- A farm-limited invitation (foreign key added once premises exists).
    premises_id uuid,
    expires_at timestamp with time zone NOT NULL,
    token text NOT NULL,
    status text DEFAULT 'pending'::text NOT NULL,
    invited_by uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT organization_invites_email_check CHECK ((length(btrim(email)) > 0)),
    CONSTRAINT organization_invites_status_check CHECK ((status = ANY (ARRAY['pending'::text, 'revoked'::text, 'accepted'::text])))
);

ALTER TABLE ONLY public.organization_invites
    ADD CONSTRAINT organization_invites_pkey PRIMARY KEY (id);

ALTER TABLE public.organization_invites
    ADD CONSTRAINT organization_invites_email_length CHECK ((char_length(email) <= 320)) NOT VALID;

CREATE INDEX organization_invites_organization_id_idx ON organization_invites (organization_id);

CREATE INDEX organization_invites_premises_id_idx ON organization_invites (premises_id);

CREATE UNIQUE INDEX organization_invites_token_key ON organization_invites (token);

ALTER TABLE ONLY public.organization_invites
    ADD CONSTRAINT organization_invites_invited_by_fkey FOREIGN KEY (invited_by) REFERENCES auth.users(id);

ALTER TABLE ONLY public.organization_invites
    ADD CONSTRAINT organization_invites_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.organization_invites
    ADD CONSTRAINT organization_invites_role_id_fkey FOREIGN KEY (role_id) REFERENCES public.roles(id) ON DELETE SET NULL;

CREATE TRIGGER organization_invites_references_in_organization BEFORE INSERT OR UPDATE ON public.organization_invites FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.organization_invites ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.organization_invites TO service_role;

GRANT SELECT(id) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(organization_id) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(email),UPDATE(email) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(role_id),UPDATE(role_id) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(premises_id),UPDATE(premises_id) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(expires_at),UPDATE(expires_at) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(status),UPDATE(status) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(invited_by) ON TABLE public.organization_invites TO authenticated;

GRANT SELECT(created_at) ON TABLE public.organization_invites TO authenticated;

CREATE TABLE public.licenses (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    -- The farm a licence was created for (no FK: premises refers back to licenses).
    premises_id uuid,
    license_number text NOT NULL,
    license_type text,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT licenses_license_number_check CHECK ((length(btrim(license_number)) > 0))
);

ALTER TABLE ONLY public.licenses
    ADD CONSTRAINT licenses_pkey PRIMARY KEY (id);

ALTER TABLE public.licenses
    ADD CONSTRAINT licenses_license_number_length CHECK ((char_length(license_number) <= 200)) NOT VALID;

ALTER TABLE public.licenses
    ADD CONSTRAINT licenses_license_type_length CHECK ((char_length(license_type) <= 200)) NOT VALID;

CREATE UNIQUE INDEX licenses_organization_id_license_number_key ON licenses (organization_id, license_number);

CREATE INDEX licenses_premises_id_idx ON licenses (premises_id);

ALTER TABLE ONLY public.licenses
    ADD CONSTRAINT licenses_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

CREATE TRIGGER licenses_references_in_organization BEFORE INSERT OR UPDATE ON public.licenses FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.licenses ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.licenses TO service_role;
GRANT SELECT,INSERT ON TABLE public.licenses TO authenticated;

CREATE TABLE public.premises (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    organization_id uuid NOT NULL,
    license_id uuid,
    name text NOT NULL,
    address_line1 text,
    city text,
    state text,
    postal_code text,
    jurisdiction text,
    is_active boolean DEFAULT true NOT NULL,
    created_at timestamp with time zone DEFAULT now() NOT NULL,
    CONSTRAINT premises_name_check CHECK ((length(btrim(name)) > 0))
);

ALTER TABLE ONLY public.premises
    ADD CONSTRAINT premises_pkey PRIMARY KEY (id);

ALTER TABLE public.premises
    ADD CONSTRAINT premises_address_line1_length CHECK ((char_length(address_line1) <= 200)) NOT VALID;

ALTER TABLE public.premises
    ADD CONSTRAINT premises_city_length CHECK ((char_length(city) <= 200)) NOT VALID;

ALTER TABLE public.premises
    ADD CONSTRAINT premises_jurisdiction_length CHECK ((char_length(jurisdiction) <= 200)) NOT VALID;

ALTER TABLE public.premises
    ADD CONSTRAINT premises_name_length CHECK ((char_length(name) <= 200)) NOT VALID;

ALTER TABLE public.premises
    ADD CONSTRAINT premises_postal_code_length CHECK ((char_length(postal_code) <= 200)) NOT VALID;

ALTER TABLE public.premises
    ADD CONSTRAINT premises_state_length CHECK ((char_length(state) <= 200)) NOT VALID;

CREATE UNIQUE INDEX premises_organization_id_name_key ON premises (organization_id, name);

ALTER TABLE ONLY public.premises
    ADD CONSTRAINT premises_license_id_fkey FOREIGN KEY (license_id) REFERENCES public.licenses(id) ON DELETE SET NULL;

ALTER TABLE ONLY public.premises
    ADD CONSTRAINT premises_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

CREATE TRIGGER premises_references_in_organization BEFORE INSERT OR UPDATE ON public.premises FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.premises ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.premises TO service_role;
GRANT SELECT,INSERT ON TABLE public.premises TO authenticated;

GRANT UPDATE(license_id) ON TABLE public.premises TO authenticated;

GRANT UPDATE(name) ON TABLE public.premises TO authenticated;

GRANT UPDATE(address_line1) ON TABLE public.premises TO authenticated;

GRANT UPDATE(city) ON TABLE public.premises TO authenticated;

GRANT UPDATE(state) ON TABLE public.premises TO authenticated;

GRANT UPDATE(postal_code) ON TABLE public.premises TO authenticated;

GRANT UPDATE(jurisdiction) ON TABLE public.premises TO authenticated;

ALTER TABLE ONLY public.organization_invites
    ADD CONSTRAINT organization_invites_premises_id_fkey FOREIGN KEY (premises_id) REFERENCES public.premises(id);

CREATE TABLE public.membership_roles (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    membership_id uuid NOT NULL,
    role_id uuid NOT NULL,
    -- NULL = organization-wide; a farm id = this role on that farm only.
    resource_scope_id uuid,
    created_at timestamp with time zone DEFAULT now() NOT NULL
);

ALTER TABLE ONLY public.membership_roles
    ADD CONSTRAINT membership_roles_pkey PRIMARY KEY (id);

CREATE INDEX membership_roles_membership_id_idx ON membership_roles (membership_id);

-- NULL scope counts as one value: one organization-wide grant of a role per membership.
CREATE UNIQUE INDEX membership_roles_membership_id_role_id_scope_key ON membership_roles (membership_id, role_id, resource_scope_id) NULLS NOT DISTINCT;

CREATE INDEX membership_roles_resource_scope_id_idx ON membership_roles (resource_scope_id);

CREATE INDEX membership_roles_role_id_idx ON membership_roles (role_id);

ALTER TABLE ONLY public.membership_roles
    ADD CONSTRAINT membership_roles_membership_id_fkey FOREIGN KEY (membership_id) REFERENCES public.organization_memberships(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.membership_roles
    ADD CONSTRAINT membership_roles_resource_scope_id_fkey FOREIGN KEY (resource_scope_id) REFERENCES public.premises(id) ON DELETE CASCADE;

ALTER TABLE ONLY public.membership_roles
    ADD CONSTRAINT membership_roles_role_id_fkey FOREIGN KEY (role_id) REFERENCES public.roles(id) ON DELETE CASCADE;

CREATE TRIGGER membership_roles_references_in_organization BEFORE INSERT OR UPDATE ON public.membership_roles FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.membership_roles ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.membership_roles TO service_role;
GRANT SELECT,INSERT,DELETE ON TABLE public.membership_roles TO authenticated;

CREATE TABLE public.devices (
    id uuid DEFAULT gen_random_uuid() NOT NULL,
    user_id uuid NOT NULL,
    device_identifier text NOT NULL,
    platform text NOT NULL,
    apns_environment text,
    apns_token text,
    organization_id uuid,
    last_seen_at timestamp with time zone,
    display_name text,
    revoked_at timestamp with time zone,
    CONSTRAINT devices_apns_environment_check CHECK ((apns_environment = ANY (ARRAY['sandbox'::text, 'production'::text]))),
    CONSTRAINT devices_device_identifier_check CHECK ((length(device_identifier) > 0))
);

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_pkey PRIMARY KEY (id);

ALTER TABLE public.devices
    ADD CONSTRAINT devices_apns_token_length CHECK ((char_length(apns_token) <= 1000)) NOT VALID;

ALTER TABLE public.devices
    ADD CONSTRAINT devices_device_identifier_length CHECK ((char_length(device_identifier) <= 200)) NOT VALID;

ALTER TABLE public.devices
    ADD CONSTRAINT devices_display_name_length CHECK ((char_length(display_name) <= 200)) NOT VALID;

CREATE INDEX devices_organization_id_idx ON devices (organization_id);

CREATE UNIQUE INDEX devices_user_id_device_identifier_key ON devices (user_id, device_identifier);

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_organization_id_fkey FOREIGN KEY (organization_id) REFERENCES public.organizations(id);

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_user_id_fkey FOREIGN KEY (user_id) REFERENCES auth.users(id);

CREATE TRIGGER devices_references_in_organization BEFORE INSERT OR UPDATE ON public.devices FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

ALTER TABLE public.devices ENABLE ROW LEVEL SECURITY;

GRANT ALL ON TABLE public.devices TO service_role;
GRANT SELECT,INSERT ON TABLE public.devices TO authenticated;

GRANT UPDATE(device_identifier) ON TABLE public.devices TO authenticated;

GRANT UPDATE(platform) ON TABLE public.devices TO authenticated;

GRANT UPDATE(apns_environment) ON TABLE public.devices TO authenticated;

GRANT UPDATE(apns_token) ON TABLE public.devices TO authenticated;

GRANT UPDATE(organization_id) ON TABLE public.devices TO authenticated;

GRANT UPDATE(last_seen_at) ON TABLE public.devices TO authenticated;

GRANT UPDATE(display_name) ON TABLE public.devices TO authenticated;

GRANT UPDATE(revoked_at) ON TABLE public.devices TO authenticated;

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

GRANT ALL ON TABLE public.user_permissions TO service_role;
GRANT SELECT ON TABLE public.user_permissions TO authenticated;

-- Farms on which the caller holds any of the keys: has_permission over every farm, as one query
-- (for the same reason; the database tests check that the two agree).
CREATE FUNCTION public.permitted_farms(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.permitted_farms(VARIADIC p_keys text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.permitted_farms(VARIADIC p_keys text[]) TO authenticated;
GRANT ALL ON FUNCTION public.permitted_farms(VARIADIC p_keys text[]) TO service_role;

CREATE POLICY premises_update ON premises FOR UPDATE TO authenticated
    USING (id = ANY ((SELECT public.permitted_farms('farms.update'))::uuid[]))
    WITH CHECK (id = ANY ((SELECT public.permitted_farms('farms.update'))::uuid[]));

-- Organizations where the caller holds any of the keys for the organization as a whole. Writes of
-- rows that belong to no farm ask this.
CREATE FUNCTION public.permitted_organizations(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(o), '{}')
        FROM unnest(public.member_organizations()) o
        WHERE EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE public.has_permission(o, NULL, k)));
END
$$;

REVOKE ALL ON FUNCTION public.permitted_organizations(VARIADIC p_keys text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.permitted_organizations(VARIADIC p_keys text[]) TO authenticated;
GRANT ALL ON FUNCTION public.permitted_organizations(VARIADIC p_keys text[]) TO service_role;

CREATE POLICY organization_memberships_update ON organization_memberships FOR UPDATE TO authenticated
    USING (organization_id = ANY ((SELECT public.permitted_organizations('team.update'))::uuid[]))
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('team.update'))::uuid[]));

CREATE POLICY organization_invites_update ON organization_invites FOR UPDATE TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('team.invite'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('team.invite'))::uuid[])))
    WITH CHECK (premises_id = ANY ((SELECT public.permitted_farms('team.invite'))::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.permitted_organizations('team.invite'))::uuid[])));

-- licenses.premises_id has no foreign key (the farm refers back to its licence), so the farm's
-- organization is checked here.
CREATE POLICY licenses_insert ON licenses FOR INSERT TO authenticated
    WITH CHECK ((premises_id = ANY ((SELECT public.permitted_farms('farms.create', 'farms.update'))::uuid[])
                 AND EXISTS (SELECT 1 FROM premises f WHERE f.id = premises_id AND f.organization_id = licenses.organization_id))
                OR (premises_id IS NULL
                    AND organization_id = ANY ((SELECT public.permitted_organizations('farms.create', 'farms.update'))::uuid[])));

-- A new farm is an organization-wide act.
CREATE POLICY premises_insert ON premises FOR INSERT TO authenticated
    WITH CHECK (organization_id = ANY ((SELECT public.permitted_organizations('farms.create'))::uuid[]));

CREATE FUNCTION public.tl_invite_links()
RETURNS TABLE (id uuid, organization_id uuid, token text, invite_url text)
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT i.id, i.organization_id, i.token,
           CASE WHEN coalesce(current_setting('tilmora.portal_origin', true), '') ~ '^https?://[^/\s?#]+/?$'
                THEN rtrim(current_setting('tilmora.portal_origin', true), '/') || '/invite/' || i.token END
    FROM organization_invites i
    WHERE i.status = 'pending'
      AND ((i.premises_id IS NULL AND i.organization_id = ANY (public.permitted_organizations('team.invite')))
           OR i.premises_id = ANY (public.permitted_farms('team.invite')))
$$;

REVOKE ALL ON FUNCTION public.tl_invite_links() FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_invite_links() TO authenticated;
GRANT ALL ON FUNCTION public.tl_invite_links() TO service_role;

CREATE VIEW organization_invite_links WITH (security_invoker = true) AS
SELECT l.id, l.organization_id, l.token, l.invite_url FROM public.tl_invite_links() l;

GRANT SELECT ON TABLE public.organization_invite_links TO authenticated;
GRANT SELECT ON TABLE public.organization_invite_links TO service_role;

-- Whether the caller is an active member of the organization.
CREATE FUNCTION public.is_member(p_org uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT EXISTS (
            SELECT 1 FROM organization_memberships m
            WHERE m.user_id = auth.uid() AND m.organization_id = p_org AND m.status = 'active'));
END
$$;

REVOKE ALL ON FUNCTION public.is_member(p_org uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.is_member(p_org uuid) TO authenticated;
GRANT ALL ON FUNCTION public.is_member(p_org uuid) TO service_role;

-- Whether the caller holds p_key in p_org on farm p_farm. With p_farm NULL (an action on the
-- organization as a whole) only roles granted without a farm scope count; with a farm, roles granted
-- without a scope or for exactly that farm count, and the farm must belong to the organization. A
-- role granted for one farm never counts on another.
CREATE FUNCTION public.has_permission(p_org uuid, p_farm uuid, p_key text) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.has_permission(p_org uuid, p_farm uuid, p_key text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.has_permission(p_org uuid, p_farm uuid, p_key text) TO authenticated;
GRANT ALL ON FUNCTION public.has_permission(p_org uuid, p_farm uuid, p_key text) TO service_role;

-- Whether the caller may see farm p_farm of p_org at all: a role without a farm scope, a role scoped
-- to that farm, or a membership with no role (which is limited to no farm and holds no key).
CREATE FUNCTION public.can_see_farm(p_org uuid, p_farm uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.can_see_farm(p_org uuid, p_farm uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.can_see_farm(p_org uuid, p_farm uuid) TO authenticated;
GRANT ALL ON FUNCTION public.can_see_farm(p_org uuid, p_farm uuid) TO service_role;

-- Organizations the caller is an active member of.
CREATE FUNCTION public.member_organizations() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(m.organization_id), '{}')
        FROM organization_memberships m
        WHERE m.user_id = auth.uid() AND m.status = 'active');
END
$$;

REVOKE ALL ON FUNCTION public.member_organizations() FROM PUBLIC;
GRANT ALL ON FUNCTION public.member_organizations() TO authenticated;
GRANT ALL ON FUNCTION public.member_organizations() TO service_role;

CREATE POLICY organizations_read ON organizations FOR SELECT TO authenticated
    USING (id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY organization_memberships_read ON organization_memberships FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY roles_read ON roles FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.member_organizations())::uuid[]));

CREATE POLICY role_permissions_read ON role_permissions FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM roles r WHERE r.id = role_id
                   AND r.organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

CREATE POLICY devices_insert_own ON devices FOR INSERT TO authenticated
    WITH CHECK (user_id = (SELECT auth.uid())
                AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

CREATE POLICY devices_own ON devices FOR SELECT TO authenticated
    USING (user_id = (SELECT auth.uid())
           AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

CREATE POLICY devices_update_own ON devices FOR UPDATE TO authenticated
    USING (user_id = (SELECT auth.uid())
           AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])))
    WITH CHECK (user_id = (SELECT auth.uid())
                AND (organization_id IS NULL OR organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

-- Organizations where the caller sees every farm, present and future: a role granted without a farm
-- scope, or no role at all. (A farm inserted by the statement itself is not among visible_farms(),
-- whose snapshot predates it; a farm's own row policy therefore asks this first.)
CREATE FUNCTION public.all_farm_organizations() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.all_farm_organizations() FROM PUBLIC;
GRANT ALL ON FUNCTION public.all_farm_organizations() TO authenticated;
GRANT ALL ON FUNCTION public.all_farm_organizations() TO service_role;

-- Farms the caller may see: can_see_farm over every farm, as one query (row policies ask this once
-- per statement, and a page with embeds asks it for several tables). The database tests check that
-- it agrees with can_see_farm.
CREATE FUNCTION public.visible_farms() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.visible_farms() FROM PUBLIC;
GRANT ALL ON FUNCTION public.visible_farms() TO authenticated;
GRANT ALL ON FUNCTION public.visible_farms() TO service_role;

CREATE POLICY licenses_read ON licenses FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.visible_farms())::uuid[])
           OR (premises_id IS NULL AND organization_id = ANY ((SELECT public.member_organizations())::uuid[])));

CREATE POLICY premises_read ON premises FOR SELECT TO authenticated
    USING (organization_id = ANY ((SELECT public.all_farm_organizations())::uuid[])
           OR id = ANY ((SELECT public.visible_farms())::uuid[]));

-- Organizations where the caller holds any of the keys on at least one farm or for the whole
-- organization. Only reads of rows that belong to no particular farm (the audit trail, e-mail
-- templates, a farm-less licence or count row) ask this: a farm-scoped reader sees them as before.
CREATE FUNCTION public.readable_organizations(VARIADIC p_keys text[]) RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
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

REVOKE ALL ON FUNCTION public.readable_organizations(VARIADIC p_keys text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.readable_organizations(VARIADIC p_keys text[]) TO authenticated;
GRANT ALL ON FUNCTION public.readable_organizations(VARIADIC p_keys text[]) TO service_role;

CREATE POLICY organization_invites_read ON organization_invites FOR SELECT TO authenticated
    USING (premises_id = ANY ((SELECT public.permitted_farms('team.read', 'team.invite'))::uuid[])
           OR (premises_id IS NULL
               AND organization_id = ANY ((SELECT public.readable_organizations('team.read', 'team.invite'))::uuid[])));

-- A grant is read with team.read; made or taken back with team.roles.manage on the grant's own
-- scope, and only for a role whose every key the granter holds on that scope.
CREATE POLICY membership_roles_read ON membership_roles FOR SELECT TO authenticated
    USING (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                   AND m.organization_id = ANY ((SELECT public.readable_organizations('team.read'))::uuid[])));

-- Users who share an active membership with the caller (whose profiles the caller may read).
CREATE FUNCTION public.fellow_members() RETURNS uuid[]
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT coalesce(array_agg(DISTINCT m.user_id), '{}')
        FROM organization_memberships m
        WHERE m.status = 'active' AND m.organization_id = ANY (public.member_organizations()));
END
$$;

REVOKE ALL ON FUNCTION public.fellow_members() FROM PUBLIC;
GRANT ALL ON FUNCTION public.fellow_members() TO authenticated;
GRANT ALL ON FUNCTION public.fellow_members() TO service_role;

CREATE POLICY user_profiles_read ON user_profiles FOR SELECT TO authenticated
    USING (id = (SELECT auth.uid()) OR id = ANY ((SELECT public.fellow_members())::uuid[]));

-- Whether the caller holds, on the scope of a role grant, every key the role gives: nobody grants
-- more than they hold.
CREATE FUNCTION public.holds_role(p_org uuid, p_role uuid, p_farm uuid) RETURNS boolean
    LANGUAGE plpgsql STABLE SECURITY DEFINER
    SET search_path TO 'public', 'pg_temp'
    SET plan_cache_mode TO 'force_generic_plan'
    AS $$
BEGIN
    RETURN (
        SELECT NOT EXISTS (
            SELECT 1 FROM role_permissions rp JOIN permissions p ON p.id = rp.permission_id
            WHERE rp.role_id = p_role AND NOT public.has_permission(p_org, p_farm, p.key)));
END
$$;

REVOKE ALL ON FUNCTION public.holds_role(p_org uuid, p_role uuid, p_farm uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.holds_role(p_org uuid, p_role uuid, p_farm uuid) TO authenticated;
GRANT ALL ON FUNCTION public.holds_role(p_org uuid, p_role uuid, p_farm uuid) TO service_role;

CREATE POLICY membership_roles_delete ON membership_roles FOR DELETE TO authenticated
    USING (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                   AND public.has_permission(m.organization_id, resource_scope_id, 'team.roles.manage')
                   AND public.holds_role(m.organization_id, role_id, resource_scope_id)));

CREATE POLICY membership_roles_insert ON membership_roles FOR INSERT TO authenticated
    WITH CHECK (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                        AND public.has_permission(m.organization_id, resource_scope_id, 'team.roles.manage')
                        AND public.holds_role(m.organization_id, role_id, resource_scope_id)));

-- Refuses with a plain sentence (the client shows it as it stands).
CREATE FUNCTION public.tl_refuse(p_message text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING MESSAGE = p_message, ERRCODE = 'P0001';
END;
$$;

REVOKE ALL ON FUNCTION public.tl_refuse(p_message text) FROM PUBLIC;

-- The caller lacks the right: a bare refusal, as for a table write the policies stop.
CREATE FUNCTION public.tl_forbid()
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING MESSAGE = 'permission denied', ERRCODE = '42501';
END;
$$;

REVOKE ALL ON FUNCTION public.tl_forbid() FROM PUBLIC;

-- A reference to a row outside the caller's organization or farm answers as a
-- missing foreign key, exactly as for an id that does not exist.
CREATE OR REPLACE FUNCTION public.tl_refuse_reference(p_from_table text, p_from_column text, p_table text, p_value text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    RAISE EXCEPTION USING
        MESSAGE = format('permission denied to refer from "%s"."%s" to that row of "%s"', p_from_table, p_from_column,
                         p_table),
        DETAIL = format('Key (%s)=(%s) names no row of "%s" the caller may use here.', p_from_column, p_value, p_table),
        CONSTRAINT = p_from_table || '_' || p_from_column || '_fkey',
        ERRCODE = '42501';
END;
$$;

REVOKE ALL ON FUNCTION public.tl_refuse_reference(p_from_table text, p_from_column text, p_table text, p_value text) FROM PUBLIC;

-- Whether the caller may see rows of a farm at all: an active member of its
-- organization with a role there or organization-wide. A farm the caller cannot
-- see reads as missing; one the caller sees without the needed right is refused.
CREATE FUNCTION public.tl_farm_visible(p_org uuid, p_farm uuid)
RETURNS boolean
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT p_org IS NOT NULL AND p_farm IS NOT NULL
           AND EXISTS (SELECT 1 FROM premises f WHERE f.id = p_farm AND f.organization_id = p_org)
           AND coalesce(public.can_see_farm(p_org, p_farm), false)
$$;

REVOKE ALL ON FUNCTION public.tl_farm_visible(p_org uuid, p_farm uuid) FROM PUBLIC;

-- The common gate of a procedure working on rows of one farm: a farm the caller
-- cannot see answers `p_missing`; without `p_key` on that farm, a refusal.
CREATE FUNCTION public.tl_require_farm(p_org uuid, p_farm uuid, p_key text, p_missing text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NOT coalesce(public.tl_farm_visible(p_org, p_farm), false) THEN
        PERFORM public.tl_refuse(p_missing);
    END IF;
    IF NOT coalesce(public.has_permission(p_org, p_farm, p_key), false) THEN
        PERFORM public.tl_forbid();
    END IF;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_require_farm(p_org uuid, p_farm uuid, p_key text, p_missing text) FROM PUBLIC;

-- The farm named by `p_premises`, checked the same way; gives its organization.
CREATE FUNCTION public.tl_checked_farm(p_premises uuid, p_key text)
RETURNS uuid
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid;
BEGIN
    IF p_premises IS NULL THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = p_premises;
    PERFORM public.tl_require_farm(v_org, p_premises, p_key, 'That farm could not be found.');
    RETURN v_org;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_farm(p_premises uuid, p_key text) FROM PUBLIC;

-- The farms a count covers: the one asked for, or every farm of the organization;
-- of those, the ones where the caller holds `p_key`. The caller must be a member;
-- a farm asked for that the caller cannot see reads as missing.
CREATE FUNCTION public.tl_readable_farms(p_org uuid, p_premises uuid, p_key text)
RETURNS uuid[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
BEGIN
    IF p_org IS NULL THEN
        PERFORM public.tl_refuse('p_org is required');
    END IF;
    IF NOT coalesce(public.is_member(p_org), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF p_premises IS NOT NULL AND NOT public.tl_farm_visible(p_org, p_premises) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    RETURN coalesce((
        SELECT array_agg(f.id ORDER BY f.name, f.id)
        FROM premises f
        WHERE f.organization_id = p_org AND (p_premises IS NULL OR f.id = p_premises)
          AND coalesce(public.has_permission(p_org, f.id, p_key), false)), '{}');
END;
$$;

REVOKE ALL ON FUNCTION public.tl_readable_farms(p_org uuid, p_premises uuid, p_key text) FROM PUBLIC;

-- A person's name in the feed: display name, else e-mail, else a neutral word.
CREATE FUNCTION public.tl_person_name(p_user uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT CASE WHEN p_user IS NULL THEN NULL
                ELSE coalesce((SELECT coalesce(nullif(btrim(u.display_name), ''), u.email)
                               FROM user_profiles u WHERE u.id = p_user), 'Unknown user') END
$$;

REVOKE ALL ON FUNCTION public.tl_person_name(p_user uuid) FROM PUBLIC;

-- Whether `p_user` is an owner of `p_org` (see the top of this file).
CREATE FUNCTION public.tl_is_owner(p_org uuid, p_user uuid)
RETURNS boolean
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (
        SELECT 1
        FROM organization_memberships m
        JOIN membership_roles mr ON mr.membership_id = m.id AND mr.resource_scope_id IS NULL
        JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
        JOIN role_permissions rp ON rp.role_id = r.id
        JOIN permissions p ON p.id = rp.permission_id AND p.key = 'team.roles.manage'
        WHERE m.organization_id = p_org AND m.user_id = p_user AND m.status = 'active')
$$;

REVOKE ALL ON FUNCTION public.tl_is_owner(p_org uuid, p_user uuid) FROM PUBLIC;

-- How many owners `p_org` has.
CREATE FUNCTION public.tl_owner_count(p_org uuid)
RETURNS bigint
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT count(*) FROM organization_memberships m
    WHERE m.organization_id = p_org AND m.status = 'active' AND public.tl_is_owner(p_org, m.user_id)
$$;

REVOKE ALL ON FUNCTION public.tl_owner_count(p_org uuid) FROM PUBLIC;

-- A client's change of a membership (the only column it may write is `status`, and only with
-- `team.update`, which the row policy asks): the one change it may make is removing another member,
-- and never the last owner. The removed member's access ends with the statement, since every
-- permission check reads active memberships only.
CREATE FUNCTION public.tl_guard_membership_update()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.status IS NOT DISTINCT FROM OLD.status THEN
        RETURN NEW;
    END IF;
    IF NEW.status <> 'removed' THEN
        PERFORM public.tl_refuse('A member can only be removed here.');
    END IF;
    IF OLD.user_id = auth.uid() THEN
        PERFORM public.tl_refuse('You can''t remove yourself from the organization.');
    END IF;
    IF OLD.status = 'active' AND public.tl_is_owner(OLD.organization_id, OLD.user_id)
       AND public.tl_owner_count(OLD.organization_id) <= 1 THEN
        PERFORM public.tl_refuse('The organization''s last owner can''t be removed.');
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_guard_membership_update() FROM PUBLIC;

CREATE TRIGGER organization_memberships_guard_client_update BEFORE UPDATE ON organization_memberships
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_guard_membership_update();

-- After a client's delete: a member keeps at least one organization-wide role (a member with only
-- farm-scoped grants is another matter: those are not touched here), and the organization keeps an
-- owner. Checked after the statement, so a delete of several grants is judged by what remains.
CREATE FUNCTION public.tl_guard_membership_roles_delete()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_member organization_memberships%ROWTYPE;
BEGIN
    SELECT * INTO v_member FROM organization_memberships WHERE id = OLD.membership_id;
    IF NOT FOUND OR v_member.status <> 'active' THEN
        RETURN NULL;
    END IF;
    IF OLD.resource_scope_id IS NULL AND NOT EXISTS (
        SELECT 1 FROM membership_roles mr WHERE mr.membership_id = OLD.membership_id AND mr.resource_scope_id IS NULL) THEN
        PERFORM public.tl_refuse('A member needs at least one role.');
    END IF;
    IF public.tl_owner_count(v_member.organization_id) = 0 THEN
        PERFORM public.tl_refuse('The organization''s last owner must keep a role that manages the team.');
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_guard_membership_roles_delete() FROM PUBLIC;

CREATE TRIGGER membership_roles_guard_client_delete AFTER DELETE ON membership_roles
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_guard_membership_roles_delete();

-- A client's change of an invitation: a status change only revokes a pending one; a new role is
-- one the changer could invite with; no invitation lasts longer than 14 days from now.
CREATE FUNCTION public.tl_guard_invite_update()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
BEGIN
    IF NEW.status IS DISTINCT FROM OLD.status AND NOT (OLD.status = 'pending' AND NEW.status = 'revoked') THEN
        PERFORM public.tl_refuse('A pending invitation can only be revoked.');
    END IF;
    IF NEW.role_id IS NOT NULL AND NEW.role_id IS DISTINCT FROM OLD.role_id
       AND NOT public.holds_role(NEW.organization_id, NEW.role_id, NEW.premises_id) THEN
        PERFORM public.tl_refuse('You can''t invite someone with a role that has permissions you don''t have.');
    END IF;
    IF NEW.expires_at IS DISTINCT FROM OLD.expires_at AND NEW.expires_at > now() + interval '14 days' THEN
        PERFORM public.tl_refuse('An invitation can last at most 14 days.');
    END IF;
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_guard_invite_update() FROM PUBLIC;

-- Named to fire after the organization check of the same row.
CREATE TRIGGER organization_invites_revoke_only BEFORE UPDATE ON organization_invites
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_guard_invite_update();

-- Invites `p_email` (spaces and tabs around it dropped, letter case kept) into `p_org` with the
-- optional role `p_role_id`, on farm `p_premises` only when one is given. Needs `team.invite` (on
-- that farm), and a role whose every key the inviter holds. A new invitation of the same address
-- replaces any pending one, so only the newest link works. `p_origin` is not used: the link is made
-- from the backend's own portal address. Queues the "invite" e-mail; gives {invite_url}.
CREATE FUNCTION public.invite_to_organization(p_org uuid, p_email text, p_origin text DEFAULT NULL,
                                              p_role_id uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_email text := btrim(coalesce(p_email, ''), E' \t');
    v_domain text := split_part(v_email, '@', 2);
    v_role roles%ROWTYPE;
    v_origin text;
    v_token text;
    v_expires timestamptz := now() + interval '14 days';
    v_invite organization_invites%ROWTYPE;
    v_org_name text;
BEGIN
    IF p_premises IS NULL THEN
        IF NOT coalesce(public.has_permission(p_org, NULL, 'team.invite'), false) THEN
            PERFORM public.tl_forbid();
        END IF;
    ELSE
        PERFORM public.tl_require_farm(p_org, p_premises, 'team.invite', 'That farm could not be found.');
    END IF;
    IF v_email = '' OR v_email ~ '\s' OR length(v_email) > 254
       OR length(v_email) - length(replace(v_email, '@', '')) <> 1 OR split_part(v_email, '@', 1) = ''
       OR v_domain NOT LIKE '%.%' OR v_domain LIKE '.%' OR v_domain LIKE '%.' THEN
        PERFORM public.tl_refuse('Enter a valid email address.');
    END IF;
    IF p_role_id IS NOT NULL THEN
        SELECT * INTO v_role FROM roles WHERE id = p_role_id AND organization_id = p_org;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('organization_invites', 'role_id', 'roles', p_role_id::text);
        END IF;
        IF NOT public.holds_role(p_org, p_role_id, p_premises) THEN
            PERFORM public.tl_refuse('You can''t invite someone with a role that has permissions you don''t have.');
        END IF;
    END IF;
    IF EXISTS (SELECT 1 FROM organization_memberships m
               JOIN auth.users u ON u.id = m.user_id
               LEFT JOIN user_profiles p ON p.id = m.user_id
               WHERE m.organization_id = p_org AND m.status = 'active'
                 AND (lower(u.email) = lower(v_email) OR lower(p.email) = lower(v_email))) THEN
        PERFORM public.tl_refuse('That person is already a member of this organization.');
    END IF;
    v_origin := public.tl_portal_origin();

    UPDATE organization_invites SET status = 'revoked'
    WHERE organization_id = p_org AND status = 'pending' AND lower(email) = lower(v_email)
      AND premises_id IS NOT DISTINCT FROM p_premises;

    v_token := replace(gen_random_uuid()::text, '-', '') || replace(gen_random_uuid()::text, '-', '');
    INSERT INTO organization_invites (organization_id, email, role_id, premises_id, expires_at, token, status, invited_by)
    VALUES (p_org, v_email, p_role_id, p_premises, v_expires, v_token, 'pending', auth.uid())
    RETURNING * INTO v_invite;
    PERFORM public.tl_audit(p_org, auth.uid(), 'organization_invites.insert', 'organization_invites', v_invite.id::text,
                            NULL, NULL, NULL, to_jsonb(v_invite) - 'token');

    SELECT name INTO v_org_name FROM organizations WHERE id = p_org;
    PERFORM public.tl_queue_email(p_org, 'invite', v_email, jsonb_build_object(
        'org_name', v_org_name,
        'inviter_name', public.tl_sender_name(auth.uid()),
        'role_name', coalesce(v_role.name, 'Member'),
        'invite_url', v_origin || '/invite/' || v_token,
        'expires_at', public.tl_email_date(v_expires),
        'app_url', v_origin));
    RETURN jsonb_build_object('invite_url', v_origin || '/invite/' || v_token);
END;
$$;

REVOKE ALL ON FUNCTION public.invite_to_organization(p_org uuid, p_email text, p_origin text, p_role_id uuid, p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.invite_to_organization(p_org uuid, p_email text, p_origin text, p_role_id uuid, p_premises uuid) TO authenticated;
GRANT ALL ON FUNCTION public.invite_to_organization(p_org uuid, p_email text, p_origin text, p_role_id uuid, p_premises uuid) TO service_role;

-- Whether the caller holds p_key for a row of p_org on p_farm: on that farm, or, for a row of no
-- farm, as the row policies read such rows (any farm to read, the whole organization to change).
CREATE FUNCTION public.tl_row_key(p_org uuid, p_farm uuid, p_key text, p_reading boolean)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT CASE
        WHEN p_farm IS NOT NULL THEN coalesce(public.has_permission(p_org, p_farm, p_key), false)
        WHEN p_reading THEN p_org = ANY (public.readable_organizations(p_key))
        ELSE coalesce(public.has_permission(p_org, NULL, p_key), false)
    END
$$;

REVOKE ALL ON FUNCTION public.tl_row_key(p_org uuid, p_farm uuid, p_key text, p_reading boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_row_key(p_org uuid, p_farm uuid, p_key text, p_reading boolean) TO service_role;

-- Whether the caller holds any of p_keys for a row of p_org on p_farm.
CREATE FUNCTION public.tl_row_keys(p_org uuid, p_farm uuid, p_keys text[], p_reading boolean)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE public.tl_row_key(p_org, p_farm, k, p_reading))
$$;

REVOKE ALL ON FUNCTION public.tl_row_keys(p_org uuid, p_farm uuid, p_keys text[], p_reading boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_row_keys(p_org uuid, p_farm uuid, p_keys text[], p_reading boolean) TO service_role;

-- The e-mail (null for an operator, who has none) of the user an access token names, as one row
-- when the token may still act, no row when it may not: the user is usable (not switched off,
-- banned or deleted); its sign-in was not ended (sign-out and every revocation revoke all of a
-- sign-in's refresh tokens); a crew operator's sign-in needs the operator and its membership still
-- active; and a person whose every membership has ended (removed or suspended) acts no more.
CREATE OR REPLACE FUNCTION public.tl_token_user(p_user uuid, p_session uuid)
RETURNS TABLE (email text)
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan
AS $$
BEGIN
    RETURN QUERY
    SELECT u.email
    FROM auth.users u
    JOIN auth.sessions s ON s.id = p_session AND s.user_id = u.id
    WHERE u.id = p_user
      AND u.disabled_at IS NULL AND u.deleted_at IS NULL AND (u.banned_until IS NULL OR u.banned_until <= now())
      AND (s.not_after IS NULL OR s.not_after > now())
      AND EXISTS (SELECT 1 FROM auth.refresh_tokens t WHERE t.session_id = s.id AND t.revoked_at IS NULL)
      AND NOT EXISTS (
          SELECT 1 FROM auth.refresh_tokens t
          WHERE t.session_id = s.id AND t.operator_id IS NOT NULL
            AND NOT EXISTS (SELECT 1 FROM crew_operators c
                            JOIN organization_memberships m ON m.organization_id = c.organization_id
                                 AND m.user_id = c.user_id AND m.status = 'active'
                            WHERE c.id = t.operator_id AND c.is_active))
      AND (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.user_id = u.id AND m.status = 'active')
           OR NOT EXISTS (SELECT 1 FROM organization_memberships m
                          WHERE m.user_id = u.id AND m.status IN ('removed', 'suspended')));
END
$$;

REVOKE ALL ON FUNCTION public.tl_token_user(p_user uuid, p_session uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.tl_token_user(p_user uuid, p_session uuid) TO service_role;

-- Ends every sign-in of p_user.
CREATE FUNCTION public.tl_end_sessions(p_user uuid)
RETURNS void
LANGUAGE sql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now()
    WHERE user_id = p_user AND revoked_at IS NULL
$$;

REVOKE ALL ON FUNCTION public.tl_end_sessions(p_user uuid) FROM PUBLIC;

-- A member removed or suspended (by a client or a procedure) is signed out everywhere.
-- A person removed or suspended from one organization keeps the sign-ins that still serve their
-- other organizations (where they remain an active member): row-level security already closes the
-- organization they left. Their sign-ins end everywhere once no active membership is left.
CREATE OR REPLACE FUNCTION public.tl_membership_ended()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_user uuid;
BEGIN
    IF TG_OP = 'DELETE' THEN
        IF OLD.status <> 'active' THEN
            RETURN NULL;
        END IF;
        v_user := OLD.user_id;
    ELSIF OLD.status = 'active' AND NEW.status <> 'active' THEN
        v_user := NEW.user_id;
    ELSE
        RETURN NULL;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM organization_memberships m WHERE m.user_id = v_user AND m.status = 'active') THEN
        PERFORM public.tl_end_sessions(v_user);
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_membership_ended() FROM PUBLIC;

CREATE TRIGGER organization_memberships_end_sessions AFTER UPDATE OF status OR DELETE ON organization_memberships
    FOR EACH ROW EXECUTE FUNCTION public.tl_membership_ended();

CREATE FUNCTION public.tl_profile_touched()
RETURNS trigger
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    NEW.updated_at := now();
    RETURN NEW;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_profile_touched() FROM PUBLIC;

-- Whatever time a client's write carries, the profile changed now.
CREATE TRIGGER user_profiles_updated_at BEFORE INSERT OR UPDATE ON user_profiles
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon')) EXECUTE FUNCTION public.tl_profile_touched();

-- Every active member who reaches farm `p_premises` through a role: organization-wide roles marked
-- "organization", roles held on this farm only marked "farm"; one entry per member, ordered by name.
-- Any member who sees the farm may read it.
CREATE FUNCTION public.get_farm_access(p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid;
BEGIN
    IF p_premises IS NULL THEN
        PERFORM public.tl_refuse('Choose a farm.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = p_premises;
    IF NOT coalesce(public.tl_farm_visible(v_org, p_premises), false) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    RETURN (
        SELECT coalesce(jsonb_agg(x.entry ORDER BY x.sort_name, x.membership_id), '[]'::jsonb)
        FROM (
            SELECT m.id AS membership_id,
                   lower(coalesce(nullif(btrim(p.display_name), ''), p.email, u.email, '')) AS sort_name,
                   jsonb_build_object(
                       'membership_id', m.id,
                       'user_id', m.user_id,
                       'display_name', nullif(btrim(p.display_name), ''),
                       'email', coalesce(nullif(btrim(p.email), ''), u.email),
                       'has_all_farms', bool_or(mr.resource_scope_id IS NULL),
                       'roles', jsonb_agg(jsonb_build_object(
                                    'membership_role_id', mr.id,
                                    'role_id', r.id,
                                    'role_name', r.name,
                                    'access', CASE WHEN mr.resource_scope_id IS NULL THEN 'organization' ELSE 'farm' END,
                                    'scope_type', CASE WHEN mr.resource_scope_id IS NULL THEN 'organization' ELSE 'premises' END)
                                ORDER BY mr.resource_scope_id IS NULL, r.name, mr.id)) AS entry
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
                                    AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = p_premises)
            JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
            JOIN auth.users u ON u.id = m.user_id
            LEFT JOIN user_profiles p ON p.id = m.user_id
            WHERE m.organization_id = v_org AND m.status = 'active'
            GROUP BY m.id, m.user_id, p.display_name, p.email, u.email
        ) x);
END;
$$;

REVOKE ALL ON FUNCTION public.get_farm_access(p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_farm_access(p_premises uuid) TO authenticated;
GRANT ALL ON FUNCTION public.get_farm_access(p_premises uuid) TO service_role;

-- The active membership `p_membership` of `p_org`, or a missing reference.
CREATE FUNCTION public.tl_checked_membership(p_org uuid, p_membership uuid)
RETURNS organization_memberships
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_member organization_memberships;
BEGIN
    SELECT * INTO v_member FROM organization_memberships
    WHERE id = p_membership AND organization_id = p_org AND status = 'active';
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('membership_roles', 'membership_id', 'organization_memberships',
                                           coalesce(p_membership::text, ''));
    END IF;
    RETURN v_member;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_checked_membership(p_org uuid, p_membership uuid) FROM PUBLIC;

-- Gives member `p_membership` role `p_role` on farm `p_premises` only. Needs `team.roles.manage` on
-- that farm and every key of the role there (nobody grants more than they hold). A role the member
-- already holds on this farm is left as it is.
CREATE OR REPLACE FUNCTION public.grant_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL,
                                         p_role uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'team.roles.manage');
    v_member organization_memberships := public.tl_checked_membership(v_org, p_membership);
    v_role roles;
    v_grant membership_roles;
BEGIN
    SELECT * INTO v_role FROM roles WHERE id = p_role AND organization_id = v_org;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('membership_roles', 'role_id', 'roles', coalesce(p_role::text, ''));
    END IF;
    IF NOT public.holds_role(v_org, p_role, p_premises) THEN
        PERFORM public.tl_refuse('You can''t grant a role that has permissions you don''t have.');
    END IF;
    INSERT INTO membership_roles (membership_id, role_id, resource_scope_id)
    VALUES (v_member.id, p_role, p_premises)
    ON CONFLICT (membership_id, role_id, resource_scope_id) DO NOTHING
    RETURNING * INTO v_grant;
    IF v_grant.id IS NULL THEN
        RETURN;
    END IF;
    PERFORM public.tl_audit(v_org, auth.uid(), 'membership_roles.insert', 'membership_roles', v_grant.id::text,
                            NULL, NULL, NULL, to_jsonb(v_grant));
    PERFORM public.tl_history_operation(v_org, p_premises, auth.uid(), 'farm_access.granted', 0, '{}', NULL, '{}',
                                        NULL, NULL, NULL,
                                        jsonb_build_object('membership_id', v_member.id, 'user_id', v_member.user_id,
                                                           'member_name', (SELECT coalesce(nullif(btrim(up.display_name), ''), up.email) FROM user_profiles up WHERE up.id = v_member.user_id),
                                                           'role_id', v_role.id, 'role_name', v_role.name),
                                        'access');
END;
$$;

REVOKE ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) TO authenticated;
GRANT ALL ON FUNCTION public.grant_farm_access(p_membership uuid, p_premises uuid, p_role uuid) TO service_role;

-- Takes back every role member `p_membership` holds on farm `p_premises` only; organization-wide
-- roles stay. Needs `team.roles.manage` on that farm and every key of each role taken back.
CREATE OR REPLACE FUNCTION public.revoke_farm_access(p_membership uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_org uuid := public.tl_checked_farm(p_premises, 'team.roles.manage');
    v_member organization_memberships := public.tl_checked_membership(v_org, p_membership);
    v_removed jsonb;
BEGIN
    IF EXISTS (SELECT 1 FROM membership_roles mr
               WHERE mr.membership_id = v_member.id AND mr.resource_scope_id = p_premises
                 AND NOT public.holds_role(v_org, mr.role_id, p_premises)) THEN
        PERFORM public.tl_refuse('You can''t remove a role that has permissions you don''t have.');
    END IF;
    WITH gone AS (
        DELETE FROM membership_roles mr
        WHERE mr.membership_id = v_member.id AND mr.resource_scope_id = p_premises
        RETURNING mr.*
    )
    SELECT jsonb_agg(to_jsonb(g) || jsonb_build_object('role_name', r.name) ORDER BY r.name)
    INTO v_removed
    FROM gone g JOIN roles r ON r.id = g.role_id;
    IF v_removed IS NULL THEN
        RETURN;
    END IF;
    PERFORM public.tl_audit(v_org, auth.uid(), 'membership_roles.delete', 'organization_memberships', v_member.id::text,
                            NULL, NULL, jsonb_build_object('farm_roles', v_removed), NULL);
    PERFORM public.tl_history_operation(v_org, p_premises, auth.uid(), 'farm_access.revoked', 0, '{}', NULL, '{}',
                                        NULL, NULL, NULL,
                                        jsonb_build_object('membership_id', v_member.id, 'user_id', v_member.user_id,
                                                           'member_name', (SELECT coalesce(nullif(btrim(up.display_name), ''), up.email) FROM user_profiles up WHERE up.id = v_member.user_id),
                                                           'role_names', (SELECT jsonb_agg(e->'role_name') FROM jsonb_array_elements(v_removed) e)),
                                        'access');
END;
$$;

REVOKE ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) TO authenticated;
GRANT ALL ON FUNCTION public.revoke_farm_access(p_membership uuid, p_premises uuid) TO service_role;

CREATE FUNCTION public.tl_gateway_run_lock(p_run uuid)
RETURNS bigint
LANGUAGE sql IMMUTABLE
SET search_path = public, pg_temp
AS $$
    SELECT hashtextextended('tilmora gateway run ' || p_run::text, 0)
$$;

REVOKE ALL ON FUNCTION public.tl_gateway_run_lock(p_run uuid) FROM PUBLIC;

-- Whether a user may sign in as a member: one still active somewhere, or one who never was a
-- member (a new account before its first invitation). Someone whose every membership was removed
-- or suspended is refused at sign-in like a wrong password, rather than handed a token the next
-- request refuses (the token check holds the same rule).
CREATE FUNCTION public.tl_member_may_sign_in(p_user uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM organization_memberships m WHERE m.user_id = p_user AND m.status = 'active')
        OR NOT EXISTS (SELECT 1 FROM organization_memberships m
                       WHERE m.user_id = p_user AND m.status IN ('removed', 'suspended'))
$$;

REVOKE ALL ON FUNCTION public.tl_member_may_sign_in(p_user uuid) FROM PUBLIC;

CREATE FUNCTION public.tl_refuse_without_own_tags(p_count bigint)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM public.tl_refuse(format(
        'Plants leaving the immature stages need one tag each, and %s of these have no tag of their own. Open their '
        'lot, choose Change stage and give the first plant tag: %s tags from it go on them in order.',
        p_count, p_count));
END;
$$;

REVOKE ALL ON FUNCTION public.tl_refuse_without_own_tags(p_count bigint) FROM PUBLIC;

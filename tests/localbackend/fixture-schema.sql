-- A small schema for the engine's own tests: the access tables with the names the
-- policies know, and a few typed tables, independent of the app's full schema.
CREATE TABLE organizations (id UUID PRIMARY KEY, name TEXT NOT NULL, created_at TIMESTAMPTZ);
CREATE TABLE users (id UUID PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
                    created_at TIMESTAMPTZ, disabled_at TIMESTAMPTZ);
CREATE TABLE refresh_tokens (id UUID PRIMARY KEY, user_id UUID NOT NULL REFERENCES users(id),
                             token_hash TEXT NOT NULL UNIQUE, created_at TIMESTAMPTZ NOT NULL,
                             expires_at TIMESTAMPTZ NOT NULL, revoked_at TIMESTAMPTZ, replaced_at TIMESTAMPTZ,
                             session_id UUID);
CREATE TABLE user_profiles (id UUID PRIMARY KEY REFERENCES users(id), display_name TEXT, email TEXT,
                            preferred_locale TEXT, avatar_url TEXT);
CREATE TABLE organization_memberships (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                                       user_id UUID NOT NULL REFERENCES users(id), status TEXT NOT NULL DEFAULT 'active',
                                       created_at TIMESTAMPTZ NOT NULL);
CREATE UNIQUE INDEX organization_memberships_organization_id_user_id_key ON organization_memberships(organization_id, user_id);
CREATE INDEX organization_memberships_user_idx ON organization_memberships(user_id);
CREATE TABLE permissions (id UUID PRIMARY KEY, key TEXT NOT NULL UNIQUE, module TEXT NOT NULL, description TEXT NOT NULL,
                          is_high_risk BOOLEAN NOT NULL DEFAULT 0, is_system_critical BOOLEAN NOT NULL DEFAULT 0);
CREATE TABLE roles (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id), name TEXT NOT NULL,
                    description TEXT);
CREATE TABLE role_permissions (role_id UUID NOT NULL REFERENCES roles(id), permission_id UUID NOT NULL REFERENCES permissions(id),
                               PRIMARY KEY (role_id, permission_id));
CREATE TABLE premises (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id), license_id UUID,
                       name TEXT NOT NULL, city TEXT, is_active BOOLEAN NOT NULL DEFAULT 1, created_at TIMESTAMPTZ);
CREATE UNIQUE INDEX premises_organization_id_name_key ON premises(organization_id, name);
CREATE TABLE membership_roles (id UUID PRIMARY KEY, membership_id UUID NOT NULL REFERENCES organization_memberships(id),
                               role_id UUID NOT NULL REFERENCES roles(id), resource_scope_id UUID REFERENCES premises(id),
                               created_at TIMESTAMPTZ);
CREATE TABLE locations (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                        premises_id UUID NOT NULL REFERENCES premises(id), name TEXT NOT NULL, location_type TEXT,
                        parent_id UUID REFERENCES locations(id), purposes TEXT[], capacity INT, flowering_capacity INT
                        CONSTRAINT locations_flowering_capacity_check CHECK (flowering_capacity IS NULL OR flowering_capacity >= 0),
                        square_footage FLOAT8, water_reporting_enabled BOOLEAN, created_at TIMESTAMPTZ);
CREATE UNIQUE INDEX locations_premises_id_name_key ON locations(premises_id, name);
CREATE TABLE plant_lots (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                         premises_id UUID NOT NULL REFERENCES premises(id), location_id UUID REFERENCES locations(id),
                         official_uid TEXT, created_at TIMESTAMPTZ);
CREATE TABLE plants (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                     premises_id UUID NOT NULL REFERENCES premises(id), location_id UUID REFERENCES locations(id),
                     origin_location_id UUID CONSTRAINT plants_origin_location_id_fkey REFERENCES locations(id),
                     lot_id UUID REFERENCES plant_lots(id), official_uid TEXT, internal_code TEXT NOT NULL,
                     lifecycle_stage TEXT NOT NULL, planting_date DATE, notes TEXT, deleted_at TIMESTAMPTZ,
                     created_at TIMESTAMPTZ NOT NULL);
CREATE UNIQUE INDEX plants_org_official_uid_key ON plants(organization_id, official_uid);
CREATE INDEX plants_premises_idx ON plants(premises_id);
CREATE TABLE devices (id UUID PRIMARY KEY, user_id UUID NOT NULL REFERENCES users(id), device_identifier TEXT NOT NULL,
                      platform TEXT NOT NULL, apns_token TEXT, organization_id UUID REFERENCES organizations(id),
                      last_seen_at TIMESTAMPTZ);
CREATE UNIQUE INDEX devices_user_id_device_identifier_key ON devices(user_id, device_identifier);
CREATE TABLE audit_events (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id), actor_id UUID,
                           action TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT, reason TEXT, source TEXT,
                           created_at TIMESTAMPTZ NOT NULL, before_snapshot JSONB, after_snapshot JSONB);
CREATE TABLE storage_objects (bucket TEXT NOT NULL, path TEXT NOT NULL, content_type TEXT, size_bytes BIGINT,
                              owner_id UUID, created_at TIMESTAMPTZ, PRIMARY KEY (bucket, path));
CREATE TABLE cultivars (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                        premises_id UUID REFERENCES premises(id), name TEXT NOT NULL, category TEXT,
                        is_active BOOLEAN DEFAULT 1, created_at TIMESTAMPTZ);
CREATE TABLE attachments (id UUID PRIMARY KEY, organization_id UUID NOT NULL REFERENCES organizations(id),
                          entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, storage_path TEXT NOT NULL,
                          file_name TEXT NOT NULL, uploaded_by UUID REFERENCES users(id),
                          premises_id UUID REFERENCES premises(id), created_at TIMESTAMPTZ NOT NULL, deleted_at TIMESTAMPTZ);

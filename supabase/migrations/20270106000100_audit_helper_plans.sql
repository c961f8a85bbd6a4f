-- Every client write of an audited table runs the audit trigger, which calls three small SQL
-- functions: the organization's parent table (for tables without one), the snapshot filter (twice)
-- and the audit writer. Each has its own search path, so PostgreSQL can inline none of them, and an
-- SQL function that is not inlined has its body parsed and planned again on every call. The same
-- bodies in PL/pgSQL keep their plans for the session. Behaviour, owners, search paths,
-- volatility and privileges are unchanged.
--
-- Replaced: public.tl_audit, public.tl_audit_snapshot, public.tl_parent_of.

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

-- A written reference to a row the caller may not use (another organization's, another farm's, a person who
-- is no active member) is a refusal, answered like every other refusal (42501, 403), not as a key violation
-- (409): the key exists, the caller just may not name it. A missing row is answered exactly alike, so the
-- answer never tells whether another organization holds a row with that id.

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
REVOKE ALL ON FUNCTION public.tl_check_references(), public.tl_parent_of(text) FROM PUBLIC, anon, authenticated;

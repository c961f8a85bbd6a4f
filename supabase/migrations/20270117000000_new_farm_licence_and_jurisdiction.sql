-- A farm made in the app with a licence number came out unlike every other farm: its licence row
-- named no farm, the farm had no tag set (so the licence showed nowhere in its settings and tags
-- issued to it belonged to no licence), and its jurisdiction stayed empty. The app writes the
-- licence and the farm as two plain inserts; the database now completes the farm from them.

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

-- A farm a person creates with a licence: the licence row is claimed for the farm (when it names
-- none yet) and the farm gets its default tag set on that licence, as every farm has.
CREATE FUNCTION public.tl_farm_default_tag_pool()
RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_license licenses;
    v_pool tag_pools;
BEGIN
    IF NEW.license_id IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT * INTO v_license FROM licenses WHERE id = NEW.license_id AND organization_id = NEW.organization_id;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    IF v_license.premises_id IS NULL THEN
        UPDATE licenses SET premises_id = NEW.id WHERE id = v_license.id;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM tag_pools WHERE premises_id = NEW.id) THEN
        INSERT INTO tag_pools (organization_id, premises_id, license_id, name, is_default)
        VALUES (NEW.organization_id, NEW.id, v_license.id, left(v_license.license_number, 115) || ' tags', true)
        RETURNING * INTO v_pool;
        PERFORM public.tl_audit(NEW.organization_id, auth.uid(), 'tag_pools.insert', 'tag_pools', v_pool.id::text,
                                NULL, NULL, NULL, to_jsonb(v_pool));
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_farm_default_tag_pool() FROM PUBLIC;

CREATE TRIGGER premises_default_tag_pool AFTER INSERT ON public.premises
    FOR EACH ROW WHEN ((CURRENT_USER = 'authenticated'::name)) EXECUTE FUNCTION public.tl_farm_default_tag_pool();

-- Farms already made that way.
UPDATE premises SET jurisdiction = public.tl_state_jurisdiction(state)
WHERE jurisdiction IS NULL AND public.tl_state_jurisdiction(state) IS NOT NULL;

UPDATE licenses l SET premises_id = p.id
FROM premises p
WHERE p.license_id = l.id AND p.organization_id = l.organization_id AND l.premises_id IS NULL;

INSERT INTO tag_pools (organization_id, premises_id, license_id, name, is_default)
SELECT p.organization_id, p.id, l.id, left(l.license_number, 115) || ' tags', true
FROM premises p
JOIN licenses l ON l.id = p.license_id AND l.organization_id = p.organization_id
WHERE NOT EXISTS (SELECT 1 FROM tag_pools t WHERE t.premises_id = p.id);

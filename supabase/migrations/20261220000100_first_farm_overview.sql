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

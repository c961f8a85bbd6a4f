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
REVOKE ALL ON FUNCTION public.tl_membership_ended() FROM PUBLIC, anon, authenticated;

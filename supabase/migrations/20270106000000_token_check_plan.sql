-- The token check runs at the start of every request. As an SQL function that runs as its owner
-- with its own search path, PostgreSQL can neither inline it nor keep its plan: the plan of an SQL
-- function's body lives for one call of the statement that calls it, so each request parsed and
-- planned the check's six-table join afresh, which cost several times the request's own read.
-- The same query in PL/pgSQL is planned once per session and kept; its generic plan is the one
-- every caller gets anyway (each condition compares a key with one id), so a session plans it
-- once rather than for each of its first five requests. The rule is unchanged: the same
-- conditions, the same owner, search path, volatility and privileges.
--
-- Replaced: public.tl_token_user.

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
REVOKE ALL ON FUNCTION public.tl_token_user(uuid, uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.tl_token_user(uuid, uuid) TO service_role;

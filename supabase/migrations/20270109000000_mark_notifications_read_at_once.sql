-- "Mark all read" over a long-kept inbox: the app asked for the unread ids 150 at a time and
-- marked each slice with its own request (about 130 requests and 4.5 s for 10,000 notices), and
-- every marked row ran the reference check, which reads the catalog and runs dynamic SQL (0.2 ms a
-- row). A person may change only `read_at` of a notification, which names nothing, so the check
-- runs only when a write changes what the row refers to; and one call marks every unread notice of
-- the caller in the organization in one statement.

DROP TRIGGER notifications_references_in_organization ON public.notifications;
CREATE TRIGGER notifications_references_in_organization BEFORE INSERT OR UPDATE OF organization_id, user_id ON public.notifications FOR EACH ROW WHEN ((CURRENT_USER = ANY (ARRAY['authenticated'::name, 'anon'::name]))) EXECUTE FUNCTION public.tl_check_references();

-- Marks every unread notification of the caller in `p_org` read, at one time, under the caller's
-- own row policies (so only the caller's rows, and only in an organization the caller belongs to).
-- Gives {"marked": rows changed, "left": the caller's notices of `p_org` still unread after it}: a
-- notice read elsewhere meanwhile is neither; one the policies or a rule kept unread is left.
CREATE FUNCTION public.mark_notifications_read(p_org uuid)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_marked integer;
    v_left integer;
BEGIN
    UPDATE notifications SET read_at = now()
    WHERE organization_id = p_org AND user_id = auth.uid() AND read_at IS NULL;
    GET DIAGNOSTICS v_marked = ROW_COUNT;
    SELECT count(*) INTO v_left FROM notifications
    WHERE organization_id = p_org AND user_id = auth.uid() AND read_at IS NULL;
    RETURN jsonb_build_object('marked', v_marked, 'left', v_left);
END;
$$;

REVOKE ALL ON FUNCTION public.mark_notifications_read(p_org uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.mark_notifications_read(p_org uuid) TO authenticated;
GRANT ALL ON FUNCTION public.mark_notifications_read(p_org uuid) TO service_role;

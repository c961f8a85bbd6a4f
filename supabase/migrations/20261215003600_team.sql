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

-- ===========================================================================
-- The outbox as the gateway delivers it
-- ===========================================================================

ALTER TABLE email_outbox
    ADD COLUMN template_values jsonb NOT NULL DEFAULT '{}'::jsonb CHECK (jsonb_typeof(template_values) = 'object'),
    ADD COLUMN delivered_at TIMESTAMPTZ,
    ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
    ADD COLUMN next_attempt_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    ADD COLUMN last_error TEXT;
CREATE INDEX email_outbox_undelivered_idx ON email_outbox (next_attempt_at) WHERE delivered_at IS NULL;

-- The organization's template of `p_key`, or the built-in text when the organization has none.
CREATE FUNCTION public.tl_email_template(p_org uuid, p_key text, OUT subject text, OUT body text)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(t.subject, d.subject), coalesce(t.body, d.body)
    FROM (VALUES
        ('invite', '{{ inviter_name }} invited you to {{ org_name }}',
         E'Hello,\n\n{{ inviter_name }} invited you to join {{ org_name }} as {{ role_name }}.\n\n{{ invite_url }}\n\nThis invitation expires on {{ expires_at }}.'),
        ('notice', '{{ title }}',
         E'Hi {{ recipient_name }},\n\n{{ message }}\n\n{{ sender_name }}, {{ org_name }}')
    ) AS d(key, subject, body)
    LEFT JOIN email_templates t ON t.organization_id = p_org AND t.key = d.key
    WHERE d.key = p_key
$$;

-- Queues one e-mail of template `p_key` to `p_to` with the placeholder values `p_values`.
CREATE FUNCTION public.tl_queue_email(p_org uuid, p_key text, p_to text, p_values jsonb)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_template record;
BEGIN
    SELECT * INTO v_template FROM public.tl_email_template(p_org, p_key);
    IF v_template.subject IS NULL THEN
        RAISE EXCEPTION 'no e-mail template %', p_key;
    END IF;
    INSERT INTO email_outbox (organization_id, template_key, to_email, subject, body, template_values)
    VALUES (p_org, p_key, p_to, v_template.subject, v_template.body, p_values);
END;
$$;

-- The web portal's address this backend builds links with.
CREATE FUNCTION public.tl_portal_origin()
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_origin text := rtrim(coalesce(current_setting('tilmora.portal_origin', true), ''), '/');
BEGIN
    IF v_origin !~ '^https?://[^/\s?#]+$' THEN
        PERFORM public.tl_refuse('Invitations can''t be sent: the backend has no web portal address configured.');
    END IF;
    RETURN v_origin;
END;
$$;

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

-- How many owners `p_org` has.
CREATE FUNCTION public.tl_owner_count(p_org uuid)
RETURNS bigint
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT count(*) FROM organization_memberships m
    WHERE m.organization_id = p_org AND m.status = 'active' AND public.tl_is_owner(p_org, m.user_id)
$$;

-- The date form the e-mails show ("Aug 01, 2026").
CREATE FUNCTION public.tl_email_date(p_at timestamptz)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$ SELECT to_char(p_at AT TIME ZONE 'UTC', 'Mon DD, YYYY') $$;

-- A person's name as e-mails greet them.
CREATE FUNCTION public.tl_sender_name(p_user uuid)
RETURNS text
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT coalesce(nullif(btrim(p.display_name), ''), nullif(btrim(p.email), ''), u.email, 'A teammate')
    FROM auth.users u LEFT JOIN user_profiles p ON p.id = u.id
    WHERE u.id = p_user
$$;

-- ===========================================================================
-- Removing a member
-- ===========================================================================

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
CREATE TRIGGER organization_memberships_guard_client_update BEFORE UPDATE ON organization_memberships
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_guard_membership_update();

-- ===========================================================================
-- Role grants
-- ===========================================================================

-- A grant is taken back only by someone who could have made it (the role's every key on the grant's
-- scope), so nobody strips a role above their own rights.
DROP POLICY membership_roles_delete ON membership_roles;
CREATE POLICY membership_roles_delete ON membership_roles FOR DELETE TO authenticated
    USING (EXISTS (SELECT 1 FROM organization_memberships m WHERE m.id = membership_id
                   AND public.has_permission(m.organization_id, resource_scope_id, 'team.roles.manage')
                   AND public.holds_role(m.organization_id, role_id, resource_scope_id)));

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
CREATE TRIGGER membership_roles_guard_client_delete AFTER DELETE ON membership_roles
    FOR EACH ROW WHEN (current_user IN ('authenticated', 'anon'))
    EXECUTE FUNCTION public.tl_guard_membership_roles_delete();

-- ===========================================================================
-- Invitations
-- ===========================================================================

-- The token is a bearer secret: no table read returns it. Those who may invite read it through
-- organization_invite_links, which lists the pending invitations they may act on with the link the
-- e-mail carries (empty while the backend knows no portal address).
REVOKE SELECT ON organization_invites FROM authenticated;
GRANT SELECT (id, organization_id, email, role_id, premises_id, expires_at, status, invited_by, created_at)
    ON organization_invites TO authenticated;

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
REVOKE ALL ON FUNCTION public.tl_invite_links() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.tl_invite_links() TO authenticated, service_role;
CREATE VIEW organization_invite_links WITH (security_invoker = true) AS
SELECT l.id, l.organization_id, l.token, l.invite_url FROM public.tl_invite_links() l;
REVOKE ALL ON organization_invite_links FROM PUBLIC, anon;
GRANT SELECT ON organization_invite_links TO authenticated, service_role;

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

-- ===========================================================================
-- Notices
-- ===========================================================================

-- Sends a notice to every active member of `p_org` (the sender too): an in-app notification and an
-- e-mail from the "notice" template, each unless the member turned that channel off for notices.
-- Needs `team.update`. Title and message are trimmed (line breaks too) and must hold something.
-- Gives the number of members reached.
CREATE FUNCTION public.send_org_notice(p_org uuid, p_title text, p_message text)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_title text := public.tl_trimmed(coalesce(p_title, ''));
    v_message text := public.tl_trimmed(coalesce(p_message, ''));
    v_org_name text;
    v_sender text;
    v_member record;
    v_reached integer := 0;
BEGIN
    IF NOT coalesce(public.has_permission(p_org, NULL, 'team.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF v_title = '' OR v_message = '' THEN
        PERFORM public.tl_refuse('A notice needs a title and a message.');
    END IF;
    IF length(v_title) > 200 OR length(v_message) > 5000 THEN
        PERFORM public.tl_refuse('A notice may have at most 200 characters of title and 5,000 of message.');
    END IF;
    SELECT name INTO v_org_name FROM organizations WHERE id = p_org;
    v_sender := public.tl_sender_name(auth.uid());

    FOR v_member IN
        SELECT m.user_id, coalesce(nullif(btrim(p.email), ''), u.email) AS email,
               coalesce(nullif(btrim(p.display_name), ''), 'there') AS name,
               coalesce(np.in_app, true) AS in_app, coalesce(np.email, true) AS by_email
        FROM organization_memberships m
        JOIN auth.users u ON u.id = m.user_id
        LEFT JOIN user_profiles p ON p.id = m.user_id
        LEFT JOIN notification_preferences np
               ON np.organization_id = m.organization_id AND np.user_id = m.user_id AND np.kind = 'org_notice'
        WHERE m.organization_id = p_org AND m.status = 'active'
        ORDER BY m.created_at
    LOOP
        IF v_member.in_app THEN
            INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id)
            VALUES (p_org, v_member.user_id, 'org_notice', v_title, v_message, 'organizations', p_org::text);
        END IF;
        IF v_member.by_email AND v_member.email IS NOT NULL THEN
            PERFORM public.tl_queue_email(p_org, 'notice', v_member.email, jsonb_build_object(
                'title', v_title, 'message', v_message, 'recipient_name', v_member.name,
                'sender_name', v_sender, 'org_name', v_org_name));
        END IF;
        v_reached := v_reached + 1;
    END LOOP;
    PERFORM public.tl_audit(p_org, auth.uid(), 'organizations.notice', 'organizations', p_org::text,
                            NULL, NULL, NULL, jsonb_build_object('title', v_title, 'members_reached', v_reached));
    RETURN v_reached;
END;
$$;

-- ===========================================================================
-- Who may call what
-- ===========================================================================

REVOKE ALL ON FUNCTION public.tl_email_template(uuid, text), public.tl_queue_email(uuid, text, text, jsonb),
    public.tl_portal_origin(), public.tl_is_owner(uuid, uuid), public.tl_owner_count(uuid),
    public.tl_email_date(timestamptz), public.tl_sender_name(uuid), public.tl_guard_membership_update(),
    public.tl_guard_membership_roles_delete(), public.tl_guard_invite_update()
    FROM PUBLIC, anon, authenticated;
REVOKE ALL ON FUNCTION public.invite_to_organization(uuid, text, text, uuid, uuid),
    public.send_org_notice(uuid, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.invite_to_organization(uuid, text, text, uuid, uuid),
    public.send_org_notice(uuid, text, text) TO authenticated, service_role;

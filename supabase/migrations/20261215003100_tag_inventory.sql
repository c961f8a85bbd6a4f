-- The tag inventory's procedures: issuing a run of official tags into a farm's
-- stock, removing an unused range again, asking for more tags and reminding
-- whoever orders them.
--
-- Every procedure runs as its owner (SECURITY DEFINER) and checks the caller
-- itself: a farm, tag set or task of another organization, or one the caller
-- cannot see, answers exactly as a missing one. A refused call writes nothing.
-- Ids arrive as text and are read leniently (tl_uuid): a malformed id names nothing.

-- ===========================================================================
-- Issuing
-- ===========================================================================

-- Claims `p_quantity` consecutive tags counted up from `p_start_tag` (tl_tag_sequence:
-- the final digit run with carry, AB99 -> AB100) as available stock of the farm,
-- in the chosen tag set, else the farm's default set, else its first by name.
-- Refuses the whole run when any number of it is already in the organization's
-- inventory or on a plant, lot or harvest box: the app matches the phrases
-- "already in tag inventory" and "already assigned" in these refusals. Gives
-- {tags_used, first_tag, last_tag}. Also the one path by which a fulfilled tag
-- request puts its tags into stock.
CREATE FUNCTION public.issue_tag_range(p_premises text DEFAULT NULL, p_start_tag text DEFAULT NULL,
                                       p_quantity integer DEFAULT NULL, p_kind text DEFAULT NULL,
                                       p_source text DEFAULT NULL, p_tag_pool text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_kind text := public.tl_trimmed(coalesce(p_kind, ''));
    v_start text := public.tl_normalized_tag(coalesce(p_start_tag, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_pool uuid;
    v_tags text[];
    v_problem text;
    v_count bigint;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'tags.create', 'That farm could not be found.');
    IF v_kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    IF v_start = '' THEN
        PERFORM public.tl_refuse('Enter the starting tag.');
    END IF;
    IF length(v_start) > 64 THEN
        PERFORM public.tl_refuse('That starting tag is too long to be a tag number.');
    END IF;
    IF v_start !~ '[0-9]$' THEN
        PERFORM public.tl_refuse('The starting tag must end in a number so the range can count up.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Issue between 1 and 10,000 tags at a time.');
    END IF;

    IF public.tl_trimmed(coalesce(p_tag_pool, '')) <> '' THEN
        SELECT id INTO v_pool FROM tag_pools
        WHERE id = public.tl_uuid(public.tl_trimmed(p_tag_pool)) AND organization_id = v_org AND premises_id = v_farm;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse_reference('tag_inventory', 'tag_pool_id', 'tag_pools',
                                               public.tl_trimmed(p_tag_pool));
        END IF;
    ELSE
        SELECT id INTO v_pool FROM tag_pools
        WHERE organization_id = v_org AND premises_id = v_farm
        ORDER BY is_default DESC, name, id
        LIMIT 1;
    END IF;

    v_tags := public.tl_tag_sequence(v_start, p_quantity);

    -- The first number of the run, in counting order, that is taken anywhere.
    SELECT CASE
        WHEN x.in_stock THEN format('Tag %s is already in tag inventory.', x.tag)
        WHEN x.on_plant THEN format('Tag %s is already assigned to a plant.', x.tag)
        WHEN x.on_lot THEN format('Tag %s is already assigned to a plant lot.', x.tag)
        ELSE format('Tag %s is already assigned to a harvest package.', x.tag)
    END
    INTO v_problem
    FROM (
        SELECT t.tag, t.n,
               EXISTS (SELECT 1 FROM tag_inventory i WHERE i.organization_id = v_org AND i.uid = t.tag) AS in_stock,
               EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = v_org AND p.official_uid = t.tag) AS on_plant,
               EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = v_org AND l.official_uid = t.tag) AS on_lot,
               EXISTS (SELECT 1 FROM harvest_boxes b WHERE b.organization_id = v_org
                       AND upper(public.tl_trimmed(b.metrc_tag)) = t.tag) AS on_box
        FROM unnest(v_tags) WITH ORDINALITY AS t(tag, n)
    ) x
    WHERE x.in_stock OR x.on_plant OR x.on_lot OR x.on_box
    ORDER BY x.n
    LIMIT 1;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    BEGIN
        INSERT INTO tag_inventory (organization_id, premises_id, tag_pool_id, uid, tag_type, status, received_date,
                                   issued_by, issued_at)
        SELECT v_org, v_farm, v_pool, t, v_kind, 'available', current_date, v_actor, now()
        FROM unnest(v_tags) AS t;
        GET DIAGNOSTICS v_count = ROW_COUNT;
    EXCEPTION WHEN unique_violation THEN
        -- Another claim of an overlapping run committed between the check and the insert.
        PERFORM public.tl_refuse('Some tags of that range are already in tag inventory.');
    END;

    PERFORM public.tl_audit(v_org, v_actor, 'tag_inventory.issue', 'premises', v_farm::text, NULL, v_source, NULL,
                            jsonb_build_object('tag_type', v_kind, 'tag_pool_id', v_pool, 'tags_used', v_count,
                                               'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]));
    RETURN jsonb_build_object('tags_used', v_count, 'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

-- ===========================================================================
-- Removing
-- ===========================================================================

-- Deletes the unused tags of the farm from `p_first_tag` to `p_last_tag` (counted
-- up from the first, at most 20,000 tags; a last tag equal to the first, or none,
-- is that one tag). Only "available" rows that no plant or lot carries go; the
-- others of the range stay and are counted: assigned ones (also an available row
-- whose number is on a plant or lot) and those of any other status. Gives
-- {deleted, kept_assigned, kept_other, first_tag?, last_tag?}, the two tags being
-- the first and last one deleted.
CREATE FUNCTION public.delete_tag_range(p_premises text DEFAULT NULL, p_first_tag text DEFAULT NULL,
                                        p_last_tag text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_first text := public.tl_normalized_tag(coalesce(p_first_tag, ''));
    v_last text := public.tl_normalized_tag(coalesce(p_last_tag, ''));
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_span bigint;
    v_tags text[];
    v_deleted text[];
    v_kept_assigned bigint;
    v_kept_other bigint;
    v_reply jsonb;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'tags.create', 'That farm could not be found.');
    IF v_first = '' THEN
        PERFORM public.tl_refuse('Enter the first tag to remove.');
    END IF;
    IF v_last = '' THEN
        v_last := v_first;
    END IF;
    v_span := public.tl_tag_span(v_first, v_last, 19999);
    IF v_span IS NULL THEN
        PERFORM public.tl_refuse('The last tag must share the first tag''s format, come after it, and span at most '
                                 '20,000 tags.');
    END IF;
    v_tags := CASE WHEN v_span = 1 THEN ARRAY[v_first] ELSE public.tl_tag_sequence(v_first, v_span) END;

    WITH range_rows AS (
        SELECT i.id, i.uid, i.status,
               i.status <> 'available'
               OR EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = v_org AND p.official_uid = i.uid)
               OR EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = v_org AND l.official_uid = i.uid)
                   AS in_use
        FROM tag_inventory i
        WHERE i.organization_id = v_org AND i.premises_id = v_farm AND i.uid = ANY (v_tags)
        FOR UPDATE OF i
    ), gone AS (
        DELETE FROM tag_inventory i USING range_rows r
        WHERE i.id = r.id AND NOT r.in_use
        RETURNING i.uid
    )
    SELECT (SELECT count(*) FROM range_rows WHERE in_use AND status IN ('assigned', 'available')),
           (SELECT count(*) FROM range_rows WHERE in_use AND status NOT IN ('assigned', 'available')),
           (SELECT coalesce(array_agg(uid ORDER BY public.tag_sort_key(uid)), '{}') FROM gone)
    INTO v_kept_assigned, v_kept_other, v_deleted;

    v_reply := jsonb_build_object('deleted', cardinality(v_deleted), 'kept_assigned', v_kept_assigned,
                                  'kept_other', v_kept_other);
    IF cardinality(v_deleted) > 0 THEN
        v_reply := v_reply || jsonb_build_object('first_tag', v_deleted[1], 'last_tag', v_deleted[cardinality(v_deleted)]);
        PERFORM public.tl_audit(v_org, v_actor, 'tag_inventory.delete_range', 'premises', v_farm::text, NULL, v_source,
                                jsonb_build_object('first_tag', v_first, 'last_tag', v_last), v_reply);
    END IF;
    RETURN v_reply;
END;
$$;

-- ===========================================================================
-- Restock requests
-- ===========================================================================

-- Files a restock request as an open "tag_request" task of the farm for whoever
-- handles tag orders. Its details hold the count as a JSON integer.
CREATE FUNCTION public.request_tags(p_premises text DEFAULT NULL, p_quantity integer DEFAULT NULL,
                                    p_kind text DEFAULT NULL, p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(public.tl_trimmed(coalesce(p_premises, '')));
    v_kind text := public.tl_trimmed(coalesce(p_kind, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_details jsonb;
    v_task uuid;
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id INTO v_org FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.update', 'That farm could not be found.');
    IF v_kind NOT IN ('plant', 'package') THEN
        PERFORM public.tl_refuse('Tags are either plant or package tags.');
    END IF;
    IF p_quantity IS NULL OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Request between 1 and 10,000 tags at a time.');
    END IF;
    IF length(v_note) > 2000 THEN
        PERFORM public.tl_refuse('Keep the note under 2,000 characters.');
    END IF;

    v_details := jsonb_build_object('expected_tags', p_quantity, 'tag_kind', v_kind, 'requested_by', v_actor);
    IF v_note IS NOT NULL THEN
        v_details := v_details || jsonb_build_object('note', v_note);
    END IF;
    INSERT INTO tasks (organization_id, premises_id, task_type, title, status, created_by, details)
    VALUES (v_org, v_farm, 'tag_request', format('Request %s %s tags', p_quantity, v_kind), 'open', v_actor, v_details)
    RETURNING id INTO v_task;
    PERFORM public.tl_audit(v_org, v_actor, 'tasks.insert', 'tasks', v_task::text, NULL, v_source, NULL,
                            (SELECT to_jsonb(t) FROM tasks t WHERE t.id = v_task));
    RETURN jsonb_build_object('id', v_task);
END;
$$;

-- Reminds whoever handles the farm's tag orders of an open tag request: the
-- person it is assigned to, else every active member holding `tags.create` on the
-- farm, leaving out the caller and anyone who turned these reminders off in the
-- app. At most one reminder per request in 900 seconds, counted from the
-- reminders themselves (a client cannot edit those): a second one inside that
-- time answers rate_limited and notifies nobody. Gives {notified, rate_limited}.
CREATE FUNCTION public.nudge_tag_request(p_task text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_task tasks;
    v_last timestamptz;
    v_farm_name text;
    v_count integer;
    v_kind text;
    v_notified integer;
BEGIN
    -- The lock makes two nudges at once take turns, so only one passes the limit.
    SELECT * INTO v_task FROM tasks
    WHERE id = public.tl_uuid(public.tl_trimmed(coalesce(p_task, ''))) AND task_type = 'tag_request'
    FOR UPDATE;
    IF NOT FOUND OR NOT coalesce(public.tl_farm_visible(v_task.organization_id, v_task.premises_id), false) THEN
        PERFORM public.tl_refuse('That tag request could not be found.');
    END IF;
    IF NOT (coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'plants.update'), false)
            OR coalesce(public.has_permission(v_task.organization_id, v_task.premises_id, 'tags.create'), false)) THEN
        PERFORM public.tl_forbid();
    END IF;
    IF v_task.status NOT IN ('open', 'in_progress') THEN
        PERFORM public.tl_refuse('That tag request is already closed.');
    END IF;

    SELECT max(created_at) INTO v_last FROM notifications
    WHERE organization_id = v_task.organization_id AND kind = 'tag_request_nudge' AND entity_type = 'tasks'
      AND entity_id = v_task.id::text;
    IF v_last > now() - interval '900 seconds' THEN
        RETURN jsonb_build_object('notified', 0, 'rate_limited', true);
    END IF;

    SELECT name INTO v_farm_name FROM premises WHERE id = v_task.premises_id;
    v_count := CASE WHEN jsonb_typeof(v_task.details->'expected_tags') = 'number'
                    THEN (v_task.details->>'expected_tags')::numeric::integer END;
    v_kind := CASE WHEN v_task.details->>'tag_kind' IN ('plant', 'package') THEN v_task.details->>'tag_kind' || ' ' END;

    WITH handlers AS (
        SELECT v_task.assigned_to AS user_id
        WHERE v_task.assigned_to IS NOT NULL
          AND EXISTS (SELECT 1 FROM organization_memberships m
                      WHERE m.user_id = v_task.assigned_to AND m.organization_id = v_task.organization_id
                        AND m.status = 'active')
        UNION
        SELECT DISTINCT m.user_id
        FROM organization_memberships m
        JOIN membership_roles mr ON mr.membership_id = m.id
        JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
        JOIN role_permissions rp ON rp.role_id = r.id
        JOIN permissions p ON p.id = rp.permission_id
        WHERE v_task.assigned_to IS NULL
          AND m.organization_id = v_task.organization_id AND m.status = 'active' AND p.key = 'tags.create'
          AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = v_task.premises_id)
    ), sent AS (
        INSERT INTO notifications (organization_id, user_id, kind, title, body, entity_type, entity_id, data)
        SELECT v_task.organization_id, h.user_id, 'tag_request_nudge', 'Tag request waiting',
               CASE WHEN v_count IS NULL THEN format('A tag request for %s is waiting to be ordered.', v_farm_name)
                    ELSE format('A request for %s %stags for %s is waiting to be ordered.', v_count,
                                coalesce(v_kind, ''), v_farm_name) END,
               'tasks', v_task.id::text,
               jsonb_build_object('task_id', v_task.id, 'premises_id', v_task.premises_id, 'nudged_by', v_actor)
        FROM handlers h
        WHERE h.user_id IS DISTINCT FROM v_actor
          AND NOT EXISTS (SELECT 1 FROM notification_preferences np
                          WHERE np.organization_id = v_task.organization_id AND np.user_id = h.user_id
                            AND np.kind = 'tag_request_nudge' AND NOT np.in_app)
        RETURNING 1
    )
    SELECT count(*) INTO v_notified FROM sent;

    IF v_notified > 0 THEN
        UPDATE tasks
        SET details = coalesce(details, '{}'::jsonb)
                      || jsonb_build_object('last_nudge_at', public.tl_ts(now()), 'last_nudge_by', v_actor)
        WHERE id = v_task.id;
    END IF;
    RETURN jsonb_build_object('notified', v_notified, 'rate_limited', false);
END;
$$;

-- ===========================================================================
-- Who may call what
-- ===========================================================================

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.pronamespace = 'public'::regnamespace
          AND p.proname IN ('issue_tag_range', 'delete_tag_range', 'request_tags', 'nudge_tag_request')
    LOOP
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC, anon', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END;
$$;

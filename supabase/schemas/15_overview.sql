-- The current definition of the overview, portal and widget summaries.
--
-- The widget board's snapshots: besides the tag stock and the open discrepancies,
-- the plant census, the water tanks and their daily use, the batches drying, the
-- Metrc queue, the harvest season and the team's activity today. Each member is
-- worked out only over the farms where the caller holds its read right (a right
-- on one farm never shows another), and is left out when there is no such farm,
-- so the app keeps what it stored before. A caller that reads only some members
-- (the dashboard reads the tag stock and the discrepancies) names them in
-- p_members and the others are not worked out.

CREATE OR REPLACE FUNCTION public.get_overview_summary(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_harvest_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'harvests.read');
    v_queue_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'compliance.read');
    v_queue_loose boolean := public.tl_counts_unassigned(p_org, p_premises, 'compliance.read');
    v_space_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'locations.read');
    v_plant_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'plants.read');
    v_queue_open bigint;
    v_queue_overdue bigint;
BEGIN
    -- The open entries the person sees: the whole queue where they read it, and
    -- elsewhere those the space pages show them (an entry at an active space of
    -- a farm whose spaces they read), so the two never disagree. The overdue ones
    -- call for working the queue, so they count only where the person reads it.
    SELECT count(*),
           count(*) FILTER (WHERE q.metrc_due_at < now()
                              AND (q.premises_id = ANY (v_queue_farms) OR (q.premises_id IS NULL AND v_queue_loose)))
    INTO v_queue_open, v_queue_overdue
    FROM metrc_submission_queue q
    WHERE q.organization_id = p_org AND q.status NOT IN ('verified', 'superseded', 'not_required')
      AND (q.premises_id = ANY (v_queue_farms) OR (q.premises_id IS NULL AND v_queue_loose)
           OR (q.premises_id = ANY (v_space_farms)
               AND EXISTS (SELECT 1 FROM locations l WHERE l.id = q.location_id AND l.premises_id = q.premises_id
                                                      AND l.operational_status = 'active')));
    RETURN jsonb_build_object(
        -- Whether plants were ever added, living or not: the first-steps card's
        -- "Add your first plants" stays done after the first harvest.
        'plants_added', EXISTS (SELECT 1 FROM plants WHERE organization_id = p_org
                                                     AND premises_id = ANY (v_plant_farms)),
        'active_harvests', (SELECT count(*) FROM harvest_batches
                            WHERE organization_id = p_org AND public.tl_harvest_is_active(status)
                              AND premises_id = ANY (v_harvest_farms)),
        'queue_open', v_queue_open,
        'queue_overdue', v_queue_overdue);
END;
$$;

REVOKE ALL ON FUNCTION public.get_overview_summary(p_org uuid, p_premises uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_overview_summary(p_org uuid, p_premises uuid) TO authenticated;

-- Who the caller is in which organization: active memberships by name, the
-- preferred organization when the caller belongs to it (else the first), the
-- caller's permission keys there (over every role, any farm), and the profile.
-- The preferred organization is text: a stale or blank id stored by the app
-- simply picks the first organization.
-- The person's context also says what they may do where: the keys that hold for the organization as
-- a whole (roles granted without a farm scope) and, for every farm they see, the keys that hold on
-- that farm (those roles together with the roles granted for that farm alone). The app decides each
-- action on the farm in front of the person from these, as has_permission does on the server; the
-- flat `permissions` (the union over all roles) stays for the decisions about the organization's
-- tabs and notices.
CREATE OR REPLACE FUNCTION public.get_portal_context(p_preferred_org text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_user uuid := auth.uid();
    v_orgs jsonb;
    v_active jsonb;
    v_org uuid;
    v_out jsonb;
    v_name text;
    v_locale text;
BEGIN
    SELECT coalesce(jsonb_agg(jsonb_build_object('id', o.id, 'name', o.name) ORDER BY o.name, o.id), '[]'::jsonb)
    INTO v_orgs
    FROM organizations o
    JOIN organization_memberships m ON m.organization_id = o.id
    WHERE m.user_id = v_user AND m.status = 'active';
    SELECT e INTO v_active FROM jsonb_array_elements(v_orgs) e WHERE e ->> 'id' = lower(public.tl_trimmed(p_preferred_org));
    IF v_active IS NULL AND jsonb_array_length(v_orgs) > 0 THEN
        v_active := v_orgs -> 0;
    END IF;
    v_org := (v_active ->> 'id')::uuid;
    v_out := jsonb_build_object(
        'organizations', v_orgs,
        'active_org', coalesce(v_active, 'null'::jsonb),
        'permissions', coalesce((
            SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key)
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id
            JOIN role_permissions rp ON rp.role_id = mr.role_id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = v_user AND m.status = 'active'
              AND m.organization_id = v_org), '[]'::jsonb),
        'organization_permissions', coalesce((
            SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key)
            FROM organization_memberships m
            JOIN membership_roles mr ON mr.membership_id = m.id AND mr.resource_scope_id IS NULL
            JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
            JOIN role_permissions rp ON rp.role_id = r.id
            JOIN permissions p ON p.id = rp.permission_id
            WHERE m.user_id = v_user AND m.status = 'active'
              AND m.organization_id = v_org), '[]'::jsonb),
        'farm_permissions', coalesce((
            SELECT jsonb_object_agg(f.id, coalesce(k.keys, '[]'::jsonb))
            FROM premises f
            LEFT JOIN LATERAL (
                SELECT jsonb_agg(DISTINCT p.key ORDER BY p.key) AS keys
                FROM organization_memberships m
                JOIN membership_roles mr ON mr.membership_id = m.id
                                        AND (mr.resource_scope_id IS NULL OR mr.resource_scope_id = f.id)
                JOIN roles r ON r.id = mr.role_id AND r.organization_id = m.organization_id
                JOIN role_permissions rp ON rp.role_id = r.id
                JOIN permissions p ON p.id = rp.permission_id
                WHERE m.user_id = v_user AND m.status = 'active'
                  AND m.organization_id = v_org) k ON true
            WHERE f.organization_id = v_org AND f.id = ANY (public.visible_farms())), '{}'::jsonb));
    SELECT display_name, preferred_locale INTO v_name, v_locale FROM user_profiles WHERE id = v_user;
    IF coalesce(v_name, '') <> '' THEN
        v_out := v_out || jsonb_build_object('display_name', v_name);
    END IF;
    IF coalesce(v_locale, '') <> '' THEN
        v_out := v_out || jsonb_build_object('preferred_locale', v_locale);
    END IF;
    RETURN v_out;
END;
$$;

REVOKE ALL ON FUNCTION public.get_portal_context(p_preferred_org text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_portal_context(p_preferred_org text) TO authenticated;

-- One object whose members are the widget snapshots. A member the caller may not
-- read on any farm in scope is left out, so the app keeps what it stored before.
-- Each team activity event also carries its action and the kind of record it touched, so the
-- app words it as its History screen does, in the person's language; `summary` stays for older
-- apps. Otherwise the same as before.
CREATE OR REPLACE FUNCTION public.get_widget_snapshots(p_org uuid DEFAULT NULL, p_premises uuid DEFAULT NULL,
                                            p_members text[] DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_tag_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'tags.read');
    v_rec_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'reconciliation.read');
    v_rec_loose boolean := public.tl_counts_unassigned(p_org, p_premises, 'reconciliation.read');
    v_plant_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'plants.read');
    v_water_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'locations.read');
    v_harvest_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'harvests.read');
    v_queue_farms uuid[] := public.tl_readable_farms(p_org, p_premises, 'compliance.read');
    v_queue_loose boolean := public.tl_counts_unassigned(p_org, p_premises, 'compliance.read');
    v_now text := public.tl_ts(now());
    v_today timestamptz := date_trunc('day', now());
    v_all boolean := p_members IS NULL;
    v_out jsonb := '{}'::jsonb;
    v_counts jsonb;
    v_open jsonb;
BEGIN
    IF (v_all OR 'tag_inventory' = ANY (p_members)) AND cardinality(v_tag_farms) > 0 THEN
        SELECT coalesce(jsonb_object_agg(tag_type || '.' || status, n), '{}'::jsonb) INTO v_counts
        FROM (SELECT tag_type, status, count(*) AS n FROM tag_inventory
              WHERE organization_id = p_org AND premises_id = ANY (v_tag_farms)
              GROUP BY tag_type, status) c;
        -- The unsplit counts are the plant tags': the stock the low-stock warning is about.
        v_out := v_out || jsonb_build_object('tag_inventory', jsonb_build_object(
            'available', coalesce(v_counts -> 'plant.available', '0'),
            'assigned', coalesce(v_counts -> 'plant.assigned', '0'),
            'damaged', coalesce(v_counts -> 'plant.damaged', '0'),
            'missing', coalesce(v_counts -> 'plant.missing', '0'),
            'low_stock_threshold', (SELECT tag_low_stock_threshold FROM organizations WHERE id = p_org),
            'updated_at', v_now,
            'plant_available', coalesce(v_counts -> 'plant.available', '0'),
            'plant_assigned', coalesce(v_counts -> 'plant.assigned', '0'),
            'package_available', coalesce(v_counts -> 'package.available', '0'),
            'package_assigned', coalesce(v_counts -> 'package.assigned', '0'),
            'package_damaged', coalesce(v_counts -> 'package.damaged', '0'),
            'package_missing', coalesce(v_counts -> 'package.missing', '0')));
    END IF;
    IF (v_all OR 'discrepancies' = ANY (p_members)) AND (cardinality(v_rec_farms) > 0 OR v_rec_loose) THEN
        SELECT coalesce(jsonb_agg(jsonb_build_object('id', d.id, 'title', d.title, 'severity', d.severity,
                                                     'status', d.status, 'premises_id', d.premises_id,
                                                     'created_at', public.tl_ts(d.created_at))
                                  ORDER BY d.created_at DESC, d.id), '[]'::jsonb)
        INTO v_open
        FROM discrepancies d
        WHERE d.organization_id = p_org AND d.status IN ('open', 'in_progress')
          AND (d.premises_id = ANY (v_rec_farms) OR (d.premises_id IS NULL AND v_rec_loose));
        v_out := v_out || jsonb_build_object('discrepancies', jsonb_build_object(
            'open', v_open, 'open_count', jsonb_array_length(v_open), 'updated_at', v_now));
    END IF;

    -- Live plants by stage (in lifecycle order), the lots they are in, and the
    -- plants that should carry a tag of their own and have none.
    IF (v_all OR 'plant_census' = ANY (p_members)) AND cardinality(v_plant_farms) > 0 THEN
        v_out := v_out || jsonb_build_object('plant_census', (
            WITH live AS (
                SELECT p.lifecycle_stage, p.lot_id, p.official_uid
                FROM plants p
                WHERE p.organization_id = p_org AND p.premises_id = ANY (v_plant_farms) AND p.deleted_at IS NULL
                  AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
            )
            SELECT jsonb_build_object(
                'stages', coalesce((
                    SELECT jsonb_agg(jsonb_build_object('stage', s.stage, 'count', s.n)
                                     ORDER BY array_position(public.tl_stages(), s.stage), s.stage)
                    FROM (SELECT lifecycle_stage AS stage, count(*) AS n FROM live GROUP BY lifecycle_stage) s),
                    '[]'::jsonb),
                'total_plants', (SELECT count(*) FROM live),
                'lot_count', (SELECT count(DISTINCT lot_id) FROM live),
                'attention_count', (SELECT count(*) FROM live
                                    WHERE official_uid IS NULL AND lifecycle_stage <> ALL (public.tl_lot_tag_stages())
                                      AND lifecycle_stage NOT IN ('planned', 'immature_lot')),
                'updated_at', v_now)));
    END IF;

    -- Tanks are the active spaces with a tank capacity; each holds what its latest
    -- reading says. A day's use is what the tanks' levels fell by between readings
    -- that day (a rise is a refill, not negative use), for the last seven days.
    IF (v_all OR 'water' = ANY (p_members)) AND cardinality(v_water_farms) > 0 THEN
        v_out := v_out || jsonb_build_object('water', (
            WITH tanks AS (
                SELECT l.id, l.name, f.name AS premises_name, l.tank_capacity_gallons AS capacity,
                       r.gallons AS current, r.recorded_at
                FROM locations l
                JOIN premises f ON f.id = l.premises_id
                LEFT JOIN LATERAL (
                    SELECT coalesce(w.gallons, w.fill_percent / 100.0 * l.tank_capacity_gallons) AS gallons,
                           w.recorded_at
                    FROM water_level_readings w
                    WHERE w.location_id = l.id
                    ORDER BY w.recorded_at DESC, w.id
                    LIMIT 1) r ON true
                WHERE l.organization_id = p_org AND l.premises_id = ANY (v_water_farms)
                  AND l.operational_status = 'active' AND l.tank_capacity_gallons > 0
            ),
            levels AS (
                SELECT w.location_id, w.recorded_at,
                       coalesce(w.gallons, w.fill_percent / 100.0 * l.tank_capacity_gallons) AS gallons
                FROM water_level_readings w
                JOIN locations l ON l.id = w.location_id
                WHERE w.organization_id = p_org AND w.premises_id = ANY (v_water_farms)
                  AND l.tank_capacity_gallons > 0 AND w.recorded_at >= v_today - interval '7 days'
            ),
            drops AS (
                SELECT date_trunc('day', recorded_at) AS day,
                       greatest(0, lag(gallons) OVER (PARTITION BY location_id ORDER BY recorded_at) - gallons) AS used
                FROM levels
            )
            SELECT jsonb_build_object(
                'tanks', coalesce((
                    SELECT jsonb_agg(jsonb_build_object(
                               'id', t.id, 'name', t.name, 'premises_name', t.premises_name,
                               'capacity_gallons', t.capacity, 'current_gallons', coalesce(t.current, 0),
                               'updated_at', public.tl_ts(coalesce(t.recorded_at, now())))
                               ORDER BY t.premises_name, t.name, t.id)
                    FROM tanks t), '[]'::jsonb),
                'daily_usage_gallons', (
                    SELECT jsonb_agg(coalesce((SELECT sum(d.used) FROM drops d WHERE d.day = g.day), 0) ORDER BY g.day)
                    FROM generate_series(v_today - interval '6 days', v_today, interval '1 day') g(day)),
                'updated_at', v_now)));
    END IF;

    IF (v_all OR 'drying' = ANY (p_members)) AND cardinality(v_harvest_farms) > 0 THEN
        -- The placements hanging now, with their batch and room.
        v_out := v_out || jsonb_build_object('drying', jsonb_build_object(
            'placements', coalesce((
                SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
                           'id', d.id, 'batch_name', h.batch_name, 'location_name', l.name,
                           'started_at', public.tl_ts(coalesce(d.started_at, h.initiated_at, h.created_at)),
                           'wet_weight_lbs', h.selected_wet_weight_g / 453.59237,
                           'status', d.status))
                           ORDER BY d.started_at, d.id)
                FROM drying_placements d
                JOIN harvest_batches h ON h.id = d.harvest_id
                JOIN locations l ON l.id = d.location_id
                WHERE d.organization_id = p_org AND d.premises_id = ANY (v_harvest_farms)
                  AND d.ended_at IS NULL AND lower(d.status) NOT IN ('removed', 'packaged')), '[]'::jsonb),
            'updated_at', v_now));
    END IF;
    IF (v_all OR 'harvest_season' = ANY (p_members)) AND cardinality(v_harvest_farms) > 0 THEN
        -- The season is the calendar year: its batches, their wet weight, and the
        -- latest seven weighed batches, oldest first.
        v_out := v_out || jsonb_build_object('harvest_season', (
            WITH season AS (
                SELECT h.status, h.selected_wet_weight_g AS grams, coalesce(h.initiated_at, h.created_at) AS at, h.id
                FROM harvest_batches h
                WHERE h.organization_id = p_org AND h.premises_id = ANY (v_harvest_farms)
                  AND coalesce(h.initiated_at, h.created_at) >= date_trunc('year', now())
                  AND h.status <> 'cancelled'
            )
            SELECT jsonb_strip_nulls(jsonb_build_object(
                -- Active as the dashboard and the harvest list count it: not yet
                -- finished and not cancelled, whenever they started.
                'active_batches', (SELECT count(*) FROM harvest_batches h
                                   WHERE h.organization_id = p_org AND h.premises_id = ANY (v_harvest_farms)
                                     AND public.tl_harvest_is_active(h.status)),
                'completed_batches', (SELECT count(*) FROM season
                                      WHERE status IN ('processing_complete', 'packaged', 'finished')),
                'total_wet_weight_lbs', (SELECT coalesce(sum(grams), 0) / 453.59237 FROM season),
                'last_harvest_at', (SELECT public.tl_ts(max(at)) FROM season),
                'recent_batch_weights_lbs', coalesce((
                    SELECT jsonb_agg(r.grams / 453.59237 ORDER BY r.at, r.id)
                    FROM (SELECT grams, at, id FROM season WHERE grams IS NOT NULL
                          ORDER BY at DESC, id DESC LIMIT 7) r), '[]'::jsonb),
                'updated_at', v_now))));
    END IF;

    IF (v_all OR 'metrc_queue' = ANY (p_members)) AND (cardinality(v_queue_farms) > 0 OR v_queue_loose) THEN
        v_out := v_out || jsonb_build_object('metrc_queue', (
            WITH open AS (
                SELECT q.id, q.event_type, q.metrc_due_at, q.status, q.created_at
                FROM metrc_submission_queue q
                WHERE q.organization_id = p_org AND q.status NOT IN ('verified', 'superseded', 'not_required')
                  AND (q.premises_id = ANY (v_queue_farms) OR (q.premises_id IS NULL AND v_queue_loose))
            )
            SELECT jsonb_build_object(
                'items', coalesce((
                    SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
                               'id', o.id, 'title', initcap(replace(o.event_type, '_', ' ')),
                               'event_type', o.event_type, 'due_at', public.tl_ts(o.metrc_due_at),
                               'status', o.status)) ORDER BY o.metrc_due_at NULLS LAST, o.created_at, o.id)
                    FROM (SELECT * FROM open ORDER BY metrc_due_at NULLS LAST, created_at, id LIMIT 20) o),
                    '[]'::jsonb),
                'pending_count', (SELECT count(*) FROM open),
                'overdue_count', (SELECT count(*) FROM open WHERE metrc_due_at < now()),
                'updated_at', v_now)));
    END IF;

    -- The organization's trail has no farm: it takes the right organization-wide.
    IF (v_all OR 'team_activity' = ANY (p_members)) AND coalesce(public.has_permission(p_org, NULL, 'audit.read'), false) THEN
        v_out := v_out || jsonb_build_object('team_activity', jsonb_build_object(
            'recent_events', coalesce((
                SELECT jsonb_agg(jsonb_build_object(
                           'id', e.id,
                           'actor_name', coalesce(nullif(btrim(pr.display_name), ''), u.email, 'Someone'),
                           'summary', CASE split_part(e.action, '.', 2)
                                          WHEN 'insert' THEN 'Added '
                                          WHEN 'update' THEN 'Updated '
                                          WHEN 'delete' THEN 'Removed '
                                          ELSE initcap(replace(split_part(e.action, '.', 2), '_', ' ')) || ' '
                                      END || replace(e.entity_type, '_', ' '),
                           'action', e.action,
                           'entity_type', e.entity_type,
                           'occurred_at', public.tl_ts(e.created_at))
                           ORDER BY e.created_at DESC, e.id)
                FROM (SELECT * FROM audit_events
                      WHERE organization_id = p_org AND actor_id IS NOT NULL
                      ORDER BY created_at DESC, id LIMIT 6) e
                LEFT JOIN auth.users u ON u.id = e.actor_id
                LEFT JOIN user_profiles pr ON pr.id = e.actor_id), '[]'::jsonb),
            'active_users_today', (SELECT count(DISTINCT actor_id) FROM audit_events
                                   WHERE organization_id = p_org AND created_at >= v_today),
            'events_today', (SELECT count(*) FROM audit_events
                             WHERE organization_id = p_org AND created_at >= v_today),
            'updated_at', v_now));
    END IF;
    RETURN v_out;
END;
$$;

REVOKE ALL ON FUNCTION public.get_widget_snapshots(p_org uuid, p_premises uuid, p_members text[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_widget_snapshots(p_org uuid, p_premises uuid, p_members text[]) TO authenticated;

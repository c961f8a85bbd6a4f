-- The overview's open Metrc entries count what the person sees: a person who reads the spaces of a
-- farm but not its queue saw the entries at its spaces on the space pages while the overview counted
-- none of them. Overdue entries, which call for working the queue, still count only where the person
-- reads it.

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

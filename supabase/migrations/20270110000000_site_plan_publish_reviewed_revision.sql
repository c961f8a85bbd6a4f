-- Publishing takes the revision of the draft the person reviewed: what another device
-- wrote into the draft after that is never published unseen. Two areas of one name
-- would become one space, so such a draft is refused until each has its own name. A
-- space made for an area the plan gives a length and width (read at the drawing's
-- scale, or measured on the imagery) starts with that floor area. The publishing
-- itself stays where it was, under an internal name.
ALTER FUNCTION public.approve_site_plan(uuid) RENAME TO tl_publish_site_plan_draft;
REVOKE ALL ON FUNCTION public.tl_publish_site_plan_draft(uuid) FROM PUBLIC, anon, authenticated;

-- Publishes draft `p_draft` as its farm's next site plan version when it is still at
-- revision `p_revision` (the one the caller read and reviewed). Needs
-- `siteplans.approve` on the draft's farm. Gives {version_number, locations_created,
-- locations_linked}.
CREATE FUNCTION public.approve_site_plan(p_draft uuid DEFAULT NULL, p_revision bigint DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_draft site_plan_drafts;
    v_twice text;
    v_existing uuid[];
    v_result jsonb;
    v_made record;
BEGIN
    IF p_draft IS NULL THEN
        PERFORM public.tl_refuse('Choose a site plan draft.');
    END IF;
    SELECT * INTO v_draft FROM site_plan_drafts WHERE id = p_draft FOR UPDATE;
    PERFORM public.tl_require_farm(v_draft.organization_id, v_draft.premises_id, 'siteplans.approve',
                                   'That site plan draft could not be found.');
    IF v_draft.status <> 'in_review' THEN
        PERFORM public.tl_refuse('This draft is no longer under review. Reload the site plan.');
    END IF;
    IF p_revision IS NULL OR p_revision <> v_draft.revision THEN
        PERFORM public.tl_refuse('This draft was changed on another device after you reviewed it. '
                                 'Check the plan and publish again.');
    END IF;
    IF jsonb_typeof(v_draft.draft_data -> 'areas') = 'array' THEN
        SELECT min(n.name) INTO v_twice
        FROM (SELECT public.tl_trimmed(a ->> 'name') AS name
              FROM jsonb_array_elements(v_draft.draft_data -> 'areas') a
              WHERE jsonb_typeof(a) = 'object') n
        WHERE n.name IS NOT NULL AND n.name <> ''
        GROUP BY lower(n.name)
        HAVING count(*) > 1
        ORDER BY lower(n.name)
        LIMIT 1;
        IF v_twice IS NOT NULL THEN
            PERFORM public.tl_refuse(format(
                'Two areas are named "%s". Give each area its own name before publishing.', v_twice));
        END IF;
    END IF;
    v_existing := ARRAY(SELECT id FROM locations WHERE premises_id = v_draft.premises_id);
    v_result := public.tl_publish_site_plan_draft(p_draft);
    FOR v_made IN
        SELECT l.id, l.organization_id,
               round((a -> 'scene3d' ->> 'length_ft')::numeric * (a -> 'scene3d' ->> 'width_ft')::numeric, 1)::float8
                   AS feet
        FROM site_plan_versions v
        CROSS JOIN LATERAL jsonb_array_elements(v.plan_data -> 'areas') a
        JOIN locations l ON l.id = public.tl_uuid(a ->> 'location_id')
        WHERE v.draft_id = p_draft AND l.premises_id = v_draft.premises_id AND NOT l.id = ANY (v_existing)
          AND l.square_footage IS NULL
          AND jsonb_typeof(a -> 'scene3d' -> 'length_ft') = 'number' AND jsonb_typeof(a -> 'scene3d' -> 'width_ft') = 'number'
          AND (a -> 'scene3d' ->> 'length_ft')::float8 > 0 AND (a -> 'scene3d' ->> 'width_ft')::float8 > 0
    LOOP
        UPDATE locations SET square_footage = v_made.feet WHERE id = v_made.id;
        PERFORM public.tl_audit(v_made.organization_id, auth.uid(), 'locations.update', 'locations', v_made.id::text,
                                NULL, NULL, jsonb_build_object('square_footage', NULL),
                                jsonb_build_object('square_footage', v_made.feet));
    END LOOP;
    RETURN v_result;
END;
$$;
REVOKE ALL ON FUNCTION public.approve_site_plan(uuid, bigint) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.approve_site_plan(uuid, bigint) TO authenticated;

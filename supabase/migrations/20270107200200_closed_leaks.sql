-- Answers that told more than they should, and a merge that mixed licenses.

-- Whether a new row may name the object p_name in one of p_buckets. A path outside the caller's
-- organizations is refused whether or not a file is there, so the answer never tells another
-- organization's paths that exist from those that do not. Inside them, as before: when an object
-- is there, only someone who may replace it.
-- Replaced: tl_may_name_object (last defined in 20261218000100_stored_file_scope.sql).
CREATE OR REPLACE FUNCTION public.tl_may_name_object(p_buckets text[], p_name text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM unnest(p_buckets) b WHERE coalesce(public.may_use_object(b, p_name), false))
       AND NOT EXISTS (SELECT 1 FROM storage.objects o
                       WHERE o.bucket_id = ANY (p_buckets) AND o.name = p_name
                         AND NOT public.tl_object_allowed(o.bucket_id, o.name, 'update'))
$$;

-- Whether a user may sign in as a member: one still active somewhere, or one who never was a
-- member (a new account before its first invitation). Someone whose every membership was removed
-- or suspended is refused at sign-in like a wrong password, rather than handed a token the next
-- request refuses (the token check holds the same rule).
CREATE FUNCTION public.tl_member_may_sign_in(p_user uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
    SELECT EXISTS (SELECT 1 FROM organization_memberships m WHERE m.user_id = p_user AND m.status = 'active')
        OR NOT EXISTS (SELECT 1 FROM organization_memberships m
                       WHERE m.user_id = p_user AND m.status IN ('removed', 'suspended'))
$$;
REVOKE ALL ON FUNCTION public.tl_member_may_sign_in(uuid) FROM PUBLIC, anon, authenticated;

-- A tag set's tags are issued under its license: two sets of different licenses are never merged.
-- Replaced: merge_tag_pool (last defined in 20261224000100_farm_settings.sql).
CREATE OR REPLACE FUNCTION public.merge_tag_pool(p_source uuid DEFAULT NULL, p_target uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_source tag_pools := public.tl_checked_pool(p_source, 'farms.update');
    v_target tag_pools;
    v_spaces bigint;
    v_tags bigint;
    v_plants bigint;
    v_lots bigint;
BEGIN
    SELECT * INTO v_target FROM tag_pools
    WHERE id = p_target AND organization_id = v_source.organization_id AND premises_id = v_source.premises_id;
    IF NOT FOUND THEN
        PERFORM public.tl_refuse_reference('tag_pools', 'id', 'tag_pools', coalesce(p_target::text, ''));
    END IF;
    IF v_target.id = v_source.id THEN
        PERFORM public.tl_refuse('Choose another tag set to merge into.');
    END IF;
    IF v_source.is_default THEN
        PERFORM public.tl_refuse('The farm''s default tag set can''t be merged into another set.');
    END IF;
    IF v_source.license_id IS NOT NULL AND v_target.license_id IS NOT NULL
       AND v_source.license_id <> v_target.license_id THEN
        PERFORM public.tl_refuse('These tag sets belong to different licenses, so they can''t be merged.');
    END IF;
    UPDATE locations SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_spaces = ROW_COUNT;
    UPDATE tag_inventory SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_tags = ROW_COUNT;
    UPDATE plants SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_plants = ROW_COUNT;
    UPDATE plant_lots SET tag_pool_id = v_target.id WHERE tag_pool_id = v_source.id;
    GET DIAGNOSTICS v_lots = ROW_COUNT;
    DELETE FROM tag_pools WHERE id = v_source.id;
    PERFORM public.tl_audit(v_source.organization_id, auth.uid(), 'tag_pools.merge', 'tag_pools', v_source.id::text,
                            NULL, NULL, to_jsonb(v_source),
                            jsonb_build_object('merged_into', v_target.id, 'spaces', v_spaces, 'tags', v_tags,
                                               'plants', v_plants, 'lots', v_lots));
    PERFORM public.tl_pool_history(v_source, 'tag_set.merged', v_plants,
                                   jsonb_build_object('target_id', v_target.id, 'target_name', v_target.name,
                                                      'spaces', v_spaces, 'tags', v_tags, 'lots', v_lots));
    RETURN jsonb_build_object('spaces', v_spaces, 'tags', v_tags, 'plants', v_plants, 'lots', v_lots);
END;
$$;

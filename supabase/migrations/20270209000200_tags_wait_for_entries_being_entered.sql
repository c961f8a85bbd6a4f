-- A tag put back in stock while another person marks an entry naming it entered: the entry is
-- waited for and read as it committed, so the tag is marked used rather than the change refused at
-- commit. The entries' tag index covers every entry for that, not only the entered ones.
DROP INDEX public.metrc_submission_queue_entered_tags_idx;
CREATE INDEX metrc_submission_queue_tags_idx ON public.metrc_submission_queue
    USING gin (public.tl_entry_tags(payload));

CREATE OR REPLACE FUNCTION public.tl_tags_held(p_org uuid, p_tags text[])
RETURNS text[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_held text[];
BEGIN
    -- One probe of the entries' tag index per tag.
    SELECT coalesce(array_agg(DISTINCT t), '{}') INTO v_held
    FROM unnest(p_tags) t
    WHERE coalesce(t, '') <> ''
      AND EXISTS (SELECT 1 FROM metrc_submission_queue q
                  WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                    AND public.tl_entry_tags(q.payload) @> ARRAY[t] AND q.organization_id = p_org);
    RETURN v_held;
END;
$$;

CREATE OR REPLACE FUNCTION public.tl_return_tags(p_org uuid, p_tags text[])
RETURNS bigint
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_held text[];
    v_n bigint;
BEGIN
    IF coalesce(cardinality(p_tags), 0) = 0 THEN
        RETURN 0;
    END IF;
    PERFORM public.tl_lock_tags(p_org, p_tags);
    -- Then the entries naming them (after the tags, as the lock order has it): an entry another person
    -- is marking entered at this moment is waited for and read as it committed, so a tag never goes
    -- back in stock as the state system takes it.
    PERFORM 1 FROM metrc_submission_queue q
    WHERE q.organization_id = p_org AND public.tl_entry_tags(q.payload) && p_tags
    ORDER BY q.id FOR SHARE;
    v_held := public.tl_tags_held(p_org, p_tags);
    UPDATE tag_inventory SET status = 'used'
    WHERE organization_id = p_org AND uid = ANY (v_held) AND status = 'assigned';
    UPDATE tag_inventory
    SET status = 'available', assigned_entity_type = NULL, assigned_entity_id = NULL, assigned_by = NULL,
        assigned_at = NULL
    WHERE organization_id = p_org AND uid = ANY (p_tags) AND status = 'assigned' AND NOT (uid = ANY (v_held));
    GET DIAGNOSTICS v_n = ROW_COUNT;
    RETURN v_n;
END;
$$;

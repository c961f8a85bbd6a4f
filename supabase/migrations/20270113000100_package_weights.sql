-- A package's quantity is what the state system asks for with its tag: each box packed may carry its
-- weight, and the package entry lists it box by box beside the tags.

ALTER TABLE public.harvest_boxes ADD COLUMN weight_g numeric;

ALTER TABLE public.harvest_boxes
    ADD CONSTRAINT harvest_boxes_weight_g_check CHECK ((weight_g IS NULL) OR (weight_g > (0)::numeric));

DROP FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text);

-- Packs a harvest into tagged boxes. Package tags come from the harvest's own
-- farm's inventory, available and of the package kind; a tag already on a box is
-- refused. `p_box_weights_g`, one per box in grams, is each package's quantity.
CREATE FUNCTION public.pack_harvest(p_harvest uuid DEFAULT NULL, p_box_count integer DEFAULT NULL,
                                    p_tags text[] DEFAULT NULL, p_notes text DEFAULT NULL,
                                    p_box_weights_g numeric[] DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_h harvest_batches := public.tl_checked_harvest(p_harvest, 'harvests.update');
    v_tags text[];
    v_tag text;
    v_stock tag_inventory;
    v_last integer;
    v_i integer;
    v_box uuid;
    v_row drying_placements;
    v_before jsonb;
    v_weight numeric;
BEGIN
    IF v_h.status = 'cancelled' THEN
        PERFORM public.tl_refuse('A cancelled harvest can''t be packed.');
    END IF;
    PERFORM public.tl_require_positive_count('p_box_count', p_box_count);
    IF p_box_count > 50 THEN
        PERFORM public.tl_refuse('Pack at most 50 boxes at a time.');
    END IF;
    IF p_tags IS NULL THEN
        PERFORM public.tl_refuse('p_tags must be a list of tags');
    END IF;
    PERFORM public.tl_require_bounded('p_tags', cardinality(p_tags));
    -- Tags are compared without regard to case or surrounding space: AB1 and ab1 are one tag.
    SELECT coalesce(array_agg(public.tl_normalized_tag(t) ORDER BY ord), '{}')
    INTO v_tags
    FROM unnest(p_tags) WITH ORDINALITY x(t, ord);
    IF EXISTS (SELECT 1 FROM unnest(v_tags) t WHERE t IS NULL OR t = '') THEN
        PERFORM public.tl_refuse('Every box needs a package tag.');
    END IF;
    IF cardinality(v_tags) <> 1 AND cardinality(v_tags) <> p_box_count THEN
        PERFORM public.tl_refuse('Give one shared tag or one tag per box.');
    END IF;
    IF (SELECT count(DISTINCT t) FROM unnest(v_tags) t) <> cardinality(v_tags) THEN
        PERFORM public.tl_refuse('Each box needs its own package tag; a tag is listed twice.');
    END IF;
    FOREACH v_tag IN ARRAY v_tags LOOP
        IF EXISTS (SELECT 1 FROM harvest_boxes
                   WHERE organization_id = v_h.organization_id AND public.tl_normalized_tag(metrc_tag) = v_tag) THEN
            PERFORM public.tl_refuse(format('Package tag %s is already on a box.', v_tag));
        END IF;
        -- Locked, so two packings racing for one tag cannot both take it.
        SELECT * INTO v_stock FROM tag_inventory WHERE organization_id = v_h.organization_id AND uid = v_tag FOR UPDATE;
        IF NOT FOUND OR v_stock.premises_id <> v_h.premises_id THEN
            PERFORM public.tl_refuse(format('Package tag %s isn''t in this farm''s tag inventory. Log it in Tag inventory first.',
                                            v_tag));
        END IF;
        IF v_stock.tag_type <> 'package' OR v_stock.status <> 'available' THEN
            PERFORM public.tl_refuse(format('Package tag %s is not an available package tag.', v_tag));
        END IF;
    END LOOP;

    IF p_box_weights_g IS NOT NULL THEN
        IF cardinality(p_box_weights_g) <> p_box_count THEN
            PERFORM public.tl_refuse('Give one weight per box.');
        END IF;
        FOREACH v_weight IN ARRAY p_box_weights_g LOOP
            IF v_weight IS NULL OR v_weight <= 0 THEN
                PERFORM public.tl_refuse('Each box''s weight must be more than 0.');
            END IF;
            PERFORM public.tl_require_sane_grams(v_weight);
        END LOOP;
    END IF;

    SELECT coalesce(max(box_number), 0) INTO v_last FROM harvest_boxes WHERE harvest_id = v_h.id;
    FOR v_i IN 1 .. p_box_count LOOP
        v_tag := CASE WHEN cardinality(v_tags) = 1 THEN v_tags[1] ELSE v_tags[v_i] END;
        INSERT INTO harvest_boxes (organization_id, harvest_id, box_number, metrc_tag, packed_at, notes, weight_g)
        VALUES (v_h.organization_id, v_h.id, v_last + v_i, v_tag, now(), nullif(public.tl_trimmed(coalesce(p_notes, '')), ''),
                p_box_weights_g[v_i])
        RETURNING id INTO v_box;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_boxes.insert', 'harvest_boxes', v_box::text,
                                NULL, NULL, NULL, (SELECT to_jsonb(b) FROM harvest_boxes b WHERE b.id = v_box));
        IF cardinality(v_tags) > 1 OR v_i = 1 THEN
            UPDATE tag_inventory
            SET status = 'assigned', assigned_entity_type = 'package', assigned_entity_id = v_box::text,
                assigned_by = v_actor, assigned_at = now()
            WHERE organization_id = v_h.organization_id AND premises_id = v_h.premises_id AND uid = v_tag
              AND status = 'available';
        END IF;
    END LOOP;
    -- Packed product has left the drying room; the harvest now counts as packaged.
    FOR v_row IN
        SELECT * FROM drying_placements WHERE harvest_id = v_h.id AND status NOT IN ('removed', 'packaged')
        ORDER BY started_at, id FOR UPDATE
    LOOP
        UPDATE drying_placements SET status = 'packaged', ended_at = now() WHERE id = v_row.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'drying_placements.update', 'drying_placements',
                                v_row.id::text, NULL, NULL, to_jsonb(v_row),
                                (SELECT to_jsonb(d) FROM drying_placements d WHERE d.id = v_row.id));
    END LOOP;
    IF v_h.status NOT IN ('finished', 'packaged') THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'packaged' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_queue(v_h, 'package_created',
                                    jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags),
                                                       'first_box_number', v_last + 1)
                                    || CASE WHEN p_box_weights_g IS NOT NULL
                                            THEN jsonb_build_object('box_weights_g', to_jsonb(p_box_weights_g))
                                            ELSE '{}'::jsonb END, 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_packed',
                                      jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags)));
END;
$$;

REVOKE ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) TO authenticated;

-- One lock order for every procedure, history in commit order, and tags the state system holds never
-- back in stock.
--
-- Procedures took their row locks in orders of their own (a tag set merge: tags, then plants, then
-- lots; a range delete: tags in scan order; a packing: tags in the caller's order; an undo: its entry
-- first), so two of them could deadlock. Every procedure now takes its locks through the shared lock
-- functions in one order: tag sets, spaces, plants, lots, harvests, drying placements, boxes, tags,
-- queue entries, history entries. Archiving a space locks the space and the plants in it and decides
-- from them; a living plant never arrives in an archived space.
--
-- A history row's time is its transaction's start, so a change that waited on a lock read as earlier
-- than one that committed while it waited. Each transaction that writes history now stamps its commit
-- (history_commits), and the feed and undo's "changed since" read a row at its commit.
--
-- A tag named by a queue entry that was entered in Metrc is used for good: every path that frees a
-- tag goes through tl_return_tags, which marks such a tag "used" instead of putting it in stock.

-- A tag the state system holds that came off its plant is "used": no longer in stock, held by nothing.
ALTER TABLE public.tag_inventory DROP CONSTRAINT tag_inventory_status_check;
ALTER TABLE public.tag_inventory ADD CONSTRAINT tag_inventory_status_check
    CHECK ((status = ANY (ARRAY['available'::text, 'assigned'::text, 'damaged'::text, 'missing'::text, 'used'::text])));

ALTER TABLE public.history_operations ADD COLUMN xact xid8;
ALTER TABLE public.history_operations ALTER COLUMN xact SET DEFAULT pg_current_xact_id();
ALTER TABLE public.audit_events ADD COLUMN xact xid8;
ALTER TABLE public.audit_events ALTER COLUMN xact SET DEFAULT pg_current_xact_id();
ALTER TABLE public.plant_events ADD COLUMN xact xid8;
ALTER TABLE public.plant_events ALTER COLUMN xact SET DEFAULT pg_current_xact_id();

CREATE TABLE public.history_commits (
    xact xid8 NOT NULL,
    -- The transaction's start: the own time of the rows it wrote with their default time.
    started_at timestamp with time zone DEFAULT now() NOT NULL,
    committed_at timestamp with time zone
);

ALTER TABLE ONLY public.history_commits
    ADD CONSTRAINT history_commits_pkey PRIMARY KEY (xact);

ALTER TABLE ONLY public.history_commits
    ADD CONSTRAINT history_commits_committed_at_key UNIQUE (committed_at);

ALTER TABLE public.history_commits ENABLE ROW LEVEL SECURITY;

CREATE POLICY procedures_only ON history_commits AS RESTRICTIVE FOR ALL TO authenticated USING (false) WITH CHECK (false);

GRANT ALL ON TABLE public.history_commits TO service_role;

-- Marks the transaction as one that wrote history, once; its commit is stamped after every other
-- deferred check it queued (tl_stamp_commit_time).
CREATE OR REPLACE FUNCTION public.tl_stamp_commit() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_xact xid8 := pg_current_xact_id();
BEGIN
    IF current_setting('tilmora.commit_stamped', true) IS NOT DISTINCT FROM v_xact::text THEN
        RETURN NULL;
    END IF;
    INSERT INTO history_commits (xact) VALUES (v_xact) ON CONFLICT (xact) DO NOTHING;
    PERFORM set_config('tilmora.commit_stamped', v_xact::text, true);
    RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION public.tl_stamp_commit() FROM PUBLIC;

-- Stamps the commit: as the last thing before the transaction commits (queued by the mark above, it
-- runs after every deferred check queued before it), under a short lock held to the commit's end, so
-- the stamps run in commit order; a stamp never reads earlier than the one before it. Nothing that
-- can wait on a row runs while the lock is held.
CREATE OR REPLACE FUNCTION public.tl_stamp_commit_time() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended('tilmora.history_commits', 0));
    UPDATE history_commits
    SET committed_at = greatest(clock_timestamp(),
                                coalesce((SELECT max(c.committed_at) FROM history_commits c) + interval '1 microsecond',
                                         '-infinity'))
    WHERE xact = NEW.xact;
    RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION public.tl_stamp_commit_time() FROM PUBLIC;

CREATE CONSTRAINT TRIGGER history_commits_stamp AFTER INSERT ON public.history_commits
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit_time();

CREATE CONSTRAINT TRIGGER history_operations_commit_order AFTER INSERT ON public.history_operations
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

CREATE CONSTRAINT TRIGGER audit_events_commit_order AFTER INSERT ON public.audit_events
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

CREATE CONSTRAINT TRIGGER plant_events_commit_order AFTER INSERT ON public.plant_events
    DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.tl_stamp_commit();

-- Tag sets of `p_org`, in `p_mode`: 'update' to merge or remove one, 'key share' (as a key check
-- locks it) for a write that names one, so a merge of the set waits for the write, or it for the
-- merge.
CREATE OR REPLACE FUNCTION public.tl_lock_pools(p_org uuid, p_ids uuid[], p_mode text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    CASE p_mode
    WHEN 'update' THEN
        PERFORM 1 FROM tag_pools WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    WHEN 'key share' THEN
        PERFORM 1 FROM tag_pools WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR KEY SHARE;
    END CASE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_pools(p_org uuid, p_ids uuid[], p_mode text) FROM PUBLIC;

-- Spaces of `p_org`, in `p_mode`: 'update' to archive or remove one, 'no key update' to change one
-- (its tag set), 'key share' for plants put into one. An archive waits for plants arriving in the
-- space and they for it: whichever comes second reads the space (and its plants) as the first left
-- them.
CREATE OR REPLACE FUNCTION public.tl_lock_spaces(p_org uuid, p_ids uuid[], p_mode text)
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    CASE p_mode
    WHEN 'update' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
    WHEN 'no key update' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR NO KEY UPDATE;
    WHEN 'key share' THEN
        PERFORM 1 FROM locations WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR KEY SHARE;
    END CASE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_spaces(p_org uuid, p_ids uuid[], p_mode text) FROM PUBLIC;

-- The living plants standing in the spaces `p_spaces` of `p_org`, locked: read again once the locks
-- are held, so plants moved out meanwhile are left out and plants moved in are locked too.
CREATE OR REPLACE FUNCTION public.tl_lock_space_plants(p_org uuid, p_spaces uuid[])
RETURNS uuid[]
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_locked uuid[] := '{}';
    v_ids uuid[];
BEGIN
    LOOP
        SELECT coalesce(array_agg(id), '{}') INTO v_ids
        FROM plants
        WHERE organization_id = p_org AND location_id = ANY (p_spaces) AND deleted_at IS NULL
          AND lifecycle_stage <> ALL (public.tl_gone_stages());
        IF v_ids <@ v_locked THEN
            RETURN v_ids;
        END IF;
        PERFORM public.tl_lock_plants(p_org, v_ids);
        v_locked := v_locked || v_ids;
    END LOOP;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_space_plants(p_org uuid, p_spaces uuid[]) FROM PUBLIC;

-- Plant lots of `p_org`, after their plants.
CREATE OR REPLACE FUNCTION public.tl_lock_lots(p_org uuid, p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM plant_lots WHERE organization_id = p_org AND id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_lots(p_org uuid, p_ids uuid[]) FROM PUBLIC;

-- Harvests, after the plants in them.
CREATE OR REPLACE FUNCTION public.tl_lock_harvests(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM harvest_batches WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_harvests(p_ids uuid[]) FROM PUBLIC;

-- Queue entries, after the rows they report and the tags they name.
CREATE OR REPLACE FUNCTION public.tl_lock_queue_entries(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM metrc_submission_queue WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_queue_entries(p_ids uuid[]) FROM PUBLIC;

-- History entries, last: an undo locks the entry it undoes (and the entries undone with it) once it
-- holds the plants, harvest and queue entries they name.
CREATE OR REPLACE FUNCTION public.tl_lock_history(p_ids uuid[])
RETURNS void
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
BEGIN
    PERFORM 1 FROM history_operations WHERE id = ANY (p_ids) ORDER BY id FOR UPDATE;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_lock_history(p_ids uuid[]) FROM PUBLIC;


-- The tags of `p_tags` the state system holds: named by a queue entry of the organization that was
-- entered in Metrc (or verified). Such a tag is used for good: it never goes back to stock.
CREATE OR REPLACE FUNCTION public.tl_tags_held(p_org uuid, p_tags text[])
RETURNS text[]
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_held text[];
BEGIN
    -- One probe of the entered entries' tag index per tag.
    SELECT coalesce(array_agg(DISTINCT t), '{}') INTO v_held
    FROM unnest(p_tags) t
    WHERE coalesce(t, '') <> ''
      AND EXISTS (SELECT 1 FROM metrc_submission_queue q
                  WHERE q.status IN ('entered_manually', 'verification_required', 'verified')
                    AND public.tl_entry_tags(q.payload) @> ARRAY[t] AND q.organization_id = p_org);
    RETURN v_held;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_tags_held(p_org uuid, p_tags text[]) FROM PUBLIC;

-- Puts tags that came off a plant, lot or box back in the farm's stock: every path that frees a tag
-- goes through here. A tag the state system holds (tl_tags_held) is used for good: it is marked
-- "used", never offered or given again. Gives how many went back to stock.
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

REVOKE ALL ON FUNCTION public.tl_return_tags(p_org uuid, p_tags text[]) FROM PUBLIC;

-- A living plant never arrives in an archived space, whichever path moves it: the space is locked as
-- a key check locks it (an archive of the space waits for the move, or the move for the archive) and
-- read as it stands once locked.
CREATE OR REPLACE FUNCTION public.tl_plant_space_open() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
AS $$
DECLARE
    v_status text;
BEGIN
    -- A space found open stays open to the end of this transaction (its lock is held): a bulk move checks
    -- it once.
    IF NEW.deleted_at IS NOT NULL OR NEW.lifecycle_stage = ANY (public.tl_gone_stages())
       OR current_setting('tilmora.open_space', true) = NEW.location_id::text THEN
        RETURN NEW;
    END IF;
    SELECT operational_status INTO v_status FROM locations WHERE id = NEW.location_id FOR KEY SHARE;
    IF FOUND AND v_status <> 'active' THEN
        PERFORM public.tl_refuse('That space is archived; choose an active growing space.');
    END IF;
    PERFORM set_config('tilmora.open_space', NEW.location_id::text, true);
    RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION public.tl_plant_space_open() FROM PUBLIC;

CREATE TRIGGER plants_space_open BEFORE UPDATE OF location_id ON plants
    FOR EACH ROW WHEN (NEW.location_id IS DISTINCT FROM OLD.location_id AND NEW.location_id IS NOT NULL)
    EXECUTE FUNCTION public.tl_plant_space_open();

-- Takes the tags off plants: a plant's own tag goes back to the farm's stock; a
-- plant on a lot tag leaves the lot, and the lot tag goes back when its last
-- plant has left. Tags of plants that no longer grow are never taken off, and a
-- tag the state system holds never goes back (tl_return_tags): `tags_freed`
-- counts the tags that did.
CREATE OR REPLACE FUNCTION public.tl_remove_tags(p_org uuid, p_ids uuid[], p_source text, p_dry_run boolean)
RETURNS jsonb
LANGUAGE plpgsql
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_individual bigint;
    v_lot bigint;
    v_skipped bigint;
    v_freed bigint := 0;
    v_own_tags text[];
    v_lot_tags text[];
    v_held text[];
    v_lots uuid[];
    v_farm uuid;
    v_tags jsonb;
    v_farm_ids uuid[];
BEGIN
    IF NOT p_dry_run THEN
        PERFORM public.tl_lock_plants(p_org, p_ids);
        PERFORM public.tl_lock_lots(p_org, ARRAY(SELECT lot_id FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL));
    END IF;
    SELECT count(*) FILTER (WHERE coalesce(p.official_uid, '') <> ''),
           count(*) FILTER (WHERE coalesce(p.official_uid, '') = '' AND coalesce(l.official_uid, '') <> ''),
           count(*) FILTER (WHERE public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL)
    INTO v_individual, v_lot, v_skipped
    FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (p_ids);
    PERFORM public.tl_require_growing_for_tag_removal(p_ids);
    IF p_dry_run THEN
        RETURN jsonb_build_object('individual_count', v_individual, 'lot_count', v_lot,
                                  'skipped_untagged', v_skipped, 'actionable', v_individual + v_lot);
    END IF;
    IF v_individual + v_lot = 0 THEN
        RETURN jsonb_build_object('individual_unassigned', 0, 'lot_removed', 0, 'tags_freed', 0);
    END IF;

    -- The records name the tags as they are before they come off, per farm in creation order.
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (p_ids) LOOP
        WITH tagged AS (
            SELECT p.id, public.tl_shown_tag(p.official_uid, l.official_uid) AS tag,
                   row_number() OVER (ORDER BY p.created_at, p.id) AS n
            FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id
            WHERE p.id = ANY (p_ids) AND p.premises_id = v_farm
              AND public.tl_shown_tag(p.official_uid, l.official_uid) IS NOT NULL
        )
        SELECT (SELECT array_agg(id ORDER BY n) FROM tagged),
               (SELECT jsonb_agg(tag ORDER BY first_n) FROM (SELECT tag, min(n) AS first_n FROM tagged GROUP BY tag) d)
        INTO v_farm_ids, v_tags;
        IF v_farm_ids IS NOT NULL THEN
            PERFORM public.tl_record_tag_change(p_org, v_farm, 'untagged', 'plant_tags_unassigned', v_source, v_actor,
                                                v_farm_ids, v_tags, 0);
        END IF;
    END LOOP;

    SELECT coalesce(array_agg(official_uid), '{}') INTO v_own_tags
    FROM plants WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    UPDATE plants SET official_uid = NULL WHERE id = ANY (p_ids) AND coalesce(official_uid, '') <> '';
    v_freed := v_freed + public.tl_return_tags(p_org, v_own_tags);

    SELECT coalesce(array_agg(DISTINCT lot_id), '{}') INTO v_lots
    FROM plants WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    UPDATE plants SET lot_id = NULL WHERE id = ANY (p_ids) AND lot_id IS NOT NULL;
    -- A lot tag goes back to stock when its last plant has left the lot, unless the state system
    -- holds it: then it stays used, with its emptied lot.
    SELECT coalesce(array_agg(l.official_uid), '{}') INTO v_lot_tags
    FROM plant_lots l
    WHERE l.id = ANY (v_lots) AND coalesce(l.official_uid, '') <> ''
      AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
    v_held := public.tl_tags_held(p_org, v_lot_tags);
    UPDATE plant_lots SET official_uid = NULL
    WHERE id = ANY (v_lots) AND official_uid = ANY (v_lot_tags) AND NOT (official_uid = ANY (v_held));
    v_freed := v_freed + public.tl_return_tags(p_org, ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held)));
    PERFORM public.tl_sync_lot_stages(v_lots);

    RETURN jsonb_build_object('individual_unassigned', v_individual, 'lot_removed', v_lot, 'tags_freed', v_freed);
END;
$$;

REVOKE ALL ON FUNCTION public.tl_remove_tags(p_org uuid, p_ids uuid[], p_source text, p_dry_run boolean) FROM PUBLIC;

-- A client's edit of a plant's official tag (a PATCH of plants.official_uid):
-- the old tag goes back to stock (unless the state system holds it), the new
-- one must be an available plant tag of the plant's farm and is marked
-- assigned, and the change is recorded in the history and the Metrc queue. Procedures keep the inventory themselves, so only
-- writes made as the request role run this.
CREATE OR REPLACE FUNCTION public.tl_plant_tag_edited()
RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_old text := nullif(OLD.official_uid, '');
    v_new text := nullif(NEW.official_uid, '');
    v_problem text;
BEGIN
    IF v_old IS NOT NULL AND OLD.lifecycle_stage = ANY (public.tl_gone_stages()) THEN
        PERFORM public.tl_refuse('Plants that are no longer growing keep their tags for the records.');
    END IF;
    -- Both tags at once, by id: the old one goes back (unless the state system holds it), the new one is given.
    PERFORM public.tl_lock_tags(NEW.organization_id, array_remove(ARRAY[v_old, v_new], NULL));
    IF v_old IS NOT NULL THEN
        PERFORM public.tl_return_tags(NEW.organization_id, ARRAY[v_old]);
    END IF;
    IF v_new IS NOT NULL THEN
        v_problem := public.tl_first_tag_problem(NEW.organization_id, ARRAY[v_new], ARRAY[NEW.premises_id], NEW.id);
        IF v_problem IS NOT NULL THEN
            PERFORM public.tl_refuse(v_problem);
        END IF;
        UPDATE tag_inventory
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = NEW.id::text,
            assigned_by = v_actor, assigned_at = now()
        WHERE organization_id = NEW.organization_id AND uid = v_new;
    END IF;
    PERFORM public.tl_record_tag_change(NEW.organization_id, NEW.premises_id,
                                        CASE WHEN v_new IS NULL THEN 'untagged' ELSE 'tagged' END,
                                        CASE WHEN v_new IS NULL THEN 'plant_tags_unassigned'
                                             ELSE 'plant_tags_assigned' END,
                                        'edit', v_actor, ARRAY[NEW.id], jsonb_build_array(coalesce(v_new, v_old)), 0);
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_plant_tag_edited() FROM PUBLIC;

-- Gives consecutive tags from p_start_tag to the untagged plants in creation
-- order: one each in individually tagged stages, one lot tag per up to 100
-- plants of one farm, space and stage in the lot stages. The dry run only
-- counts. Every tag of the run must be usable, or nothing is assigned.
CREATE OR REPLACE FUNCTION public.bulk_assign_tags(p_plant_ids text[] DEFAULT NULL, p_dry_run boolean DEFAULT NULL,
                                        p_start_tag text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_dry boolean := coalesce(p_dry_run, false);
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_untagged bigint;
    v_individual bigint;
    v_batch bigint;
    v_needed bigint;
    v_start text;
    v_run text[];
    -- The plan, one entry per untagged plant in creation order.
    v_plan_ids uuid[];
    v_plan_farms uuid[];
    v_plan_tag_no bigint[];
    v_plan_lot boolean[];
    v_problem text;
    v_farm uuid;
BEGIN
    IF cardinality(v_ids) > 0 THEN
        v_org := public.tl_require_plants(v_ids, CASE WHEN v_dry THEN 'plants.read' ELSE 'plants.update' END,
                                          'Some of the selected plants could not be found.');
    END IF;
    IF NOT v_dry THEN
        -- The tag sets of the plants' farms first (the lots made below name them), then the plants.
        PERFORM public.tl_lock_pools(v_org, ARRAY(SELECT id FROM tag_pools WHERE premises_id IN (
                                                      SELECT premises_id FROM plants WHERE id = ANY (v_ids))),
                                     'key share');
        PERFORM public.tl_lock_plants(v_org, v_ids);
    END IF;

    WITH chosen AS (
        SELECT p.id, p.premises_id, p.location_id, p.lifecycle_stage, p.created_at,
               public.tl_shown_tag(p.official_uid, l.official_uid) IS NULL AS needs,
               p.lifecycle_stage = ANY (public.tl_lot_tag_stages()) AS lot_stage
        FROM plants p
        LEFT JOIN plant_lots l ON l.id = p.lot_id
        WHERE p.id = ANY (v_ids)
    ), numbered AS (
        SELECT c.*,
               CASE WHEN c.lot_stage THEN row_number() OVER (PARTITION BY c.lot_stage, c.premises_id, c.location_id,
                                                                          c.lifecycle_stage
                                                             ORDER BY c.created_at, c.id) END AS in_group
        FROM chosen c
        WHERE c.needs
    ), steps AS (
        SELECT n.*, NOT n.lot_stage OR (n.in_group - 1) % 100 = 0 AS new_tag FROM numbered n
    ), counted AS (
        SELECT s.*, sum(s.new_tag::int) OVER (ORDER BY s.created_at, s.id) AS running FROM steps s
    ), planned AS (
        SELECT c.*,
               CASE WHEN c.lot_stage
                    THEN first_value(c.running) OVER (PARTITION BY c.premises_id, c.location_id, c.lifecycle_stage,
                                                                   (c.in_group - 1) / 100
                                                      ORDER BY c.created_at, c.id)
                    ELSE c.running END AS tag_no
        FROM counted c
    )
    SELECT (SELECT count(*) FROM chosen WHERE needs),
           (SELECT count(*) FROM chosen WHERE needs AND NOT lot_stage),
           (SELECT count(*) FROM chosen WHERE needs AND lot_stage),
           coalesce(max(tag_no), 0),
           coalesce(array_agg(id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(premises_id ORDER BY created_at, id), '{}'),
           coalesce(array_agg(tag_no ORDER BY created_at, id), '{}'),
           coalesce(array_agg(lot_stage ORDER BY created_at, id), '{}')
    INTO v_untagged, v_individual, v_batch, v_needed, v_plan_ids, v_plan_farms, v_plan_tag_no, v_plan_lot
    FROM planned;

    IF v_dry THEN
        RETURN jsonb_build_object('untagged', v_untagged, 'already_tagged', cardinality(v_ids) - v_untagged,
                                  'individual_count', v_individual, 'batch_count', v_batch,
                                  'tags_needed', v_needed);
    END IF;
    IF v_needed = 0 THEN
        RETURN jsonb_build_object('assigned', 0, 'tags_used', 0);
    END IF;
    IF v_needed > 10000 THEN
        PERFORM public.tl_refuse('One assignment can use at most 10000 tags. Select fewer plants.');
    END IF;
    v_start := public.tl_normalized_tag(p_start_tag);
    IF coalesce(v_start, '') = '' THEN
        PERFORM public.tl_refuse('Enter the first tag.');
    END IF;
    v_run := public.tl_tag_sequence(v_start, v_needed);
    IF v_run IS NULL THEN
        PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
    END IF;

    -- Each tag must suit the farm of the plant (or lot) it goes on.
    PERFORM public.tl_lock_tags(v_org, v_run);
    SELECT public.tl_first_tag_problem(v_org, array_agg(v_run[u.tag_no] ORDER BY u.tag_no),
                                       array_agg(u.farm ORDER BY u.tag_no))
    INTO v_problem
    FROM (SELECT DISTINCT ON (tag_no) tag_no, farm
          FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
          ORDER BY tag_no) u;
    IF v_problem IS NOT NULL THEN
        PERFORM public.tl_refuse(v_problem);
    END IF;

    -- Tags of their own.
    UPDATE plants p SET official_uid = v_run[x.tag_no]
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE p.id = x.id AND NOT x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    WHERE NOT x.lot AND t.organization_id = v_org AND t.uid = v_run[x.tag_no];

    -- Lot tags: one lot per tag, in the first plant's space and stage.
    INSERT INTO plant_lots (organization_id, premises_id, location_id, official_uid, lifecycle_stage, tag_pool_id)
    SELECT v_org, p.premises_id, p.location_id, v_run[x.tag_no], p.lifecycle_stage,
           (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = v_run[x.tag_no])
    FROM (SELECT DISTINCT ON (tag_no) id, tag_no
          FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) WITH ORDINALITY AS x(id, tag_no, lot, n)
          WHERE x.lot ORDER BY tag_no, n) x
    JOIN plants p ON p.id = x.id;
    UPDATE plants p SET lot_id = l.id
    FROM unnest(v_plan_ids, v_plan_tag_no, v_plan_lot) AS x(id, tag_no, lot)
    JOIN plant_lots l ON l.organization_id = v_org AND l.official_uid = v_run[x.tag_no]
    WHERE p.id = x.id AND x.lot;
    UPDATE tag_inventory t
    SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
        assigned_by = v_actor, assigned_at = now()
    FROM plant_lots l
    WHERE l.organization_id = v_org AND l.official_uid = ANY (v_run)
      AND t.organization_id = v_org AND t.uid = l.official_uid;

    FOR v_farm IN SELECT DISTINCT f FROM unnest(v_plan_farms) f LOOP
        PERFORM public.tl_record_tag_change(
            v_org, v_farm, 'tagged', 'plant_tags_assigned', v_source, v_actor,
            ARRAY(SELECT x.id FROM unnest(v_plan_ids, v_plan_farms) WITH ORDINALITY AS x(id, farm, n)
                  WHERE x.farm = v_farm ORDER BY x.n),
            (SELECT public.tl_run_label(array_agg(v_run[d.tag_no] ORDER BY d.tag_no))
             FROM (SELECT DISTINCT x.tag_no FROM unnest(v_plan_tag_no, v_plan_farms) AS x(tag_no, farm)
                   WHERE x.farm = v_farm) d),
            (SELECT count(DISTINCT x.tag_no) FROM unnest(v_plan_tag_no, v_plan_farms, v_plan_lot) AS x(tag_no, farm, lot)
             WHERE x.farm = v_farm AND x.lot));
    END LOOP;
    PERFORM public.tl_sync_lot_stages(
        (SELECT coalesce(array_agg(id), '{}') FROM plant_lots WHERE organization_id = v_org AND official_uid = ANY (v_run)));
    RETURN jsonb_build_object('assigned', v_untagged, 'tags_used', v_needed);
END;
$$;

REVOKE ALL ON FUNCTION public.bulk_assign_tags(p_plant_ids text[], p_dry_run boolean, p_start_tag text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.bulk_assign_tags(p_plant_ids text[], p_dry_run boolean, p_start_tag text, p_source text) TO authenticated;

-- Deletes the unused tags of the farm from `p_first_tag` to `p_last_tag` (counted
-- up from the first, at most 20,000 tags; a last tag equal to the first, or none,
-- is that one tag). Only "available" rows that no plant or lot carries, and that
-- the state system does not hold, go; the others of the range stay and are
-- counted: assigned ones (also an available row whose number is on a plant or
-- lot, or held) and those of any other status. Gives
-- {deleted, kept_assigned, kept_other, first_tag?, last_tag?}, the two tags being
-- the first and last one deleted.
CREATE OR REPLACE FUNCTION public.delete_tag_range(p_premises text DEFAULT NULL, p_first_tag text DEFAULT NULL,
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
    v_held text[];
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
    -- By id, as every procedure locks tags: a run being given meanwhile waits, or this waits for it.
    PERFORM public.tl_lock_tags(v_org, v_tags);
    v_held := public.tl_tags_held(v_org, v_tags);

    WITH range_rows AS (
        SELECT i.id, i.uid, i.status,
               i.status <> 'available'
               OR EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = v_org AND p.official_uid = i.uid)
               OR EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = v_org AND l.official_uid = i.uid)
               OR i.uid = ANY (v_held)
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

REVOKE ALL ON FUNCTION public.delete_tag_range(p_premises text, p_first_tag text, p_last_tag text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.delete_tag_range(p_premises text, p_first_tag text, p_last_tag text, p_source text) TO authenticated;

-- Moves every space, tag, plant and lot of tag set `p_source` onto `p_target` (another set of the
-- same farm), then removes `p_source`. The farm's default set is never merged away. Needs
-- `farms.update`. Gives the counts moved.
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
    -- Everything the merge changes, locked in the one order: both sets, the source's spaces, plants,
    -- lots and tags. A write naming the source set waits for the merge (or the merge for it), then
    -- finds the set gone.
    PERFORM public.tl_lock_pools(v_source.organization_id, ARRAY[v_source.id, v_target.id], 'update');
    IF NOT EXISTS (SELECT 1 FROM tag_pools WHERE id = v_source.id) OR NOT EXISTS (SELECT 1 FROM tag_pools WHERE id = v_target.id) THEN
        PERFORM public.tl_refuse('That tag set could not be found.');
    END IF;
    PERFORM public.tl_lock_spaces(v_source.organization_id,
                                  ARRAY(SELECT id FROM locations WHERE tag_pool_id = v_source.id), 'no key update');
    PERFORM public.tl_lock_plants(v_source.organization_id,
                                  ARRAY(SELECT id FROM plants WHERE tag_pool_id = v_source.id));
    PERFORM public.tl_lock_lots(v_source.organization_id,
                                ARRAY(SELECT id FROM plant_lots WHERE tag_pool_id = v_source.id));
    PERFORM public.tl_lock_tags(v_source.organization_id,
                                ARRAY(SELECT uid FROM tag_inventory WHERE tag_pool_id = v_source.id));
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

REVOKE ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) FROM PUBLIC;
GRANT ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) TO authenticated;
GRANT ALL ON FUNCTION public.merge_tag_pool(p_source uuid, p_target uuid) TO service_role;

-- Puts the spaces `p_location_ids` (active spaces of the set's farm) under tag set `p_pool`. With
-- `p_reattribute` the living plants in those spaces follow, with their lots (a lot whose plants all
-- live there) and the tags the plants and lots wear; harvested and destroyed plants keep the set
-- they were reported under. Needs `farms.update`. Gives {spaces, plants, lots, tags}: the rows whose
-- set changed.
CREATE OR REPLACE FUNCTION public.reassign_spaces_to_pool(p_pool uuid DEFAULT NULL, p_location_ids uuid[] DEFAULT NULL,
                                               p_reattribute boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_pool tag_pools := public.tl_checked_pool(p_pool, 'farms.update');
    v_ids uuid[];
    v_missing uuid;
    v_spaces bigint;
    v_plant_ids uuid[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plants bigint := 0;
    v_lots bigint := 0;
    v_tags bigint := 0;
    v_result jsonb;
BEGIN
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_ids FROM unnest(coalesce(p_location_ids, '{}')) x
    WHERE x IS NOT NULL;
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose at least one space.');
    END IF;
    PERFORM public.tl_require_bounded('p_location_ids', cardinality(v_ids));
    -- A space of another farm or organization, or an archived one, reads as one that does not exist.
    SELECT x INTO v_missing FROM unnest(v_ids) x
    WHERE NOT EXISTS (SELECT 1 FROM locations l
                      WHERE l.id = x AND l.organization_id = v_pool.organization_id
                        AND l.premises_id = v_pool.premises_id AND l.operational_status = 'active')
    LIMIT 1;
    IF v_missing IS NOT NULL THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'locations', v_missing::text);
    END IF;

    -- Locks in the one order: the set (as the rows given to it name it), the spaces, their living
    -- plants, the lots and tags that follow them. What follows is read once they are held.
    PERFORM public.tl_lock_pools(v_pool.organization_id, ARRAY[v_pool.id], 'key share');
    PERFORM public.tl_lock_spaces(v_pool.organization_id, v_ids, 'no key update');
    IF EXISTS (SELECT 1 FROM locations WHERE id = ANY (v_ids) AND operational_status <> 'active') THEN
        PERFORM public.tl_refuse_reference('locations', 'tag_pool_id', 'locations',
                                           (SELECT min(id::text) FROM locations
                                            WHERE id = ANY (v_ids) AND operational_status <> 'active'));
    END IF;
    IF coalesce(p_reattribute, false) THEN
        v_plant_ids := public.tl_lock_space_plants(v_pool.organization_id, v_ids);
    END IF;

    UPDATE locations SET tag_pool_id = v_pool.id
    WHERE id = ANY (v_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
    GET DIAGNOSTICS v_spaces = ROW_COUNT;

    IF coalesce(p_reattribute, false) THEN
        -- A lot moves with its plants when every living plant of it is among them; a lot in the
        -- spaces without any plant record moves by where it stands.
        SELECT coalesce(array_agg(l.id), '{}') INTO v_lot_ids FROM plant_lots l
        WHERE l.organization_id = v_pool.organization_id
          AND (EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id AND p.id = ANY (v_plant_ids))
               OR (l.location_id = ANY (v_ids)
                   AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id AND p.deleted_at IS NULL)))
          AND NOT EXISTS (SELECT 1 FROM plants p
                          WHERE p.lot_id = l.id AND p.deleted_at IS NULL
                            AND p.lifecycle_stage <> ALL (public.tl_gone_stages())
                            AND NOT (p.id = ANY (v_plant_ids)));
        PERFORM public.tl_lock_lots(v_pool.organization_id, v_lot_ids);
        PERFORM public.tl_lock_tags(v_pool.organization_id, ARRAY(
            SELECT p.official_uid FROM plants p WHERE p.id = ANY (v_plant_ids) AND p.official_uid IS NOT NULL
            UNION ALL
            SELECT l.official_uid FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND l.official_uid IS NOT NULL));
        UPDATE plants SET tag_pool_id = v_pool.id
        WHERE id = ANY (v_plant_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        UPDATE plant_lots SET tag_pool_id = v_pool.id
        WHERE id = ANY (v_lot_ids) AND tag_pool_id IS DISTINCT FROM v_pool.id;
        GET DIAGNOSTICS v_lots = ROW_COUNT;
        UPDATE tag_inventory t SET tag_pool_id = v_pool.id
        WHERE t.organization_id = v_pool.organization_id AND t.premises_id = v_pool.premises_id
          AND t.status = 'assigned' AND t.tag_pool_id IS DISTINCT FROM v_pool.id
          AND ((t.assigned_entity_type = 'plant' AND t.assigned_entity_id = ANY (v_plant_ids::text[]))
               OR (t.assigned_entity_type = 'plant_lot' AND t.assigned_entity_id = ANY (v_lot_ids::text[])));
        GET DIAGNOSTICS v_tags = ROW_COUNT;
    END IF;

    v_result := jsonb_build_object('spaces', v_spaces, 'plants', v_plants, 'lots', v_lots, 'tags', v_tags);
    PERFORM public.tl_audit(v_pool.organization_id, auth.uid(), 'tag_pools.reassign_spaces', 'tag_pools',
                            v_pool.id::text, NULL, NULL, NULL,
                            v_result || jsonb_build_object('location_ids', to_jsonb(v_ids),
                                                           'reattribute', coalesce(p_reattribute, false)));
    PERFORM public.tl_pool_history(v_pool, 'tag_set.spaces_reassigned', v_plants,
                                   v_result || jsonb_build_object('location_ids', to_jsonb(v_ids)));
    RETURN v_result;
END;
$$;

REVOKE ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) FROM PUBLIC;
GRANT ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) TO authenticated;
GRANT ALL ON FUNCTION public.reassign_spaces_to_pool(p_pool uuid, p_location_ids uuid[], p_reattribute boolean) TO service_role;

-- 1 to 10,000 plants of one stage on a farm, optionally in one of its growing
-- spaces, with an optional cultivar and, from a first tag, their official tags:
-- one each, or one lot tag per 100 plants in the lot stages. Rows go in as whole
-- sets, so the largest submission stays well under a second.
CREATE OR REPLACE FUNCTION public.create_plants(p_premises text DEFAULT NULL, p_quantity numeric DEFAULT NULL,
                                     p_stage text DEFAULT NULL, p_planting_date text DEFAULT NULL,
                                     p_location text DEFAULT NULL, p_cultivar text DEFAULT NULL,
                                     p_start_tag text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
-- Every join here matches a run of at most 10,000 tags or plants, given as arrays, to rows found by
-- their keys; the planner, counting the index probes as reads from disk, would rather read the
-- organization's whole tag inventory into a hash table (hundreds of ms for a large inventory).
SET enable_hashjoin = off
SET enable_mergejoin = off
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_farm uuid := public.tl_uuid(p_premises);
    v_org uuid;
    v_farm_active boolean;
    v_quantity bigint;
    v_stage text := public.tl_trimmed(coalesce(p_stage, ''));
    v_planted date;
    v_location uuid;
    v_space locations%ROWTYPE;
    v_cultivar uuid;
    v_cultivar_name text := '';
    v_lot_stage boolean;
    v_start text := public.tl_normalized_tag(p_start_tag);
    v_tags text[] := '{}';
    v_lot_ids uuid[] := '{}';
    v_plant_ids uuid[];
    v_group uuid := gen_random_uuid();
    v_pool uuid;
    v_now timestamptz := now();
    v_plant_tags jsonb;
    v_op uuid;
    -- Whether this procedure may check its references itself (see above): only a superuser owner may
    -- switch the per-row checks off.
    v_checks_by_set boolean := (SELECT rolsuper FROM pg_roles WHERE rolname = current_user);
    v_replication_role text := current_setting('session_replication_role');
BEGIN
    IF public.tl_trimmed(coalesce(p_premises, '')) = '' THEN
        PERFORM public.tl_refuse('Choose a farm first.');
    END IF;
    SELECT organization_id, is_active INTO v_org, v_farm_active FROM premises WHERE id = v_farm;
    PERFORM public.tl_require_farm(v_org, v_farm, 'plants.create', 'That farm could not be found.');
    IF NOT v_farm_active THEN
        PERFORM public.tl_refuse('This farm is archived. Reactivate it before adding plants.');
    END IF;

    IF p_quantity IS NULL OR p_quantity <> trunc(p_quantity) OR p_quantity < 1 OR p_quantity > 10000 THEN
        PERFORM public.tl_refuse('Enter a whole number of plants between 1 and 10,000.');
    END IF;
    v_quantity := p_quantity;
    IF v_stage NOT IN ('seed', 'clone', 'immature', 'vegetative', 'flowering', 'mother') THEN
        PERFORM public.tl_refuse('Choose a stage — tag rules depend on whether these plants are immature or '
                                 'individually tagged.');
    END IF;
    BEGIN
        IF public.tl_trimmed(coalesce(p_planting_date, '')) !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' THEN
            RAISE invalid_datetime_format;
        END IF;
        v_planted := public.tl_trimmed(p_planting_date)::date;
    EXCEPTION WHEN invalid_datetime_format OR datetime_field_overflow THEN
        PERFORM public.tl_refuse('Choose a planting date.');
    END;

    -- Locks in the one order: the farm's tag sets (a merge of one waits, or waits for this), the space
    -- (an archive of it waits, or this reads it archived), then the tags.
    PERFORM public.tl_lock_pools(v_org, ARRAY(SELECT id FROM tag_pools WHERE premises_id = v_farm), 'key share');
    IF public.tl_trimmed(coalesce(p_location, '')) <> '' THEN
        v_location := public.tl_uuid(p_location);
        PERFORM public.tl_lock_spaces(v_org, ARRAY[v_location], 'key share');
        SELECT * INTO v_space FROM locations WHERE id = v_location AND organization_id = v_org;
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That space could not be found.');
        END IF;
        IF v_space.premises_id <> v_farm THEN
            PERFORM public.tl_refuse('That space belongs to another farm.');
        END IF;
        IF v_space.operational_status <> 'active' THEN
            PERFORM public.tl_refuse('This space is archived.');
        END IF;
        IF v_space.purposes IS NOT NULL AND NOT ('growing' = ANY (v_space.purposes)) THEN
            PERFORM public.tl_refuse('That space is not set up for growing plants.');
        END IF;
    END IF;
    IF public.tl_trimmed(coalesce(p_cultivar, '')) <> '' THEN
        v_cultivar := public.tl_uuid(p_cultivar);
        SELECT name INTO v_cultivar_name FROM cultivars
        WHERE id = v_cultivar AND organization_id = v_org AND (premises_id IS NULL OR premises_id = v_farm);
        IF NOT FOUND THEN
            PERFORM public.tl_refuse('That cultivar is not grown on this farm.');
        END IF;
    END IF;

    -- The tags: one per plant, or one lot tag per 100 plants of a lot stage.
    v_lot_stage := v_stage = ANY (public.tl_lot_tag_stages());
    IF coalesce(v_start, '') <> '' THEN
        v_tags := public.tl_tag_sequence(v_start,
                                         CASE WHEN v_lot_stage THEN (v_quantity + 99) / 100 ELSE v_quantity END);
        IF v_tags IS NULL THEN
            PERFORM public.tl_refuse('The first tag must end in a number so it can count up.');
        END IF;
        PERFORM public.tl_lock_tags(v_org, v_tags);
        PERFORM public.tl_require_usable_run(v_org, v_farm, v_tags);
    END IF;

    v_pool := coalesce(v_space.tag_pool_id,
                       (SELECT id FROM tag_pools WHERE premises_id = v_farm AND is_default LIMIT 1));

    -- Lots first: each lot tag names one lot of up to 100 plants.
    IF v_lot_stage AND cardinality(v_tags) > 0 THEN
        v_lot_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, cardinality(v_tags)));
        INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage,
                                tag_pool_id, created_at)
        SELECT l.id, v_org, v_farm, v_location, l.tag, v_stage,
               (SELECT t.tag_pool_id FROM tag_inventory t WHERE t.organization_id = v_org AND t.uid = l.tag), v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag);
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant_lot', assigned_entity_id = l.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_lot_ids, v_tags) AS l(id, tag)
        WHERE t.organization_id = v_org AND t.uid = l.tag;
    END IF;

    v_plant_tags := CASE WHEN cardinality(v_tags) = 0 THEN public.tl_tag_list('{}', v_quantity)
                         ELSE public.tl_run_label(v_tags) END;
    v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'planted', v_quantity, '{}', v_location::text, '{}',
                                        v_stage, NULL, NULL,
                                        jsonb_build_object('group_id', v_group, 'plant_tags', v_plant_tags));

    -- Every row the bulk writes below refer to, locked once as each key check would lock it.
    IF v_checks_by_set THEN
        PERFORM public.tl_lock_referenced('organizations', v_org,
                                          ARRAY['plants_organization_id_fkey', 'plant_events_organization_id_fkey']);
        PERFORM public.tl_lock_referenced('premises', v_farm,
                                          ARRAY['plants_premises_id_fkey', 'plant_events_premises_id_fkey']);
        PERFORM public.tl_lock_referenced('locations', v_location,
                                          ARRAY['plants_location_id_fkey', 'plants_origin_location_id_fkey',
                                                'plant_events_to_location_id_fkey']);
        PERFORM public.tl_lock_referenced('cultivars', v_cultivar, ARRAY['plants_cultivar_id_fkey']);
        PERFORM public.tl_lock_referenced('tag_pools', v_pool, ARRAY['plants_tag_pool_id_fkey']);
        PERFORM public.tl_lock_referenced('history_operations', v_op, ARRAY['plant_events_operation_id_fkey']);
        PERFORM public.tl_lock_referenced('auth.users', v_actor,
                                          ARRAY['plant_events_actor_id_fkey', 'tag_inventory_assigned_by_fkey']);
        PERFORM 1 FROM plant_lots WHERE id = ANY (v_lot_ids) FOR KEY SHARE;
        PERFORM set_config('session_replication_role', 'replica', true);
    END IF;

    -- Creation order is the order of the tags (and of later assignments).
    v_plant_ids := ARRAY(SELECT gen_random_uuid() FROM generate_series(1, v_quantity));
    INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, cultivar_id, batch_id,
                        lot_id, official_uid, internal_code, lifecycle_stage, source_type, planting_date, created_at,
                        tag_pool_id)
    SELECT x.id, v_org, v_farm, v_location, v_location, v_cultivar, v_group,
           CASE WHEN v_lot_stage AND cardinality(v_lot_ids) > 0 THEN v_lot_ids[(x.i - 1) / 100 + 1] END,
           -- Each plant's tag beside it (a tag array read by position is walked from its start each time).
           CASE WHEN NOT v_lot_stage THEN x.tag END,
           left(replace(gen_random_uuid()::text, '-', ''), 16), v_stage,
           CASE WHEN v_stage = 'seed' THEN 'seed' ELSE 'clone' END, v_planted,
           v_now + (x.i - 1) * interval '1 microsecond', v_pool
    FROM unnest(v_plant_ids, CASE WHEN v_lot_stage THEN '{}'::text[] ELSE v_tags END) WITH ORDINALITY AS x(id, tag, i)
    WHERE x.id IS NOT NULL;
    IF NOT v_lot_stage AND cardinality(v_tags) > 0 THEN
        UPDATE tag_inventory t
        SET status = 'assigned', assigned_entity_type = 'plant', assigned_entity_id = x.id::text,
            assigned_by = v_actor, assigned_at = v_now
        FROM unnest(v_plant_ids, v_tags) AS x(id, tag)
        WHERE t.organization_id = v_org AND t.uid = x.tag;
    END IF;

    -- The events refer to the plants just written, which no other transaction can see yet.
    INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, to_stage,
                              to_location_id, actor_id, occurred_at)
    SELECT v_org, v_farm, x.id, v_op, 'created', v_stage, v_location, v_actor, v_now
    FROM unnest(v_plant_ids) AS x(id);
    IF v_checks_by_set THEN
        PERFORM set_config('session_replication_role', v_replication_role, true);
    END IF;
    PERFORM public.tl_queue(v_org, v_farm, v_location, 'plant_created',
                            jsonb_build_object('plant_count', v_quantity, 'plant_tags', v_plant_tags,
                                               'lifecycle_stage', v_stage, 'planting_date', v_planted::text,
                                               'cultivar', coalesce(v_cultivar_name, ''),
                                               'location', coalesce(v_space.name, '')),
                            v_actor, 'history_operations', v_op::text, NULL);
    PERFORM public.tl_audit(v_org, v_actor, 'plants.insert', 'plants', v_group::text, NULL, NULL, NULL,
                            jsonb_build_object('group_id', v_group, 'plant_count', v_quantity,
                                               'location_id', v_location, 'lifecycle_stage', v_stage,
                                               'cultivar_id', v_cultivar, 'planting_date', v_planted::text,
                                               'tags_used', cardinality(v_tags)));
    RETURN jsonb_build_object('group_id', v_group, 'plant_count', v_quantity, 'tags_used', cardinality(v_tags),
                              'first_tag', v_tags[1], 'last_tag', v_tags[cardinality(v_tags)]);
END;
$$;

REVOKE ALL ON FUNCTION public.create_plants(p_premises text, p_quantity numeric, p_stage text, p_planting_date text, p_location text, p_cultivar text, p_start_tag text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.create_plants(p_premises text, p_quantity numeric, p_stage text, p_planting_date text, p_location text, p_cultivar text, p_start_tag text) TO authenticated;

-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged.
-- Logs the issue on every living plant and adds a dated line to its notes;
-- stages stay as they are. Gives the number of plants flagged, 0 when none of
-- them is living.
CREATE OR REPLACE FUNCTION public.flag_plant_health(p_plant_ids text[] DEFAULT NULL, p_issue text DEFAULT NULL,
                                         p_source text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_ids uuid[] := public.tl_plant_id_list(p_plant_ids, 'Choose the plants first.');
    v_issue text := public.tl_trimmed(coalesce(p_issue, ''));
    v_note text := nullif(public.tl_trimmed(coalesce(p_note, '')), '');
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_org uuid;
    v_living uuid[];
    v_line text;
    v_farm uuid;
    v_farm_ids uuid[];
    v_op uuid;
    v_detail jsonb;
BEGIN
    IF cardinality(v_ids) = 0 THEN
        PERFORM public.tl_refuse('Choose the plants first.');
    END IF;
    IF v_issue = '' THEN
        PERFORM public.tl_refuse('Choose an issue.');
    END IF;
    IF v_issue NOT IN ('disease', 'pests', 'mold', 'nutrient_deficiency', 'damage', 'other') THEN
        PERFORM public.tl_refuse(format('%s is not a health issue this app records.', v_issue));
    END IF;
    v_org := public.tl_require_plants(v_ids, 'plants.update', 'Some of the selected plants could not be found.');
    -- Which plants still grow is read once they are locked: a plant destroyed or harvested meanwhile
    -- keeps its record as it is.
    PERFORM public.tl_lock_plants(v_org, v_ids);
    SELECT coalesce(array_agg(id), '{}') INTO v_living FROM plants
    WHERE id = ANY (v_ids) AND lifecycle_stage <> ALL (public.tl_gone_stages());
    -- Plants that are no longer growing keep their records as they are; a
    -- selection of only such plants flags nothing and says so with its count.
    IF cardinality(v_living) = 0 THEN
        RETURN to_jsonb(0);
    END IF;

    v_line := current_date::text || ' — ' || replace(v_issue, '_', ' ') || coalesce(': ' || v_note, '');
    v_detail := jsonb_build_object('issue', v_issue);
    FOR v_farm IN SELECT DISTINCT premises_id FROM plants WHERE id = ANY (v_living) LOOP
        SELECT array_agg(id) INTO v_farm_ids FROM plants WHERE id = ANY (v_living) AND premises_id = v_farm;
        v_op := public.tl_history_operation(v_org, v_farm, v_actor, 'health_flagged', cardinality(v_farm_ids), '{}',
                                            NULL, '{}', NULL, v_note, v_source, v_detail);
        PERFORM public.tl_plant_events_for(v_op, 'health_flagged', v_farm_ids, NULL, NULL, v_note, v_source, v_actor,
                                           v_detail);
        UPDATE plants
        SET notes = CASE WHEN notes IS NULL OR public.tl_trimmed(notes) = '' THEN v_line ELSE notes || E'\n' || v_line END
        WHERE id = ANY (v_farm_ids);
        PERFORM public.tl_audit(v_org, v_actor, 'plants.health_flagged', 'history_operations', v_op::text, v_note,
                                v_source, NULL,
                                jsonb_build_object('issue', v_issue, 'plant_count', cardinality(v_farm_ids),
                                                   'plant_tags', public.tl_plant_tag_list(v_farm_ids)));
    END LOOP;
    RETURN to_jsonb(cardinality(v_living));
END;
$$;

REVOKE ALL ON FUNCTION public.flag_plant_health(p_plant_ids text[], p_issue text, p_source text, p_note text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.flag_plant_health(p_plant_ids text[], p_issue text, p_source text, p_note text) TO authenticated;

-- Packs a harvest into tagged boxes. Package tags come from the harvest's own
-- farm's inventory, available and of the package kind; a tag already on a box is
-- refused. `p_box_weights_g`, one per box in grams, gives each package its quantity.
-- Metrc makes packages only from a harvest still open, so a finished one is not packed.
CREATE OR REPLACE FUNCTION public.pack_harvest(p_harvest uuid DEFAULT NULL, p_box_count integer DEFAULT NULL,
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
    IF v_h.status = 'finished' THEN
        PERFORM public.tl_refuse('A finished harvest can''t be packed: Metrc takes new packages only from a harvest that isn''t finished.');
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
    -- Locked all at once by id, whatever order the boxes list them in, so two packings racing for
    -- the same tags wait for each other and the second finds them taken.
    PERFORM public.tl_lock_tags(v_h.organization_id, v_tags);
    FOREACH v_tag IN ARRAY v_tags LOOP
        IF EXISTS (SELECT 1 FROM harvest_boxes
                   WHERE organization_id = v_h.organization_id AND public.tl_normalized_tag(metrc_tag) = v_tag) THEN
            PERFORM public.tl_refuse(format('Package tag %s is already on a box.', v_tag));
        END IF;
        SELECT * INTO v_stock FROM tag_inventory WHERE organization_id = v_h.organization_id AND uid = v_tag;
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
    IF v_h.status <> 'packaged' THEN
        SELECT to_jsonb(h) INTO v_before FROM harvest_batches h WHERE h.id = v_h.id;
        UPDATE harvest_batches SET status = 'packaged' WHERE id = v_h.id;
        PERFORM public.tl_audit(v_h.organization_id, v_actor, 'harvest_batches.update', 'harvest_batches',
                                v_h.id::text, NULL, NULL, v_before,
                                (SELECT to_jsonb(h) FROM harvest_batches h WHERE h.id = v_h.id));
    END IF;
    PERFORM public.tl_harvest_queue(v_h, 'package_created',
                                    jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags),
                                                       'first_box_number', v_last + 1,
                                                       'packages', public.tl_harvest_packages(v_h.id, v_last + 1,
                                                                                              p_box_count)), 3);
    PERFORM public.tl_harvest_history(v_h, 'harvest_packed',
                                      jsonb_build_object('box_count', p_box_count, 'package_tags', to_jsonb(v_tags)));
END;
$$;

REVOKE ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) FROM PUBLIC;
GRANT ALL ON FUNCTION public.pack_harvest(p_harvest uuid, p_box_count integer, p_tags text[], p_notes text, p_box_weights_g numeric[]) TO authenticated;

-- Archives a space and the spaces nested in it. Living plants there are moved to
-- another active space of the farm or destroyed, as the caller chooses; the
-- plants found here decide whether that choice is needed, never the caller's count.
CREATE OR REPLACE FUNCTION public.archive_location(p_location uuid DEFAULT NULL, p_source text DEFAULT NULL,
                                        p_action text DEFAULT NULL, p_to_location uuid DEFAULT NULL,
                                        p_reason text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_space locations;
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_reason text := nullif(public.tl_trimmed(coalesce(p_reason, '')), '');
    v_action text := public.tl_trimmed(coalesce(p_action, ''));
    v_ids uuid[];
    v_plants uuid[];
    v_count bigint;
    v_locations text[];
    v_stages text[];
    v_tags text[];
    v_untagged bigint;
    v_lots uuid[];
    v_dest_name text;
    v_op uuid;
    v_payload jsonb;
    v_loc record;
    v_lock uuid;
    v_locked uuid[];
BEGIN
    IF p_location IS NULL THEN
        PERFORM public.tl_refuse('Choose a space.');
    END IF;
    v_space := public.tl_checked_location(p_location, 'locations.update', 'This space no longer exists.');
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is already archived.');
    END IF;
    v_ids := public.tl_location_subtree(p_location);

    -- Locks in the one order, then every decision from the locked rows: the spaces archived (and the
    -- one the plants go to), the living plants standing in them, their lots. A plant moved out
    -- meanwhile is left where it went; a plant moved in waits for the archive, or is moved or
    -- destroyed with the others.
    FOR v_lock IN SELECT DISTINCT x FROM unnest(v_ids || p_to_location) x WHERE x IS NOT NULL ORDER BY x LOOP
        PERFORM public.tl_lock_spaces(v_space.organization_id, ARRAY[v_lock],
                                      CASE WHEN v_lock = ANY (v_ids) THEN 'update' ELSE 'key share' END);
    END LOOP;
    SELECT * INTO v_space FROM locations WHERE id = p_location;
    IF v_space.operational_status <> 'active' THEN
        PERFORM public.tl_refuse('This space is already archived.');
    END IF;
    v_locked := public.tl_lock_space_plants(v_space.organization_id, v_ids);
    PERFORM public.tl_lock_lots(v_space.organization_id, ARRAY(
        SELECT lot_id FROM plants WHERE id = ANY (v_locked) AND lot_id IS NOT NULL
        UNION
        SELECT id FROM plant_lots WHERE location_id = ANY (v_ids)));

    SELECT coalesce(array_agg(p.id ORDER BY p.id), '{}'), count(*),
           array_agg(DISTINCT coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')))
               FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NOT NULL),
           count(*) FILTER (WHERE coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL),
           coalesce(array_agg(DISTINCT p.lot_id) FILTER (WHERE p.lot_id IS NOT NULL), '{}')
    INTO v_plants, v_count, v_tags, v_untagged, v_lots
    FROM plants p
    LEFT JOIN plant_lots l ON l.id = p.lot_id
    WHERE p.id = ANY (v_locked);
    SELECT coalesce(array_agg(x.location_id::text ORDER BY x.first), '{}') INTO v_locations
    FROM (SELECT location_id, min(id::text) AS first FROM plants WHERE id = ANY (v_plants) GROUP BY location_id) x;
    SELECT coalesce(array_agg(x.lifecycle_stage ORDER BY x.first), '{}') INTO v_stages
    FROM (SELECT lifecycle_stage, min(id::text) AS first FROM plants WHERE id = ANY (v_plants)
          GROUP BY lifecycle_stage) x;

    v_payload := jsonb_build_object('location', p_location, 'location_name', v_space.name);
    IF v_count > 0 THEN
        IF v_action NOT IN ('move', 'destroy') THEN
            PERFORM public.tl_refuse('Living plants remain in this space. Choose whether to move or destroy them before archiving it.');
        END IF;
        IF v_action = 'move' THEN
            IF p_to_location IS NULL THEN
                PERFORM public.tl_refuse('Choose the space to move the plants into.');
            END IF;
            SELECT name INTO v_dest_name FROM locations
            WHERE id = p_to_location AND organization_id = v_space.organization_id
              AND premises_id = v_space.premises_id AND operational_status = 'active'
              AND id <> ALL (v_ids);
            IF NOT FOUND THEN
                PERFORM public.tl_refuse('Choose an active space of this farm outside the one you are archiving.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'moved', v_count,
                                                v_locations, p_to_location::text, v_stages, NULL, v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'moved', v_plants, NULL, p_to_location, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET location_id = p_to_location WHERE id = ANY (v_plants);
            UPDATE plant_lots SET location_id = p_to_location WHERE location_id = ANY (v_ids);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_to_location, 'plant_moved',
                                    jsonb_build_object(
                                        'plant_count', v_count,
                                        'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                        'from_locations', (SELECT coalesce(jsonb_agg(l.name ORDER BY x.ord), '[]'::jsonb)
                                                           FROM unnest(v_locations) WITH ORDINALITY x(id, ord)
                                                           JOIN locations l ON l.id = x.id::uuid),
                                        'to_location', v_dest_name),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'move', 'plants_moved_to', p_to_location,
                                                         'destination_location', v_dest_name);
        ELSE
            IF v_reason IS NULL THEN
                PERFORM public.tl_refuse('Give a reason for destroying the plants.');
            END IF;
            v_op := public.tl_history_operation(v_space.organization_id, v_space.premises_id, v_actor, 'destroyed',
                                                v_count, v_locations, NULL, v_stages, 'destroyed', v_reason, v_source,
                                                NULL);
            PERFORM public.tl_plant_events_for(v_op, 'destroyed', v_plants, 'destroyed', NULL, v_reason, v_source,
                                               v_actor, NULL, false);
            UPDATE plants SET lifecycle_stage = 'destroyed', destruction_date = current_date WHERE id = ANY (v_plants);
            PERFORM public.tl_sync_lot_stages(v_lots);
            PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'plant_destroyed',
                                    jsonb_build_object('plant_count', v_count,
                                                       'plant_tags', public.tl_tag_list(v_tags, v_untagged),
                                                       'locations', jsonb_build_array(v_space.name)),
                                    v_actor, 'history_operations', v_op::text, v_reason);
            v_payload := v_payload || jsonb_build_object('plant_disposition', 'destroy');
        END IF;
    END IF;
    v_payload := v_payload || jsonb_build_object('plant_count', v_count);

    FOR v_loc IN
        SELECT * FROM locations WHERE id = ANY (v_ids) AND operational_status = 'active' ORDER BY id FOR UPDATE
    LOOP
        UPDATE locations SET operational_status = 'archived', archived_at = now() WHERE id = v_loc.id;
        PERFORM public.tl_audit(v_space.organization_id, v_actor, 'locations.archive', 'locations', v_loc.id::text,
                                v_reason, v_source, to_jsonb(v_loc),
                                (SELECT to_jsonb(l) FROM locations l WHERE l.id = v_loc.id));
    END LOOP;
    v_payload := v_payload || jsonb_build_object('plant_tags', '[]'::jsonb);
    PERFORM public.tl_queue(v_space.organization_id, v_space.premises_id, p_location, 'location_archived', v_payload,
                            v_actor, 'locations', p_location::text, v_reason);
END;
$$;

REVOKE ALL ON FUNCTION public.archive_location(p_location uuid, p_source text, p_action text, p_to_location uuid, p_reason text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.archive_location(p_location uuid, p_source text, p_action text, p_to_location uuid, p_reason text) TO authenticated;

-- The Metrc entries an operation left (with those of the tags given as part of it): open ones become
-- superseded, entered ones get a correcting entry.
CREATE OR REPLACE FUNCTION public.tl_undo_queue_rows(p_op history_operations)
RETURNS TABLE (id uuid, status text, event_type text, payload jsonb, location_id uuid, entered boolean)
LANGUAGE sql STABLE
SET search_path = public, pg_temp
AS $$
    SELECT q.id, q.status, q.event_type, q.payload, q.location_id,
           q.status IN ('entered_manually', 'verification_required', 'verified')
    FROM metrc_submission_queue q
    WHERE q.organization_id = p_op.organization_id
      AND q.status NOT IN ('superseded', 'not_required')
      AND ((q.source_entity_type = 'history_operations'
            AND q.source_entity_id IN (SELECT p_op.id::text UNION ALL SELECT t.id::text FROM public.tl_given_tagging(p_op) t))
           OR (p_op.type = 'harvested' AND q.source_entity_type = 'harvest_batches'
               AND q.source_entity_id = p_op.detail ->> 'harvest_id'))
$$;

REVOKE ALL ON FUNCTION public.tl_undo_queue_rows(p_op public.history_operations) FROM PUBLIC;

-- Why an entry cannot be undone now, or null when it can. Shared by the feed,
-- the preview and the undo, so all three always agree.
CREATE OR REPLACE FUNCTION public.tl_undo_blocked(p_op history_operations)
RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = public, pg_temp
AS $$
DECLARE
    v_harvest harvest_batches%ROWTYPE;
    v_ids uuid[];
    v_space text;
    v_at timestamptz;
BEGIN
    IF p_op.undone THEN
        RETURN 'This entry has already been undone.';
    END IF;
    IF p_op.kind <> 'plant' OR NOT p_op.undoable OR NOT (p_op.type = ANY (public.tl_reversible_types())) THEN
        RETURN 'This entry can''t be undone.';
    END IF;
    SELECT coalesce(array_agg(plant_id), '{}') INTO v_ids FROM public.tl_history_plants(p_op.id);
    IF cardinality(v_ids) = 0 THEN
        RETURN 'The plants of this entry are no longer on record.';
    END IF;
    IF EXISTS (SELECT 1 FROM unnest(v_ids) i LEFT JOIN plants p ON p.id = i
               WHERE p.id IS NULL OR p.deleted_at IS NOT NULL) THEN
        RETURN 'Some of these plants were deleted since.';
    END IF;
    -- A later change to any of the plants (a procedure's event or a direct edit)
    -- would be silently overwritten (client edits carry no reason; an undo's own
    -- rows do). Undone operations and undos themselves count only through the
    -- state check below.
    -- "Later" is by commit (history_commits): a change that waited on these plants and committed after
    -- this entry is later, whenever it started.
    SELECT coalesce(CASE WHEN c.started_at = p_op.occurred_at THEN c.committed_at END, p_op.occurred_at)
    INTO v_at
    FROM (SELECT 1) one LEFT JOIN history_commits c ON c.xact = p_op.xact;
    IF EXISTS (SELECT 1 FROM plant_events e
               LEFT JOIN history_operations o ON o.id = e.operation_id
               LEFT JOIN history_commits c ON c.xact = e.xact
               WHERE e.plant_id = ANY (v_ids)
                 AND e.operation_id IS DISTINCT FROM p_op.id
                 AND NOT coalesce(o.undone OR o.type = 'history.undo', false)
                 AND coalesce(CASE WHEN c.started_at = e.occurred_at THEN c.committed_at END, e.occurred_at) > v_at)
       OR EXISTS (SELECT 1 FROM audit_events a
                  LEFT JOIN history_commits c ON c.xact = a.xact
                  WHERE a.entity_type = 'plants' AND a.entity_id = ANY (v_ids::text[])
                    AND a.action = 'plants.update' AND a.reason IS NULL
                    AND coalesce(CASE WHEN c.started_at = a.created_at THEN c.committed_at END, a.created_at) > v_at) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    IF p_op.type IN ('moved', 'split', 'stage_change', 'harvested') AND EXISTS (
        SELECT 1 FROM public.tl_history_plants(p_op.id) h JOIN plants p ON p.id = h.plant_id
        WHERE p.location_id IS DISTINCT FROM h.to_location_id OR p.lifecycle_stage IS DISTINCT FROM h.to_stage) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    -- The split-off plants must still be a lot of their own to go back into theirs.
    IF p_op.type = 'split' AND EXISTS (
        SELECT 1 FROM plants p WHERE p.id = ANY (v_ids)
          AND p.batch_id IS DISTINCT FROM public.tl_uuid(p_op.detail ->> 'new_group_id')) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    -- Plants a split put on a lot of their own must still be on it to go back on theirs.
    IF p_op.type = 'split' AND p_op.undo_state ? 'left_lots' AND EXISTS (
        SELECT 1 FROM jsonb_object_keys(p_op.undo_state -> 'left_lots') k JOIN plants p ON p.id = k::uuid
        WHERE p.lot_id IS NULL
           OR NOT (p.lot_id::text IN (SELECT jsonb_array_elements_text(p_op.undo_state -> 'new_lots')))) THEN
        RETURN 'Some of these plants were changed since. Undo the later entries first.';
    END IF;
    SELECT min(public.tl_tagging_changed(t)) INTO v_space FROM public.tl_given_tagging(p_op) t;
    IF v_space IS NOT NULL THEN
        RETURN v_space;
    END IF;
    -- The lot the plants go back on must still stand where they go back to, with plants on its tag.
    v_space := public.tl_undo_lot_changed(p_op);
    IF v_space IS NOT NULL THEN
        RETURN v_space;
    END IF;
    IF p_op.type IN ('moved', 'split') THEN
        SELECT l.name INTO v_space
        FROM public.tl_history_plants(p_op.id) h JOIN locations l ON l.id = h.from_location_id
        WHERE l.operational_status <> 'active' ORDER BY l.name LIMIT 1;
        IF v_space IS NOT NULL THEN
            RETURN format('%s is archived, so the plants can''t go back there.', v_space);
        END IF;
    ELSIF p_op.type = 'harvested' THEN
        SELECT * INTO v_harvest FROM harvest_batches WHERE id = public.tl_uuid(p_op.detail ->> 'harvest_id');
        IF NOT FOUND THEN
            RETURN 'The harvest batch no longer exists.';
        END IF;
        IF v_harvest.status NOT IN ('active', 'drying') OR v_harvest.finished_at IS NOT NULL
           OR EXISTS (SELECT 1 FROM harvest_boxes b WHERE b.harvest_id = v_harvest.id)
           OR EXISTS (SELECT 1 FROM harvest_measurements m WHERE m.harvest_id = v_harvest.id
                      AND m.measured_at > p_op.occurred_at)
           OR EXISTS (SELECT 1 FROM plants p WHERE p.harvest_id = v_harvest.id AND NOT (p.id = ANY (v_ids))) THEN
            RETURN format('The harvest batch "%s" has moved on since (weighed, packed or finished).',
                          v_harvest.batch_name);
        END IF;
    ELSIF p_op.type = 'tagged' THEN
        SELECT o.type INTO v_space FROM history_operations o
        WHERE o.id = public.tl_uuid(p_op.detail ->> 'part_of') AND NOT o.undone;
        IF FOUND THEN
            RETURN format('These tags were given with the %s of the same plants: undo that entry, and they come off with it.',
                          CASE v_space WHEN 'stage_change' THEN 'stage change' ELSE 'move' END);
        END IF;
        RETURN public.tl_tagging_changed(p_op);
    END IF;
    RETURN NULL;
END;
$$;

REVOKE ALL ON FUNCTION public.tl_undo_blocked(p_op public.history_operations) FROM PUBLIC;

-- One page of the organization's history, newest first. The page goes on past
-- `p_limit` until the run of entries sharing the last timestamp ends, since the
-- app asks for the next page by that timestamp alone.
-- An entry's detail carries what its row reads, a farm access entry the member it concerns and the
-- role given or those taken back ("Gave Rosa Jimenez the Employee role on Hillside Greenhouses").
CREATE OR REPLACE FUNCTION public.get_org_history(p_org uuid DEFAULT NULL, p_limit integer DEFAULT 50,
                                       p_premises uuid DEFAULT NULL, p_actor uuid DEFAULT NULL,
                                       p_types text[] DEFAULT NULL, p_before text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_limit integer := least(greatest(coalesce(p_limit, 50), 1), 200);
    v_before timestamptz;
    v_types text[] := CASE WHEN cardinality(p_types) > 0 THEN p_types END;
    v_entries jsonb;
    v_more boolean;
BEGIN
    IF p_org IS NULL OR NOT coalesce(public.is_member(p_org), false) THEN
        PERFORM public.tl_refuse('That organization could not be found.');
    END IF;
    IF p_premises IS NOT NULL AND NOT public.tl_farm_visible(p_org, p_premises) THEN
        PERFORM public.tl_refuse('That farm could not be found.');
    END IF;
    IF p_before IS NOT NULL THEN
        BEGIN
            v_before := p_before::timestamptz;
        EXCEPTION WHEN others THEN
            PERFORM public.tl_refuse('p_before must be a timestamp of a listed entry.');
        END;
    END IF;

    WITH feed AS MATERIALIZED (
    SELECT f.* FROM (
        -- Each entry at its commit: listed in the order the changes became true.
        SELECT h.id, h.kind, public.tl_history_type(h.type) AS type,
               coalesce(CASE WHEN c.started_at = h.occurred_at THEN c.committed_at END, h.occurred_at) AS occurred_at,
               h.actor_id, h.premises_id,
               h.plant_count, h.lot_count, h.from_locations, h.to_location, h.from_stages, h.to_stage, h.reason,
               h.source, h.undoable, h.undone, h.detail, h.id AS op, h.type AS op_type
        FROM history_operations h
        LEFT JOIN history_commits c ON c.xact = h.xact
        WHERE h.organization_id = p_org
        UNION ALL
        -- Structures and farms archived or deleted are recorded by their audit rows.
        SELECT a.id, CASE WHEN a.entity_type = 'premises' THEN 'farm' ELSE 'location' END,
               CASE a.action WHEN 'locations.archive' THEN 'locations.archived'
                             WHEN 'locations.delete' THEN 'locations.deleted'
                             ELSE 'farms.archived' END,
               coalesce(CASE WHEN c.started_at = a.created_at THEN c.committed_at END, a.created_at), a.actor_id,
               CASE WHEN a.entity_type = 'premises' THEN public.tl_uuid(a.entity_id)
                    ELSE public.tl_uuid(coalesce(a.before_snapshot, a.after_snapshot) ->> 'premises_id') END,
               NULL, NULL, NULL, NULL, NULL, NULL, a.reason, a.source, false, false,
               CASE WHEN coalesce(a.before_snapshot, a.after_snapshot) ->> 'name' IS NOT NULL
                    THEN jsonb_build_object('name', coalesce(a.before_snapshot, a.after_snapshot) ->> 'name') END,
               NULL, NULL
        FROM audit_events a
        LEFT JOIN history_commits c ON c.xact = a.xact
        WHERE a.organization_id = p_org AND a.action IN ('locations.archive', 'locations.delete', 'premises.archive')
    ) f
    WHERE (p_premises IS NULL OR f.premises_id = p_premises)
      AND (p_actor IS NULL OR f.actor_id = p_actor)
      AND (v_types IS NULL OR f.type = ANY (v_types))
      AND (v_before IS NULL OR f.occurred_at < v_before)
      AND (f.premises_id IS NULL OR coalesce(public.can_see_farm(p_org, f.premises_id), false))
    ), bound AS (
        SELECT (SELECT occurred_at FROM feed ORDER BY occurred_at DESC OFFSET v_limit - 1 LIMIT 1) AS floor
    )
    SELECT coalesce(jsonb_agg(e.entry ORDER BY e.occurred_at DESC, e.kind, e.id), '[]'::jsonb),
           (SELECT bound.floor IS NOT NULL AND EXISTS (SELECT 1 FROM feed WHERE feed.occurred_at < bound.floor) FROM bound)
    INTO v_entries, v_more
    FROM (
        SELECT f.occurred_at, f.kind, f.id, jsonb_build_object(
            'id', f.id::text,
            'kind', f.kind,
            'type', f.type,
            'occurred_at', public.tl_ts(f.occurred_at),
            'actor_id', f.actor_id,
            'actor', public.tl_person_name(f.actor_id),
            'premises_id', f.premises_id,
            'farm', (SELECT name FROM premises WHERE id = f.premises_id),
            'plant_count', f.plant_count,
            'lot_count', f.lot_count,
            'from_locations', CASE WHEN cardinality(f.from_locations) > 0 THEN
                (SELECT jsonb_agg(n ORDER BY n) FROM (SELECT DISTINCT public.tl_history_place(x) AS n
                                                      FROM unnest(f.from_locations) x) d WHERE n IS NOT NULL) END,
            'to_location', public.tl_history_place(f.to_location),
            'from_stages', CASE WHEN cardinality(f.from_stages) > 0 THEN to_jsonb(f.from_stages) END,
            'to_stage', f.to_stage,
            'reason', f.reason,
            'source', f.source,
            'undoable', CASE WHEN b.reversible THEN b.blocked IS NULL ELSE false END,
            'undo_blocked', CASE WHEN b.reversible AND NOT f.undone THEN b.blocked END,
            'undone', f.undone,
            -- Only what the rows read; ids (but the member a farm access entry concerns) and the tags of an
            -- assignment stay on the server.
            'detail', CASE WHEN f.detail IS NULL THEN NULL
                           ELSE nullif(jsonb_strip_nulls(jsonb_build_object(
                                    -- A split names its count and spaces on the entry itself.
                                    'moved', coalesce(f.detail -> 'moved',
                                                      CASE WHEN f.op_type = 'split' THEN to_jsonb(f.plant_count) END),
                                    'from_location', public.tl_history_place(coalesce(
                                        f.detail ->> 'from_location',
                                        CASE WHEN f.op_type = 'split' THEN f.from_locations[1] END)),
                                    'to_location', public.tl_history_place(coalesce(
                                        f.detail ->> 'to_location',
                                        CASE WHEN f.op_type = 'split' THEN f.to_location END)),
                                    'name', f.detail ->> 'name',
                                    'batch_name', f.detail ->> 'batch_name',
                                    -- A packing counts its boxes.
                                    'box_count', f.detail -> 'box_count',
                                    -- A farm access entry: for whom and which role. Rows written before
                                    -- the member's name was kept name them through the team's list.
                                    'member_name', f.detail ->> 'member_name',
                                    'user_id', CASE WHEN f.op_type IN ('farm_access.granted', 'farm_access.revoked')
                                                    THEN f.detail ->> 'user_id' END,
                                    'role_name', f.detail ->> 'role_name',
                                    'role_names', f.detail -> 'role_names')), '{}'::jsonb) END
        ) AS entry
        FROM feed f
        CROSS JOIN LATERAL (
            SELECT f.kind = 'plant' AND f.op_type = ANY (public.tl_reversible_types()) AS reversible,
                   CASE WHEN f.kind = 'plant' AND f.op_type = ANY (public.tl_reversible_types()) AND f.op IS NOT NULL
                        THEN (SELECT public.tl_undo_blocked(h) FROM history_operations h WHERE h.id = f.op) END AS blocked
        ) b
        WHERE f.occurred_at >= coalesce((SELECT floor FROM bound), '-infinity'::timestamptz)
    ) e;
    RETURN jsonb_build_object('entries', v_entries, 'has_more', v_more);
END;
$$;

REVOKE ALL ON FUNCTION public.get_org_history(p_org uuid, p_limit integer, p_premises uuid, p_actor uuid, p_types text[], p_before text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.get_org_history(p_org uuid, p_limit integer, p_premises uuid, p_actor uuid, p_types text[], p_before text) TO authenticated;

CREATE OR REPLACE FUNCTION public.undo_history_entry(p_bulk text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    v_actor uuid := auth.uid();
    v_source text := nullif(public.tl_trimmed(coalesce(p_source, '')), '');
    v_op history_operations := public.tl_history_entry(p_bulk, false);
    v_blocked text;
    v_ids uuid[];
    v_before jsonb;
    v_plants bigint := 0;
    v_lots bigint := 0;
    v_harvest harvest_batches%ROWTYPE;
    v_sentence text;
    v_undo uuid;
    v_q record;
    v_reverse text;
    v_tags text[];
    v_lot_ids uuid[];
    v_restored_locations uuid[];
    v_moved_to jsonb;
    v_given uuid[];
    v_entered boolean;
    v_lot_tags text[];
    v_held text[];
BEGIN
    IF NOT coalesce(public.has_permission(v_op.organization_id, v_op.premises_id, 'plants.update'), false) THEN
        PERFORM public.tl_forbid();
    END IF;
    -- Lock first, then check: a change to these plants (or their lots, harvest, tags or Metrc tasks)
    -- that commits while the undo waits is seen by the check, never silently reverted. The locks come
    -- in the one order: plants, lots, harvest, tags, queue entries, and the history entries last (the
    -- entry, the tag entries given with it, the entry a tag entry was given with), so an undo of an
    -- operation and an undo of its tag entry wait for each other.
    SELECT array_agg(plant_id) INTO v_ids FROM public.tl_history_plants(v_op.id);
    SELECT coalesce(array_agg(t.id), '{}') INTO v_given FROM public.tl_given_tagging(v_op) t;
    PERFORM public.tl_lock_plants(v_op.organization_id, v_ids);
    -- Then their lots, the lots they go back on and the lots the undo empties (by id): where those
    -- stand is checked below and decided after, with no move of the rest of a lot slipping in between.
    SELECT coalesce(array_agg(DISTINCT x), '{}') INTO v_lot_ids
    FROM (SELECT lot_id FROM plants WHERE id = ANY (v_ids)
          UNION ALL
          SELECT r.lot_id FROM public.tl_undo_rejoined_lots(v_op) r
          UNION ALL
          SELECT public.tl_uuid(coalesce(s ->> 'lot_id', s ->> 'from_lot_id')) FROM history_operations t
          CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                       THEN t.undo_state -> 'plants' ELSE '[]' END) s
          WHERE t.id = v_op.id OR t.id = ANY (v_given)
          UNION ALL
          SELECT public.tl_uuid(x) FROM jsonb_array_elements_text(CASE WHEN jsonb_typeof(v_op.undo_state -> 'new_lots') = 'array'
                                                                       THEN v_op.undo_state -> 'new_lots' ELSE '[]' END) x) l(x)
    WHERE x IS NOT NULL;
    PERFORM public.tl_lock_lots(v_op.organization_id, v_lot_ids);
    IF v_op.type = 'harvested' THEN
        PERFORM public.tl_lock_harvests(ARRAY[public.tl_uuid(v_op.detail ->> 'harvest_id')]);
    END IF;
    PERFORM public.tl_lock_tags(v_op.organization_id, ARRAY(
        SELECT s ->> 'own_tag' FROM history_operations t
        CROSS JOIN LATERAL jsonb_array_elements(CASE WHEN jsonb_typeof(t.undo_state -> 'plants') = 'array'
                                                     THEN t.undo_state -> 'plants' ELSE '[]' END) s
        WHERE (t.id = v_op.id OR t.id = ANY (v_given)) AND s ->> 'own_tag' IS NOT NULL
        UNION
        SELECT l.official_uid FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND l.official_uid IS NOT NULL));
    PERFORM public.tl_lock_queue_entries(ARRAY(SELECT r.id FROM public.tl_undo_queue_rows(v_op) r));
    PERFORM public.tl_lock_history(ARRAY[v_op.id, public.tl_uuid(v_op.detail ->> 'part_of')] || v_given);
    -- The entry as it stands now that it is locked (another undo may have undone it meanwhile).
    SELECT * INTO v_op FROM history_operations WHERE id = v_op.id;
    v_blocked := public.tl_undo_blocked(v_op);
    IF v_blocked IS NOT NULL THEN
        PERFORM public.tl_refuse(v_blocked);
    END IF;
    SELECT jsonb_object_agg(p.id, to_jsonb(p)) INTO v_before FROM plants p WHERE p.id = ANY (v_ids);
    SELECT coalesce(array_agg(t.id), '{}') INTO v_given FROM public.tl_given_tagging(v_op) t;
    v_entered := EXISTS (SELECT 1 FROM public.tl_undo_queue_rows(v_op) q WHERE q.entered);

    v_undo := public.tl_history_operation(v_op.organization_id, v_op.premises_id, v_actor, 'history.undo',
                                          cardinality(v_ids), '{}', NULL, '{}', NULL, NULL, v_source,
                                          jsonb_build_object('undone_id', v_op.id, 'undone_type', v_op.type));

    IF v_op.type IN ('moved', 'split', 'stage_change', 'harvested') THEN
        INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                                  from_location_id, to_location_id, source, actor_id, bulk_plant_count)
        SELECT p.organization_id, p.premises_id, p.id, v_undo, 'undo', p.lifecycle_stage, h.from_stage, p.location_id,
               h.from_location_id, v_source, v_actor, cardinality(v_ids)
        FROM public.tl_history_plants(v_op.id) h JOIN plants p ON p.id = h.plant_id;
        SELECT array_agg(DISTINCT h.from_location_id) FILTER (WHERE h.from_location_id IS NOT NULL)
        INTO v_restored_locations FROM public.tl_history_plants(v_op.id) h;
        -- Tags given as part of the operation come off: the plants go back on the lots they left. The
        -- tags go back to stock unless the state system holds them.
        PERFORM public.tl_return_tags(v_op.organization_id, ARRAY(
            SELECT s ->> 'own_tag' FROM history_operations t
            CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s WHERE t.id = ANY (v_given)));
        UPDATE plants p SET official_uid = NULL, lot_id = coalesce(public.tl_uuid(s ->> 'from_lot_id'), p.lot_id)
        FROM history_operations t CROSS JOIN LATERAL jsonb_array_elements(t.undo_state -> 'plants') s
        WHERE t.id = ANY (v_given) AND p.id = (s ->> 'id')::uuid AND p.official_uid = s ->> 'own_tag';
        -- A split that made the moved plants a lot of their own: they go back on the lots they left, and the
        -- new lot's tag goes back to stock unless the state system already holds it.
        IF v_op.type = 'split' AND v_op.undo_state ? 'left_lots' THEN
            UPDATE plants p SET lot_id = public.tl_uuid(k.value)
            FROM jsonb_each_text(v_op.undo_state -> 'left_lots') k WHERE p.id = k.key::uuid;
            IF NOT v_entered THEN
                SELECT coalesce(array_agg(l.official_uid), '{}') INTO v_lot_tags
                FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND coalesce(l.official_uid, '') <> '';
                v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
                PERFORM public.tl_return_tags(v_op.organization_id,
                                              ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held)));
                DELETE FROM plant_lots l
                WHERE l.id::text IN (SELECT jsonb_array_elements_text(v_op.undo_state -> 'new_lots'))
                  AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id)
                  AND NOT (coalesce(l.official_uid, '') = ANY (v_held));
            END IF;
        END IF;
        UPDATE plants p
        SET location_id = h.from_location_id,
            lifecycle_stage = h.from_stage,
            harvest_id = CASE WHEN v_op.type = 'harvested' THEN NULL ELSE p.harvest_id END,
            harvest_date = CASE WHEN h.to_stage = 'harvested' AND h.from_stage <> 'harvested' THEN NULL
                                ELSE p.harvest_date END,
            flowering_date = CASE WHEN h.to_stage = 'flowering' AND h.from_stage NOT IN ('flowering', 'mature')
                                       AND p.flowering_date = v_op.occurred_at::date THEN NULL
                                  ELSE p.flowering_date END
        FROM public.tl_history_plants(v_op.id) h
        WHERE p.id = h.plant_id;
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        IF v_op.type = 'split' THEN
            UPDATE plants SET batch_id = public.tl_uuid(v_op.detail ->> 'group_id')
            WHERE id = ANY (v_ids) AND public.tl_uuid(v_op.detail ->> 'group_id') IS NOT NULL;
        END IF;
        IF v_op.type IN ('moved', 'split') THEN
            -- A lot tag follows its plants back.
            PERFORM public.tl_sync_lot_places(
                (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));
        END IF;
        PERFORM public.tl_sync_lot_stages(
            (SELECT coalesce(array_agg(DISTINCT lot_id), '{}') FROM plants WHERE id = ANY (v_ids) AND lot_id IS NOT NULL));
        IF v_op.type = 'harvested' THEN
            SELECT * INTO v_harvest FROM harvest_batches WHERE id = public.tl_uuid(v_op.detail ->> 'harvest_id') FOR UPDATE;
            PERFORM public.tl_audit(v_op.organization_id, v_actor, 'harvest_batches.delete', 'harvest_batches',
                                    v_harvest.id::text, 'Undo of a started harvest', v_source, to_jsonb(v_harvest), NULL);
            UPDATE harvest_batches SET selected_measurement_id = NULL WHERE id = v_harvest.id;
            DELETE FROM harvest_batches WHERE id = v_harvest.id;
        END IF;
    ELSIF v_op.type = 'tagged' THEN
        INSERT INTO plant_events (organization_id, premises_id, plant_id, operation_id, event_type, from_stage, to_stage,
                                  from_location_id, to_location_id, source, actor_id, bulk_plant_count)
        SELECT p.organization_id, p.premises_id, p.id, v_undo, 'undo', p.lifecycle_stage, p.lifecycle_stage,
               p.location_id, p.location_id, v_source, v_actor, cardinality(v_ids)
        FROM plants p WHERE p.id = ANY (v_ids);
        SELECT coalesce(array_agg(s ->> 'own_tag') FILTER (WHERE s ->> 'own_tag' IS NOT NULL), '{}'),
               coalesce(array_agg(DISTINCT (s ->> 'lot_id')::uuid) FILTER (WHERE s ->> 'lot_id' IS NOT NULL), '{}')
        INTO v_tags, v_lot_ids
        FROM jsonb_array_elements(v_op.undo_state -> 'plants') s;
        UPDATE plants SET official_uid = NULL WHERE id = ANY (v_ids) AND official_uid = ANY (v_tags);
        GET DIAGNOSTICS v_plants = ROW_COUNT;
        UPDATE plants SET lot_id = NULL WHERE id = ANY (v_ids) AND lot_id = ANY (v_lot_ids);
        v_plants := v_plants + (SELECT count(*) FROM jsonb_array_elements(v_op.undo_state -> 'plants') s
                                WHERE s ->> 'lot_id' IS NOT NULL);
        -- A lot tag goes back only once no plant is left on it, and only while the state system has not
        -- been told of it: once entered, it stays used with its emptied lot. Own tags go back unless the
        -- state system holds them.
        IF NOT v_entered THEN
            SELECT coalesce(array_agg(l.official_uid) FILTER (WHERE coalesce(l.official_uid, '') <> ''), '{}'), count(*)
            INTO v_lot_tags, v_lots
            FROM plant_lots l WHERE l.id = ANY (v_lot_ids) AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.lot_id = l.id);
            v_held := public.tl_tags_held(v_op.organization_id, v_lot_tags);
            v_lot_tags := ARRAY(SELECT unnest(v_lot_tags) EXCEPT SELECT unnest(v_held));
            UPDATE plant_lots SET official_uid = NULL WHERE id = ANY (v_lot_ids) AND official_uid = ANY (v_lot_tags);
            v_tags := v_tags || v_lot_tags;
        END IF;
        PERFORM public.tl_return_tags(v_op.organization_id, v_tags);
    END IF;

    -- Each plant's own trail shows the undo with its values before and after.
    INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, reason, source,
                              before_snapshot, after_snapshot)
    SELECT p.organization_id, v_actor, 'plants.update', 'plants', p.id::text, 'Undo', coalesce(v_source, 'undo'),
           public.tl_audit_snapshot(v_before -> p.id::text), public.tl_audit_snapshot(to_jsonb(p))
    FROM plants p WHERE p.id = ANY (v_ids);

    -- Metrc: an entry nobody has entered yet is withdrawn; an entered one is corrected.
    v_moved_to := public.tl_space_names(ARRAY(SELECT DISTINCT h.to_location_id FROM public.tl_history_plants(v_op.id) h
                                              WHERE h.to_location_id IS NOT NULL));
    FOR v_q IN SELECT * FROM public.tl_undo_queue_rows(v_op) LOOP
        IF NOT v_q.entered THEN
            UPDATE metrc_submission_queue SET status = 'superseded',
                notes = concat_ws(E'\n', nullif(notes, ''), 'Withdrawn: the change was undone in Tilmora.')
            WHERE id = v_q.id;
        ELSE
            v_reverse := CASE v_q.event_type WHEN 'plant_moved' THEN 'plant_moved'
                                             WHEN 'plant_stage_changed' THEN 'plant_stage_changed'
                                             WHEN 'plant_tags_assigned' THEN 'plant_tags_removed'
                                             WHEN 'harvest_created' THEN 'harvest_removed'
                                             ELSE v_q.event_type || '_reversed' END;
            PERFORM public.tl_queue(v_op.organization_id, v_op.premises_id,
                                    CASE WHEN cardinality(v_restored_locations) = 1 THEN v_restored_locations[1] END,
                                    v_reverse,
                                    coalesce(v_q.payload, '{}'::jsonb) || jsonb_build_object(
                                        'reverses_entry', v_q.id,
                                        'plant_count', cardinality(v_ids),
                                        'to_stage', CASE WHEN v_op.type = 'stage_change'
                                                         THEN (SELECT min(h.from_stage) FROM public.tl_history_plants(v_op.id) h) END)
                                    -- A move goes back whole: from where the plants were moved to, to
                                    -- every space they came from.
                                    || CASE WHEN v_op.type IN ('moved', 'split') THEN jsonb_build_object(
                                        'from_locations', v_moved_to,
                                        'locations', v_moved_to,
                                        'to_location', (SELECT string_agg(name, ', ' ORDER BY name) FROM locations
                                                        WHERE id = ANY (v_restored_locations)))
                                       -- A stage change goes back where the plants stand.
                                       ELSE jsonb_build_object('locations', CASE WHEN v_op.type = 'stage_change'
                                                                   THEN public.tl_space_names(v_restored_locations) END,
                                                               'to_location', NULL) END,
                                    v_actor, 'history_operations', v_undo::text,
                                    'Correction: the earlier entry was undone in Tilmora.');
        END IF;
    END LOOP;

    v_sentence := CASE v_op.type
        WHEN 'moved' THEN format('Undid a move of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'split' THEN format('Undid a split of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'stage_change' THEN format('Undid a stage change of %s',
                                        public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        WHEN 'harvested' THEN format('Undid the harvest "%s" of %s', v_harvest.batch_name,
                                     public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
        ELSE format('Undid a tag assignment of %s', public.tl_count_phrase(cardinality(v_ids), 'plant', 'plants'))
    END;
    UPDATE history_operations SET reason = v_sentence WHERE id = v_undo;
    UPDATE history_operations SET undone = true, undone_at = now() WHERE id = v_op.id OR id = ANY (v_given);
    PERFORM public.tl_audit(v_op.organization_id, v_actor, 'history_operations.update', 'history_operations',
                            v_op.id::text, v_sentence, v_source,
                            jsonb_build_object('type', v_op.type, 'undone', false),
                            jsonb_build_object('type', v_op.type, 'undone', true));

    RETURN jsonb_strip_nulls(jsonb_build_object(
        'type', public.tl_history_type(v_op.type),
        'plants_restored', CASE WHEN v_op.type = 'tagged' THEN v_plants ELSE cardinality(v_ids) END,
        'lots_restored', v_lots,
        'batch_name', v_harvest.batch_name));
END;
$$;

REVOKE ALL ON FUNCTION public.undo_history_entry(p_bulk text, p_source text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.undo_history_entry(p_bulk text, p_source text) TO authenticated;

-- The farm's (tag set's) lowest available tag of the kind that the state
-- system does not hold, else the sequence continued past the last known tag.
CREATE OR REPLACE FUNCTION public.suggest_next_tag(p_premises text DEFAULT NULL, p_kind text DEFAULT NULL,
                                        p_location text DEFAULT NULL, p_tag_pool text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = public, pg_temp
AS $$
DECLARE
    s record;
    v_tag text;
    v_candidates text[];
    v_held text[];
BEGIN
    s := public.tl_suggestion_scope(p_premises, p_kind, p_tag_pool, p_location);
    -- The lowest stock tags, less any the state system holds (a tag left in stock by an older release).
    v_candidates := ARRAY(
        SELECT t.uid FROM tag_inventory t
        WHERE t.organization_id = s.org AND t.premises_id = s.farm AND t.tag_type = s.kind
          AND (s.pool IS NULL OR t.tag_pool_id = s.pool) AND t.status = 'available'
          AND NOT EXISTS (SELECT 1 FROM plants p WHERE p.organization_id = s.org AND p.official_uid = t.uid)
          AND NOT EXISTS (SELECT 1 FROM plant_lots l WHERE l.organization_id = s.org AND l.official_uid = t.uid)
        ORDER BY public.tag_sort_key(t.uid)
        LIMIT 100);
    v_held := public.tl_tags_held(s.org, v_candidates);
    SELECT c INTO v_tag FROM unnest(v_candidates) WITH ORDINALITY AS x(c, n) WHERE NOT (c = ANY (v_held)) ORDER BY n LIMIT 1;
    IF v_tag IS NOT NULL THEN
        RETURN jsonb_build_object('next_tag', v_tag, 'source', 'available');
    END IF;
    v_tag := public.tl_continue_sequence(s.org, s.farm, s.kind, s.pool);
    RETURN jsonb_build_object('next_tag', v_tag, 'source', CASE WHEN v_tag IS NOT NULL THEN 'sequence' END);
END;
$$;

REVOKE ALL ON FUNCTION public.suggest_next_tag(p_premises text, p_kind text, p_location text, p_tag_pool text) FROM PUBLIC;
GRANT ALL ON FUNCTION public.suggest_next_tag(p_premises text, p_kind text, p_location text, p_tag_pool text) TO authenticated;


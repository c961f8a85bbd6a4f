-- The two-person control of the Metrc entry queue, as the client writes it: a PATCH of one or
-- more tasks whose body holds only what the person asserts. Each case starts from a fresh task in
-- a named state, writes it as one person the way the gateway does, and reads back what was kept:
-- the status, who entered, verified and ignored it (from the token, never the body), the override
-- reason, and whether the stamps are the server's.
BEGIN;
SELECT plan(35);
SELECT tests.cast();

SELECT tests.create_role(tests.id('org_a'), 'Queue entry', ARRAY['compliance.read', 'compliance.queue.enter']);
SELECT tests.create_role(tests.id('org_a'), 'Queue check', ARRAY['compliance.read', 'compliance.queue.verify']);
SELECT tests.create_role(tests.id('org_a'), 'Queue both',
                         ARRAY['compliance.read', 'compliance.queue.enter', 'compliance.queue.verify']);
SELECT tests.create_user('ned');
SELECT tests.create_user('vera');
SELECT tests.create_user('sam');
SELECT tests.create_user('otto');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('ned'), 'Queue entry');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('vera'), 'Queue check');
SELECT tests.make_member(tests.id('org_a'), tests.user_id('sam'), 'Queue both');
-- Otto is a crew operator: he acts with his own token while the device is unlocked for him.
SELECT tests.make_member(tests.id('org_a'), tests.user_id('otto'), 'Queue entry', tests.id('farm_a1'));
INSERT INTO crew_operators (organization_id, user_id, display_name, pin_hash, sort_order, is_active)
VALUES (tests.id('org_a'), tests.user_id('otto'), 'Otto', 'x', 1, true);

-- A task of farm_a1 in one of these states: fresh, missing (missing fields), ignored,
-- entered:<who> (who may be "nobody"), verified.
CREATE FUNCTION pg_temp.queue_task(p_state text) RETURNS uuid
    LANGUAGE plpgsql
AS $$
DECLARE
    v_id uuid;
    v_who text := split_part(p_state, ':', 2);
BEGIN
    INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, missing_fields,
                                        manually_entered_at, entered_by, verified_at, verified_by)
    VALUES (tests.id('org_a'), tests.id('farm_a1'), 'plant_created',
            CASE split_part(p_state, ':', 1) WHEN 'fresh' THEN 'ready_for_entry'
                                             WHEN 'missing' THEN 'missing_information'
                                             WHEN 'ignored' THEN 'not_required'
                                             WHEN 'entered' THEN 'verification_required'
                                             ELSE 'verified' END,
            CASE WHEN p_state = 'missing' THEN ARRAY['license_number'] END,
            CASE WHEN p_state LIKE 'entered%' OR p_state = 'verified' THEN now() - interval '1 hour' END,
            CASE WHEN v_who NOT IN ('', 'nobody') THEN tests.user_id(v_who)
                 WHEN p_state = 'verified' THEN tests.user_id('ned') END,
            CASE WHEN p_state = 'verified' THEN now() - interval '30 minutes' END,
            CASE WHEN p_state = 'verified' THEN tests.user_id('vera') END)
    RETURNING id INTO v_id;
    RETURN v_id;
END
$$;

-- A user's name, or "-" for none.
CREATE FUNCTION pg_temp.queue_who(p_user uuid) RETURNS text
    LANGUAGE sql STABLE
AS $$ SELECT coalesce((SELECT display_name FROM user_profiles WHERE id = p_user), '-') $$;

-- Writes the body to the tasks the way the gateway's PATCH does (one UPDATE of the body's keys),
-- as the user; gives the error's code and message, "unchanged" when the write reached no row,
-- else each task as status|entered_by|verified_by|ignored_by|reason|stamps ("server" when every
-- stamp present is the server's clock).
CREATE FUNCTION pg_temp.queue_write(p_user text, p_ids uuid[], p_body jsonb) RETURNS text
    LANGUAGE plpgsql
AS $$
DECLARE
    v_sets text;
    v_count integer;
    v_result text;
BEGIN
    SELECT string_agg(format('%I = b.%I', k, k), ', ') INTO v_sets FROM jsonb_object_keys(p_body) k;
    BEGIN
        PERFORM tests.authenticate_as(p_user);
        EXECUTE format('UPDATE metrc_submission_queue q SET %s FROM jsonb_populate_record(NULL::metrc_submission_queue, $1) b '
                       'WHERE q.id = ANY ($2)', v_sets) USING p_body, p_ids;
        GET DIAGNOSTICS v_count = ROW_COUNT;
        PERFORM tests.clear_authentication();
    EXCEPTION WHEN OTHERS THEN
        PERFORM tests.clear_authentication();
        RETURN SQLSTATE || ' ' || SQLERRM;
    END;
    IF v_count = 0 THEN
        RETURN 'unchanged';
    END IF;
    SELECT string_agg(concat_ws('|', q.status, pg_temp.queue_who(q.entered_by), pg_temp.queue_who(q.verified_by),
                                pg_temp.queue_who(q.ignored_by), coalesce(q.sod_override_reason, '-'),
                                CASE WHEN (q.manually_entered_at IS NULL OR q.manually_entered_at = now()
                                           OR q.manually_entered_at < now() - interval '10 minutes')
                                      AND (q.verified_at IS NULL OR q.verified_at = now()
                                           OR q.verified_at < now() - interval '10 minutes')
                                      AND (q.ignored_at IS NULL OR q.ignored_at = now())
                                     THEN 'server' ELSE 'client' END), ' / ' ORDER BY array_position(p_ids, q.id))
      INTO v_result FROM metrc_submission_queue q WHERE q.id = ANY (p_ids);
    RETURN v_result;
END
$$;

CREATE TEMP TABLE queue_cases (caller text, state text, body jsonb, expected text, description text);
INSERT INTO queue_cases VALUES
    -- Entering.
    ('ned', 'fresh', '{"manually_entered_at": "2001-01-01T00:00:00Z"}',
     'verification_required|ned|-|-|-|server', 'entering records the entrant from the token and replaces a backdated stamp'),
    ('otto', 'fresh', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'verification_required|otto|-|-|-|server', 'an unlocked crew operator is recorded as the entrant'),
    ('alice', 'ignored', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'P0001 This task is closed, so it can''t be entered in Metrc.', 'a task ignored earlier is closed for entry'),
    ('vera', 'fresh', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     '42501 permission denied', 'entering needs compliance.queue.enter'),
    ('bob', 'fresh', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'unchanged', 'a reader changes nothing'),
    ('carol', 'fresh', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'unchanged', 'another organization''s task is out of reach'),
    ('sam', 'entered:ned', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'P0001 This task was already entered in Metrc.', 'an entry is never stamped twice'),
    ('ned', 'missing', '{"manually_entered_at": "2026-12-14T08:00:00Z"}',
     'P0001 This task is missing information and cannot be entered in Metrc yet.', 'missing fields block the entry'),
    ('sam', 'fresh', '{"manually_entered_at": "2026-12-14T08:00:00Z", "verified_at": "2026-12-14T08:00:00Z"}',
     'P0001 A task is entered by one person and verified in a separate step.', 'entering and verifying at once is refused'),
    ('ned', 'fresh', '{"entered_by": "22222222-0000-4000-8000-000000000002"}',
     '42501 permission denied for table metrc_submission_queue', 'the actor columns are not the client''s to write'),
    ('ned', 'fresh', '{"status": "verified"}',
     'P0001 A task can only be marked as not needed for Metrc.', 'the only status a client writes is not_required'),
    -- Verifying.
    ('vera', 'entered:ned', '{"verified_at": "2001-01-01T00:00:00Z"}',
     'verified|ned|vera|-|-|server', 'a second person verifies; the stamp is the server''s'),
    ('vera', 'entered:nobody', '{"verified_at": "2026-12-14T08:00:00Z"}',
     'verified|-|vera|-|-|server', 'an entry without an entrant is nobody''s own'),
    ('ned', 'entered:sam', '{"verified_at": "2026-12-14T08:00:00Z"}',
     '42501 permission denied', 'verifying needs compliance.queue.verify'),
    ('sam', 'entered:sam', '{"verified_at": "2026-12-14T08:00:00Z"}',
     'P0001 You entered this task, so a second person must verify it.', 'self-verification without the override right is refused'),
    ('sam', 'entered:sam', '{"verified_at": "2026-12-14T08:00:00Z", "sod_override_reason": "Solo operator today"}',
     'P0001 You entered this task, so a second person must verify it.', 'a reason does not stand in for the override right'),
    ('alice', 'entered:alice', '{"verified_at": "2026-12-14T08:00:00Z"}',
     'P0001 Reason must be at least 10 characters.', 'the override right alone is not enough'),
    ('alice', 'entered:alice', '{"verified_at": "2026-12-14T08:00:00Z", "sod_override_reason": "  too short \n "}',
     'P0001 Reason must be at least 10 characters.', 'a reason under 10 characters once trimmed is refused'),
    ('alice', 'entered:alice', '{"verified_at": "2026-12-14T08:00:00Z", "sod_override_reason": " \n Solo operator today \t"}',
     'verified|alice|alice|-|Solo operator today|server', 'the override verifies one''s own entry and keeps the trimmed reason'),
    ('vera', 'entered:ned', '{"verified_at": "2026-12-14T08:00:00Z", "sod_override_reason": "Solo operator today"}',
     'P0001 An override reason is only given when verifying your own entry.', 'no override reason on someone else''s entry'),
    ('alice', 'entered:ned', '{"sod_override_reason": "Solo operator today"}',
     'P0001 An override reason can only be given with a verification.', 'a reason alone is refused'),
    ('vera', 'fresh', '{"verified_at": "2026-12-14T08:00:00Z"}',
     'P0001 This task has not been entered in Metrc yet, so there is nothing to verify.', 'nothing to verify before the entry'),
    ('alice', 'verified', '{"verified_at": "2026-12-14T08:00:00Z"}',
     'P0001 This task was already verified.', 'a verification is never stamped twice'),
    ('alice', 'verified', '{"verified_at": null}',
     'P0001 A verification cannot be taken back.', 'a stamp cannot be cleared'),
    -- Ignoring.
    ('ned', 'fresh', '{"status": "not_required"}',
     'not_required|-|-|ned|-|server', 'ignoring records who and when'),
    ('ned', 'entered:sam', '{"status": "not_required"}',
     'P0001 This task was already entered in Metrc, so it can no longer be ignored.', 'an entered task is not ignored'),
    ('vera', 'fresh', '{"status": "not_required"}',
     '42501 permission denied', 'ignoring needs compliance.queue.enter'),
    ('ned', 'fresh', '{"status": "not_required", "manually_entered_at": "2026-12-14T08:00:00Z"}',
     'P0001 Ignoring a task for Metrc cannot be combined with entering or verifying it.', 'ignoring stands alone');

SELECT is(pg_temp.queue_write(c.caller, ARRAY[pg_temp.queue_task(c.state)], c.body), c.expected, c.description)
  FROM queue_cases c;

-- The override reason is in the audit trail with the verifier; an ordinary verification too.
SELECT is((SELECT reason FROM audit_events WHERE action = 'metrc_submission_queue.sod_override'
           AND actor_id = tests.id('alice')),
          'Solo operator today', 'the override reason is audited with its verifier');
SELECT ok(EXISTS (SELECT 1 FROM audit_events WHERE action = 'metrc_submission_queue.verified'
                  AND actor_id = tests.user_id('vera')), 'an ordinary verification is audited');

-- Several tasks in one write: all or nothing.
CREATE TEMP TABLE queue_bulk AS
    SELECT pg_temp.queue_task('fresh') AS a, pg_temp.queue_task('fresh') AS b, pg_temp.queue_task('entered:sam') AS c;
SELECT is(pg_temp.queue_write('ned', (SELECT ARRAY[a, b, c] FROM queue_bulk), '{"status": "not_required"}'),
          'P0001 This task was already entered in Metrc, so it can no longer be ignored.',
          'one entered task refuses the whole bulk ignore');
SELECT is((SELECT array_agg(q.status ORDER BY q.status) FROM metrc_submission_queue q, queue_bulk
           WHERE q.id IN (queue_bulk.a, queue_bulk.b, queue_bulk.c)),
          ARRAY['ready_for_entry', 'ready_for_entry', 'verification_required'], 'and leaves every task as it was');
SELECT is(pg_temp.queue_write('ned', (SELECT ARRAY[a, b] FROM queue_bulk), '{"manually_entered_at": "2001-01-01T00:00:00Z"}'),
          'verification_required|ned|-|-|-|server / verification_required|ned|-|-|-|server',
          'a bulk entry stamps every task with the entrant and the server''s time');
SELECT is(pg_temp.queue_write('carol', (SELECT ARRAY[a, b] FROM queue_bulk), '{"status": "not_required"}'),
          'unchanged', 'nothing of another organization is reached in bulk');

-- Procedures still close tasks by their own rules.
SELECT lives_ok($$UPDATE metrc_submission_queue SET status = 'superseded' WHERE id = (SELECT c FROM queue_bulk)$$,
                'the owner''s own writes pass the gate');

SELECT * FROM finish();
ROLLBACK;

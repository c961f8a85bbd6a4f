-- The audit trail is append-only on every path and its snapshots hold no secrets.
BEGIN;
SELECT plan(8);
SELECT tests.cast();

-- A client edit is recorded through the one writer, without the invitation's token.
INSERT INTO organization_invites (id, organization_id, email, token, status, expires_at)
VALUES ('aaaaaaaa-0000-4000-8000-0000000000e7', tests.id('org_a'), 'new@example.test', 'secret-token-123', 'pending',
        now() + interval '14 days');
SELECT tests.authenticate_as('alice');
UPDATE organization_invites SET status = 'revoked' WHERE id = 'aaaaaaaa-0000-4000-8000-0000000000e7';
SELECT is((SELECT count(*) FROM audit_events WHERE entity_type = 'organization_invites'
           AND after_snapshot ->> 'status' = 'revoked'), 1::bigint, 'the client write is audited');
SELECT is((SELECT count(*) FROM audit_events WHERE before_snapshot ? 'token' OR after_snapshot ? 'token'
           OR (before_snapshot::text || after_snapshot::text) LIKE '%secret-token-123%'), 0::bigint,
          'without the invitation token');

-- Procedures write through the same writer, which leaves secrets out whatever a snapshot holds.
SELECT tests.clear_authentication();
SELECT public.tl_audit(tests.id('org_a'), NULL, 'crew_operators.update', 'crew_operators', 'x', NULL, NULL,
                       '{"pin_hash": "h1", "display_name": "Ana", "refresh_token": "r"}'::jsonb,
                       '{"pin_hash": "h2", "display_name": "Ana B", "password_hash": "p"}'::jsonb);
SELECT is((SELECT before_snapshot || after_snapshot FROM audit_events WHERE entity_type = 'crew_operators'),
          '{"display_name": "Ana B"}'::jsonb, 'PIN and password hashes and refresh tokens are never kept');

-- No path changes or removes an event: a client, a procedure or plain SQL.
SELECT tests.authenticate_as('alice');
SELECT throws_ok($$UPDATE audit_events SET reason = 'edited'$$, '42501', 'permission denied for table audit_events',
                 'a client cannot change an event');
SELECT throws_ok($$DELETE FROM audit_events$$, '42501', 'permission denied for table audit_events',
                 'nor delete one');
SELECT tests.clear_authentication();
CREATE FUNCTION pg_temp.scrub_audit() RETURNS void LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    DELETE FROM public.audit_events;
END
$$;
SELECT throws_ok($$SELECT pg_temp.scrub_audit()$$, 'P0001', 'Audit history can''t be changed.',
                 'a procedure cannot delete events');
SELECT throws_ok($$UPDATE audit_events SET actor_id = NULL$$, 'P0001', 'Audit history can''t be changed.',
                 'plain SQL cannot change them');
-- The rows written above stamp their commit at the end of the transaction; stamped now, the table has no
-- pending work and the refusal is the table's own. The checks of the record run then too: the cast's
-- lot, which stands in two spaces, is brought together first.
UPDATE plants SET location_id = tests.id('space_a1') WHERE id = tests.id('plant_3');
SET CONSTRAINTS ALL IMMEDIATE;
SELECT throws_ok($$TRUNCATE audit_events$$, 'P0001', 'Audit history can''t be changed.', 'nor empty the table');

SELECT * FROM finish();
ROLLBACK;

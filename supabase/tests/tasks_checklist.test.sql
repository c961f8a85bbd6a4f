-- The Metrc preparation checklist: today's items with their due days, ticks recorded for the
-- caller at the server's time, the summary counted from the farm's open queue rows and from the
-- same checklist, and the rights per farm.
BEGIN;
SELECT plan(19);
SELECT tests.cast();

-- Due days of each cadence.
SELECT is(public.tl_checklist_due_day('daily', '2026-12-16'), '2026-12-16'::date, 'a daily item is due that day');
SELECT is(public.tl_checklist_due_day('weekly', '2026-12-16'), '2026-12-20'::date, 'a weekly item on Sunday');
SELECT is(public.tl_checklist_due_day('monthly', '2026-02-03'), '2026-02-28'::date,
          'a monthly item on the last day of the month');
SELECT is(ARRAY[public.tl_checklist_due_day('every_other_week', '2024-01-01'),
                public.tl_checklist_due_day('every_other_week', '2024-01-14'),
                public.tl_checklist_due_day('every_other_week', '2024-01-15'),
                public.tl_checklist_due_day('every_other_week', '2023-12-31')],
          ARRAY['2024-01-14', '2024-01-14', '2024-01-28', '2023-12-31']::date[],
          'every other week: the last day of each two-week period, before the first period too');

-- Queue rows of farm_a1: one past due, one due within 48 hours, one later, one closed; one of farm_a2.
INSERT INTO metrc_submission_queue (organization_id, premises_id, event_type, status, metrc_due_at) VALUES
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'ready_for_entry', now() - interval '2 hours'),
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'needs_review', now() + interval '30 hours'),
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'assigned', now() + interval '5 days'),
    (tests.id('org_a'), tests.id('farm_a1'), 'plant_moved', 'verified', now() - interval '3 days'),
    (tests.id('org_a'), tests.id('farm_a2'), 'plant_moved', 'ready_for_entry', now() - interval '3 days');

CREATE TEMP TABLE active_templates AS
SELECT count(*)::int AS n, jsonb_agg(template_key ORDER BY sort_order, template_key) AS keys
FROM checklist_templates WHERE is_active;
CREATE TEMP TABLE soon AS SELECT public.tl_ts(now() + interval '30 hours') AS due;
GRANT SELECT ON soon TO authenticated;
GRANT SELECT ON active_templates TO authenticated;

SELECT tests.authenticate_as('alice');
SELECT is(jsonb_array_length(public.get_compliance_checklist(p_premises => tests.id('farm_a1'))),
          (SELECT n FROM active_templates), 'every active template is on today''s list');
SELECT is((SELECT jsonb_agg(i->>'template_key') FROM jsonb_array_elements(
               public.get_compliance_checklist(p_premises => tests.id('farm_a1'))) i),
          (SELECT keys FROM active_templates),
          'in display order');
SELECT is((SELECT i - 'title' - 'description' FROM jsonb_array_elements(
               public.get_compliance_checklist(p_premises => tests.id('farm_a1'))) i
           WHERE i->>'template_key' = 'tag_stock'),
          jsonb_build_object('template_key', 'tag_stock', 'cadence', 'weekly', 'severity', 'medium', 'sort_order', 40,
                             'due_date', to_char(date_trunc('week', current_date)::date + 6, 'YYYY-MM-DD'),
                             'completed', false, 'completed_at', NULL, 'notes', NULL),
          'an item carries its cadence, severity and due day, not ticked');

SELECT is(public.get_compliance_summary(p_premises => tests.id('farm_a1')) -> 0,
          jsonb_build_object('overdue_count', 1, 'due_soon_count', 1, 'open_count', 3,
                             'next_due_at', (SELECT due FROM soon),
                             'checklist_total', (SELECT n FROM active_templates),
                             'checklist_done', 0),
          'the summary counts the farm''s open queue rows and today''s checklist');

-- Ticking.
SELECT lives_ok(format($$SELECT public.set_checklist_item(%L, 'queue_review', %L, true)$$,
                       tests.id('farm_a1'), to_char(current_date, 'YYYY-MM-DD')), 'she ticks today''s queue review');
SELECT lives_ok(format($$SELECT public.set_checklist_item(%L, 'tag_stock', %L, true)$$, tests.id('farm_a1'),
                       to_char(date_trunc('week', current_date)::date + 6, 'YYYY-MM-DD')),
                'and this week''s tag stock check');
SELECT is((SELECT jsonb_agg(i->>'template_key' ORDER BY i->>'template_key') FROM jsonb_array_elements(
               public.get_compliance_checklist(p_premises => tests.id('farm_a1'))) i WHERE (i->>'completed')::boolean),
          '["queue_review", "tag_stock"]'::jsonb, 'both show ticked');
SELECT is((public.get_compliance_summary(p_premises => tests.id('farm_a1')) -> 0 ->> 'checklist_done')::int, 2,
          'the summary counts them');
SELECT is((public.get_compliance_summary(p_premises => tests.id('farm_a2')) -> 0 ->> 'checklist_done')::int, 0,
          'ticks are per farm');
SELECT tests.clear_authentication();
SELECT results_eq($$SELECT completed_by, completed_at = now() FROM checklist_completions WHERE template_key = 'queue_review'$$,
                  $$VALUES (tests.id('alice'), true)$$, 'recorded for her at the server''s time');

SELECT tests.authenticate_as('alice');
SELECT lives_ok(format($$SELECT public.set_checklist_item(%L, 'queue_review', %L, false)$$,
                       tests.id('farm_a1'), to_char(current_date, 'YYYY-MM-DD')), 'she unticks it');
SELECT throws_ok(format($$SELECT public.set_checklist_item(%L, 'queue_review', %L, true)$$,
                        tests.id('farm_a1'), to_char(current_date + 1, 'YYYY-MM-DD')),
                 'P0001', 'That checklist item is not due on that day.', 'no tick ahead of time');
SELECT throws_ok(format($$SELECT public.set_checklist_item(%L, 'queue_review', '2026-13-01', true)$$, tests.id('farm_a1')),
                 'P0001', 'The due day must be written as yyyy-MM-dd.', 'an impossible day is refused');

-- Rights: erin reads the queue nowhere; carol's organization is another.
SELECT tests.authenticate_as('bob');
SELECT throws_ok(format($$SELECT public.set_checklist_item(%L, 'queue_review', %L, true)$$,
                        tests.id('farm_a1'), to_char(current_date, 'YYYY-MM-DD')),
                 '42501', 'permission denied', 'reading the checklist is not ticking it');
SELECT tests.authenticate_as('carol');
SELECT throws_ok(format($$SELECT public.get_compliance_checklist(%L)$$, tests.id('farm_a1')),
                 'P0001', 'That farm could not be found.', 'another organization''s farm reads as missing');
SELECT tests.clear_authentication();

SELECT * FROM finish();
ROLLBACK;

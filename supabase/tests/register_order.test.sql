-- The register's first page at scale: with planner statistics on 40,000 plants, each scope the
-- register asks (all farms or one farm, with or without a stage) is read in the page's order
-- (official_uid.asc.nullslast, id) straight from an index and stops at its LIMIT, under row-level
-- security, in the shape the gateway writes it (LIMIT and OFFSET bound, the key repeated as the
-- tie-breaker, an embed as a lateral join); no plan sorts the scope's plants.
BEGIN;
SELECT plan(11);
SELECT tests.cast();

INSERT INTO plants (organization_id, premises_id, location_id, official_uid, internal_code, lifecycle_stage)
SELECT tests.id('org_a'), CASE WHEN g % 10 = 0 THEN tests.id('farm_a2') ELSE tests.id('farm_a1') END,
       CASE WHEN g % 10 = 0 THEN tests.id('space_a2') ELSE tests.id('space_a1') END,
       CASE WHEN g % 3 = 0 THEN NULL ELSE 'RO' || lpad(g::text, 6, '0') END, 'ro-' || g,
       (ARRAY['immature', 'vegetative', 'flowering', 'clone', 'seed'])[1 + (g / 7) % 5]
FROM generate_series(1, 40000) g;
ANALYZE plants;

-- The plan of the register's page query as the gateway sends it, for the given extra filters.
CREATE FUNCTION tests.register_page_plan(p_filters text, p_offset int DEFAULT 0) RETURNS text
    LANGUAGE plpgsql
AS $$
DECLARE
    v_line text;
    v_plan text := '';
BEGIN
    FOR v_line IN EXECUTE format(
        'EXPLAIN (COSTS OFF) SELECT pgrst_page.n, pgrst_page.body FROM (SELECT count(*) AS n, '
        'coalesce(json_agg(s), ''[]''::json)::text AS body FROM (SELECT t0.id AS id, t0.official_uid AS official_uid, '
        'row_to_json(j1) AS lot FROM public.plants AS t0 LEFT JOIN LATERAL (SELECT t1.official_uid AS official_uid '
        'FROM public.plant_lots AS t1 WHERE t1.id = t0.lot_id AND true LIMIT 1) AS j1 ON true '
        'WHERE t0.organization_id = %L::uuid %s '
        'ORDER BY t0.official_uid ASC NULLS LAST, t0.id ASC NULLS LAST, t0.id LIMIT 500::bigint OFFSET %s::bigint) s) '
        'AS pgrst_page', tests.id('org_a'), p_filters, p_offset) LOOP
        v_plan := v_plan || v_line || E'\n';
    END LOOP;
    RETURN v_plan;
END
$$;

SELECT tests.authenticate_as('alice');
SELECT matches(tests.register_page_plan(''), 'Index Scan using plants_organization_id_register_order_idx',
               'all farms: read in order from the organization''s index');
SELECT matches(tests.register_page_plan(format('AND t0.premises_id = %L::uuid', tests.id('farm_a2'))),
               'Index Scan using plants_premises_id_register_order_idx', 'one farm: from the farm''s index');
SELECT matches(tests.register_page_plan('AND t0.lifecycle_stage = ''vegetative''::text AND t0.deleted_at IS NULL', 1000),
               'Index Scan using plants_organization_id_stage_register_order_idx',
               'all farms, one stage, a later page: from the organization''s stage index');
SELECT matches(tests.register_page_plan(format('AND t0.premises_id = %L::uuid AND t0.lifecycle_stage = %L::text',
                                               tests.id('farm_a2'), 'flowering')),
               'Index Scan using plants_premises_id_stage_register_order_idx',
               'one farm, one stage: from the farm''s stage index');
SELECT doesnt_match(tests.register_page_plan('') || tests.register_page_plan('AND t0.lifecycle_stage = ''seed''::text') ||
                    tests.register_page_plan(format('AND t0.premises_id = %L::uuid', tests.id('farm_a1'))) ||
                    tests.register_page_plan(format('AND t0.premises_id = %L::uuid AND t0.lifecycle_stage = %L::text',
                                                    tests.id('farm_a1'), 'clone')),
                    'Sort', 'no scope sorts its plants for a page');

-- A caller who reads one farm only: row-level security narrows the same index scans.
SELECT tests.authenticate_as('dave');
SELECT matches(tests.register_page_plan(''), 'Index Scan using plants_organization_id_register_order_idx',
               'a one-farm reader, all farms: the organization''s index, narrowed by the policy');
SELECT matches(tests.register_page_plan(format('AND t0.premises_id = %L::uuid', tests.id('farm_a1'))),
               'Index Scan using plants_premises_id_register_order_idx', 'a one-farm reader, his farm: its index');
SELECT doesnt_match(tests.register_page_plan(format('AND t0.premises_id = %L::uuid', tests.id('farm_a1'))) ||
                    tests.register_page_plan(''), 'Sort', 'and neither sorts');

-- The order read from the indexes is the register's: tags ascending, untagged plants last, then ids.
SELECT tests.authenticate_as('alice');
SELECT is((SELECT array_agg(id) FROM (SELECT id FROM plants WHERE organization_id = tests.id('org_a')
                                      AND premises_id = tests.id('farm_a2') AND lifecycle_stage = 'vegetative'
                                      ORDER BY official_uid ASC NULLS LAST, id LIMIT 500 OFFSET 200) p),
          (SELECT array_agg(id ORDER BY (official_uid IS NULL), official_uid, id)
           FROM (SELECT id, official_uid, row_number() OVER (ORDER BY (official_uid IS NULL), official_uid, id) AS n
                 FROM (SELECT * FROM plants WHERE organization_id = tests.id('org_a')
                       AND premises_id = tests.id('farm_a2') AND lifecycle_stage = 'vegetative' OFFSET 0) unsorted) q
           WHERE n BETWEEN 201 AND 700),
          'a page across the last tags and the first untagged plants, in the register''s order');
SELECT is((SELECT count(official_uid) FROM (SELECT official_uid FROM plants WHERE organization_id = tests.id('org_a')
                                              ORDER BY official_uid ASC NULLS LAST, id
                                              OFFSET (SELECT count(official_uid) FROM plants
                                                      WHERE organization_id = tests.id('org_a'))) tail),
          0::bigint, 'every tagged plant comes before every untagged one');

-- The indexes it replaces are gone; the farm's foreign key is still served from the front of an index.
SELECT is((SELECT count(*)::int FROM pg_indexes WHERE tablename = 'plants'
           AND indexname IN ('plants_register_order_idx', 'plants_premises_id_idx')), 0,
          'the superseded plant indexes are dropped');

SELECT * FROM finish();
ROLLBACK;

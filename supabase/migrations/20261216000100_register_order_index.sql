-- The register pages by official_uid.asc.nullslast,id.asc within one organization, and narrows to a
-- farm, a stage or both. Each of these scopes gets an index that leads with its equality columns and
-- then carries that exact order, so a page is read straight from the index and stops at its LIMIT,
-- whatever the number of plants; otherwise every plant of the scope is fetched and sorted for each page.
-- "All farms" without a stage keeps plants_organization_id_register_order_idx.
CREATE INDEX plants_organization_id_stage_register_order_idx
    ON plants (organization_id, lifecycle_stage, official_uid NULLS LAST, id);
CREATE INDEX plants_premises_id_register_order_idx ON plants (premises_id, official_uid NULLS LAST, id);
CREATE INDEX plants_premises_id_stage_register_order_idx
    ON plants (premises_id, lifecycle_stage, official_uid NULLS LAST, id);

-- Superseded: the register order without the organization serves no scoped page that the
-- organization-led index does not serve as well, and premises_id leads the farm index above (which
-- also serves the foreign key's lookups). Every plant written pays for each index, bulk creation most.
DROP INDEX plants_register_order_idx;
DROP INDEX plants_premises_id_idx;

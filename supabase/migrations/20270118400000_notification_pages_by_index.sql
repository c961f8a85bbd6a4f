-- The inbox reads a person's newest notices in one organization, newest first and
-- by id among notices made in the same instant. The index had no id after the
-- time, so every read walked all of a person's notices and sorted them to keep
-- a hundred (59 ms at 10,000 notices); with the id in it the read stops after
-- the page's rows.
CREATE INDEX notifications_user_org_created_id_idx ON notifications (user_id, organization_id, created_at, id);
DROP INDEX notifications_user_id_organization_id_idx;

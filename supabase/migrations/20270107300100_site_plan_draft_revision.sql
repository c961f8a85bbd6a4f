-- Every change of a draft, by the app or by a procedure, counts up its revision, so a
-- device can write its reviewed plan only over the draft it read (`revision=eq.N` in
-- the update's filter) and learn from an empty answer that another device was first.
-- The app cannot set it: the column is not among those it may update.
ALTER TABLE site_plan_drafts ADD COLUMN revision bigint NOT NULL DEFAULT 0;

CREATE FUNCTION public.tl_site_plan_draft_revision() RETURNS trigger
    LANGUAGE plpgsql
    SET search_path = public, pg_temp
AS $$
BEGIN
    NEW.revision := OLD.revision + 1;
    RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION public.tl_site_plan_draft_revision() FROM PUBLIC, anon, authenticated;

CREATE TRIGGER site_plan_drafts_revision BEFORE UPDATE ON site_plan_drafts FOR EACH ROW
    EXECUTE FUNCTION public.tl_site_plan_draft_revision();

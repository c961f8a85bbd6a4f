-- Tags are kept upper-case whatever case the caller typed; a tag that already is upper-case
-- (every tag create_plants writes: its runs are normalised first) no longer calls the trigger's
-- function, which would leave it as it is. For a run of 10,000 tagged plants that was 10,000
-- function calls inside the insert that changed nothing.
DROP TRIGGER plants_official_uid_upper ON plants;
CREATE TRIGGER plants_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plants
    FOR EACH ROW WHEN (NEW.official_uid <> upper(NEW.official_uid)) EXECUTE FUNCTION public.tl_official_uid_upper();
DROP TRIGGER plant_lots_official_uid_upper ON plant_lots;
CREATE TRIGGER plant_lots_official_uid_upper BEFORE INSERT OR UPDATE OF official_uid ON plant_lots
    FOR EACH ROW WHEN (NEW.official_uid <> upper(NEW.official_uid)) EXECUTE FUNCTION public.tl_official_uid_upper();

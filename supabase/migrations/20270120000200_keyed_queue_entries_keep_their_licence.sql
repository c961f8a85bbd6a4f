-- An earlier step gave every queue entry without a licence the farm's licence of that day, entries
-- already keyed into the state system (entered, verified) and closed ones included. Such an entry
-- carried no licence when it was keyed, and which licence it was keyed under was never recorded, so
-- that cannot be recovered. What can be told is where the licence now on a keyed or closed entry is
-- younger than the entry itself: the entry cannot have been written with it, so it was filled in
-- afterwards, and the entry carries none again, as when it was keyed. Where the licence is older than
-- the entry it may have been written with it, and stays. Open entries keep the licence: they are
-- still to be keyed, under the farm's licence. (Every procedure gives a licence only to the new,
-- open entries it writes.)
UPDATE metrc_submission_queue q
SET license_id = NULL
FROM licenses l
WHERE l.id = q.license_id AND l.created_at > q.created_at
  AND (q.manually_entered_at IS NOT NULL OR q.verified_at IS NOT NULL
       OR q.status IN ('verified', 'superseded', 'not_required'));

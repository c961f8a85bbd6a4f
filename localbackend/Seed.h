#pragma once

#include <QString>

class Database;

// Fills a freshly created database with a demo: two organizations (so that
// isolation can be tried), their people, roles, farms, spaces, plants, harvests,
// tags, certificates, tasks, Metrc queue entries and notifications, all dated
// relative to today. Passwords (and a crew PIN) are made at random here, stored
// only as hashes, and written once to `<dataDir>/demo-credentials.txt` (owner
// read/write only), one "e-mail password role" line per person, the first
// organization's owner first, then "crew <name> <pin>" for the crew operator.
// Runs in one transaction; throws std::runtime_error (or the database's
// ApiError) and leaves nothing behind when any step fails.
void seedDemo(Database &db, const QString &dataDir);

// Adds `count` plants to the first organization of the demo, in lots of 100
// spread over its growing spaces, each tagged from its farm's available plant
// tags while they last. For trying large registers; runs in the caller's
// transaction.
void seedBulkPlants(Database &db, int count);

// Records a working day of the first organization's owner through the plant,
// tag and harvest procedures (moves, stage changes, a health flag, a tag
// assignment, a started harvest, one move a later change has blocked), so the
// history feed and its undo have entries of each kind. Runs in the caller's
// transaction.
void seedHistory(Database &db, const QString &ownerId);

// Stocks one farm of the first organization of the demo (the one with the most
// growing spaces) up to `stock` plant tags, for trying a large tag inventory; run
// before seedBulkPlants, whose plants then take their tags from that stock.
void seedLargeTagInventory(Database &db, int stock);

// The first organization's document library: a few stored files with their
// rows, written under `<dataDir>/storage`; runs in the caller's transaction.
void seedDocuments(Database &db, const QString &dataDir);

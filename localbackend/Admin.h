#pragma once

#include <QStringList>

// `tilmora-localbackend admin COMMAND --database URL ...`: the administration of
// a deployed database, which has no sign-up: the first organization with its
// standard roles and owner, further members with a role on the organization or
// one farm, and password resets. Passwords come from TILMORA_ADMIN_PASSWORD or
// standard input (asked twice, unechoed, on a terminal), never from the command
// line, and are stored hashed as sign-in checks them. Each command prints what it
// made and refuses what already exists with a plain message.
//
// `arguments` are the program's arguments from "admin" on. Returns the exit code:
// 0 done, 1 refused or failed, 2 a usage error.
int runAdmin(const QStringList &arguments);

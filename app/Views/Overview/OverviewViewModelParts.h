#pragma once

#include "models/Location.h"
#include "models/Premises.h"

#include <QList>
#include <QString>

#include <optional>

// What the overview's load, cards and search share.
namespace OverviewParts {

// Logs a failed read of the overview (inside its catch), which then keeps what it showed.
void logFailure(const char *what);

// The name of the farm or space with this id, or empty.
QString findName(const QList<Premises> &farms, const QString &id);
QString findName(const QList<Location> &locations, const std::optional<QString> &id);

} // namespace OverviewParts

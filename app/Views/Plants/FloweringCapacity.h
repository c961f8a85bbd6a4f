#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The advisory flowering-capacity check of the plant sheets: whether adding
// plants that fill flowering capacity would put a space over its capacity. It
// never blocks; any failed read simply gives no warning.
namespace FloweringCapacity {

// "This would put 110 flowering plants in this space (capacity 100). Immature
// plants are not limited by this cap — you can continue if you need to."
QString warningText(qint64 total, qint64 capacity, const QLocale &locale = QLocale());

// The warning for `adding` more flowering plants to the `existing` ones of a
// space, or none (no capacity recorded, a negative one, nothing added, or
// within capacity).
std::optional<QString> warningFor(qint64 existing, std::optional<qint64> capacity, qint64 adding,
                                  const QLocale &locale = QLocale());

// The warning for `adding` more flowering plants in the space, or none (no
// capacity recorded, within capacity, nothing added, or a read failed).
QCoro::Task<std::optional<QString>> check(QString locationId, qint64 adding);

// The space of a plant, or none (no space, or the read failed).
QCoro::Task<std::optional<QString>> locationOfPlant(QString plantId);

// How many of the plants (all of them, asked FilterText::kIdsPerRequest ids a request) are in a
// stage that fills flowering capacity.
QCoro::Task<qint64> floweringAmong(QStringList plantIds);

} // namespace FloweringCapacity

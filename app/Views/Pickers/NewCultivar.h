#pragma once

#include "models/Cultivar.h"

#include <QList>
#include <QString>
#include <qcorotask.h>

#include <optional>

// A cultivar typed in as new on a plant form: one `cultivars` row of the
// active organization and the farm, inserted before the form's own write.
// A name the organization already has (ignoring case and the spaces and tabs
// at its ends) is that cultivar, never a second one beside it.
namespace NewCultivar {

// The cultivar among `rows` that `name` names: an active one before an
// inactive one, one for every farm or for `premisesId` before another farm's.
std::optional<Cultivar> sameName(const QList<Cultivar> &rows, const QString &name, const QString &premisesId);

// The organization's cultivar of that name, if it has one. Throws what the client throws.
QCoro::Task<std::optional<Cultivar>> existing(QString premisesId, QString name);

// The id of the organization's cultivar of that name, inserting it when there
// is none; none when the backend returns no row. Throws what the client throws.
QCoro::Task<std::optional<QString>> insert(QString premisesId, QString name);
// The same as insert() where nobody needs the id: an existing cultivar of that
// name is left as it is, and a new row is inserted without asking it back.
// Returns the name the organization has the cultivar under (the existing one's
// own spelling), ends trimmed.
QCoro::Task<QString> add(QString premisesId, QString name);

} // namespace NewCultivar

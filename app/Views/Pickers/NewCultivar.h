#pragma once

#include <QString>
#include <qcorotask.h>

#include <optional>

// A cultivar typed in as new on a plant form: one `cultivars` row of the
// active organization and the farm, inserted before the form's own write.
namespace NewCultivar {

// Inserts the (already trimmed) name and gives the new row's id, or none when
// the backend returns no row. Throws what the client throws.
QCoro::Task<std::optional<QString>> insert(QString premisesId, QString name);
// The same row where nobody needs its id: no row is asked back.
QCoro::Task<> add(QString premisesId, QString name);

} // namespace NewCultivar

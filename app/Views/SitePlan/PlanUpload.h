#pragma once

#include "models/DraftReview.h"

#include <QImage>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <optional>

// Sending a plan image to be read: scaled and encoded as JPEG, uploaded under a new
// name in the farm's folder, registered as a source and handed to the plan reader.
// The site plan screen and the new-farm setup both send their images this way.
namespace PlanUpload {

// Seconds the reader is given; every other request keeps the client's own limit.
constexpr int kExtractSeconds = 240;

// The reader's answer, or nothing once `wanted` turned false after one of the requests
// (the caller left; later requests are not sent). `registered` runs once the source
// row exists, just before the reader is asked. Throws what the client throws, and a
// 422 or 500 when the image cannot be encoded or the source row does not come back.
QCoro::Task<std::optional<DraftReview::ExtractResult>> uploadAndRead(QImage image, QString fileName, QString orgId,
                                                                     QString premisesId, std::function<bool()> wanted,
                                                                     std::function<void()> registered);

// The reader's answer for a source it read before, read again into a new draft.
// Throws what the client throws.
QCoro::Task<DraftReview::ExtractResult> readAgain(QString sourceId);

} // namespace PlanUpload

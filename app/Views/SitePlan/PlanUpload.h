#pragma once

#include "models/DraftReview.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <optional>

// Sending a plan image to be read: scaled and encoded as JPEG, uploaded under a new
// name in the farm's folder, registered as a source and handed to the plan reader.
// The site plan screen and the new-farm setup both send their images this way, and
// the satellite captures store theirs as sources the same way.
namespace PlanUpload {

// An image encoded as JPEG, to be kept as a plan source.
struct Source
{
    QByteArray jpeg;
    // The name the source row shows.
    QString fileName;
    // What the stored file's name starts with, before a new id: "siteplan-" and the like.
    QString namePrefix;
    // A satellite capture's area (center, size, heading, boundary); empty for a
    // picked plan. A source with one is of the kind "satellite".
    QJsonObject geo;
};

// Uploads the image under a new name in the farm's folder and registers it as a
// source: the new source's id, or nothing once `wanted` turned false after one of
// the requests. Throws what the client throws, and a 500 when the source row does
// not come back.
QCoro::Task<std::optional<QString>> store(Source source, QString orgId, QString premisesId,
                                          std::function<bool()> wanted);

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

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The count replies of the tag procedures: a JSON object whose named members
// are all required integers; nothing when one is missing or not an integer.
std::optional<QHash<QString, int>> decodeTagCounts(const QByteArray &body, const QStringList &names);
// The failure line for a reply of the wrong shape.
QString unexpectedReplyMessage();

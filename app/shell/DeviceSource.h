#pragma once

#include <QString>

// The device kind a write records as its source ("p_source"), shown in the
// history beside each entry: the platform this build runs on.
namespace DeviceSource {

QString name();
// A recorded source as people read it: "linux" -> "Linux", "mac" -> "Mac"; others as recorded.
QString label(const QString &source);

} // namespace DeviceSource

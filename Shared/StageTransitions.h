#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The plant lifecycle's 16 stages in canonical order and the legal changes from
// each. One table for the app's stage choices and the local backend's stage
// procedures, so a stage the app offers is a stage the backend accepts.
namespace StageTransitions {

// The stages in canonical order.
const QStringList &stages();
// Stage -> the stages it may legally change to; "archived" and unknown stages have none.
const QHash<QString, QSet<QString>> &table();
// Whether `from` may change to `to` (exact, case-sensitive stage names).
bool isLegal(const QString &from, const QString &to);

} // namespace StageTransitions

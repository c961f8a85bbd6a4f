#pragma once

#include <QString>

// What a person did, as people say it ("Flagged a plant's health", "Overrode a
// Metrc entry"), from an audit event's action ("plants.health_flagged") and the
// kind of record it touched ("history_operations"). The History screen's trail
// and the team activity widget both speak these words; the sentence is English
// source text, translated where it is shown.
namespace ActivityWords {

QString phrase(const QString &action, const QString &entityType);
// Whether the action has a sentence of its own (not one made from its verb).
bool knows(const QString &action);

// The record a table holds, with its article ("a plant", "an invitation");
// an unknown table reads as "a record".
QString recordNoun(const QString &entityType);

} // namespace ActivityWords

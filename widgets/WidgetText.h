#pragma once

#include <QString>
#include <QStringList>

// The board's texts in the person's language: the reviewed Spanish memory when
// the language chosen in the app (the board's default locale, see
// WidgetBoard::readAppearance) is Spanish, else the English text. A text with values is one
// pattern ("{0} active · {1} done") so a translation can reorder them.
QString t(const QString &text);
QString t(const QString &pattern, const QStringList &values);
// A word whose translation depends on what it names ("Medium" of a widget's size):
// the memory's line for "text [context]" first, else as t() gives it.
QString tIn(const QString &text, const QString &context);
// A pattern with values whose words depend on what it counts ("{0} active" harvests).
QString tIn(const QString &pattern, const QString &context, const QStringList &values);
// The same for the lock screen's narrow places: the memory's shorter line for
// "text [lock screen]" where a language needs one to fit, else as t() gives it.
QString glanceable(const QString &text);
QString glanceable(const QString &pattern, const QStringList &values);

#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QJSEngine;
class QQuickItem;

// While it lives, every text of the app that the translator is handed in a
// language other than English and finds no reviewed line for (so that it would
// read as the machine translation words it) is logged as a warning, which fails
// the use test, walk or view load under way:
//
//     Text without a reviewed translation: "Record conditions"
//         shown by qrc:/Tilmora/Harvests/HarvestDetailView.qml:363
//         written in app/Views/Harvests/HarvestDetailView.qml
//
// "shown by" is the QML that called the translator (the innermost frame outside
// Tr.qml) or "C++" for a screen model's own text; "written in" is the source
// file that holds the text as one literal, when one does.
class MachineTextWatch
{
public:
    // `engine` gives the engine the views run in now (it may change, or be none).
    explicit MachineTextWatch(std::function<QJSEngine *()> engine);
    ~MachineTextWatch();
    MachineTextWatch(const MachineTextWatch &) = delete;
    MachineTextWatch &operator=(const MachineTextWatch &) = delete;

    // Warns, once per text, of each sentence of `shown` (three words or more)
    // that a Spanish screen shows in English although the reviewed memory words
    // it: a model's sentence set as written, past the translator.
    void warnShownAsWritten(const QList<QQuickItem *> &shown);

    // The sentence a warning starts with (a test lets one pass by it).
    static const QString &prefix();
    // The QML caller of the translator, or "C++".
    static QString caller(QJSEngine *engine);
    // The source file holding `text` as one literal, or empty.
    static QString writtenIn(const QString &text);

private:
    QSet<QString> m_shownAsWritten;
};

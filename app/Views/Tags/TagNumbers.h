#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The tag arithmetic for views (see Shared/TagArithmetic.h). "Nothing" is
// undefined for single values and an empty list for sequences.
class TagNumbers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TagNumbers(QObject *parent = nullptr) : QObject(parent) {}

    // Trimmed of whitespace and line breaks and upper-cased: how tags are sent.
    Q_INVOKABLE QString normalized(const QString &tag) const;
    // Trimmed of blanks and tabs only (line breaks stay).
    Q_INVOKABLE QString trimmedWhitespace(const QString &text) const;
    Q_INVOKABLE QVariant next(const QString &tag) const;
    Q_INVOKABLE QStringList sequence(const QString &first, qint64 count) const;
    Q_INVOKABLE QVariant countBetween(const QString &first, const QString &last, qint64 cap) const;
    Q_INVOKABLE QVariant expandEndTag(const QString &start, const QString &end) const;
    Q_INVOKABLE bool isLotStage(const QString &stage) const;
    Q_INVOKABLE qint64 lotTagsNeeded(qint64 plants) const;
};

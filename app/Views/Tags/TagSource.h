#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcorotask.h>

// Where a tag field gets its suggestions and a range entry its tags: the
// presenting screen hands one of these to TagAutocompleteModel and
// BulkTagEntryModel. Neither call fails: a lookup that fails gives no tags.
class TagSource : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the presenting screen")
    Q_PROPERTY(bool expandsRanges READ expandsRanges CONSTANT)

public:
    using QObject::QObject;

    // Candidate tags for the trimmed typed text, in the order to show them.
    virtual QCoro::Task<QStringList> suggest(QString query) = 0;
    // Whether expandRange is offered (the range entry exists).
    virtual bool expandsRanges() const { return false; }
    // The tags from `first` to `last` inclusive, or from `first` on when there is no last.
    virtual QCoro::Task<QStringList> expandRange(QString first, std::optional<QString> last)
    {
        Q_UNUSED(first)
        Q_UNUSED(last)
        co_return QStringList{};
    }
};

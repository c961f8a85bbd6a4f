#pragma once

#include "TagSource.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// A list of official tags collected one by one or as a range: every tag is
// trimmed and upper-cased and never added twice. The presenting form owns the
// list (two-way through `tags`); a range is expanded by the form's TagSource.
class BulkTagEntryModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(TagSource *source READ source WRITE setSource NOTIFY sourceChanged)
    // "list" or "range".
    Q_PROPERTY(QString mode MEMBER m_mode NOTIFY modeChanged)
    Q_PROPERTY(bool rangeEntry READ rangeEntry NOTIFY modeChanged)
    Q_PROPERTY(QString rangeFirst MEMBER m_rangeFirst NOTIFY rangeChanged)
    Q_PROPERTY(QString rangeLast MEMBER m_rangeLast NOTIFY rangeChanged)
    Q_PROPERTY(bool rangeBusy READ rangeBusy NOTIFY rangeChanged)
    Q_PROPERTY(QString rangeError READ rangeError NOTIFY rangeChanged)
    Q_PROPERTY(QString rangeHint READ rangeHint NOTIFY rangeChanged)
    Q_PROPERTY(bool canAddRange READ canAddRange NOTIFY rangeChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY tagsChanged)

public:
    explicit BulkTagEntryModel(QObject *parent = nullptr);

    QStringList tags() const { return m_tags; }
    void setTags(const QStringList &tags);
    TagSource *source() const { return m_source; }
    void setSource(TagSource *s);
    bool rangeEntry() const;
    bool rangeBusy() const { return m_rangeBusy; }
    QString rangeError() const { return m_rangeError.value_or(QString()); }
    QString rangeHint() const;
    bool canAddRange() const;
    QString countText() const;

    Q_INVOKABLE void addTag(const QString &tag);
    Q_INVOKABLE void addMany(const QStringList &tags);
    Q_INVOKABLE void addRange();
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void clear() { setTags({}); }

signals:
    void tagsChanged();
    void sourceChanged();
    void modeChanged();
    void rangeChanged();

private:
    QCoro::Task<> runRange(QString first, std::optional<QString> last);

    QStringList m_tags;
    QPointer<TagSource> m_source;
    QString m_mode = QStringLiteral("list");
    QString m_rangeFirst, m_rangeLast;
    bool m_rangeBusy = false;
    std::optional<QString> m_rangeError;
};

#pragma once

#include "ScreenModel.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Gives official tags to the untagged plants of a selection, counting up from
// a first tag: a dry run tells how many tags the plants need; the optional
// last tag only checks that the typed range holds exactly that many; the run
// shown is the run sent (upper-cased, as tags are stored).
class BulkAssignTagsModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList plantIds MEMBER m_plantIds NOTIFY inputsChanged)
    Q_PROPERTY(QString startTag READ startTag WRITE setStartTag NOTIFY formChanged)
    Q_PROPERTY(QString endTag READ endTag WRITE setEndTag NOTIFY formChanged)
    Q_PROPERTY(bool loadingPreview READ loadingPreview NOTIFY previewChanged)
    Q_PROPERTY(int untagged READ untagged NOTIFY previewChanged)
    Q_PROPERTY(int alreadyTagged READ alreadyTagged NOTIFY previewChanged)
    Q_PROPERTY(int individualCount READ individualCount NOTIFY previewChanged)
    Q_PROPERTY(int batchCount READ batchCount NOTIFY previewChanged)
    Q_PROPERTY(int tagsNeeded READ tagsNeeded NOTIFY previewChanged)
    Q_PROPERTY(bool canAssign READ canAssign NOTIFY formChanged)
    Q_PROPERTY(QString guidance READ guidance NOTIFY formChanged)
    Q_PROPERTY(bool guidanceIsError READ guidanceIsError NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)

public:
    // The longest range the form accepts, plus one.
    static constexpr qint64 kRangeCap = 10001;

    explicit BulkAssignTagsModel(QObject *parent = nullptr);

    QString startTag() const { return m_startTag; }
    QString endTag() const { return m_endTag; }
    void setStartTag(const QString &t);
    void setEndTag(const QString &t);

    bool loadingPreview() const { return m_loadingPreview; }
    int untagged() const { return m_untagged; }
    int alreadyTagged() const { return m_alreadyTagged; }
    int individualCount() const { return m_individual; }
    int batchCount() const { return m_batch; }
    int tagsNeeded() const { return m_tagsNeeded; }

    std::optional<qint64> rangeTagCount() const;
    bool rangeInvalid() const;
    bool rangeMismatch() const;
    std::optional<QStringList> tagPreview() const;
    bool canAssign() const { return tagPreview().has_value() && !busy(); }
    QString guidance() const;
    bool guidanceIsError() const;
    QString title() const;

    Q_INVOKABLE void loadPreview();
    Q_INVOKABLE void submit();
    // The suggestion's fill: the first tag and, for a run, the last (else empty).
    Q_INVOKABLE void fill(const QString &first, const QString &last);

signals:
    void inputsChanged();
    void formChanged();
    void previewChanged();
    // The result line for the presenter, after a successful assignment.
    void assigned(const QString &line);

private:
    QCoro::Task<> runPreview();
    QCoro::Task<> runSubmit(QStringList run);

    QStringList m_plantIds;
    QString m_startTag, m_endTag;
    bool m_loadingPreview = true;
    int m_untagged = 0, m_alreadyTagged = 0, m_individual = 0, m_batch = 0, m_tagsNeeded = 0;
};

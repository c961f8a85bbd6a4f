#pragma once

#include "ScreenModel.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The form that removes a range of unused tags from a farm's stock: a first tag
// and an optional last tag (in full or as its last digits), or one of the
// farm's available runs tapped to fill both. The server deletes only unused
// tags and counts the ones it kept.
class RemoveTagRangeSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QString startTag READ startTag WRITE setStartTag NOTIFY changed)
    Q_PROPERTY(QString endTag READ endTag WRITE setEndTag NOTIFY changed)
    Q_PROPERTY(QString rangeFooter READ rangeFooter NOTIFY changed)
    Q_PROPERTY(bool rangeFooterIsError READ rangeFooterIsError NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)

public:
    static constexpr qint64 kMaxRange = 20000;

    struct Derivation
    {
        QString cleanStart;
        std::optional<QString> resolvedEnd;
        std::optional<qint64> rangeCount;
        bool rangeInvalid = false;
    };
    static Derivation derive(const QString &startTag, const QString &endTag);
    static QString rangeFooter(const Derivation &d, bool *isError);
    static QString confirmTitle(const Derivation &d);
    // "Removed 97 unused tags (AB0100 – AB0199). 3 tags in use were kept."
    static QString resultLine(const QByteArray &reply);

    explicit RemoveTagRangeSheetModel(QObject *parent = nullptr);

    QString startTag() const { return m_startTag; }
    void setStartTag(const QString &tag);
    QString endTag() const { return m_endTag; }
    void setEndTag(const QString &tag);
    QString rangeFooter() const;
    bool rangeFooterIsError() const;
    QString confirmTitle() const { return confirmTitle(derive(m_startTag, m_endTag)); }
    bool canRemove() const { return !busy() && derive(m_startTag, m_endTag).rangeCount.has_value(); }

    // Fills both tags from a tapped run.
    Q_INVOKABLE void fillRun(const QString &first, const QString &last);
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void removed(const QString &line);

private:
    QString m_premisesId;
    QString m_startTag;
    QString m_endTag;
};

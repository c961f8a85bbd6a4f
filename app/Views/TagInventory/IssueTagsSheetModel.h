#pragma once

#include "ScreenModel.h"
#include "TagQuantityEntry.h"
#include "models/TagPool.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The form that claims a run of official tags into a farm's stock: a starting
// tag and either a quantity or the last tag of the roll (typed in full or as its
// last digits), the kind, and the tag set when the farm has several. Only the
// starting tag and the count are sent; the server refuses a run that overlaps
// tags already in use.
class IssueTagsSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QString farmName MEMBER m_farmName NOTIFY changed)
    Q_PROPERTY(QString startTag READ startTag WRITE setStartTag NOTIFY changed)
    Q_PROPERTY(QString endTag READ endTag WRITE setEndTag NOTIFY changed)
    Q_PROPERTY(int quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY changed)
    Q_PROPERTY(bool quantityFocused READ quantityFocused WRITE setQuantityFocused NOTIFY changed)
    // "plant" or "package"
    Q_PROPERTY(QString kind MEMBER m_kind NOTIFY changed)
    // "quantity" or "lastTag"
    Q_PROPERTY(QString rangeMode READ rangeMode WRITE setRangeMode NOTIFY changed)
    Q_PROPERTY(bool largeRangeOk MEMBER m_largeRangeOk NOTIFY changed)
    // [{id, name}] of the farm's tag sets, default first.
    Q_PROPERTY(QVariantList pools READ pools NOTIFY changed)
    Q_PROPERTY(bool choosesPool READ choosesPool NOTIFY changed)
    Q_PROPERTY(QString tagPoolId MEMBER m_tagPoolId NOTIFY changed)
    Q_PROPERTY(QString rangeFooter READ rangeFooter NOTIFY changed)
    Q_PROPERTY(bool rangeFooterIsError READ rangeFooterIsError NOTIFY changed)
    Q_PROPERTY(bool needsLargeConfirm READ needsLargeConfirm NOTIFY changed)
    Q_PROPERTY(QString largeConfirmText READ largeConfirmText NOTIFY changed)
    Q_PROPERTY(QString quantityFooter READ quantityFooter NOTIFY changed)
    Q_PROPERTY(bool canIssue READ canIssue NOTIFY changed)

public:
    static constexpr qint64 kMaxQuantity = 10000;
    static constexpr qint64 kLargeRun = 1000;

    // What the form works out from its fields.
    struct Derivation
    {
        QString cleanStart;
        std::optional<QString> resolvedEnd;
        std::optional<qint64> rangeCount;
        bool rangeInvalid = false;
        std::optional<qint64> effectiveQuantity;
        bool needsLargeConfirm = false;
        std::optional<std::pair<QString, QString>> preview;
    };
    static Derivation derive(const QString &startTag, const QString &endTag, bool lastTagMode, qint64 quantity);
    // The one line under the tags; `isError` when it is red.
    static QString rangeFooter(const Derivation &d, bool lastTagMode, bool *isError);
    // "Issued 100 tags (AB0100 – AB0199)." from the reply, else from what was sent.
    static QString issuedLine(const QByteArray &reply, qint64 sent, const QString &first);
    // The refusal as the form shows it: an overlap reads as one plain sentence.
    static QString refusalLine(const QString &message);

    explicit IssueTagsSheetModel(QObject *parent = nullptr);

    QString startTag() const { return m_startTag; }
    void setStartTag(const QString &tag);
    QString endTag() const { return m_endTag; }
    void setEndTag(const QString &tag);
    int quantity() const { return int(m_quantity.quantity()); }
    void setQuantity(int quantity);
    QString quantityText() const { return m_quantity.text(); }
    void setQuantityText(const QString &text);
    bool quantityFocused() const { return m_quantity.focused(); }
    void setQuantityFocused(bool focused);
    QString rangeMode() const { return m_rangeMode; }
    void setRangeMode(const QString &mode);
    QVariantList pools() const;
    bool choosesPool() const { return m_pools.size() >= 2; }
    QString rangeFooter() const;
    bool rangeFooterIsError() const;
    bool needsLargeConfirm() const { return derivation().needsLargeConfirm; }
    QString largeConfirmText() const;
    QString quantityFooter() const;
    bool canIssue() const;
    void setPools(const QList<TagPool> &pools);

    Q_INVOKABLE void loadPools();
    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void issued(const QString &line);

private:
    Derivation derivation() const;
    bool lastTagMode() const { return m_rangeMode == QLatin1String("lastTag"); }
    QCoro::Task<> runLoadPools();

    QString m_premisesId;
    QString m_farmName;
    QString m_startTag;
    QString m_endTag;
    TagQuantityEntry m_quantity{100};
    QString m_kind = QStringLiteral("plant");
    QString m_rangeMode = QStringLiteral("quantity");
    bool m_largeRangeOk = false;
    QList<TagPool> m_pools;
    QString m_tagPoolId;
};

#pragma once

#include "ScreenModel.h"
#include "models/Cultivar.h"

#include <QDate>
#include <QJsonObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The form that replants a space with 1 to 10,000 immature, untagged plants,
// optionally of a cultivar typed in as new. A cultivar it created is kept for
// the life of the sheet, so a retry after a failure reuses it instead of
// inserting the same name again.
class ReplantSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString locationId MEMBER m_locationId NOTIFY changed)
    Q_PROPERTY(QString locationName MEMBER m_locationName NOTIFY changed)
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QVariantList cultivars READ cultivarsList WRITE setCultivarsList NOTIFY changed)
    // [{id, name, category}] of the farm or of no farm, active ones only, for the picker.
    Q_PROPERTY(QVariantList offeredCultivars READ offeredCultivars NOTIFY changed)
    Q_PROPERTY(int quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY changed)
    Q_PROPERTY(bool quantityFocused READ quantityFocused WRITE setQuantityFocused NOTIFY changed)
    Q_PROPERTY(QDate plantingDate MEMBER m_plantingDate NOTIFY changed)
    Q_PROPERTY(QString cultivarId READ cultivarId WRITE setCultivarId NOTIFY changed)
    Q_PROPERTY(QString newCultivar READ newCultivar WRITE setNewCultivar NOTIFY changed)
    Q_PROPERTY(bool quantityValid READ quantityValid NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString cultivarLabel READ cultivarLabel NOTIFY changed)

public:
    static constexpr qint64 kMinQuantity = 1;
    static constexpr qint64 kMaxQuantity = 10000;
    static inline const QString kNew = QStringLiteral("__new__");

    explicit ReplantSheetModel(QObject *parent = nullptr);

    // The accepted quantity: ASCII digits with an optional sign, 1 to 10,000.
    static std::optional<qint64> parseQuantity(const QString &text);

    void setInputs(const QString &locationId, const QString &locationName, const QString &premisesId,
                   const QList<Cultivar> &cultivars);
    QVariantList cultivarsList() const;
    void setCultivarsList(const QVariantList &list);
    QVariantList offeredCultivars() const;
    int quantity() const { return int(m_quantity); }
    void setQuantity(int q);
    QString quantityText() const { return m_quantityText; }
    void setQuantityText(const QString &text);
    bool quantityFocused() const { return m_quantityFocused; }
    void setQuantityFocused(bool focused);
    QString cultivarId() const { return m_cultivarId; }
    void setCultivarId(const QString &id);
    QString newCultivar() const { return m_newCultivar; }
    void setNewCultivar(const QString &name);
    void setPlantingDate(const QDate &date) { m_plantingDate = date; }
    bool quantityValid() const { return parseQuantity(m_quantityText).has_value(); }
    bool canSubmit() const;
    QString cultivarLabel() const;
    std::optional<QString> createdCultivarId() const
    {
        return m_created ? std::optional(m_created->second) : std::nullopt;
    }

    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void replanted(int count);

private:
    QString m_locationId;
    QString m_locationName;
    QString m_premisesId;
    QList<Cultivar> m_cultivars;
    qint64 m_quantity = 1;
    QString m_quantityText = QStringLiteral("1");
    bool m_quantityFocused = false;
    QDate m_plantingDate = QDate::currentDate();
    QString m_cultivarId;
    QString m_newCultivar;
    // The cultivar this sheet created: its trimmed name and id.
    std::optional<QPair<QString, QString>> m_created;
};

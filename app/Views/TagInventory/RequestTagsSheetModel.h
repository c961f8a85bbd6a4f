#pragma once

#include "ScreenModel.h"
#include "TagQuantityEntry.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// The form that asks for more tags for a farm: the kind, a quantity of 1 to
// 10,000 and an optional note. The server files it as a task for whoever
// handles tag orders; nothing is ordered here.
class RequestTagsSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY changed)
    Q_PROPERTY(QString farmName MEMBER m_farmName NOTIFY changed)
    Q_PROPERTY(int suggestedQuantity READ suggestedQuantity WRITE setSuggestedQuantity NOTIFY changed)
    Q_PROPERTY(int quantity READ quantity WRITE setQuantity NOTIFY changed)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY changed)
    Q_PROPERTY(bool quantityFocused READ quantityFocused WRITE setQuantityFocused NOTIFY changed)
    // "plant" or "package"
    Q_PROPERTY(QString kind MEMBER m_kind NOTIFY changed)
    Q_PROPERTY(QString note MEMBER m_note NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QString notesFooter READ notesFooter NOTIFY changed)

public:
    explicit RequestTagsSheetModel(QObject *parent = nullptr);

    int suggestedQuantity() const { return m_suggested; }
    // The form opens at min(suggested, 10,000), not raised to 1.
    void setSuggestedQuantity(int quantity);
    int quantity() const { return int(m_quantity.quantity()); }
    void setQuantity(int quantity);
    QString quantityText() const { return m_quantity.text(); }
    void setQuantityText(const QString &text);
    bool quantityFocused() const { return m_quantity.focused(); }
    void setQuantityFocused(bool focused);
    std::optional<qint64> parsedQuantity() const { return TagQuantityEntry::parse(m_quantity.text()); }
    bool canSend() const { return !busy() && parsedQuantity().has_value(); }
    QString notesFooter() const;

    Q_INVOKABLE void submit();
    QCoro::Task<> submitAsync();

signals:
    void changed();
    void requested();

private:
    QString m_premisesId;
    QString m_farmName;
    int m_suggested = 100;
    TagQuantityEntry m_quantity{100};
    QString m_kind = QStringLiteral("plant");
    QString m_note;
};

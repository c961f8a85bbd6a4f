#pragma once

#include "ScreenModel.h"
#include "Tags/TagSource.h"
#include "backend/SupabaseClient.h"

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Edits one plant's free attributes: its official tag (suggested from the
// farm's available plant tags), cultivar (or a new one), planting date and
// notes. Space and stage change only through the move and stage sheets.
class EditPlantSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString plantId MEMBER m_plantId NOTIFY inputsChanged)
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString orgId MEMBER m_orgId NOTIFY inputsChanged)
    Q_PROPERTY(QString initialTag MEMBER m_initialTag NOTIFY inputsChanged)
    Q_PROPERTY(QString initialCultivarId MEMBER m_initialCultivarId NOTIFY inputsChanged)
    Q_PROPERTY(QString initialPlantingDate MEMBER m_initialPlantingDate NOTIFY inputsChanged)
    Q_PROPERTY(QString initialNotes MEMBER m_initialNotes NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList cultivars MEMBER m_cultivars NOTIFY inputsChanged)
    Q_PROPERTY(QString tag MEMBER m_tag NOTIFY formChanged)
    Q_PROPERTY(QString cultivarId MEMBER m_cultivarId NOTIFY formChanged)
    Q_PROPERTY(QString newCultivar MEMBER m_newCultivar NOTIFY formChanged)
    Q_PROPERTY(bool hasPlantingDate MEMBER m_hasPlantingDate NOTIFY formChanged)
    // The edited planting date as "yyyy-MM-dd" (the day the sheet opened until one is set).
    Q_PROPERTY(QString plantingDay READ plantingDay NOTIFY formChanged)
    Q_PROPERTY(QString notes MEMBER m_notes NOTIFY formChanged)
    Q_PROPERTY(QVariantList cultivarChoices READ cultivarChoices NOTIFY formChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY formChanged)
    Q_PROPERTY(TagSource *tagSource READ tagSourceObject CONSTANT)

public:
    explicit EditPlantSheetModel(QObject *parent = nullptr);

    // The farm's cultivars and the organization's, plus the plant's own cultivar.
    QVariantList cultivarChoices() const;
    bool canSave() const;
    QString plantingDay() const { return m_plantingDate.toString(Qt::ISODate); }
    Q_INVOKABLE void setPlantingDay(int year, int month, int day);
    TagSource *tagSourceObject() const;

    // The form as the plant is (each time the sheet is shown).
    Q_INVOKABLE void fill();
    Q_INVOKABLE void submit();

    // The farm's available plant tags containing the text (",", "(", ")" and "%" dropped).
    QCoro::Task<QStringList> suggestAvailableTags(QString text);
    // Its read of tag_inventory; empty (nothing to ask) when no text is left.
    static SupabaseClient::Query suggestionQuery(const QString &premisesId, QString text);
    // The PATCH body for `cultivar` (null, an existing id or the one just created).
    QJsonObject patchBody(const QJsonValue &cultivar) const;

signals:
    void inputsChanged();
    void formChanged();
    void saved();

private:
    QCoro::Task<> runSubmit();

    QString m_plantId, m_premisesId, m_orgId;
    QString m_initialTag, m_initialCultivarId, m_initialPlantingDate, m_initialNotes;
    QVariantList m_cultivars;
    QString m_tag, m_cultivarId, m_newCultivar, m_notes;
    bool m_hasPlantingDate = false;
    QDate m_plantingDate = QDate::currentDate();
    TagSource *m_tagSource = nullptr;
    // Steps of a save that failed later on, so a retry does not repeat them: the
    // cultivar created (by its name).
    QString m_createdCultivarName, m_createdCultivarId;
};

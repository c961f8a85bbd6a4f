#pragma once

#include "Views/ScreenModel.h"
#include "diagnosis/PlantDiagnosis.h"

#include <QVariantList>

// The organization's latest checks (or one plant's, or one farm's), newest
// first, narrowed by severity on the rows already read.
class PlantDiagnosisHistoryViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString plantId MEMBER m_plantId NOTIFY inputsChanged)
    Q_PROPERTY(QString premisesId MEMBER m_premisesId NOTIFY inputsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int recordCount READ recordCount NOTIFY changed)
    Q_PROPERTY(QVariantList visibleRecords READ visibleRecords NOTIFY changed)
    Q_PROPERTY(QString severityFilter READ severityFilter WRITE setSeverityFilter NOTIFY changed)
    Q_PROPERTY(QVariantList severityOptions READ severityOptions NOTIFY optionsChanged)

public:
    explicit PlantDiagnosisHistoryViewModel(QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    int recordCount() const { return int(m_records.size()); }
    QVariantList visibleRecords() const;
    QString severityFilter() const { return m_filter; }
    void setSeverityFilter(const QString &severity);
    QVariantList severityOptions() const;

    Q_INVOKABLE void load();

    // The query of a load: the plant wins over the farm.
    static QList<std::pair<QString, QString>> query(const QString &orgId, const QString &plantId,
                                                    const QString &premisesId);
    // A row's date: ISO 8601 with or without fractional seconds, else none.
    static std::optional<QDateTime> createdAt(const QString &text);

signals:
    void inputsChanged();
    void changed();
    void optionsChanged();

private:
    QCoro::Task<> read();
    QString m_plantId;
    QString m_premisesId;
    bool m_loading = true;
    QString m_error;
    QList<PlantDiagnosisRecord> m_records;
    QList<QJsonObject> m_rows;
    QString m_filter;
};

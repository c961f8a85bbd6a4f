#pragma once

#include "HistoryText.h"
#include "ScreenModel.h"
#include "VariantRowsModel.h"

#include <QDateTime>
#include <QHash>
#include <QtQml/qqmlregistration.h>

// The append-only audit trail of one record, one person or the whole
// organization, newest first, each event with up to four changed fields.
class AuditTrailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString entityType READ entityType WRITE setEntityType NOTIFY subjectChanged)
    Q_PROPERTY(QString entityId READ entityId WRITE setEntityId NOTIFY subjectChanged)
    Q_PROPERTY(QString actorId READ actorId WRITE setActorId NOTIFY subjectChanged)
    Q_PROPERTY(VariantRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(int limit READ limit NOTIFY subjectChanged)

public:
    struct Event
    {
        QString id;
        std::optional<QString> actor_id;
        QString action;
        std::optional<QString> entity_type;
        std::optional<QString> reason;
        std::optional<QString> source;
        QDateTime created_at;
        std::optional<AnyJSONObject> before_snapshot;
        std::optional<AnyJSONObject> after_snapshot;
        static Event fromJson(const QJsonObject &o);
    };

    explicit AuditTrailViewModel(QObject *parent = nullptr);

    QString entityType() const { return m_entityType; }
    QString entityId() const { return m_entityId; }
    QString actorId() const { return m_actorId; }
    void setEntityType(const QString &v);
    void setEntityId(const QString &v);
    void setActorId(const QString &v);
    VariantRowsModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }
    bool personMode() const { return !m_actorId.isEmpty(); }
    int limit() const { return personMode() ? 50 : 100; }
    const QList<Event> &events() const { return m_events; }

    // The name shown for an event's actor: "System" only when no person made the change.
    QString actorName(const std::optional<QString> &actorId) const;

    Q_INVOKABLE void load();

signals:
    void subjectChanged();
    void contentChanged();
    void loadFinished();

private:
    QCoro::Task<> runLoad();
    void publishRows();

    QString m_entityType;
    QString m_entityId;
    QString m_actorId;
    QList<Event> m_events;
    // Actor id to name; a missing profile maps to an empty text.
    QHash<QString, QString> m_actorNames;
    bool m_namesLoaded = false;
    VariantRowsModel m_rows;
    bool m_loading = true;
};

#pragma once

#include "ScreenModel.h"
#include "models/ChecklistItem.h"
#include "models/ComplianceSummary.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One farm's daily Metrc prep: the queue's deadlines, today's progress and the
// checklist items, ticked one at a time. Only the newest started load applies,
// so a tick's reload never loses to an older refresh.
class ComplianceChecklistViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY premisesIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY contentChanged)
    Q_PROPERTY(qint64 overdueCount READ overdueCount NOTIFY contentChanged)
    Q_PROPERTY(qint64 dueSoonCount READ dueSoonCount NOTIFY contentChanged)
    Q_PROPERTY(qint64 openCount READ openCount NOTIFY contentChanged)
    Q_PROPERTY(qint64 checklistDone READ checklistDone NOTIFY contentChanged)
    Q_PROPERTY(qint64 checklistTotal READ checklistTotal NOTIFY contentChanged)
    Q_PROPERTY(QString progressTint READ progressTint NOTIFY contentChanged)
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY contentChanged)
    // "tomorrow", "in 3 days"; empty without a deadline ahead.
    Q_PROPERTY(QString nextDeadline READ nextDeadline NOTIFY contentChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY contentChanged)
    Q_PROPERTY(QString busyKey READ busyKey NOTIFY busyKeyChanged)
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY rightsChanged)

public:
    explicit ComplianceChecklistViewModel(QObject *parent = nullptr);

    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasSummary() const { return m_summary.has_value(); }
    qint64 overdueCount() const { return m_summary ? m_summary->overdue_count : 0; }
    qint64 dueSoonCount() const { return m_summary ? m_summary->due_soon_count : 0; }
    qint64 openCount() const { return m_summary ? m_summary->open_count : 0; }
    qint64 checklistDone() const { return m_summary ? m_summary->checklist_done : 0; }
    qint64 checklistTotal() const { return m_summary ? m_summary->checklist_total : 0; }
    QString progressTint() const;
    double progressFraction() const;
    QString nextDeadline() const;
    QVariantList items() const;
    QString busyKey() const { return m_busyKey; }
    bool canUpdate() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void toggle(const QString &templateKey);
    // A tile's tint by its name ("overdue", "dueSoon", "open") and count.
    Q_INVOKABLE QString tileTint(const QString &tile, qint64 count) const;

    const QList<ChecklistItem> &checklist() const { return m_items; }
    const std::optional<ComplianceSummary> &summary() const { return m_summary; }

signals:
    void premisesIdChanged();
    void contentChanged();
    void busyKeyChanged();
    void rightsChanged();
    void loadFinished();
    void toggleFinished();

private:
    QCoro::Task<> runLoad();
    QCoro::Task<> runToggle(ChecklistItem item);

    QString m_premisesId;
    bool m_loading = true;
    std::optional<ComplianceSummary> m_summary;
    QList<ChecklistItem> m_items;
    QString m_busyKey;
};

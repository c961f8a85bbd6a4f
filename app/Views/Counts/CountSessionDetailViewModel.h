#pragma once

#include "ScreenModel.h"
#include "counts/CountRecords.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One count: its session, the spaces with their expected and counted plants, the
// count of each space saved in place, completing, the discrepancies the backend
// found once it is completed, and its plain-text summary.
class CountSessionDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY contentChanged)
    Q_PROPERTY(bool entriesLoaded READ entriesLoaded NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap session READ sessionMap NOTIFY contentChanged)
    Q_PROPERTY(QString status READ status NOTIFY contentChanged)
    Q_PROPERTY(QVariantList entries READ entryRows NOTIFY contentChanged)
    // The rows' ids in display order; changes only when the spaces or their order do,
    // so a save elsewhere leaves every row (and what is typed in it) in place.
    Q_PROPERTY(QStringList entryIds READ entryIds NOTIFY entryIdsChanged)
    Q_PROPERTY(int revision READ revision NOTIFY contentChanged)
    Q_PROPERTY(int countedCount READ countedCount NOTIFY contentChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY contentChanged)
    Q_PROPERTY(bool allCounted READ allCounted NOTIFY contentChanged)
    // Counted spaces whose count differs from the expected one, while counting too.
    Q_PROPERTY(int mismatchCount READ mismatchCount NOTIFY contentChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY contentChanged)
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY contentChanged)
    Q_PROPERTY(bool completing READ completing NOTIFY contentChanged)
    Q_PROPERTY(bool showsDiscrepancies READ showsDiscrepancies NOTIFY contentChanged)
    Q_PROPERTY(QString discrepancyState READ discrepancyState NOTIFY contentChanged)
    Q_PROPERTY(QVariantList discrepancies READ discrepancyRows NOTIFY contentChanged)
    Q_PROPERTY(bool canResolve READ canResolve NOTIFY contentChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY contentChanged)

public:
    explicit CountSessionDetailViewModel(QObject *parent = nullptr);

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &id);
    bool loading() const { return m_loading; }
    bool hasSession() const { return m_session.has_value(); }
    bool entriesLoaded() const { return m_entriesLoaded; }
    QVariantMap sessionMap() const;
    QString status() const { return m_status; }
    QVariantList entryRows() const;
    QStringList entryIds() const { return m_entryIds; }
    int revision() const { return m_revision; }
    // One row of entryRows by its entry id; empty when unknown.
    Q_INVOKABLE QVariantMap entryData(const QString &entryId) const;
    int countedCount() const;
    int entryCount() const { return int(m_entries.size()); }
    bool allCounted() const;
    int mismatchCount() const;
    // "3 fewer than expected" for a counted space that differs; empty otherwise.
    static QString mismatchText(const Counts::CountEntry &entry);
    bool editable() const;
    bool canComplete() const;
    bool completing() const { return m_completing; }
    bool showsDiscrepancies() const;
    QString discrepancyState() const;
    QVariantList discrepancyRows() const;
    bool canResolve() const;
    QString summaryText() const;
    const QList<Counts::CountEntry> &entries() const { return m_entries; }
    const QList<Counts::CountDiscrepancy> &discrepancies() const { return m_discrepancies; }

    Q_INVOKABLE void load();
    // Records one space's count; answers with saveFinished(entryId, saved).
    void saveCount(const QString &entryId, qint64 count);
    // The row's commit: saves the count its field holds when that is a whole number of
    // 0 or more that differs from the saved one. True when a save started (its end comes
    // with saveFinished). The text is read here, not in the view: a count is a signed
    // 64-bit number, which a JavaScript number rounds past 2^53.
    Q_INVOKABLE bool commitTyped(const QString &entryId, const QString &text);
    Q_INVOKABLE void complete();
    Q_INVOKABLE void loadDiscrepancies();
    Q_INVOKABLE void copySummary();
    // Writes the summary as UTF-8 text to a local file; a failure shows on the error line.
    Q_INVOKABLE bool saveSummary(const QUrl &file);
    // What a row shows for the text its field holds: showsBadge ("Counted"), showsSave
    // (the save button), and startText, the typed count as the counting sheet's earlier
    // count, empty when that is below 1 (see Counts::typedCount for the reading).
    Q_INVOKABLE QVariantMap typedState(const QString &entryId, const QString &text) const;
    // The place, values and resolve inputs of one discrepancy, by id.
    Q_INVOKABLE QVariantMap discrepancyInputs(const QString &id) const;

    QCoro::Task<> loadAsync();
    QCoro::Task<bool> saveCountAsync(QString entryId, qint64 count);
    QCoro::Task<> completeAsync();
    QCoro::Task<> loadDiscrepanciesAsync();

signals:
    void sessionIdChanged();
    void contentChanged();
    void entryIdsChanged();
    void saveFinished(const QString &entryId, bool saved);

private:
    void changedContent();
    bool can(const QString &key) const;

    QString m_sessionId;
    std::optional<Counts::CountSession> m_session;
    QString m_status = Counts::kInProgress;
    QList<Counts::CountEntry> m_entries;
    QHash<QString, QString> m_names;
    bool m_entriesLoaded = false;
    QList<Counts::CountDiscrepancy> m_discrepancies;
    Counts::DiscrepancyLoad m_discrepancyLoad = Counts::DiscrepancyLoad::Loading;
    bool m_loading = true;
    bool m_completing = false;
    LoadGuard m_discrepancyLoads;
    QStringList m_entryIds;
    int m_revision = 0;
};

#pragma once

#include "ScreenModel.h"
#include "TagInventoryListModel.h"
#include "models/TagInventory.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// One farm's tag inventory: the counts, runs of available tags, the filtered
// list with where each assigned plant tag sits, the open restock requests with
// their reminder, and what the screen does after a sheet reports success. The
// last loaded state shows at once from the screen cache (scope: user,
// organization and this farm); only the newest load writes what is shown.
class TagsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString farmName MEMBER m_farmName NOTIFY inputsChanged)
    Q_PROPERTY(TagInventoryListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool hasTags READ hasTags NOTIFY contentChanged)
    Q_PROPERTY(int plantAvailable READ plantAvailable NOTIFY contentChanged)
    Q_PROPERTY(int plantAssigned READ plantAssigned NOTIFY contentChanged)
    Q_PROPERTY(int packageAvailable READ packageAvailable NOTIFY contentChanged)
    Q_PROPERTY(int packageAssigned READ packageAssigned NOTIFY contentChanged)
    // [{kind, first, last, count}] of the available runs.
    Q_PROPERTY(QVariantList ranges READ ranges NOTIFY contentChanged)
    Q_PROPERTY(QString kindFilter READ kindFilter WRITE setKindFilter NOTIFY filtersChanged)
    Q_PROPERTY(QString statusFilter READ statusFilter WRITE setStatusFilter NOTIFY filtersChanged)
    Q_PROPERTY(bool canIssue READ canIssue NOTIFY permissionsChanged)
    Q_PROPERTY(bool canRequest READ canRequest NOTIFY permissionsChanged)
    Q_PROPERTY(bool canNudge READ canNudge NOTIFY permissionsChanged)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY contentChanged)
    Q_PROPERTY(QString emptyCopy READ emptyCopy NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasRequest READ hasRequest NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerHeadline READ bannerHeadline NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerSubtitle READ bannerSubtitle NOTIFY bannerChanged)
    Q_PROPERTY(bool nudgeReady READ nudgeReady NOTIFY bannerChanged)
    Q_PROPERTY(bool nudging READ nudging NOTIFY bannerChanged)

public:
    static constexpr int kPageSize = 1000;
    static constexpr qint64 kNudgeCooldownSeconds = 900;
    static inline const QString kScreen = QStringLiteral("tags");

    explicit TagsViewModel(QObject *parent = nullptr);

    QString premisesId() const { return m_premisesId; }
    void setPremisesId(const QString &id);
    TagInventoryListModel *rows() { return &m_rows; }
    bool loading() const { return m_loading; }
    bool hasTags() const { return !m_tags.isEmpty(); }
    int plantAvailable() const { return m_counts[0]; }
    int plantAssigned() const { return m_counts[1]; }
    int packageAvailable() const { return m_counts[2]; }
    int packageAssigned() const { return m_counts[3]; }
    QVariantList ranges() const;
    QString kindFilter() const { return m_kindFilter; }
    void setKindFilter(const QString &filter);
    QString statusFilter() const { return m_statusFilter; }
    void setStatusFilter(const QString &filter);
    bool canIssue() const;
    bool canRequest() const;
    // The server reminds for those who may restock this farm's tags: by asking
    // for them or by issuing them.
    bool canNudge() const { return canRequest() || canIssue(); }
    bool canRemove() const { return canIssue() && hasTags(); }
    QString emptyCopy() const;
    bool hasRequest() const { return !m_requests.isEmpty(); }
    QString bannerHeadline() const { return bannerHeadline(m_requests); }
    QString bannerSubtitle() const;
    bool nudgeReady() const;
    bool nudging() const { return !m_nudgingId.isEmpty(); }

    const QList<TagInventoryRow> &tags() const { return m_tags; }
    const QList<TagRequestTask> &requests() const { return m_requests; }
    const QHash<QString, QString> &locationByTag() const { return m_locationByTag; }
    // user|organization|farm: this screen's own cache scope.
    QString cacheScope() const;

    // The cached state, then a load.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void load();
    // A sheet reported success: the line shows, the inventory reloads, and the
    // line goes 4 (issue) or 5 (removal) seconds after the reload unless replaced.
    Q_INVOKABLE void issued(const QString &message);
    Q_INVOKABLE void removed(const QString &message);
    // The restock line goes 5 seconds after the reload, whatever shows then.
    Q_INVOKABLE void requested();
    // Reminds whoever handles tag orders of the newest open request.
    Q_INVOKABLE void nudge();
    // "View" on the banner: the app's farm becomes this farm, so the tasks screen reads its tasks.
    Q_INVOKABLE void selectFarmForTasks();
    // The available runs for the remove sheet: [{kind, first, last, count}].
    Q_INVOKABLE QVariantList rangesForRemoval() const { return ranges(); }

    QCoro::Task<> runLoad();
    QCoro::Task<> runNudge();

    // Pure rules of the screen.
    static QList<TagInventoryRow> filteredRows(const QList<TagInventoryRow> &tags, const QString &kindFilter,
                                               const QString &statusFilter);
    static QString bannerHeadline(const QList<TagRequestTask> &requests);
    static bool nudgeReady(const TagRequestTask &request, const QDateTime &now);
    static QString bannerSubtitle(const QList<TagRequestTask> &requests, bool firstReady, bool canNudge = true);
    // The notice after a nudge from its reply body (nothing readable: nobody reminded).
    static QString nudgeNotice(const QByteArray &reply);
    // Places from get_tag_places' answer ({plants: {uid: space}, lots: {uid: space}}): a
    // plant's space wins over a lot's, which is marked " · lot"; anything not a name is skipped.
    static void applyPlaces(QHash<QString, QString> &places, const QJsonObject &answer);

signals:
    void inputsChanged();
    void contentChanged();
    void filtersChanged();
    void permissionsChanged();
    void bannerChanged();
    void loadFinished();

private:
    void hydrate();
    void setTags(QList<TagInventoryRow> tags);
    void setRequests(QList<TagRequestTask> requests);
    void setLocations(QHash<QString, QString> places);
    void setLoading(bool loading);
    void rebuildRows();
    void scheduleReadiness();
    QCoro::Task<> flashAfterReload(QString message, int seconds, bool onlyIfSame);
    // Clears the line after `seconds`; with `onlyIfSame` only while it still shows `message`.
    void clearFlashLater(const QString &message, int seconds, bool onlyIfSame);

    QString m_premisesId;
    QString m_farmName;
    QList<TagInventoryRow> m_tags;
    QList<TagRequestTask> m_requests;
    QHash<QString, QString> m_locationByTag;
    QList<AvailableRange> m_ranges;
    int m_counts[4] = {0, 0, 0, 0};
    QString m_kindFilter = QStringLiteral("all");
    QString m_statusFilter = QStringLiteral("all");
    bool m_loading = true;
    QString m_nudgingId;
    QTimer m_readiness;
    TagInventoryListModel m_rows;
};

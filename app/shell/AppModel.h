#pragma once

#include "backend/ScreenCache.h"
#include "shell/LoadGuard.h"
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcorotask.h>

#include <exception>
#include <optional>

class SupabaseClient;
struct Premises;

// The one signed-in state of the app: where the session stands, the active
// organization, the acting user's permissions, the organization's farms and the
// farm the app is narrowed to. The app entry creates exactly one and every
// screen reads it; it lives until the process ends. Main thread only.
//
// Asynchronous operations come in two forms: a coroutine for C++ callers that
// want to await the outcome (suffix "Async"), and a fire-and-forget
// Q_INVOKABLE with the plain name for QML.
//
// Sign-in from QML: call signIn(email, password); the model answers once with
// signInFinished(errorText). errorText is empty when the backend accepted the
// credentials (the context load that follows then moves `phase`), else the
// user-facing sentence of the failure (UserFacingError::message), which the
// sign-in screen maps and shows.
//
// A context load that fails for a reason other than a refused session (no
// network, a server fault) keeps the stored session: the model is emptied,
// `phase` is Loading and `contextError` holds the sentence to show next to a
// "Retry" (retryContextLoad()) and a "Sign out" (signOut()).
class AppModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(int sessionEpoch READ sessionEpoch NOTIFY sessionEpochChanged)
    Q_PROPERTY(QString orgId READ orgId NOTIFY orgIdChanged)
    Q_PROPERTY(QString orgName READ orgName NOTIFY orgNameChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    // Every key of every role the person holds in the organization, on any farm,
    // sorted: what opens a tab or a notice. Whether an action may be taken on a
    // farm is can(key, farmId), which screen models ask; views read the
    // capabilities their model exposes, never a key.
    Q_PROPERTY(QStringList permissions READ permissionList NOTIFY permissionsChanged)
    // Why the user was signed out; empty when there is nothing to say.
    Q_PROPERTY(QString signedOutReason READ signedOutReason NOTIFY signedOutReasonChanged)
    Q_PROPERTY(bool needsOwnPin READ needsOwnPin NOTIFY needsOwnPinChanged)
    // [{id, name}] in the order the backend gave them.
    Q_PROPERTY(QVariantList organizations READ organizationList NOTIFY organizationsChanged)
    // [{id, name, city, state, jurisdiction, address_line1, postal_code, is_active, cityState}]
    Q_PROPERTY(QVariantList farms READ farmList NOTIFY farmsChanged)
    // user id -> display name; an empty name marks an id asked for and not found.
    Q_PROPERTY(QVariantMap memberNames READ memberNameMap NOTIFY memberNamesChanged)
    // Empty means all farms.
    Q_PROPERTY(QString selectedFarmId READ selectedFarmId WRITE setSelectedFarmId NOTIFY selectedFarmIdChanged)
    // The farm row of selectedFarmId as in `farms`; an empty map when none.
    Q_PROPERTY(QVariantMap selectedFarm READ selectedFarmMap NOTIFY selectedFarmChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY actingSessionChanged)
    Q_PROPERTY(QString email READ email NOTIFY actingSessionChanged)
    Q_PROPERTY(QString cacheScope READ cacheScope NOTIFY cacheScopeChanged)
    // The reason the last context load could not finish while the session was
    // kept (see the class comment); empty otherwise.
    Q_PROPERTY(QString contextError READ contextError NOTIFY contextErrorChanged)
    // A context load, sign-in or own-PIN request is running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    enum Phase { Loading, SignedOut, SignedIn };
    Q_ENUM(Phase)

    struct Organization
    {
        QString id;
        QString name;
        static Organization fromJson(const QJsonObject &o);
        bool operator==(const Organization &) const = default;
    };

    // What the person holds: every key of every role (`all`), the keys for the
    // organization as a whole, and the keys on each farm they see.
    struct Grants
    {
        QSet<QString> all;
        // Absent from an older backend's answer: `all` then decides everywhere.
        std::optional<QSet<QString>> organization;
        QHash<QString, QSet<QString>> farms;
        bool operator==(const Grants &) const = default;
    };

    static inline const QString kSessionExpiredReason = QStringLiteral("Your session expired. Please sign in again.");

    explicit AppModel(QObject *parent = nullptr);
    ~AppModel() override;

    // The model the app entry created (the first one alive); null before that.
    static AppModel *instance();

    Phase phase() const { return m_phase; }
    int sessionEpoch() const { return m_sessionEpoch; }
    QString orgId() const { return m_orgId; }
    QString orgName() const { return m_orgName; }
    QString displayName() const { return m_displayName; }
    const QSet<QString> &permissions() const { return m_permissions; }
    QStringList permissionList() const;
    // Whether the person holds `key` for the organization as a whole (team,
    // organization, e-mail templates): a role granted without a farm scope.
    bool can(const QString &key) const;
    // Whether the person holds `key` on farm `farmId`: the roles granted for
    // every farm together with those granted for that farm alone, as the server
    // decides. An empty farmId asks for the organization as a whole.
    bool can(const QString &key, const QString &farmId) const;
    // Whether the person holds `key` on at least one farm or for the whole
    // organization: what offers a tab, or an action whose sheet lets the person
    // choose among the farms where they may take it.
    bool canOnAnyFarm(const QString &key) const { return m_permissions.contains(key); }
    // Every key the person holds on `farmId` (empty: for the organization as a
    // whole): for rules that weigh several keys of one row at once.
    QSet<QString> permissionsOn(const QString &farmId) const;
    // The keys on the farm the app is narrowed to, or every key on any farm while
    // it shows all farms: for a screen that gates many things of the farms it shows.
    QSet<QString> permissionsInScope() const;
    // The farms on which the person holds `key`, among the farms they see.
    QStringList farmsAllowing(const QString &key) const;
    // Picker options ({value, label}) of the farms on which the person holds
    // `key`: the farms a sheet offers where the person chooses an action's farm.
    QVariantList farmOptionsAllowing(const QString &key) const;
    QString signedOutReason() const { return m_signedOutReason.value_or(QString()); }
    bool needsOwnPin() const { return m_needsOwnPin; }
    const QList<Organization> &organizations() const { return m_organizations; }
    QVariantList organizationList() const;
    const QList<Premises> &farms() const;
    QVariantList farmList() const;
    const QHash<QString, QString> &memberNames() const { return m_memberNames; }
    QVariantMap memberNameMap() const;
    QString selectedFarmId() const { return m_selectedFarmId.value_or(QString()); }
    std::optional<QString> selectedFarmIdValue() const { return m_selectedFarmId; }
    // Screens that pick a farm write this; an empty id selects all farms.
    void setSelectedFarmId(const QString &id);
    void setSelectedFarm(std::optional<QString> id);
    QString contextError() const { return m_contextError; }
    bool busy() const { return m_busyCount > 0; }

    // Derived values.
    QString userId() const;
    QString email() const;
    // userId|orgId|farm id or "all": the scope of every screen's cached state.
    QString cacheScope() const;
    // userId|orgId: the scope of the cached farm list (independent of the farm filter).
    QString farmCacheScope() const;
    // Where a load that begins now keeps its result (see ScreenCache::Slot).
    ScreenCache::Slot cacheSlot(const QString &screen) const;
    // The query item premises_id=eq.<farm> when a farm is selected.
    std::optional<QPair<QString, QString>> farmScopeFilter() const;
    std::optional<Premises> selectedFarm() const;
    QVariantMap selectedFarmMap() const;

    // The resolved name of a member; empty when unknown or asked for and not found.
    Q_INVOKABLE QString memberName(const QString &id) const;

    // Operations: coroutines for C++ (never throwing unless noted) ...
    QCoro::Task<> restoreSessionAsync();
    QCoro::Task<> loadContext();
    // Throws the backend client's error when the credentials are refused or the
    // request fails; on success the context load has run.
    QCoro::Task<> signInAsync(QString email, QString password);
    QCoro::Task<> retryContextLoadAsync();
    QCoro::Task<> switchOrganizationAsync(QString id);
    // `grants`, when given, are those of the person the farms are read for: they
    // are in place before a farm that person cannot see is unselected.
    QCoro::Task<> refreshFarmsAsync(std::optional<Grants> grants = std::nullopt);
    QCoro::Task<> resolveNamesAsync(QStringList ids);
    QCoro::Task<> setLanguageAsync(QString code);
    QCoro::Task<> refreshPermissionsAsync();
    QCoro::Task<> refreshWidgetSnapshotsAsync();
    QCoro::Task<> refreshOwnPinStatus();
    // Throws the failure of the PIN request; needsOwnPin stays true then.
    QCoro::Task<> setOwnPinAsync(QString pin, QString name = {});
    // Called by the crew session manager after adopting or dropping an operator
    // session. Throws when the context cannot be loaded; the model is unchanged then.
    QCoro::Task<> reloadForCrewSwitch();

    // ... and the same started from QML (or the app entry) without waiting.
    Q_INVOKABLE void signIn(const QString &email, const QString &password);
    Q_INVOKABLE void restoreSession();
    Q_INVOKABLE void retryContextLoad();
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void switchOrganization(const QString &id);
    Q_INVOKABLE void refreshFarms();
    Q_INVOKABLE void resolveNames(const QStringList &ids);
    Q_INVOKABLE void setLanguage(const QString &code);
    Q_INVOKABLE void refreshPermissions();
    Q_INVOKABLE void refreshWidgetSnapshots();
    // Answers with ownPinFinished(errorText, nameTaken): empty on success;
    // nameTaken when another operator has the name, which `name` (the name
    // shown on the lock, the display name when empty) then replaces.
    Q_INVOKABLE void setOwnPin(const QString &pin, const QString &name = QString());

    // Run when the backend client reports that the master session was refused.
    void handleSessionExpired();
    // The app became active again: widget data, permissions, crew idle watch.
    void sceneDidBecomeActive();

signals:
    void phaseChanged();
    void sessionEpochChanged();
    void orgIdChanged();
    void orgNameChanged();
    void displayNameChanged();
    void permissionsChanged();
    void signedOutReasonChanged();
    void needsOwnPinChanged();
    void organizationsChanged();
    void farmsChanged();
    void memberNamesChanged();
    void selectedFarmIdChanged();
    void selectedFarmChanged();
    void actingSessionChanged();
    void cacheScopeChanged();
    void contextErrorChanged();
    void busyChanged();

    void signInFinished(const QString &errorText);
    void ownPinFinished(const QString &errorText, bool nameTaken);

private:
    struct State;
    SupabaseClient &client() const;

    void setPhase(Phase phase);
    void setOrgId(const QString &id);
    void setOrgName(const QString &name);
    void setDisplayName(const QString &name);
    void setPermissions(Grants grants);
    // Puts the grants in place without telling anyone; true when they changed.
    bool adoptGrants(Grants grants);
    void setSignedOutReason(std::optional<QString> reason);
    void setNeedsOwnPin(bool needs);
    void setOrganizations(QList<Organization> organizations);
    void setFarms(QList<Premises> farms);
    void setMemberNames(QHash<QString, QString> names);
    void setContextError(const QString &text);
    void setBusy(bool busy);
    void notifyActingSession();

    // Hands the organization and the profile's language to the translator.
    void adoptContextLocale(const std::optional<QString> &preferredLocale);
    // Empties everything that belongs to the signed-in user.
    void clearUserState();
    // The context load failed: sign out when the session was refused or the
    // answer is unusable; otherwise keep the session and offer a retry.
    void handleContextFailure(std::exception_ptr failure);
    // Starts a coroutine whose failures are logged and dropped.
    void detach(QCoro::Task<> task);

    Phase m_phase = Loading;
    int m_sessionEpoch = 0;
    QString m_orgId;
    QString m_orgName;
    QString m_displayName;
    QSet<QString> m_permissions;
    std::optional<QSet<QString>> m_organizationPermissions;
    QHash<QString, QSet<QString>> m_farmPermissions;
    std::optional<QString> m_signedOutReason;
    bool m_needsOwnPin = false;
    QList<Organization> m_organizations;
    State *m_state; // farms, kept out of this header's dependencies
    QHash<QString, QString> m_memberNames;
    std::optional<QString> m_selectedFarmId;
    QString m_contextError;
    int m_busyCount = 0;
    // Raised by every context load and sign-out, so a load overtaken by a later
    // one (or by a sign-out) does not apply its answer.
    LoadGuard m_contextLoads;
    // Raised whenever memberNames is emptied, so a lookup started before does not refill it.
    LoadGuard m_nameLoads;
    bool m_restoreStarted = false;
};

#include "Overview/OverviewViewModel.h"

#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

// --- Derived values for the view ---------------------------------------------

QString OverviewViewModel::headerTitle() const
{
    const QString name = app() ? app()->displayName() : QString();
    // One sentence with the name in it: the greeting and its comma are Spanish's
    // own ("Buenas tardes, Maria"), never a word-by-word translation.
    return translatedWith(OverviewRules::greeting(QTime::currentTime().hour()), {OverviewRules::firstName(name)});
}

QString OverviewViewModel::headerSubtitle() const
{
    if (!app())
        return {};
    const auto farm = app()->selectedFarm();
    return OverviewRules::subtitle(app()->orgName(), farm ? std::optional<QString>(farm->name) : std::nullopt);
}

QVariantList OverviewViewModel::farmList() const
{
    QVariantList out;
    for (const Premises &p : m_state.farms)
        out.append(p.toJson().toVariantMap());
    return out;
}

QVariantList OverviewViewModel::spaceList() const
{
    QVariantList out;
    for (const Location &l : m_state.locations)
        out.append(l.toJson().toVariantMap());
    return out;
}

QVariantList OverviewViewModel::cultivarList() const
{
    QVariantList out;
    for (const Cultivar &c : m_state.cultivars)
        out.append(c.toJson().toVariantMap());
    return out;
}

void OverviewViewModel::refreshControls()
{
    QVariantList actions = buildQuickActions();
    QVariantList menu = buildMenuItems();
    if (actions == m_quickActions && menu == m_menuItems)
        return;
    m_quickActions = std::move(actions);
    m_menuItems = std::move(menu);
    emit controlsChanged();
}

QVariantList OverviewViewModel::buildQuickActions() const
{
    const auto context = controlContext();
    QVariantList out;
    for (const auto &a : OverviewControls::quickActions()) {
        if (!OverviewControls::offers(a, context))
            continue;
        const QString title = QString::fromUtf8(a.title);
        out.append(QVariantMap{{QStringLiteral("title"), a.translated ? translated(title) : title},
                               {QStringLiteral("symbol"), QString::fromLatin1(a.symbol)},
                               {QStringLiteral("prominent"), a.prominent},
                               {QStringLiteral("target"), QString::fromLatin1(a.target)}});
    }
    return out;
}

QVariantList OverviewViewModel::banners() const
{
    QVariantList out;
    const auto cards = OverviewDashboard::banners(m_state, app() ? app()->permissionsInScope() : QSet<QString>{},
                                                  QDate::currentDate(), translated);
    for (const auto &c : cards) {
        out.append(QVariantMap{{QStringLiteral("key"), c.key},
                               {QStringLiteral("tint"), OverviewRules::tintName(c.tint)},
                               {QStringLiteral("symbol"), c.symbol},
                               {QStringLiteral("title"), c.title},
                               {QStringLiteral("subtitle"), c.subtitle},
                               {QStringLiteral("target"), c.target},
                               {QStringLiteral("argument"), c.argument},
                               {QStringLiteral("checklist"), c.checklist},
                               {QStringLiteral("done"), c.done},
                               {QStringLiteral("total"), c.total}});
    }
    return out;
}

QVariantList OverviewViewModel::statTiles() const
{
    QVariantList out;
    for (const auto &tile :
         OverviewDashboard::statTiles(m_state, app() ? app()->permissionsInScope() : QSet<QString>{}, translated)) {
        out.append(QVariantMap{{QStringLiteral("title"), tile.title},
                               {QStringLiteral("value"), tile.value},
                               {QStringLiteral("symbol"), tile.symbol},
                               {QStringLiteral("tint"), OverviewRules::tintName(tile.tint)},
                               {QStringLiteral("target"), tile.target}});
    }
    return out;
}

bool OverviewViewModel::showFarmsSection() const
{
    return OverviewDashboard::showFarmsSection(m_state, m_loading, app() && !app()->selectedFarmId().isEmpty());
}

QVariantList OverviewViewModel::farmRows() const
{
    QVariantList out;
    for (const Premises &p : m_state.farms) {
        const QString place = p.cityState();
        out.append(
            QVariantMap{{QStringLiteral("id"), p.id},
                        {QStringLiteral("name"), p.name},
                        {QStringLiteral("place"), place.isEmpty() ? translated(QStringLiteral("No address")) : place},
                        {QStringLiteral("livingCount"), m_state.plantsByFarm.value(p.id, 0)}});
    }
    return out;
}

QVariantList OverviewViewModel::urgentCertificateRows() const
{
    const QDate today = QDate::currentDate();
    QVariantList out;
    const auto urgent = OverviewDashboard::urgentCertificates(m_state.certificates, today);
    for (qsizetype i = 0; i < urgent.size() && i < 3; ++i) {
        const Certificate &c = urgent.at(i);
        const auto urgency = c.urgency(today);
        const bool expired = urgency == Certificate::Urgency::Expired;
        const bool red = expired || urgency == Certificate::Urgency::Critical;
        out.append(QVariantMap{{QStringLiteral("id"), c.id},
                               {QStringLiteral("title"), c.title},
                               {QStringLiteral("countdown"), translated(c.countdownLabel(today))},
                               {QStringLiteral("symbol"), expired ? QStringLiteral("exclamationmark.triangle.fill")
                                                                  : QStringLiteral("clock.fill")},
                               {QStringLiteral("tint"), red ? QStringLiteral("red") : QStringLiteral("amber")}});
    }
    return out;
}

bool OverviewViewModel::showEmptyState() const
{
    return OverviewDashboard::showEmptyState(m_state, m_loading);
}

bool OverviewViewModel::canAddFarm() const
{
    // Farms are added to the organization as a whole.
    return app() && app()->can(QStringLiteral("farms.create"));
}

QList<OverviewDashboard::SetupStep> OverviewViewModel::currentSetupSteps() const
{
    return OverviewDashboard::setupSteps(m_state, controlContext(), m_sitePlanSkipped, translated);
}

bool OverviewViewModel::showGettingStarted() const
{
    return OverviewDashboard::showGettingStarted(m_state, m_loading, m_gettingStartedDismissed, currentSetupSteps());
}

QString OverviewViewModel::gettingStartedSubtitle() const
{
    const auto farm = app() ? app()->selectedFarm() : std::nullopt;
    if (!farm)
        return translated(QStringLiteral("A few steps to finish getting set up"));
    return translatedWith(QStringLiteral("A few steps to finish setting up {0}"), {farm->name});
}

QVariantList OverviewViewModel::setupStepRows() const
{
    const auto farm = OverviewDashboard::setupFarm(app() ? app()->selectedFarm() : std::nullopt, m_state);
    QVariantList out;
    for (const auto &step : currentSetupSteps()) {
        if (step.done)
            continue;
        // The space step opens the farm page when there is a farm to open.
        const bool farmLink = step.id == QLatin1String("space") && farm;
        out.append(QVariantMap{{QStringLiteral("id"), step.id},
                               {QStringLiteral("title"), step.title},
                               {QStringLiteral("detail"), step.detail},
                               {QStringLiteral("symbol"), step.symbol},
                               {QStringLiteral("target"), farmLink ? QStringLiteral("openFarm") : step.target},
                               {QStringLiteral("argument"), farmLink ? farm->id : QString()},
                               {QStringLiteral("canSkip"), step.canSkip}});
    }
    return out;
}

int OverviewViewModel::setupDone() const
{
    int done = 0;
    for (const auto &step : currentSetupSteps())
        done += step.done ? 1 : 0;
    return done;
}

int OverviewViewModel::setupTotal() const
{
    return int(currentSetupSteps().size());
}

QVariantList OverviewViewModel::buildMenuItems() const
{
    using Kind = OverviewControls::MenuEntry::Kind;
    const auto context = controlContext();
    QVariantList out;
    auto item = [](const QString &title, const QString &symbol, const QString &target, const QString &argument = {},
                   bool destructive = false) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("item")},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("target"), target},
                           {QStringLiteral("argument"), argument},
                           {QStringLiteral("destructive"), destructive}};
    };
    auto section = [](const QString &title) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("section")}, {QStringLiteral("title"), title}};
    };
    for (const auto &e : OverviewControls::menu()) {
        if (!OverviewControls::allows(e.gate, context))
            continue;
        const QString target = QString::fromLatin1(e.target);
        switch (e.kind) {
        case Kind::Button:
            out.append(item(translated(QString::fromUtf8(e.title)), QString::fromLatin1(e.symbol), target));
            break;
        case Kind::Lock:
            out.append(section(QString()));
            out.append(item(SupabaseClient::shared().operatorSession()
                                ? translated(QStringLiteral("Switch user or lock"))
                                : translated(QString::fromUtf8(e.title)),
                            QString::fromLatin1(e.symbol), target));
            break;
        case Kind::Organizations:
            out.append(section(translated(QString::fromUtf8(e.title))));
            for (const auto &org : app()->organizations())
                out.append(
                    item(org.name, org.id == app()->orgId() ? QStringLiteral("checkmark") : QString(), target, org.id));
            break;
        case Kind::Languages:
            out.append(section(translated(QString::fromUtf8(e.title))));
            for (const auto &lang : Translator::supported()) {
                const QString &code = lang.code;
                out.append(item(lang.label,
                                code == Translator::shared().locale() ? QStringLiteral("checkmark") : QString(), target,
                                code));
            }
            break;
        case Kind::SignOut:
            out.append(section(app() ? app()->displayName() : QString()));
            out.append(item(translated(QString::fromUtf8(e.title)), QString(), target, QString(), true));
            break;
        }
    }
    return out;
}

bool OverviewViewModel::showBell() const
{
    return app() && app()->canOnAnyFarm(QStringLiteral("notifications.read"));
}

QString OverviewViewModel::badgeText() const
{
    return OverviewRules::badgeText(int(qMin<qint64>(m_state.unreadNotifications, 1000)));
}

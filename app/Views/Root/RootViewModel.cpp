#include "RootViewModel.h"

#include "shell/MacAppInstall.h"
#include "shell/ReleaseNotes.h"
#include "shell/Router.h"
#include "shell/SettingsKeys.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>

namespace {
bool isScreenshotLaunch()
{
    return qEnvironmentVariableIsSet(LaunchEnvironment::kScreenshotTab);
}
} // namespace

RootViewModel::RootViewModel(QObject *parent)
    : QObject(parent), m_installTarget(MacAppInstall::applicationsTarget()),
      m_desktopEntryDir(MacAppInstall::desktopEntryDirectory())
{
}

void RootViewModel::setUserId(const QString &id)
{
    if (id == m_userId)
        return;
    m_userId = id;
    emit userIdChanged();
}

void RootViewModel::setInstallTarget(const QString &target, const QString &desktopEntryDir)
{
    m_installTarget = target;
    m_desktopEntryDir = desktopEntryDir;
}

QString RootViewModel::welcomeKey(const QString &userId)
{
    return SettingsKeys::kHasSeenWelcomePrefix + userId;
}

QVariantMap RootViewModel::currentRelease() const
{
    const auto release = ReleaseNotes::currentRelease(ReleaseNotes::all(), ReleaseNotes::installedVersion());
    if (!release)
        return {};
    return {{QStringLiteral("version"), release->version},
            {QStringLiteral("date"), release->formattedDate()},
            {QStringLiteral("items"), release->items}};
}

void RootViewModel::appear()
{
    Router &router = Router::shared();
    const bool routed = router.rootWillShow();
    // A screenshot shows the asked tab's screen, not the first-run covers.
    if (isScreenshotLaunch()) {
        router.selectTab(qEnvironmentVariable(LaunchEnvironment::kScreenshotTab));
        return;
    }
    QSettings settings;
    if (MacAppInstall::shouldOfferInstall(MacAppInstall::currentLocation(), m_installTarget, settings))
        m_showMacInstallPrompt = true;
    if (!routed) {
        const QString installed = ReleaseNotes::installedVersion();
        if (!settings.value(welcomeKey(m_userId), false).toBool()) {
            ReleaseNotes::markSeen(installed, settings);
            m_showWelcome = true;
        } else if (ReleaseNotes::hasUnseenRelease(ReleaseNotes::all(), installed, settings)) {
            m_showWhatsNew = true;
        }
    }
    emit presentationsChanged();
}

void RootViewModel::welcomeDone()
{
    QSettings().setValue(welcomeKey(m_userId), true);
    m_showWelcome = false;
    emit presentationsChanged();
}

void RootViewModel::whatsNewDismissed()
{
    QSettings settings;
    ReleaseNotes::markSeen(ReleaseNotes::installedVersion(), settings);
    m_showWhatsNew = false;
    emit presentationsChanged();
}

void RootViewModel::installAccepted()
{
    m_showMacInstallPrompt = false;
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    try {
        MacAppInstall::install(MacAppInstall::currentLocation(), m_installTarget, executable, m_desktopEntryDir);
    } catch (const MacAppInstall::InstallError &e) {
        m_macInstallError = QString::fromStdString(e.what());
        emit presentationsChanged();
        return;
    }
    emit presentationsChanged();
    // Start the new copy, then leave half a second later.
#ifdef Q_OS_MACOS
    QProcess::startDetached(QStringLiteral("/usr/bin/open"), {m_installTarget});
#else
    QProcess::startDetached(m_installTarget + u'/' + executable, {});
#endif
    QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });
}

void RootViewModel::installDeclined()
{
    QSettings settings;
    MacAppInstall::dismissForCurrentLocation(MacAppInstall::currentLocation(), settings);
    m_showMacInstallPrompt = false;
    emit presentationsChanged();
}

void RootViewModel::clearInstallError()
{
    if (m_macInstallError.isEmpty())
        return;
    m_macInstallError.clear();
    emit presentationsChanged();
}

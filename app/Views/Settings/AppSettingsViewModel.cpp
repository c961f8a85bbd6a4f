#include "AppSettingsViewModel.h"

#include "backend/RuntimeConfig.h"
#include "shell/Network.h"
#include "shell/ReleaseNotes.h"

#include <QDesktopServices>
#include <QPointer>

AppSettingsViewModel::AppSettingsViewModel(QObject *parent)
    : ScreenModel(parent), m_lookupBase(RuntimeConfig::current().updateLookupUrl.toString())
{
    reloadWhenShown([this] { checkForUpdates(); });
}

QString AppSettingsViewModel::version() const
{
    const QString v = ReleaseNotes::installedVersion();
    return v.isEmpty() ? QStringLiteral("—") : v;
}

QString AppSettingsViewModel::build() const
{
    // Builds carry no separate build number.
    return QStringLiteral("—");
}

QString AppSettingsViewModel::bundleId() const
{
    return QString::fromLatin1(UpdateCheck::kBundleIdentifier);
}

QString AppSettingsViewModel::status() const
{
    using Kind = UpdateCheck::Status::Kind;
    switch (m_status.kind) {
    case Kind::Checking:
        return QStringLiteral("checking");
    case Kind::UpToDate:
        return QStringLiteral("upToDate");
    case Kind::Available:
        return QStringLiteral("available");
    case Kind::Unavailable:
        return QStringLiteral("unavailable");
    case Kind::Idle:
        break;
    }
    return QStringLiteral("idle");
}

void AppSettingsViewModel::setStatus(const UpdateCheck::Status &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void AppSettingsViewModel::checkForUpdates()
{
    start(runCheck());
}

QCoro::Task<> AppSettingsViewModel::runCheck()
{
    QPointer self(this);
    UpdateCheck::Status checking;
    checking.kind = UpdateCheck::Status::Kind::Checking;
    setStatus(checking);
    const auto result = co_await UpdateCheck::check(&appNetwork(), m_lookupBase, bundleId(), version());
    if (!self)
        co_return;
    setStatus(result);
}

void AppSettingsViewModel::openStorePage()
{
    if (m_status.kind != UpdateCheck::Status::Kind::Available || m_status.url.scheme() != QLatin1String("https"))
        return;
    QDesktopServices::openUrl(m_status.url);
}

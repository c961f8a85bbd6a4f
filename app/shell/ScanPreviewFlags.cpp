#include "ScanPreviewFlags.h"

#include "SettingsKeys.h"

#include <QSettings>

namespace ScanPreviewFlags {

bool applyLaunchChoice(QSettings &settings, const QString &lab)
{
    settings.setValue(SettingsKeys::kShowSitePlanScanWiredPreview, false);
    settings.setValue(SettingsKeys::kShowSitePlanScanPreview, false);
    if (lab.isEmpty())
        return true;
    if (lab == QLatin1String("wired"))
        settings.setValue(SettingsKeys::kShowSitePlanScanWiredPreview, true);
    else if (lab == QLatin1String("scan"))
        settings.setValue(SettingsKeys::kShowSitePlanScanPreview, true);
    else
        return false;
    return true;
}

QString shownLab(const QSettings &settings)
{
    if (settings.value(SettingsKeys::kShowSitePlanScanWiredPreview, false).toBool())
        return QStringLiteral("wired");
    if (settings.value(SettingsKeys::kShowSitePlanScanPreview, false).toBool())
        return QStringLiteral("scan");
    return {};
}

} // namespace ScanPreviewFlags

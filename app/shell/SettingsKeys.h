#pragma once

#include <QString>

// Keys of the per-user settings (QSettings) that the app shell reads and writes.
namespace SettingsKeys {
// The last active organization; sent as the preferred one on the next context load.
inline const QString kPreferredOrgId = QStringLiteral("preferredOrgId");
// The farm the app is narrowed to; absent means all farms.
inline const QString kSelectedFarmId = QStringLiteral("selectedFarmId");
// "system", "light" or "dark"; anything else counts as "system".
inline const QString kAppearance = QStringLiteral("tl_appearance");
// Followed by the user id: the welcome slides were seen.
inline const QString kHasSeenWelcomePrefix = QStringLiteral("hasSeenWelcome.");
inline const QString kWhatsNewLastSeenVersion = QStringLiteral("whatsNew.lastSeenVersion");
// The weight unit people chose for harvest weights ("g" when unset).
inline const QString kWeightUnit = QStringLiteral("tl_weight_unit");
// The scan design labs shown in place of the window (see ScanPreviewFlags).
inline const QString kShowSitePlanScanWiredPreview = QStringLiteral("showSitePlanScanWiredPreview");
inline const QString kShowSitePlanScanPreview = QStringLiteral("showSitePlanScanPreview");
inline const QString kMacInstallDismissedBundlePath = QStringLiteral("macInstall.dismissedBundlePath");
} // namespace SettingsKeys

// Launch environment variables that change what a launch does.
namespace LaunchEnvironment {
// Present (any value): a screenshot launch: no push registration, no own-PIN prompt.
inline constexpr const char *kScreenshotTab = "TL_SCREENSHOT_TAB";
// Present (any value): a demo launch: no own-PIN prompt.
inline constexpr const char *kDemoEmail = "TL_DEMO_EMAIL";
// Present (any value): a start-up measurement: "first-frame" and "sign-in" are
// written to standard output as the window shows them, then the app quits.
inline constexpr const char *kReportStartFrames = "TL_REPORT_START_FRAMES";
} // namespace LaunchEnvironment

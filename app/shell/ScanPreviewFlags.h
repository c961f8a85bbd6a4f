#pragma once

#include <QString>

class QSettings;

// The two stored flags that show a scan design lab in place of the app's
// whole window. Every launch sets both off; `Tilmora --design-lab scan|wired`
// then sets the named one on for that launch. The capture preview wins when both
// are on.
namespace ScanPreviewFlags {

// Sets both flags off, then the flag of `lab` ("scan" or "wired") on. False,
// with both off, for any other non-empty name.
bool applyLaunchChoice(QSettings &settings, const QString &lab);
// "wired", "scan" or empty: the lab the window shows.
QString shownLab(const QSettings &settings);

} // namespace ScanPreviewFlags

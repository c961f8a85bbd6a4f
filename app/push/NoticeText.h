#pragma once

#include <QLocale>
#include <QString>

namespace NoticeText {

// A notice's text in the person's language, wherever it shows (the inbox, the
// desktop's notification): a server-written one through the reviewed memory
// (never the machine), with each date the server wrote ("December 14, 2026")
// put back in the locale's long form ("14 de diciembre de 2026"). A notice a
// person wrote (an admin's announcement, kind "org_notice") is shown as typed.
QString local(const QString &text, const QLocale &locale, const QString &kind);

} // namespace NoticeText

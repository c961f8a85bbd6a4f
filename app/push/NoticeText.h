#pragma once

#include <QLocale>
#include <QString>

namespace NoticeText {

// A notice's server-written text in the person's language, wherever it shows
// (the inbox, the desktop's notification): translated like any text of the
// app, with each date the server wrote ("December 14, 2026") put back in the
// locale's long form ("14 de diciembre de 2026").
QString local(const QString &text, const QLocale &locale);

} // namespace NoticeText

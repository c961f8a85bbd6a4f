#include "DeviceSource.h"

#include <QHash>

namespace DeviceSource {

QString name()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("mac");
#elif defined(Q_OS_IOS)
    return QStringLiteral("ios");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("desktop");
#endif
}

QString label(const QString &source)
{
    static const QHash<QString, QString> names{{QStringLiteral("mac"), QStringLiteral("Mac")},
                                               {QStringLiteral("ios"), QStringLiteral("iPhone")},
                                               {QStringLiteral("windows"), QStringLiteral("Windows")},
                                               {QStringLiteral("linux"), QStringLiteral("Linux")},
                                               {QStringLiteral("web"), QStringLiteral("Web")}};
    return names.value(source, source);
}

} // namespace DeviceSource

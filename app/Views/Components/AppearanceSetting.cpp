#include "AppearanceSetting.h"

#include "i18n/Translator.h"
#include "shell/Appearance.h"
#include "shell/SettingsKeys.h"
#include "widgetbridge/WidgetSnapshotService.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QSettings>

AppearanceSetting::AppearanceSetting(QObject *parent) : QObject(parent)
{
    m_raw = QSettings().value(SettingsKeys::kAppearance, QStringLiteral("system")).toString();
    if (qApp)
        qApp->installEventFilter(this);
    // The widget board draws as the app does, in the language chosen in the app.
    connect(this, &AppearanceSetting::changed, this,
            [this] { WidgetSnapshotService::shared().publishAppearance(dark()); });
    connect(&Translator::shared(), &Translator::localeChanged, this,
            [this] { WidgetSnapshotService::shared().publishAppearance(dark()); });
    WidgetSnapshotService::shared().publishAppearance(dark());
}

AppearanceSetting &AppearanceSetting::shared()
{
    static AppearanceSetting *instance = new AppearanceSetting;
    return *instance;
}

AppearanceSetting *AppearanceSetting::create(QQmlEngine *, QJSEngine *)
{
    AppearanceSetting *setting = &shared();
    QJSEngine::setObjectOwnership(setting, QJSEngine::CppOwnership);
    return setting;
}

void AppearanceSetting::setRaw(const QString &raw)
{
    if (raw == m_raw)
        return;
    m_raw = raw;
    QSettings().setValue(SettingsKeys::kAppearance, raw);
    emit changed();
}

QString AppearanceSetting::effective() const
{
    return Appearance::text(Appearance::effective(m_raw));
}

bool AppearanceSetting::dark() const
{
    switch (Appearance::effective(m_raw)) {
    case AppearancePreference::Dark:
        return true;
    case AppearancePreference::Light:
        return false;
    case AppearancePreference::System:
        break;
    }
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool AppearanceSetting::reduceMotion() const
{
    return qEnvironmentVariableIntValue("TL_REDUCE_MOTION") == 1;
}

bool AppearanceSetting::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        emit changed();
    return QObject::eventFilter(watched, event);
}

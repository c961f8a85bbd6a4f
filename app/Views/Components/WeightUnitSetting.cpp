#include "WeightUnitSetting.h"

#include "shell/SettingsKeys.h"

#include <QJSEngine>
#include <QSettings>

WeightUnitSetting::WeightUnitSetting(QObject *parent) : QObject(parent)
{
    m_unit = QSettings().value(SettingsKeys::kWeightUnit, QStringLiteral("g")).toString();
}

WeightUnitSetting &WeightUnitSetting::shared()
{
    static WeightUnitSetting *instance = new WeightUnitSetting;
    return *instance;
}

WeightUnitSetting *WeightUnitSetting::create(QQmlEngine *, QJSEngine *)
{
    WeightUnitSetting *setting = &shared();
    QJSEngine::setObjectOwnership(setting, QJSEngine::CppOwnership);
    return setting;
}

void WeightUnitSetting::setUnit(const QString &unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    QSettings().setValue(SettingsKeys::kWeightUnit, unit);
    emit unitChanged();
}

QStringList WeightUnitSetting::units() const
{
    return {QStringLiteral("g"), QStringLiteral("kg"), QStringLiteral("lb"), QStringLiteral("oz")};
}

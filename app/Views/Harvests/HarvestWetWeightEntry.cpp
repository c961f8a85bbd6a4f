#include "HarvestWetWeightEntry.h"

#include "Components/WeightUnitSetting.h"
#include "harvests/HarvestForms.h"
#include "shell/DecimalInput.h"
#include "shell/Formatting.h"

HarvestWetWeightEntry::HarvestWetWeightEntry(QObject *parent) : QObject(parent)
{
    m_unit = WeightUnitSetting::shared().unit();
    connect(&WeightUnitSetting::shared(), &WeightUnitSetting::unitChanged, this, &HarvestWetWeightEntry::followUnit);
}

void HarvestWetWeightEntry::setWeightText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit changed();
}

void HarvestWetWeightEntry::setIsEstimate(bool estimate)
{
    if (estimate == m_estimate)
        return;
    m_estimate = estimate;
    emit changed();
}

QVariant HarvestWetWeightEntry::grams() const
{
    const auto g = HarvestWetWeight::grams(m_text, m_unit);
    return g ? QVariant(*g) : QVariant();
}

bool HarvestWetWeightEntry::invalid() const
{
    return HarvestWetWeight::isInvalid(m_text, m_unit);
}

bool HarvestWetWeightEntry::showsEstimate() const
{
    return !DecimalInput::trimHorizontal(m_text).isEmpty();
}

QString HarvestWetWeightEntry::footerKind() const
{
    if (invalid())
        return QStringLiteral("invalid");
    if (!HarvestWetWeight::grams(m_text, m_unit))
        return QStringLiteral("later");
    return QStringLiteral("saved");
}

void HarvestWetWeightEntry::reset()
{
    m_text.clear();
    m_estimate = false;
    emit changed();
}

void HarvestWetWeightEntry::followUnit()
{
    const QString unit = WeightUnitSetting::shared().unit();
    if (unit == m_unit)
        return;
    m_text = WeightFormat::convertFieldText(m_text, m_unit, unit);
    m_unit = unit;
    emit changed();
}

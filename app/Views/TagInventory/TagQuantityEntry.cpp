#include "TagQuantityEntry.h"

#include "models/NumberText.h"
#include "shell/DecimalInput.h"

#include <algorithm>

TagQuantityEntry::TagQuantityEntry(qint64 start) : m_quantity(start), m_text(QString::number(start)) {}

std::optional<qint64> TagQuantityEntry::readWhole(const QString &text)
{
    const QString trimmed = DecimalInput::trimHorizontal(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return decimalInteger(trimmed);
}

std::optional<qint64> TagQuantityEntry::parse(const QString &text)
{
    const auto v = readWhole(text);
    if (!v || *v < kMin || *v > kMax)
        return std::nullopt;
    return v;
}

bool TagQuantityEntry::setText(const QString &text)
{
    if (text == m_text)
        return false;
    m_text = text;
    if (const auto v = readWhole(text); v && *v >= kMin)
        m_quantity = std::min(*v, kMax);
    return true;
}

bool TagQuantityEntry::setQuantity(qint64 quantity)
{
    const qint64 clamped = std::clamp(quantity, kMin, kMax);
    if (clamped == m_quantity)
        return false;
    m_quantity = clamped;
    if (!m_focused)
        m_text = QString::number(m_quantity);
    return true;
}

bool TagQuantityEntry::setFocused(bool focused)
{
    if (focused == m_focused)
        return false;
    m_focused = focused;
    if (!focused) {
        m_quantity = std::clamp(m_quantity, kMin, kMax);
        m_text = QString::number(m_quantity);
    }
    return true;
}

void TagQuantityEntry::settle(qint64 quantity)
{
    m_quantity = quantity;
    m_text = QString::number(quantity);
}

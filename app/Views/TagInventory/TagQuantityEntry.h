#pragma once

#include <QString>

#include <optional>

// The quantity of a tag sheet as a stepper and a text field kept together: a
// typed number of 1 or more moves the stepper (capped at 10,000) while the text
// stays as typed; the stepper rewrites the text unless the field has the focus;
// leaving the field clamps the quantity and rewrites the text.
class TagQuantityEntry
{
public:
    static constexpr qint64 kMin = 1;
    static constexpr qint64 kMax = 10000;

    explicit TagQuantityEntry(qint64 start);

    qint64 quantity() const { return m_quantity; }
    const QString &text() const { return m_text; }
    bool focused() const { return m_focused; }

    // Each returns whether anything changed.
    bool setText(const QString &text);
    bool setQuantity(qint64 quantity);
    bool setFocused(bool focused);
    // Quantity and text both become `quantity`.
    void settle(qint64 quantity);

    // The typed text as a whole number of 1 to 10,000 (spaces and tabs trimmed);
    // nothing for any other text ("1,000", "0", "-5", "abc", "").
    static std::optional<qint64> parse(const QString &text);
    // The number the text reads as (any whole number), as the field's reaction takes it.
    static std::optional<qint64> readWhole(const QString &text);
    // Whether the field shows exactly the quantity a request would carry.
    bool textMatchesQuantity() const { return parse(m_text) == m_quantity; }

private:
    qint64 m_quantity;
    QString m_text;
    bool m_focused = false;
};

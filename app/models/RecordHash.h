#pragma once

#include <QHashFunctions>

#include <optional>

// Combines the hashes of a record's fields in order; an absent optional hashes
// differently from every present value.
class RecordHash
{
public:
    explicit RecordHash(size_t seed) : m_value(seed) {}

    template <typename T> RecordHash &add(const T &field)
    {
        m_value ^= qHash(field, 0) + 0x9e3779b97f4a7c15ULL + (m_value << 6) + (m_value >> 2);
        return *this;
    }
    template <typename T> RecordHash &add(const std::optional<T> &field)
    {
        add(field.has_value());
        return field ? add(*field) : *this;
    }
    size_t value() const { return m_value; }

private:
    size_t m_value;
};

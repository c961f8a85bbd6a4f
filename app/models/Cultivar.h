#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A cultivar grown by the organization, a row of `cultivars`.
struct Cultivar
{
    QString id;
    QString name;
    std::optional<QString> category;
    std::optional<bool> is_active;
    std::optional<QString> premises_id;

    static Cultivar fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};

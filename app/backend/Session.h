#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One signed-in session of the backend's authentication; replaced whole.
struct Session
{
    QString accessToken;
    QString refreshToken;
    QDateTime expiresAt;
    QString userId;
    QString email;

    // Stored form in the secret store: {"access_token","refresh_token","expires_at","user_id","email"},
    // "expires_at" as seconds (fraction allowed) since 2001-01-01T00:00:00Z.
    QByteArray toStoredJson() const;
    // nullopt unless all five keys are present with their types.
    static std::optional<Session> fromStoredJson(const QByteArray &data);

    bool operator==(const Session &other) const = default;
};

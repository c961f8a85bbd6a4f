#pragma once

#include "ScreenModel.h"

// The sign-in form: the typed e-mail and password, and the line of the last
// failed attempt. The app model's phase change replaces the screen on success.
class LoginViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(bool filled READ filled NOTIFY formChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)
    // The backend refused the credentials: the view shows its fixed
    // sentence instead of errorText.
    Q_PROPERTY(bool credentialsRefused READ credentialsRefused NOTIFY credentialsRefusedChanged)

public:
    explicit LoginViewModel(QObject *parent = nullptr);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    // Both fields hold something, exactly as typed.
    bool filled() const { return !m_email.isEmpty() && !m_password.isEmpty(); }
    bool canSubmit() const { return filled() && !busy(); }
    bool credentialsRefused() const { return m_credentialsRefused; }

    Q_INVOKABLE void submit();

    // Whether a failure's sentence says the credentials did not match.
    static bool isCredentialsFailure(const QString &line);

signals:
    void formChanged();
    void canSubmitChanged();
    void credentialsRefusedChanged();

private:
    QCoro::Task<> signIn(QString email, QString password);
    void setCredentialsRefused(bool refused);

    QString m_email;
    QString m_password;
    bool m_credentialsRefused = false;
};

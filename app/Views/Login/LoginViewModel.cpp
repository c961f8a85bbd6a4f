#include "LoginViewModel.h"

#include "backend/UserFacingError.h"
#include "shell/AppModel.h"
#include "shell/DecimalInput.h"

#include <QPointer>

LoginViewModel::LoginViewModel(QObject *parent) : ScreenModel(parent)
{
    connect(this, &ScreenModel::busyChanged, this, &LoginViewModel::canSubmitChanged);
    connect(this, &LoginViewModel::formChanged, this, &LoginViewModel::canSubmitChanged);
    // The password is nobody's business once the session began or ended; a
    // refused attempt keeps it for the retry (the phase stays signed out).
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::phaseChanged, this, [this] { setPassword(QString()); });
}

void LoginViewModel::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit formChanged();
}

void LoginViewModel::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit formChanged();
}

void LoginViewModel::setCredentialsRefused(bool refused)
{
    if (refused == m_credentialsRefused)
        return;
    m_credentialsRefused = refused;
    emit credentialsRefusedChanged();
}

bool LoginViewModel::isCredentialsFailure(const QString &line)
{
    return line.contains(QLatin1String("invalid login"), Qt::CaseInsensitive) ||
           line.contains(QLatin1String("invalid email or password"), Qt::CaseInsensitive);
}

void LoginViewModel::submit()
{
    if (!canSubmit())
        return;
    clearError();
    setCredentialsRefused(false);
    // Only horizontal space is trimmed from the e-mail; the password goes as typed.
    start(signIn(DecimalInput::trimHorizontal(m_email), m_password));
}

QCoro::Task<> LoginViewModel::signIn(QString email, QString password)
{
    QPointer self(this);
    AppModel *app = AppModel::instance();
    if (!app)
        co_return;
    QString line;
    try {
        co_await app->signInAsync(email, password);
    } catch (...) {
        // A wrong e-mail or password is the person's to correct on screen, not
        // a fault of the system: only other failures go to the error log.
        const std::exception_ptr failure = std::current_exception();
        line = UserFacingError::localizedDescription(failure);
        if (!isCredentialsFailure(line))
            line = UserFacingError::message(failure);
    }
    if (!self || line.isEmpty())
        co_return;
    setCredentialsRefused(isCredentialsFailure(line));
    setErrorText(line);
}

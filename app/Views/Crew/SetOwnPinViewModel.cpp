#include "SetOwnPinViewModel.h"

#include "shell/AppModel.h"

SetOwnPinViewModel::SetOwnPinViewModel(QObject *parent) : QObject(parent)
{
    AppModel *app = AppModel::instance();
    if (!app)
        return;
    // Signed out, or the screen asked for again (another person signed in).
    connect(app, &AppModel::phaseChanged, this, &SetOwnPinViewModel::clear);
    connect(app, &AppModel::needsOwnPinChanged, this, &SetOwnPinViewModel::clear);
    connect(app, &AppModel::sessionEpochChanged, this, &SetOwnPinViewModel::clear);
}

void SetOwnPinViewModel::setPin(const QString &pin)
{
    if (pin == m_pin)
        return;
    m_pin = pin;
    emit formChanged();
}

void SetOwnPinViewModel::setConfirmation(const QString &confirmation)
{
    if (confirmation == m_confirmation)
        return;
    m_confirmation = confirmation;
    emit formChanged();
}

bool SetOwnPinViewModel::isPin(const QString &text)
{
    if (text.size() != 4)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

void SetOwnPinViewModel::clear()
{
    if (m_pin.isEmpty() && m_confirmation.isEmpty())
        return;
    m_pin.clear();
    m_confirmation.clear();
    emit formChanged();
}

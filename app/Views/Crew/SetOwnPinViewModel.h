#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The "Set your device PIN" form: the PIN and its confirmation. A PIN is a
// secret of whoever typed it, so both fields empty whenever the screen is
// asked for again and whenever the session ends: the next person at this
// device never finds (or submits) the previous one's digits.
class SetOwnPinViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY formChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY formChanged)
    Q_PROPERTY(bool complete READ complete NOTIFY formChanged)
    Q_PROPERTY(bool matching READ matching NOTIFY formChanged)

public:
    explicit SetOwnPinViewModel(QObject *parent = nullptr);

    QString pin() const { return m_pin; }
    void setPin(const QString &pin);
    QString confirmation() const { return m_confirmation; }
    void setConfirmation(const QString &confirmation);
    // Both fields hold four digits.
    bool complete() const { return isPin(m_pin) && isPin(m_confirmation); }
    bool matching() const { return m_pin == m_confirmation; }

    static bool isPin(const QString &text);

    // Empties both fields.
    Q_INVOKABLE void clear();

signals:
    void formChanged();

private:
    QString m_pin;
    QString m_confirmation;
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

// The lock screen: choosing an operator, typing the 4-digit PIN (submitted on
// the fourth digit), a rejected PIN's message and lock-out, and the proof the
// administrator gives before "Continue as ..." or "Manage crew".
class CrewLockViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap selected READ selected NOTIFY changed)
    Q_PROPERTY(int digits READ digits NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(int shake READ shake NOTIFY shakeChanged)
    // Crew are managed for the organization as a whole.
    Q_PROPERTY(bool canManageCrew READ canManageCrew NOTIFY changed)
    // The lock-out end of the chosen operator, or an invalid date: the last rejection's wins.
    Q_PROPERTY(QDateTime lockoutEnd READ lockoutEnd NOTIFY changed)
    // "", "continue" or "manage": the proof being asked for.
    Q_PROPERTY(QString proofFor READ proofFor NOTIFY changed)
    Q_PROPERTY(QString proofError READ proofError NOTIFY changed)
    // The proof could not be checked (no backend): the way out is signing out.
    Q_PROPERTY(bool proofUnreachable READ proofUnreachable NOTIFY changed)

public:
    explicit CrewLockViewModel(QObject *parent = nullptr);

    QVariantMap selected() const { return m_selected; }
    int digits() const { return int(m_pin.size()); }
    bool canManageCrew() const;
    QString error() const { return m_error; }
    bool submitting() const { return m_submitting; }
    int shake() const { return m_shake; }
    QDateTime lockoutEnd() const;
    QString proofFor() const { return m_proofFor; }
    QString proofError() const { return m_proofError; }
    bool proofUnreachable() const { return m_proofUnreachable; }

    static constexpr int kPinLength = 4;

    Q_INVOKABLE void choose(const QVariantMap &op);
    Q_INVOKABLE void back();
    // ASCII 0-9 only; the fourth digit submits.
    Q_INVOKABLE void append(const QString &digit);
    Q_INVOKABLE void removeLast();
    // Whether the chosen operator is locked out now.
    Q_INVOKABLE bool lockedOut() const;

    Q_INVOKABLE void askProof(const QString &forWhat);
    Q_INVOKABLE void cancelProof();
    // The administrator's own PIN (four digits) or password.
    Q_INVOKABLE void provePin(const QString &pin);
    Q_INVOKABLE void provePassword(const QString &password);

signals:
    void changed();
    void shakeChanged();
    // A proof was accepted for "manage", or for "continue" once the
    // administrator's session is back.
    void proven(const QString &forWhat);

private:
    QCoro::Task<> submit();
    QCoro::Task<> prove(QCoro::Task<> check);
    void fail(const QString &message);

    QVariantMap m_selected;
    QString m_pin;
    QString m_error;
    bool m_submitting = false;
    int m_shake = 0;
    QDateTime m_lockoutOverride;
    QString m_proofFor;
    QString m_proofError;
    bool m_proofUnreachable = false;
    bool m_proving = false;
};

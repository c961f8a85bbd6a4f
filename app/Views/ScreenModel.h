#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <functional>

// Base of every screen model: one load state, a busy flag for actions, and the
// error line. Work is started with start(); a failure sets errorText from
// UserFacingError and keeps whatever the screen showed before.
class ScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Base of screen models")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    enum class State { Idle, Loading, Ready, Empty, Failed };
    Q_ENUM(State)

    explicit ScreenModel(QObject *parent = nullptr);

    State state() const { return m_state; }
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

    Q_INVOKABLE void clearError() { setErrorText({}); }

signals:
    void stateChanged();
    void busyChanged();
    void errorTextChanged();

protected:
    void setState(State s);
    void setBusy(bool b);
    void setErrorText(const QString &text);

    // Runs `work` to completion. An exception sets errorText (and state Failed
    // when `isLoad` and nothing was shown yet); busy is reset on every path.
    // The model may be destroyed meanwhile: nothing is touched then.
    void start(QCoro::Task<> work, bool isLoad = false);

    // Load generations: a load takes a ticket, and applies its result only if
    // no newer load started meanwhile.
    quint64 nextGeneration() { return ++m_generation; }
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

private:
    State m_state = State::Idle;
    bool m_busy = false;
    QString m_errorText;
    quint64 m_generation = 0;
};

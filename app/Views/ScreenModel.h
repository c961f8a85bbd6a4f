#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "backend/ChangeNotice.h"
#include "shell/LoadGuard.h"

#include <qcorotask.h>

#include <chrono>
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
    // Whether the screen is on view (the view binds its own visibility): a change
    // notice reloads a shown screen at once and a hidden one when it shows again;
    // a screen that reloads (reloadOn, reloadWhenShown) also reloads each time it
    // comes back into view, since others may have changed what it shows meanwhile.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The one line confirming the person's last change on this screen. It reports
    // the past, so it goes once the screen shows something newer: another change
    // the screen shows (made here or anywhere in the app), the screen shown again,
    // or a reload the person asked for (refreshScreen); a timed one also goes when
    // its time is up. The reload that follows its own change leaves it.
    Q_PROPERTY(QString flash READ flash NOTIFY flashChanged)

public:
    enum class State { Idle, Loading, Ready, Empty, Failed };
    Q_ENUM(State)

    explicit ScreenModel(QObject *parent = nullptr);

    State state() const { return m_state; }
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }

    Q_INVOKABLE void clearError() { setErrorText({}); }

    QString flash() const { return m_flash; }
    // The person asks for what is true now (F5, Ctrl+R, a Refresh button): the
    // lines of earlier changes go and the screen reloads at once.
    Q_INVOKABLE void refreshScreen();

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    // A change notice reached a hidden screen, which reloads when it shows again.
    bool reloadPending() const { return m_reloadPending; }

signals:
    void stateChanged();
    // What the screen may offer changed: the person's grants were read again,
    // another person took over (crew hand-over), the organization or the
    // selected farm changed, or the screen itself now shows another farm. A
    // model's capability properties (canPublish, canAddArea, ...) notify with it.
    void capabilitiesChanged();
    void shownChanged();
    void flashChanged();
    void busyChanged();
    void errorTextChanged();

protected:
    // Whether the person may take the action `key` on farm `farmId` (empty: on
    // the organization as a whole), as the server decides it.
    static bool can(const QString &key, const QString &farmId);
    // Whether they may on at least one farm: for an action offered on all
    // farms at once, whose sheet offers only the farms that allow it.
    static bool canOnAnyFarm(const QString &key);
    // On the farm the app is narrowed to, or on any farm while it shows all farms:
    // for the actions of a screen that lists what the farm filter lets through.
    static bool canInScope(const QString &key);
    // The farm the app is narrowed to; empty for all farms.
    static QString selectedFarmId();

    void setState(State s);
    void setBusy(bool b);
    void setErrorText(const QString &text);

    // Runs `work` to completion. An exception sets errorText (and state Failed
    // when `isLoad` and nothing was shown yet). Busy holds while any work runs:
    // a load overtaken by a newer one ends first, and the screen is still
    // reading then. Only the last load under way settles the state.
    // The model may be destroyed meanwhile: nothing is touched then.
    void start(QCoro::Task<> work, bool isLoad = false);
    // Whether a load started with start(work, true) is still running.
    bool loadUnderWay() const { return m_loadsUnderWay > 0; }

    // Calls `reload` after a write anywhere in the app changed one of `kinds` (and,
    // given `concerns`, named a row it accepts): once for a burst of notices, now
    // when shown, else when next shown. A shown screen's loads under way are
    // stale from the notice on: only the reload's result lands.
    void reloadOn(ChangeNotice::Kinds kinds, std::function<void()> reload,
                  std::function<bool(const QStringList &ids)> concerns = {});
    // For a screen that follows no change notice: `reload` runs each time it comes
    // back into view and on refreshScreen().
    void reloadWhenShown(std::function<void()> reload);

    // Shows `text` as the flash, in place of any other; with a lifetime it goes by
    // itself once that has passed (unless replaced meanwhile).
    void showFlash(const QString &text, std::chrono::milliseconds lifetime = std::chrono::milliseconds::zero());
    void clearFlash();

    // The screen's loads: each takes a ticket (loads().begin()) and applies its
    // result only while the ticket is current (see LoadGuard). A screen whose
    // loads depend on filters hands the guard its scope (loads().setScope(...)).
    LoadGuard &loads() { return m_loads; }
    // Runs `work` once a frame drawn after this call is on screen, or on the next
    // turn of the event loop where no window draws: for work no one waits for
    // (a snapshot for the next start), kept off the path to the new data's first
    // frame. Dropped if the model is destroyed first.
    void afterNextFrame(std::function<void()> work);

    // For a sheet whose `changed` also follows busy and the error line: what may
    // be pressed depends on them.
    template <typename Sheet> static void followBusyAndError(Sheet *sheet)
    {
        QObject::connect(sheet, &ScreenModel::busyChanged, sheet, &Sheet::changed);
        QObject::connect(sheet, &ScreenModel::errorTextChanged, sheet, &Sheet::changed);
    }

private:
    State m_state = State::Idle;
    bool m_busy = false;
    int m_worksUnderWay = 0;
    int m_loadsUnderWay = 0;
    QString m_errorText;
    LoadGuard m_loads;
    bool m_shown = true;
    bool m_reloadPending = false;
    bool m_reloadQueued = false;
    std::function<void()> m_reload;
    QString m_flash;
    quint64 m_flashSerial = 0;
    void changeNoticed();
    void queueReload();
};

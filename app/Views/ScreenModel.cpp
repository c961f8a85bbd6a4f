#include "ScreenModel.h"

#include "backend/UserFacingError.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

ScreenModel::ScreenModel(QObject *parent) : QObject(parent)
{
    m_loads.setOwner([] {
        const AppModel *app = AppModel::instance();
        return app ? app->farmCacheScope() : QString();
    });
    if (const AppModel *app = AppModel::instance()) {
        connect(app, &AppModel::permissionsChanged, this, &ScreenModel::capabilitiesChanged);
        connect(app, &AppModel::sessionEpochChanged, this, &ScreenModel::capabilitiesChanged);
        connect(app, &AppModel::orgIdChanged, this, &ScreenModel::capabilitiesChanged);
        connect(app, &AppModel::selectedFarmIdChanged, this, &ScreenModel::capabilitiesChanged);
    }
}

bool ScreenModel::can(const QString &key, const QString &farmId)
{
    const AppModel *app = AppModel::instance();
    return app && app->can(key, farmId);
}

bool ScreenModel::canOnAnyFarm(const QString &key)
{
    const AppModel *app = AppModel::instance();
    return app && app->canOnAnyFarm(key);
}

bool ScreenModel::canInScope(const QString &key)
{
    const QString farm = selectedFarmId();
    return farm.isEmpty() ? canOnAnyFarm(key) : can(key, farm);
}

QString ScreenModel::selectedFarmId()
{
    const AppModel *app = AppModel::instance();
    return app ? app->selectedFarmId() : QString();
}

void ScreenModel::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged();
}

void ScreenModel::setBusy(bool b)
{
    if (m_busy == b)
        return;
    m_busy = b;
    emit busyChanged();
}

void ScreenModel::setErrorText(const QString &text)
{
    // A server's refusal of what a person typed ("Tag 1A4FF… is already assigned
    // to another plant.") reads in their language where the reviewed memory
    // knows it, its tag or name kept; any other sentence shows as it came.
    const QString shown = Translator::shared().reviewed(text);
    if (m_errorText == shown)
        return;
    m_errorText = shown;
    emit errorTextChanged();
}

namespace {
QCoro::Task<> runGuarded(QPointer<ScreenModel> self, QCoro::Task<> work, std::function<void(std::exception_ptr)> done)
{
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        done(failure);
}
} // namespace

void ScreenModel::start(QCoro::Task<> work, bool isLoad)
{
    ++m_worksUnderWay;
    if (isLoad)
        ++m_loadsUnderWay;
    setBusy(true);
    if (isLoad && m_state != State::Ready && m_state != State::Empty)
        setState(State::Loading);
    QPointer<ScreenModel> self(this);
    runGuarded(self, std::move(work), [this, isLoad](std::exception_ptr failure) {
        --m_worksUnderWay;
        if (isLoad)
            --m_loadsUnderWay;
        if (m_worksUnderWay == 0)
            setBusy(false);
        if (failure)
            setErrorText(UserFacingError::message(failure));
        // A load that a newer one overtook says nothing of what the screen
        // shows: the newest one still running settles the state.
        if (isLoad && m_loadsUnderWay == 0 && (m_state == State::Loading || m_state == State::Idle))
            setState(failure ? State::Failed : State::Ready);
    });
}

void ScreenModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
    if (!m_shown)
        return;
    // Back in view: what it showed may have changed on another device, or the
    // backend may have come back since its last load failed.
    if (m_reload) {
        m_reloadPending = false;
        clearFlash();
        queueReload();
    } else if (m_reloadPending) {
        changeNoticed();
    }
}

void ScreenModel::refreshScreen()
{
    clearFlash();
    if (m_reload)
        m_reload();
}

void ScreenModel::reloadOn(ChangeNotice::Kinds kinds, std::function<void()> reload,
                           std::function<bool(const QStringList &ids)> concerns)
{
    m_reload = std::move(reload);
    connect(&ChangeNotice::shared(), &ChangeNotice::changed, this,
            [this, kinds, concerns = std::move(concerns)](ChangeNotice::Kinds changed, const QStringList &ids) {
                if (!(changed & kinds))
                    return;
                if (concerns && !ids.isEmpty() && !concerns(ids))
                    return;
                changeNoticed();
            });
}

void ScreenModel::reloadWhenShown(std::function<void()> reload)
{
    m_reload = std::move(reload);
}

void ScreenModel::changeNoticed()
{
    // Another change: the line of the last one no longer says what the screen
    // shows. A change made here reports itself before the screen sets its own line.
    clearFlash();
    if (!m_shown) {
        m_reloadPending = true;
        return;
    }
    m_reloadPending = false;
    // A load already on its way may have read before this change; landing after
    // it, its rows would undo what the screen just showed (a task completed here
    // coming back). The reload queued below replaces it.
    m_loads.drop();
    queueReload();
}

void ScreenModel::queueReload()
{
    if (m_reloadQueued)
        return;
    // A sheet's save often writes more than once: one reload after the last of them.
    m_reloadQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadQueued = false;
        if (m_reload)
            m_reload();
    });
}

void ScreenModel::showFlash(const QString &text, std::chrono::milliseconds lifetime)
{
    const quint64 serial = ++m_flashSerial;
    if (m_flash != text) {
        m_flash = text;
        emit flashChanged();
    }
    if (lifetime > std::chrono::milliseconds::zero())
        QTimer::singleShot(lifetime, this, [this, serial] {
            if (serial == m_flashSerial)
                clearFlash();
        });
}

void ScreenModel::clearFlash()
{
    ++m_flashSerial;
    if (m_flash.isEmpty())
        return;
    m_flash.clear();
    emit flashChanged();
}

namespace {
constexpr int kAfterFrameFallbackMs = 500;
}

void ScreenModel::afterNextFrame(std::function<void()> work)
{
    auto pending = std::make_shared<std::function<void()>>(std::move(work));
    auto runOnce = [pending] {
        if (!*pending)
            return;
        const auto run = std::exchange(*pending, {});
        run();
    };
    QQuickWindow *window = nullptr;
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (quick && quick->isExposed()) {
            window = quick;
            break;
        }
    }
    if (!window) {
        QTimer::singleShot(0, this, runOnce);
        return;
    }
    // frameSwapped may come from the render thread: delivered here through the queue.
    connect(window, &QQuickWindow::frameSwapped, this, runOnce,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
    // A window that draws nothing new (the same numbers) swaps no frame.
    QTimer::singleShot(kAfterFrameFallbackMs, this, runOnce);
}

#include "ScreenModel.h"

#include "backend/UserFacingError.h"

ScreenModel::ScreenModel(QObject *parent) : QObject(parent) {}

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
    if (m_errorText == text)
        return;
    m_errorText = text;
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
    setBusy(true);
    if (isLoad && m_state != State::Ready && m_state != State::Empty)
        setState(State::Loading);
    QPointer<ScreenModel> self(this);
    runGuarded(self, std::move(work), [this, isLoad](std::exception_ptr failure) {
        setBusy(false);
        if (failure) {
            setErrorText(UserFacingError::message(failure));
            if (isLoad && (m_state == State::Loading || m_state == State::Idle))
                setState(State::Failed);
        } else if (isLoad && (m_state == State::Loading || m_state == State::Idle)) {
            setState(State::Ready);
        }
    });
}

#pragma once

#include <QString>

#include <functional>
#include <memory>

// Newest load wins. A load takes a ticket when it starts and checks it after
// every co_await (first page, next pages, searches, range selections) before it
// touches what the screen shows:
//
//     const LoadGuard::Ticket ticket = m_loads.begin();
//     auto rows = co_await ...;
//     if (!ticket)            // the owner is gone, a newer load started,
//         co_return;          // or the scope or filters moved on
//
// A ticket is tied to the owner (it fails once the guard is destroyed, so no
// separate QPointer is needed), to its load (begin() overtakes every earlier
// ticket; join() continues the current load, for its next page) and to the
// screen's scope and filters as the scope function reads them at the start.
class LoadGuard
{
    struct State
    {
        quint64 generation = 0;
        std::function<QString()> scope;
        std::function<QString()> owner;
        QString read() const { return (owner ? owner() + u'#' : QString()) + (scope ? scope() : QString()); }
    };

public:
    class Ticket
    {
    public:
        Ticket() = default;
        bool current() const
        {
            const auto state = m_state.lock();
            return state && (m_anyLoad || state->generation == m_generation) && state->read() == m_scope;
        }
        explicit operator bool() const { return current(); }
        quint64 generation() const { return m_generation; }

    private:
        friend class LoadGuard;
        Ticket(const std::shared_ptr<State> &state, quint64 generation, QString scope, bool anyLoad = false)
            : m_state(state), m_generation(generation), m_scope(std::move(scope)), m_anyLoad(anyLoad)
        {
        }
        std::weak_ptr<State> m_state;
        quint64 m_generation = 0;
        QString m_scope;
        bool m_anyLoad = false;
    };

    // `scope` describes what the screen shows (scope, filters, search): a ticket
    // taken under one description is stale under another.
    explicit LoadGuard(std::function<QString()> scope = {}) : m_state(std::make_shared<State>())
    {
        m_state->scope = std::move(scope);
    }
    LoadGuard(const LoadGuard &) = delete;
    LoadGuard &operator=(const LoadGuard &) = delete;

    void setScope(std::function<QString()> scope) { m_state->scope = std::move(scope); }
    // Whose data the loads read (the signed-in person and organization), beside
    // the screen's own scope: a load begun before a crew hand-over or an
    // organization switch never lands after it.
    void setOwner(std::function<QString()> owner) { m_state->owner = std::move(owner); }

    // A new load: every ticket handed out before is stale from now on.
    Ticket begin()
    {
        ++m_state->generation;
        return join();
    }
    // More of the current load (its next page): stale with it.
    Ticket join() const { return Ticket(m_state, m_state->generation, m_state->read()); }
    // Work beside the loads (a selection over the same scope): stale when the owner
    // is gone or the scope moved on, whatever loads ran meanwhile.
    Ticket watchScope() const { return Ticket(m_state, m_state->generation, m_state->read(), true); }
    // Makes every ticket stale without starting a load (the screen was reset).
    void drop() { ++m_state->generation; }

private:
    std::shared_ptr<State> m_state;
};

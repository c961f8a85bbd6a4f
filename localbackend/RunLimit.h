#pragma once

#include <QHash>
#include <QString>

#include <mutex>

// A bound on runs of heavy work going on at once (reading a document, a plan or
// a plant photo): at most `perPerson` for one person and `total` for everyone.
// A run past either bound is refused at once (429 with a Retry-After) rather
// than queued, so a burst from one person neither piles up work nor holds the
// workers that everyone else's requests need.
class RunLimit
{
public:
    RunLimit(int perPerson, int total, int retryAfterSeconds);
    RunLimit(const RunLimit &) = delete;
    RunLimit &operator=(const RunLimit &) = delete;

    // Held for the span of one run; the place is free again when it goes.
    class Slot
    {
    public:
        Slot(RunLimit &limit, QString person) : m_limit(&limit), m_person(std::move(person)) {}
        Slot(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;
        Slot &operator=(Slot &&) = delete;
        ~Slot();

    private:
        RunLimit *m_limit;
        QString m_person;
    };

    // A place for a run of `person`; throws ApiError 429 when either bound is reached.
    Slot enter(const QString &person);

    int running() const;
    int running(const QString &person) const;

private:
    void leave(const QString &person);

    const int m_perPerson;
    const int m_total;
    const int m_retryAfter;
    mutable std::mutex m_mutex;
    QHash<QString, int> m_byPerson;
    int m_running = 0;
};

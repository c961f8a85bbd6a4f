#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Offline translation with Apertium. The `apertium` command is a script that
// starts a pipeline of programs; each run gets a process group of its own, so
// a time-out ends the whole pipeline, not only the script.
namespace Apertium {

using std::chrono::milliseconds;

// The English-to-Spanish mode the installed Apertium offers. Only a found mode
// is remembered: a probe that fails, takes too long or finds no pair is tried
// again by the next caller. No lock is held while a probe runs.
class ModeProbe
{
public:
    explicit ModeProbe(QString program = QStringLiteral("apertium"), milliseconds timeout = milliseconds(10'000));
    std::optional<QString> englishToSpanish();

private:
    QString m_program;
    milliseconds m_timeout;
    QMutex m_mutex;
    std::optional<QString> m_mode;
};

// Runs the mode once over all texts, each an HTML paragraph; nullopt when it did
// not run to a clean end within `timeout` or its output does not hold one
// paragraph per text.
std::optional<QStringList> translate(const QString &program, const QString &mode, const QStringList &texts,
                                     milliseconds timeout);

} // namespace Apertium

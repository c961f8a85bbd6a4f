#include "Apertium.h"
#include "ChildProcess.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

using Apertium::milliseconds;
using ChildProcess::finishWithin;
using ChildProcess::startGrouped;

QString unescapeHtml(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x[0-9A-Fa-f]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString code = m.captured(1);
        bool ok = false;
        const uint cp = code.startsWith(u'x') ? code.mid(1).toUInt(&ok, 16) : code.toUInt(&ok, 10);
        if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            const char32_t c = cp;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&#39;"), QLatin1String("'"));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Debian names the English-to-Spanish pair "eng-spa"; older packages call it "en-es".
std::optional<QString> probe(const QString &program, milliseconds timeout)
{
    QProcess list;
    startGrouped(list, program, {QStringLiteral("-l")});
    if (!finishWithin(list, timeout) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0)
        return std::nullopt;
    const QStringList modes = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &candidate : {QStringLiteral("eng-spa"), QStringLiteral("en-es")}) {
        for (const QString &m : modes) {
            if (m.trimmed() == candidate)
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

namespace Apertium {

ModeProbe::ModeProbe(QString program, milliseconds timeout) : m_program(std::move(program)), m_timeout(timeout) {}

std::optional<QString> ModeProbe::englishToSpanish()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_mode)
            return m_mode;
    }
    const auto found = probe(m_program, m_timeout);
    if (found) {
        QMutexLocker lock(&m_mutex);
        m_mode = found;
    }
    return found;
}

std::optional<QStringList> translate(const QString &program, const QString &mode, const QStringList &texts,
                                     milliseconds timeout)
{
    QString input;
    for (const QString &t : texts)
        input += QStringLiteral("<p>") + t.toHtmlEscaped() + QStringLiteral("</p>\n");

    QProcess process; // an argument list: no shell ever sees the texts
    startGrouped(process, program, {QStringLiteral("-u"), QStringLiteral("-f"), QStringLiteral("html"), mode});
    if (!process.waitForStarted(10'000))
        return std::nullopt;
    process.write(input.toUtf8());
    process.closeWriteChannel();
    if (!finishWithin(process, timeout))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;

    static const QRegularExpression paragraph(QStringLiteral("<p>(.*?)</p>"),
                                              QRegularExpression::DotMatchesEverythingOption);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QStringList out;
    for (auto it = paragraph.globalMatch(output); it.hasNext();)
        out.append(unescapeHtml(it.next().captured(1)).trimmed());
    if (out.size() != texts.size())
        return std::nullopt;
    return out;
}

} // namespace Apertium

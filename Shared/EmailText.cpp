#include "EmailText.h"

#include <QRegularExpression>

namespace EmailText {

namespace {

// Unicode properties, so that \w and \s take in every script's letters and spaces.
const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([\\w.]+)\\s*\\}\\}"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QString fill(const QString &text, const QHash<QString, QString> &values)
{
    const QRegularExpression &pattern = placeholderPattern();
    if (!pattern.isValid())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        const auto found = values.constFind(m.captured(1));
        out += found != values.constEnd() ? *found : m.captured(0);
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    return out;
}

QStringList paragraphs(const QString &filled)
{
    static const QRegularExpression blankRun(QStringLiteral("\\n\\s*\\n"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QString text = filled;
    text.replace(blankRun, QStringLiteral("\n\n"));
    QStringList out;
    for (const QString &piece : text.split(QStringLiteral("\n\n"))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

bool isLinkParagraph(const QString &paragraph, const QString &portalOrigin)
{
    static const QRegularExpression link(QStringLiteral("^https?://\\S+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString origin = portalOrigin.trimmed();
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    if (!origin.startsWith(QLatin1String("http")) || !link.match(paragraph).hasMatch() ||
        !paragraph.startsWith(origin, Qt::CaseInsensitive))
        return false;
    // The origin must end where the address's host and port end: not
    // "https://portal.example.evil.test", nor "https://portal.example@evil.test".
    if (paragraph.size() == origin.size())
        return true;
    const QChar next = paragraph.at(origin.size());
    return next == QLatin1Char('/') || next == QLatin1Char('?') || next == QLatin1Char('#');
}

} // namespace EmailText

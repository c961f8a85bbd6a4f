#include "NoticeText.h"

#include "i18n/Translator.h"
#include "shell/Formatting.h"

#include <QRegularExpression>

namespace NoticeText {

QString local(const QString &text, const QLocale &locale, const QString &kind)
{
    if (kind == QLatin1String("org_notice"))
        return text;
    // The reminders write their dates in this one English form.
    static const QRegularExpression date(
        QStringLiteral("\\b(January|February|March|April|May|June|July|August|September|October|November|"
                       "December) ([1-9]|[12][0-9]|3[01]), ([0-9]{4})\\b"));
    QString pattern;
    QStringList dates;
    qsizetype last = 0;
    for (auto it = date.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QDate day = QLocale(QLocale::English).toDate(m.captured(0), QStringLiteral("MMMM d, yyyy"));
        if (!day.isValid())
            continue;
        pattern += text.mid(last, m.capturedStart() - last);
        pattern += u'{' + QString::number(dates.size()) + u'}';
        dates.append(DateText::longDay(day, locale));
        last = m.capturedEnd();
    }
    if (dates.isEmpty())
        return Translator::shared().reviewed(text);
    pattern += text.mid(last);
    QString sentence = Translator::shared().reviewed(pattern);
    // A translation that lost a date is not shown: the person would miss the day.
    for (qsizetype i = 0; i < dates.size(); ++i) {
        if (!sentence.contains(u'{' + QString::number(i) + u'}'))
            sentence = pattern;
    }
    return Translator::fill(sentence, dates);
}

} // namespace NoticeText

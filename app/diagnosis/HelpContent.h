#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// One guide of the built-in help. Texts are stored in English; screens
// translate them when they show them, searches read them as stored.
struct HelpTopic
{
    QString id;
    QString symbol;
    QString title;
    QStringList permissions; // any of these keys shows the guide; none: everyone sees it
    QString intro;
    QStringList steps;
    std::optional<QString> outro;
    QStringList keywords;

    // Title, intro, outro, steps and keywords joined with blanks, lower-cased.
    QString searchText() const;
};

// The built-in help guides and the pure rules over them.
namespace HelpContent {
const QList<HelpTopic> &topics();
// The guides a holder of `permissions` may see, in the table's order.
QList<HelpTopic> visibleTopics(const QSet<QString> &permissions);
// The help centre's search: every blank-separated term of the trimmed,
// lower-cased query must occur in a guide's search text.
QList<HelpTopic> matchingTopics(const QString &query, const QSet<QString> &permissions);
// The app as this user sees it, and every guide they may see, as Markdown:
// sent as the knowledge of every question to the guide.
QString guideKnowledge(const QSet<QString> &permissions);
// The answer the guide chat gives itself when the help search could not be reached.
QString localAnswer(const QString &question, const QSet<QString> &permissions);
// The answer when the help search ran and matched nothing: it says so, and
// offers the built-in guide nearest to the words when there is one.
QString unmatchedAnswer(const QString &question, const QSet<QString> &permissions);
} // namespace HelpContent

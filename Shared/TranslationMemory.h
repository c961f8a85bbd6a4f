#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Reviewed translations of the app's own texts, consulted before the machine
// translator, and a glossary of the trade's words for the texts it does not hold.
//
// Memory file: one "source<TAB>target" per line; '#' starts a comment line.
// A source may hold placeholders {0}, {1}, ... standing for numbers and double-
// quoted values, so "3 Metrc entries are overdue" finds "{0} Metrc entries are
// overdue". A target may choose a word by a number: "{0} {0:planta|plantas}"
// is "1 planta" for one and "5 plantas" otherwise.
// Glossary file: one "english term<TAB>target term" per line.
class TranslationMemory
{
public:
    static TranslationMemory fromFiles(const QString &memoryPath, const QString &glossaryPath);
    // The Spanish memory: shipped with the app, so its texts show in Spanish at
    // once, and with the backend, whose translate function serves the rest.
    static const TranslationMemory &spanish();

    void add(const QString &source, const QString &target);
    void addGlossaryTerm(const QString &term, const QString &target);

    // The reviewed translation of `text`, exact or by template; nullopt if none.
    // A template's own source ("Set up {0}") gives its target with the
    // placeholders (and chosen forms) kept, so a caller can put in a name that
    // is no number with fill(). A text with a name already in it ("Good
    // afternoon, Maria") finds its template ("Good afternoon, {0}") too, when
    // each put-in value reads as a name: one line, at most kMaxNameLength
    // characters, without sentence punctuation (, ; : ! ?). Of the templates that
    // fit, the one with the most text of its own wins.
    std::optional<QString> lookup(const QString &text) const;
    static constexpr qsizetype kMaxNameLength = 60;
    // A target with {0}, {1}, ... replaced by the values as they are, and each
    // chosen form {0:one|many} by the first for a value of exactly 1.
    static QString fill(const QString &target, const QStringList &values);
    // `text` with every glossary term replaced by its translation (whole words,
    // any case, the first letter's case kept), ready for the machine translator.
    QString applyGlossary(const QString &text) const;

    // The template of a text: numbers and quoted values become {0}, {1}, ...
    struct Template
    {
        QString key;
        QStringList values;
    };
    static Template abstract(const QString &text);

    qsizetype size() const { return m_exact.size() + m_templates.size(); }
    bool contains(const QString &source) const;
    // Whether `text` is one of the memory's own translations, exactly or with
    // values put into a pattern ("Se movieron 3 plantas a Bed A"): a text
    // translated already, not one the memory lacks.
    bool isTranslation(const QString &text) const;

private:
    void rebuildGlossary();
    // A template matched against a text holding values of any kind.
    struct Matcher
    {
        QString source;
        QString prefix; // the source's text before its first placeholder
        QString suffix; // and after its last
        QRegularExpression pattern;
        QList<int> indexes;    // the placeholder of each captured group
        qsizetype ownText = 0; // letters outside the placeholders
        QString target;
    };
    static std::optional<Matcher> matcher(const QString &source, const QString &target);
    std::optional<QString> lookupByName(const QString &text) const;

    QHash<QString, QString> m_exact;
    QHash<QString, QString> m_templates;
    QList<Matcher> m_matchers;
    QSet<QString> m_targets;
    QHash<QString, QRegularExpression> m_targetPatterns; // a pattern's target, as one pattern
    QHash<QString, QString> m_glossary;                  // lower-case term -> target
    QRegularExpression m_glossaryPattern;
};

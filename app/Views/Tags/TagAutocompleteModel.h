#pragma once

#include "TagSource.h"
#include "shell/LoadGuard.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The state of one tag field with suggestions: 200 ms after the last change of
// a text of two or more characters it asks its source once; a newer change
// drops the older lookup's answer. Fill mode keeps the tag in the field;
// commit mode hands each tag on (committed) and empties the field.
class TagAutocompleteModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(TagSource *source READ source WRITE setSource NOTIFY sourceChanged)
    // Upper-case tags never offered.
    Q_PROPERTY(QStringList exclude READ exclude WRITE setExclude NOTIFY excludeChanged)
    Q_PROPERTY(bool fillOnly MEMBER m_fillOnly NOTIFY modeChanged)
    // The first six kept suggestions, each { tag, before, match, after }.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY suggestionsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Commit mode, text typed and no lookup running.
    Q_PROPERTY(bool showAddButton READ showAddButton NOTIFY busyChanged)
    // The full tag the text stands for (see resolvedTag): what a range sends.
    Q_PROPERTY(QString resolved READ resolved NOTIFY resolvedChanged)

public:
    static constexpr int kPauseMs = 200;
    static constexpr int kShownRows = 6;

    explicit TagAutocompleteModel(QObject *parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString &v);
    TagSource *source() const { return m_source; }
    void setSource(TagSource *s);
    QStringList exclude() const { return m_exclude; }
    void setExclude(const QStringList &e);
    QStringList suggestions() const { return m_suggestions; }
    QVariantList rows() const;
    bool busy() const { return m_busy; }
    bool showAddButton() const;
    QString resolved() const { return resolvedTag(m_value, m_suggestions); }

    // Return, the add button: the trimmed text.
    Q_INVOKABLE void commitValue() { commit(m_value); }
    Q_INVOKABLE void commit(const QString &tag);
    Q_INVOKABLE void pick(const QString &suggestion);
    Q_INVOKABLE void captured(const QString &code);
    // The field appeared: a text already there is looked up after the pause.
    Q_INVOKABLE void appear() { restart(); }

    // [before, match, after] of a suggestion around the first occurrence of the
    // typed text, ignoring case; the suggestion alone when it does not occur.
    static QStringList emphasis(const QString &suggestion, const QString &typed);
    // The tag a typed text stands for, normalized: a suggestion equal to it, else
    // the one suggestion that ends with it ("277" for ABC000277), else the text
    // itself. Several suggestions ending with it leave the text as typed.
    static QString resolvedTag(const QString &typed, const QStringList &suggestions);

signals:
    void valueChanged();
    void sourceChanged();
    void excludeChanged();
    void modeChanged();
    void suggestionsChanged();
    void busyChanged();
    void resolvedChanged();
    void committed(const QString &tag);
    // Fill mode after a pick: the field gives up keyboard focus.
    void releaseFocus();
    // Commit mode after a commit: the field keeps keyboard focus.
    void keepFocus();

private:
    void restart();
    QCoro::Task<> fetch(LoadGuard::Ticket ticket, QString query);
    void setBusy(bool b);
    void setSuggestions(const QStringList &s);

    QString m_value;
    QPointer<TagSource> m_source;
    QStringList m_exclude;
    bool m_fillOnly = true;
    QStringList m_suggestions;
    bool m_busy = false;
    QTimer m_pause;
    LoadGuard m_lookups;
};

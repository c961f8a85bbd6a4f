#pragma once

#include "Views/ScreenModel.h"
#include "diagnosis/HelpContent.h"

#include <QVariantList>

// The help centre: the guides the signed-in person's permissions allow,
// narrowed by the search, and the questions it hands the guide chat.
class HelpViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QVariantList topics READ topics NOTIFY topicsChanged)
    Q_PROPERTY(bool showNoResults READ showNoResults NOTIFY topicsChanged)

public:
    explicit HelpViewModel(QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QVariantList topics() const;
    bool showNoResults() const;

    // The hero's question: the trimmed query, or none (an empty text).
    Q_INVOKABLE QString heroQuestion() const { return m_query.trimmed(); }
    // "Ask about this" on a guide, by its stored title.
    Q_INVOKABLE static QString questionAbout(const QString &title);

    static QVariantMap topicMap(const HelpTopic &topic);

signals:
    void queryChanged();
    void topicsChanged();

private:
    QSet<QString> permissions() const;
    QString m_query;
};

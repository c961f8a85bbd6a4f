#include "HelpViewModel.h"

#include "i18n/Translator.h"
#include "shell/AppModel.h"

HelpViewModel::HelpViewModel(QObject *parent) : ScreenModel(parent)
{
    if (AppModel *app = AppModel::instance())
        connect(app, &AppModel::permissionsChanged, this, &HelpViewModel::topicsChanged);
}

void HelpViewModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    emit topicsChanged();
}

QSet<QString> HelpViewModel::permissions() const
{
    const AppModel *app = AppModel::instance();
    return app ? app->permissions() : QSet<QString>{};
}

QVariantMap HelpViewModel::topicMap(const HelpTopic &t)
{
    QVariantList steps;
    for (qsizetype i = 0; i < t.steps.size(); ++i)
        steps.append(QVariantMap{{QStringLiteral("number"), int(i + 1)}, {QStringLiteral("text"), t.steps.at(i)}});
    return {{QStringLiteral("id"), t.id},       {QStringLiteral("symbol"), t.symbol},
            {QStringLiteral("title"), t.title}, {QStringLiteral("intro"), t.intro},
            {QStringLiteral("steps"), steps},   {QStringLiteral("outro"), t.outro.value_or(QString())}};
}

QVariantList HelpViewModel::topics() const
{
    QVariantList out;
    for (const HelpTopic &t : HelpContent::matchingTopics(m_query, permissions()))
        out.append(topicMap(t));
    return out;
}

bool HelpViewModel::showNoResults() const
{
    return !m_query.trimmed().isEmpty() && HelpContent::matchingTopics(m_query, permissions()).isEmpty();
}

QString HelpViewModel::questionAbout(const QString &title)
{
    // Asked in the session's language, so the guide answers in it.
    return translatedWith(QStringLiteral("How do I use {0} in the Tilmora app?"), {translated(title)});
}

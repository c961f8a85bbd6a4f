#include "HelpGuideChatModel.h"

#include "backend/SupabaseClient.h"
#include "diagnosis/HelpContent.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

namespace {
constexpr int kHistory = 8;
constexpr std::chrono::seconds kTimeout{120};

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
} // namespace

HelpGuideChatModel::HelpGuideChatModel(QObject *parent) : ScreenModel(parent), m_sessionId(newId()) {}

void HelpGuideChatModel::setInitialQuestion(const QString &q)
{
    if (m_initialQuestion == q)
        return;
    m_initialQuestion = q;
    emit initialQuestionChanged();
}

QVariantList HelpGuideChatModel::messages() const
{
    QVariantList out;
    for (const Message &m : m_messages)
        out.append(QVariantMap{
            {QStringLiteral("id"), m.id}, {QStringLiteral("role"), m.role}, {QStringLiteral("content"), m.content}});
    return out;
}

void HelpGuideChatModel::setInput(const QString &text)
{
    if (m_input == text)
        return;
    m_input = text;
    emit inputChanged();
    emit canSendChanged();
}

void HelpGuideChatModel::begin()
{
    if (m_begun)
        return;
    m_begun = true;
    if (!m_initialQuestion.trimmed().isEmpty() && m_messages.isEmpty())
        send(m_initialQuestion);
}

void HelpGuideChatModel::send(const QString &text)
{
    const QString question = text.trimmed();
    if (question.isEmpty() || m_sending)
        return;
    // Tested and set in one step: a second send started meanwhile returns above.
    m_sending = true;
    emit sendingChanged();
    setInput(QString());
    emit canSendChanged();
    start(ask(question));
}

QJsonObject HelpGuideChatModel::requestBody(const QString &orgId, const QString &question, const QList<Message> &before,
                                            const QString &knowledge, const QString &sessionId)
{
    QJsonArray history;
    for (qsizetype i = std::max<qsizetype>(0, before.size() - kHistory); i < before.size(); ++i)
        history.append(QJsonObject{{QStringLiteral("role"), before.at(i).role},
                                   {QStringLiteral("content"), before.at(i).content}});
    return {{QStringLiteral("org_id"), orgId},
            {QStringLiteral("message"), question},
            {QStringLiteral("history"), history},
            {QStringLiteral("knowledge"), knowledge},
            {QStringLiteral("platform"), QStringLiteral("apple")},
            // The guide answers in the session's language.
            {QStringLiteral("language"), Translator::shared().locale()},
            {QStringLiteral("session_id"), sessionId}};
}

QString HelpGuideChatModel::answerFrom(const std::optional<QByteArray> &body, const QString &question,
                                       const QSet<QString> &permissions)
{
    if (body) {
        const QJsonDocument doc = QJsonDocument::fromJson(*body);
        const QJsonObject object = doc.object();
        const QJsonValue reply = object.value(QStringLiteral("reply"));
        if (reply.isString() && !reply.toString().trimmed().isEmpty())
            return reply.toString().trimmed();
        // The search ran and found nothing: that is an answer, not a failure to reach it.
        if (reply.isString() && object.value(QStringLiteral("matches")).toInt(-1) == 0)
            return HelpContent::unmatchedAnswer(question, permissions);
    }
    return HelpContent::localAnswer(question, permissions);
}

QCoro::Task<> HelpGuideChatModel::ask(QString question)
{
    QPointer self(this);
    const AppModel *app = AppModel::instance();
    const QSet<QString> permissions = app ? app->permissions() : QSet<QString>{};
    const QJsonObject body = requestBody(app ? app->orgId() : QString(), question, m_messages,
                                         HelpContent::guideKnowledge(permissions), m_sessionId);
    m_messages.append({newId(), QStringLiteral("user"), question});
    emit messagesChanged();

    std::optional<QByteArray> reply;
    try {
        reply = co_await SupabaseClient::shared().invokeFunction(QStringLiteral("help-guide"), body, kTimeout);
    } catch (...) {
        // Any failure is answered from the built-in guides; no error is shown.
    }
    if (!self)
        co_return;
    m_messages.append({newId(), QStringLiteral("assistant"), answerFrom(reply, question, permissions)});
    m_sending = false;
    emit messagesChanged();
    emit sendingChanged();
    emit canSendChanged();
}

#pragma once

#include "Views/ScreenModel.h"

#include <QJsonObject>
#include <QSet>
#include <QVariantList>

// The guide chat: one conversation, never stored. Every question gets one
// answer: the backend's reply when it gives a usable one, else the answer the
// built-in guides give.
class HelpGuideChatModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString initialQuestion READ initialQuestion WRITE setInitialQuestion NOTIFY initialQuestionChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)

public:
    struct Message
    {
        QString id;
        QString role;
        QString content;
    };

    explicit HelpGuideChatModel(QObject *parent = nullptr);

    QString initialQuestion() const { return m_initialQuestion; }
    void setInitialQuestion(const QString &q);
    QVariantList messages() const;
    QString input() const { return m_input; }
    void setInput(const QString &text);
    bool sending() const { return m_sending; }
    bool canSend() const { return !m_sending && !m_input.trimmed().isEmpty(); }
    QString sessionId() const { return m_sessionId; }

    // Sends the first question when the chat opened with one.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void send(const QString &text);

    // The request body: the last 8 messages before this question as history.
    static QJsonObject requestBody(const QString &orgId, const QString &question, const QList<Message> &before,
                                   const QString &knowledge, const QString &sessionId);
    // The answer to show: the reply's trimmed text; when the search answered
    // with no match, saying so; otherwise the local answer (no body, not an
    // object, no text, only blanks).
    static QString answerFrom(const std::optional<QByteArray> &body, const QString &question,
                              const QSet<QString> &permissions);

signals:
    void initialQuestionChanged();
    void messagesChanged();
    void inputChanged();
    void sendingChanged();
    void canSendChanged();

private:
    QCoro::Task<> ask(QString question);
    QString m_initialQuestion;
    QList<Message> m_messages;
    QString m_input;
    bool m_sending = false;
    bool m_begun = false;
    QString m_sessionId;
};

#pragma once

#include "Views/ScreenModel.h"
#include "diagnosis/PlantDiagnosis.h"

#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

// One check's result and what people do with it: ticks on treatment steps
// (saved one write at a time, in order), a task from a step, the photo through
// a signed address, references, and the follow-up chat.
class PlantDiagnosisResultModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap record READ recordMap WRITE setRecord NOTIFY recordChanged)
    Q_PROPERTY(bool showPhoto MEMBER m_showPhoto NOTIFY recordChanged)
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY photoUrlChanged)
    Q_PROPERTY(QString severityLabel READ severityLabel NOTIFY textsChanged)
    Q_PROPERTY(QString severityTint READ severityTint NOTIFY recordChanged)
    Q_PROPERTY(QString severitySymbol READ severitySymbol NOTIFY recordChanged)
    Q_PROPERTY(QString confidenceText READ confidenceText NOTIFY textsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY recordChanged)
    Q_PROPERTY(QVariantList findings READ findings NOTIFY textsChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY stepsChanged)
    Q_PROPERTY(QVariantList references READ references NOTIFY recordChanged)
    Q_PROPERTY(bool canCreateTasks READ canCreateTasks NOTIFY stepsChanged)
    Q_PROPERTY(QString creatingTaskKey READ creatingTaskKey NOTIFY stepsChanged)
    Q_PROPERTY(QString taskError READ taskError NOTIFY stepsChanged)
    Q_PROPERTY(bool showChat READ showChat NOTIFY recordChanged)
    Q_PROPERTY(QVariantList messages READ messages NOTIFY chatChanged)
    Q_PROPERTY(bool messagesLoadFailed READ messagesLoadFailed NOTIFY chatChanged)
    Q_PROPERTY(QString chatInput READ chatInput WRITE setChatInput NOTIFY chatChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY chatChanged)
    Q_PROPERTY(QString chatError READ chatError NOTIFY chatChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY chatChanged)

public:
    explicit PlantDiagnosisResultModel(QObject *parent = nullptr);

    QVariantMap recordMap() const { return m_recordMap; }
    void setRecord(const QVariantMap &map);
    const std::optional<PlantDiagnosisRecord> &record() const { return m_record; }
    QUrl photoUrl() const { return m_photoUrl; }
    QString severityLabel() const;
    QString severityTint() const;
    QString severitySymbol() const;
    QString confidenceText() const;
    QString summary() const;
    QVariantList findings() const;
    QVariantList sections() const;
    QVariantList references() const;
    bool canCreateTasks() const;
    QString creatingTaskKey() const { return m_creatingTaskKey; }
    QString taskError() const { return m_taskError; }
    bool showChat() const { return m_record && m_record->isComplete(); }
    QVariantList messages() const;
    bool messagesLoadFailed() const { return m_messagesLoadFailed; }
    QString chatInput() const { return m_chatInput; }
    void setChatInput(const QString &text);
    bool sending() const { return m_sending; }
    QString chatError() const { return m_chatError; }
    bool canSend() const { return !m_sending && !m_chatInput.trimmed().isEmpty(); }
    QSet<QString> checkedSteps() const { return m_checked; }

    // Each time the block comes into view.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void toggleStep(const QString &key);
    Q_INVOKABLE void createTask(const QString &key, const QString &step);
    Q_INVOKABLE void loadMessages();
    Q_INVOKABLE void sendMessage();
    // Opens a reference: its own address when it is http or https, else the
    // reference site's home page.
    Q_INVOKABLE static QUrl referenceTarget(const QString &url);
    // A stored done-step key in the one form that is kept: the section's
    // English title, "-", the step's position ("Prevention-1"). A key written
    // under a title as another language showed it ("Prevención-1") is read
    // as the same step.
    static QString storedStepKey(const QString &key);

    // The row a step becomes in `tasks`.
    static QJsonObject taskRow(const PlantDiagnosisRecord &record, const QString &orgId, const QString &userId,
                               const QString &step, const QString &note);
    // The flash's life.
    static constexpr int kFlashMs = 4000;

signals:
    void recordChanged();
    void photoUrlChanged();
    void textsChanged();
    void stepsChanged();
    void chatChanged();

private:
    QCoro::Task<> fetchPhoto();
    QCoro::Task<> saveSteps();
    QCoro::Task<> insertTask(QString key, QString step);
    QCoro::Task<> readMessages();
    QCoro::Task<> send(QString question);

    QVariantMap m_recordMap;
    std::optional<PlantDiagnosisRecord> m_record;
    bool m_showPhoto = false;
    QUrl m_photoUrl;
    bool m_fetchingPhoto = false;
    QSet<QString> m_checked;
    bool m_adopted = false;
    QSet<QString> m_tasked;
    QString m_creatingTaskKey;
    QString m_taskError;
    // Tick writes in the order of the taps: each carries the whole set as it
    // stood at its tap, and the next starts when the one before has ended.
    QList<QStringList> m_pendingWrites;
    bool m_writing = false;
    QList<PlantDiagnosisMessage> m_messages;
    bool m_messagesLoadFailed = false;
    QString m_chatInput;
    bool m_sending = false;
    QString m_chatError;
};

#pragma once

#include "ScreenModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// Fulfils one tag task from a starting tag: a tag assignment gives the tag and
// the next ones up to the task's plants (assign_tag_range); any other task
// issues them for the request (fulfill_tag_request). `completed` hands the
// confirmation line on; a taken tag is said plainly.
class AssignTagTaskSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY inputsChanged)
    Q_PROPERTY(QString taskType READ taskType WRITE setTaskType NOTIFY inputsChanged)
    Q_PROPERTY(bool assignment READ assignment NOTIFY inputsChanged)
    Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY tagChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY tagChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)

public:
    explicit AssignTagTaskSheetModel(QObject *parent = nullptr);

    QString taskId() const { return m_taskId; }
    void setTaskId(const QString &id);
    QString taskType() const { return m_taskType; }
    void setTaskType(const QString &type);
    bool assignment() const;
    QString tag() const { return m_tag; }
    void setTag(const QString &tag);
    bool canSubmit() const;
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void submit();

signals:
    void inputsChanged();
    void tagChanged();
    void submittingChanged();
    void completed(const QString &line);

private:
    QCoro::Task<> runSubmit(QString procedure, QJsonObject params, bool assignment);

    QString m_taskId;
    QString m_taskType;
    QString m_tag;
    bool m_submitting = false;
};

#pragma once

#include "shell/LoadGuard.h"
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcorotask.h>

// The farm's next available official tag, offered beside a first-tag field.
// One lookup runs when the control appears and again whenever its key (farm,
// space, kind, tag set, procedure) changes; a newer lookup replaces an older
// one, whose answer is dropped. A failed lookup is told as such, never as a
// farm without tags.
class NextTagSuggestion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString premisesId MEMBER m_premisesId WRITE setPremisesId NOTIFY inputsChanged)
    Q_PROPERTY(QString locationId MEMBER m_locationId WRITE setLocationId NOTIFY inputsChanged)
    Q_PROPERTY(QString kind MEMBER m_kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString tagPoolId MEMBER m_tagPoolId WRITE setTagPoolId NOTIFY inputsChanged)
    // "assign" (tags to put on plants or packages) or "issue" (a run to issue into inventory).
    Q_PROPERTY(QString purpose MEMBER m_purpose WRITE setPurpose NOTIFY inputsChanged)
    Q_PROPERTY(int tagCount MEMBER m_tagCount NOTIFY inputsChanged)
    Q_PROPERTY(QString suggested READ suggested NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // What to show: "none", "progress", "chip", "noTags" (assign), "noneIssued" (issue), "failed".
    Q_PROPERTY(QString display READ display NOTIFY stateChanged)
    Q_PROPERTY(bool lowStock READ lowStock NOTIFY stateChanged)

public:
    explicit NextTagSuggestion(QObject *parent = nullptr);

    void setPremisesId(const QString &v);
    void setLocationId(const QString &v);
    void setKind(const QString &v);
    void setTagPoolId(const QString &v);
    void setPurpose(const QString &v);

    QString suggested() const { return m_suggested.value_or(QString()); }
    bool loading() const { return m_loading; }
    QString display() const;
    bool lowStock() const;

    // The control is on screen: look up now and on every key change.
    Q_INVOKABLE void appear();
    // The control left the screen: a running lookup's answer is dropped.
    Q_INVOKABLE void disappear();
    // Take the suggestion: filled(first, last) with the run's last tag when the
    // form needs more than one tag, else an empty last tag.
    Q_INVOKABLE void fill();

    QString procedure() const;
    QString key() const;

signals:
    void inputsChanged();
    void stateChanged();
    void filled(const QString &first, const QString &last);

private:
    void inputChanged();
    QCoro::Task<> lookup(LoadGuard::Ticket ticket);

    QString m_premisesId, m_locationId, m_kind = QStringLiteral("plant"), m_tagPoolId;
    QString m_purpose = QStringLiteral("assign");
    int m_tagCount = 1;
    std::optional<QString> m_suggested;
    std::optional<QString> m_source;
    bool m_loading = false;
    bool m_checked = false;
    bool m_failed = false;
    bool m_shown = false;
    QString m_lastKey;
    LoadGuard m_lookups;
};

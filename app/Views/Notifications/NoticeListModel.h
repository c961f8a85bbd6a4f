#pragma once

#include "NotificationRules.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The notices the inbox shows, in the backend's order. Read-state changes
// update a row in place (or take it out under the unread filter), so the list
// keeps its scroll position while a person works through it.
class NoticeListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the inbox model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TitleRole, BodyRole, UnreadRole, TimeRole, SymbolRole, TintRole };

    explicit NoticeListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Notice> &rows() const { return m_rows; }
    void setRows(QList<Notice> rows);
    void append(const QList<Notice> &rows);
    // Replaces the row of `notice.id` when it is listed; removes it when `keep` is false.
    void update(const Notice &notice, bool keep);
    // The relative times are computed against this moment (set when the rows are drawn).
    void setNow(const QDateTime &now, const QString &language);

signals:
    void countChanged();

private:
    QList<Notice> m_rows;
    QDateTime m_now = QDateTime::currentDateTimeUtc();
    QString m_language = QStringLiteral("en");
};

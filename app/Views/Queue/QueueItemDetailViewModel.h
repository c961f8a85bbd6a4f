#pragma once

#include "QueueItemExporter.h"
#include "ScreenModel.h"
#include "models/QueueItem.h"

#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One Metrc entry task: what to type into Metrc, where the two-person control
// stands, the actions the acting person may take, and the worksheet export.
class QueueItemDetailViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap view READ view NOTIFY contentChanged)
    Q_PROPERTY(QString busyKey READ busyKey NOTIFY contentChanged)
    Q_PROPERTY(QString sharePath READ sharePath NOTIFY shareChanged)
    Q_PROPERTY(QString shareFileName READ shareFileName NOTIFY shareChanged)
    // Why the exported file could not be opened or shown; empty otherwise.
    Q_PROPERTY(QString shareProblem READ shareProblem NOTIFY shareChanged)

public:
    explicit QueueItemDetailViewModel(QObject *parent = nullptr);

    // The values to type into Metrc: keys in code-point order, ids and lists left
    // out, the key made readable; the value exactly as stored.
    // With `forPrograms`, numbers as programs read them ("1.25"), not in the person's form.
    static QList<QPair<QString, QString>> payloadRows(const QueueItem &item, bool forPrograms = false);
    static QStringList plantTags(const QueueItem &item);
    struct Gates
    {
        bool canEnter = false;
        bool isOwnEntry = false;
        bool canVerify = false;
        bool canOverride = false;
        bool canIgnore = false;
    };
    static Gates gates(const QueueItem &item, const QSet<QString> &permissions, const QString &userId);
    struct Names
    {
        std::optional<QString> farm, license, enteredBy, verifiedBy, ignoredBy, performedBy;
    };
    static QueueExportData exportData(const QueueItem &item, const Names &names);

    QString itemId() const { return m_itemId; }
    void setItemId(const QString &id);
    bool loaded() const { return m_item.has_value(); }
    bool loading() const { return m_loading; }
    QVariantMap view() const;
    QString busyKey() const { return m_busy; }
    QString sharePath() const { return m_sharePath; }
    std::optional<QueueItem> item() const { return m_item; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void mark(const QString &column, const QString &overrideReason = QString());
    Q_INVOKABLE void ignore();
    Q_INVOKABLE void exportAs(const QString &kind);
    Q_INVOKABLE void clearShare();
    // Copies the exported worksheet to where the person chose; false when that failed.
    Q_INVOKABLE bool saveCopy(const QUrl &target);
    Q_INVOKABLE QUrl shareUrl() const;
    Q_INVOKABLE QUrl shareFolderUrl() const;
    QString shareFileName() const;
    QString shareProblem() const { return m_shareProblem; }
    // Hands the exported file, or its folder, to the desktop; shareProblem says when nothing took it.
    Q_INVOKABLE void openShared();
    Q_INVOKABLE void showSharedFolder();
    Q_INVOKABLE bool reasonOk(const QString &reason) const;

    QCoro::Task<> runLoad();
    QCoro::Task<> runExport(QString kind);

signals:
    void itemIdChanged();
    void contentChanged();
    void shareChanged();
    // An action changed the task (after the reload): the list behind reloads.
    void changed();
    void overrideDone();

private:
    QCoro::Task<> runWrite(QString busy, QJsonObject values);
    void openExternally(const QUrl &url, const QString &problem);
    QString m_shareProblem;

    QString m_itemId;
    std::optional<QueueItem> m_item;
    Names m_names;
    bool m_loading = true;
    QString m_busy;
    QString m_sharePath;
};

#pragma once

#include "ScreenModel.h"

#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QVariantList>

// The organization's document library: its documents (or one farm's), newest
// first, archived ones on request; uploading a batch of files, whose failures
// keep their own line after the reload that closes the batch.
class DocumentsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    // [{id, fileName, symbol, detail, archived}]
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(int archivedCount READ archivedCount NOTIFY rowsChanged)
    Q_PROPERTY(bool showArchived READ showArchived WRITE setShowArchived NOTIFY rowsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY uploadingChanged)
    // Uploads land on the selected farm, or on the organization as a whole with all farms.
    Q_PROPERTY(bool canUpload READ canUpload NOTIFY capabilitiesChanged)
    // "2 of 5 files were not uploaded: a.pdf (reason), ..."; names as they are.
    Q_PROPERTY(QString uploadProblem READ uploadProblem NOTIFY uploadingChanged)

public:
    explicit DocumentsViewModel(QObject *parent = nullptr);

    QVariantList rows() const;
    int count() const { return int(m_rows.size()); }
    int archivedCount() const;
    bool showArchived() const { return m_showArchived; }
    void setShowArchived(bool show);
    bool loading() const { return m_loading; }
    bool uploading() const { return m_uploading; }
    bool canUpload() const { return can(QStringLiteral("documents.create"), selectedFarmId()); }
    QString uploadProblem() const { return m_uploadProblem; }

    Q_INVOKABLE void appear();
    Q_INVOKABLE void reload();
    // The row as the detail sheet takes it.
    Q_INVOKABLE QVariantMap document(const QString &id) const;
    Q_INVOKABLE void uploadFiles(const QList<QUrl> &files);
    QCoro::Task<> uploadFilesAsync(QList<QUrl> files);

    static inline const QString kCacheName = QStringLiteral("documents");

signals:
    void rowsChanged();
    void loadingChanged();
    void uploadingChanged();

private:
    QCoro::Task<> load();
    void hydrate();
    void setLoading(bool loading);

    QList<QJsonObject> m_rows;
    bool m_showArchived = false;
    bool m_loading = true;
    bool m_uploading = false;
    QString m_uploadProblem;
};

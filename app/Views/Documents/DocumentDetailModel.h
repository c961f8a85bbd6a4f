#pragma once

#include "ScreenModel.h"
#include "models/Location.h"

#include <QList>
#include <QVariantMap>

// One document of the library: its facts, its preview, archiving, deleting
// (the stored file goes once no live row names it) and moving it to a farm or
// space. The move sheet reads the organization's spaces from here too.
class DocumentDetailModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap document READ document WRITE setDocument NOTIFY documentChanged)
    // [{label, shown, translate}]
    Q_PROPERTY(QVariantList rows READ rows NOTIFY documentChanged)
    Q_PROPERTY(bool archived READ archived NOTIFY documentChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(QVariantList spaces READ spaces NOTIFY spacesChanged)
    Q_PROPERTY(bool spacesLoadFailed READ spacesLoadFailed NOTIFY spacesChanged)

public:
    explicit DocumentDetailModel(QObject *parent = nullptr);

    QVariantMap document() const { return m_document; }
    void setDocument(const QVariantMap &document);
    QVariantList rows() const;
    bool archived() const;
    bool working() const { return m_working; }
    QVariantList spaces() const;
    bool spacesLoadFailed() const { return m_spacesLoadFailed; }

    // The active spaces of a farm, [{id, name}], for the move sheet.
    Q_INVOKABLE QVariantList spacesOf(const QString &farmId) const;
    Q_INVOKABLE void loadSpaces();
    Q_INVOKABLE void open();
    Q_INVOKABLE void setArchived(bool archived);
    Q_INVOKABLE void remove();
    // An empty farm makes the document organization-wide.
    Q_INVOKABLE void moveTo(const QString &farmId, const QString &spaceId);

signals:
    void documentChanged();
    void workingChanged();
    void spacesChanged();
    void previewReady(const QString &localPath, const QString &fileName);
    // A write succeeded: the library reloads and the sheet closes.
    void changed();

private:
    QCoro::Task<> openAsync();
    QCoro::Task<> writeAsync(QString procedure, QJsonObject params);
    QCoro::Task<> loadSpacesAsync();
    void setWorking(bool working);

    QVariantMap m_document;
    QList<Location> m_spaces;
    bool m_spacesLoadFailed = false;
    bool m_working = false;
};

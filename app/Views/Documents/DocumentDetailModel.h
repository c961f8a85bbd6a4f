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
    // On the document's farm (the organization as a whole for a document of no farm).
    Q_PROPERTY(bool canUpdate READ canUpdate NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY capabilitiesChanged)
    Q_PROPERTY(QVariantList spaces READ spaces NOTIFY spacesChanged)
    Q_PROPERTY(bool spacesLoadFailed READ spacesLoadFailed NOTIFY spacesChanged)
    // The move sheet's choice: a farm ("" for organization-wide) and a space of it
    // ("" for the whole farm), the chosen farm's active spaces [{id, name}], and
    // whether the choice is where the document already is.
    Q_PROPERTY(QString moveFarmId READ moveFarmId WRITE setMoveFarmId NOTIFY moveChoiceChanged)
    Q_PROPERTY(QString moveSpaceId READ moveSpaceId WRITE setMoveSpaceId NOTIFY moveChoiceChanged)
    Q_PROPERTY(QVariantList farmSpaces READ farmSpaces NOTIFY farmSpacesChanged)
    // Where the person may move documents to: organization-wide, and each farm.
    Q_PROPERTY(QVariantList moveFarmChoices READ moveFarmChoices NOTIFY moveChoiceChanged)
    Q_PROPERTY(bool moveUnchanged READ moveUnchanged NOTIFY moveChoiceChanged)

public:
    explicit DocumentDetailModel(QObject *parent = nullptr);

    QVariantMap document() const { return m_document; }
    QString farmId() const { return m_document.value(QStringLiteral("premises_id")).toString(); }
    bool canUpdate() const { return can(QStringLiteral("documents.update"), farmId()); }
    bool canDelete() const { return can(QStringLiteral("documents.delete"), farmId()); }
    void setDocument(const QVariantMap &document);
    QVariantList rows() const;
    bool archived() const;
    bool working() const { return m_working; }
    QVariantList spaces() const;
    bool spacesLoadFailed() const { return m_spacesLoadFailed; }

    QString moveFarmId() const { return m_moveFarmId; }
    // Choosing another farm resets the space to the whole farm.
    void setMoveFarmId(const QString &farmId);
    QString moveSpaceId() const { return m_moveSpaceId; }
    void setMoveSpaceId(const QString &spaceId);
    QVariantList farmSpaces() const;
    QVariantList moveFarmChoices() const;
    bool moveUnchanged() const;

    // Starts the move sheet over at the document's present filing, with no error.
    Q_INVOKABLE void beginMove();
    Q_INVOKABLE void loadSpaces();
    Q_INVOKABLE void open();
    Q_INVOKABLE void setArchived(bool archived);
    Q_INVOKABLE void remove();
    // Sends the move sheet's choice; an empty farm makes the document organization-wide.
    Q_INVOKABLE void move();

signals:
    void documentChanged();
    void workingChanged();
    void spacesChanged();
    void moveChoiceChanged();
    void farmSpacesChanged();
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
    QString m_moveFarmId;
    QString m_moveSpaceId;
};

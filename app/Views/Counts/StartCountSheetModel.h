#pragma once

#include "ScreenModel.h"
#include "models/Location.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The form that starts a count of one farm: every active space or the ones
// picked, and a note. Only the spaces of the farm chosen now are ever listed or sent.
class StartCountSheetModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList farms READ farmOptions NOTIFY changed)
    Q_PROPERTY(bool showsFarms READ showsFarms NOTIFY changed)
    Q_PROPERTY(QString premisesId READ premisesId WRITE setPremisesId NOTIFY changed)
    Q_PROPERTY(bool allSpaces READ allSpaces WRITE setAllSpaces NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QVariantList spaces READ spaceRows NOTIFY changed)
    Q_PROPERTY(bool loadingSpaces READ loadingSpaces NOTIFY changed)
    Q_PROPERTY(bool spacesLoadFailed READ spacesLoadFailed NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)

public:
    explicit StartCountSheetModel(QObject *parent = nullptr);

    QVariantList farmOptions() const;
    bool showsFarms() const;
    QString premisesId() const { return m_premisesId; }
    // A different farm clears the picked spaces and lists its own.
    void setPremisesId(const QString &id);
    bool allSpaces() const { return m_allSpaces; }
    void setAllSpaces(bool all);
    QString note() const { return m_note; }
    void setNote(const QString &note);
    QVariantList spaceRows() const;
    bool loadingSpaces() const { return m_loadingSpaces; }
    bool spacesLoadFailed() const { return m_spacesLoadFailed; }
    bool canStart() const;
    bool starting() const { return m_starting; }
    const QList<Location> &spaces() const { return m_spaces; }
    QSet<QString> picked() const { return m_picked; }

    // Resets the form for a new presentation and lists the chosen farm's spaces.
    Q_INVOKABLE void present(const QString &defaultPremisesId);
    Q_INVOKABLE void toggle(const QString &locationId);
    Q_INVOKABLE void loadSpaces();
    Q_INVOKABLE void startCount();
    QCoro::Task<> loadSpacesAsync();
    QCoro::Task<> startAsync();

signals:
    void changed();
    // The count exists; `sessionId` is empty when the reply did not name it.
    void started(const QString &sessionId);

private:
    QString m_premisesId;
    bool m_allSpaces = true;
    QSet<QString> m_picked;
    QString m_note;
    QList<Location> m_spaces;
    bool m_loadingSpaces = false;
    bool m_spacesLoadFailed = false;
    bool m_starting = false;
};

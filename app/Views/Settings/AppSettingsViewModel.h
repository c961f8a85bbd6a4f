#pragma once

#include "ScreenModel.h"
#include "shell/UpdateCheck.h"

#include <QUrl>

// The app settings screen: installed version, the update check and its answer.
// The appearance choice is the Appearance singleton.
class AppSettingsViewModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString build READ build CONSTANT)
    Q_PROPERTY(QString bundleId READ bundleId CONSTANT)
    // "idle", "checking", "upToDate", "available" or "unavailable"
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY statusChanged)
    Q_PROPERTY(QString availableNotes READ availableNotes NOTIFY statusChanged)
    Q_PROPERTY(QString unavailableMessage READ unavailableMessage NOTIFY statusChanged)

public:
    explicit AppSettingsViewModel(QObject *parent = nullptr);

    QString version() const;
    QString build() const;
    QString bundleId() const;
    QString status() const;
    QString availableVersion() const { return m_status.version; }
    QString availableNotes() const { return m_status.notes; }
    QString unavailableMessage() const { return m_status.message; }

    // Runs when the screen is shown and from the check buttons.
    Q_INVOKABLE void checkForUpdates();
    // Opens the published store page; only ever an https address.
    Q_INVOKABLE void openStorePage();

    // The lookup address; build configuration, replaced in tests.
    void setLookupBase(const QString &base) { m_lookupBase = base; }
    UpdateCheck::Status updateStatus() const { return m_status; }

signals:
    void statusChanged();

private:
    QCoro::Task<> runCheck();
    void setStatus(const UpdateCheck::Status &status);

    UpdateCheck::Status m_status;
    QString m_lookupBase;
};

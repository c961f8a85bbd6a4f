#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The signed-in root's one-time presentations: the move prompt, the welcome
// slides for a user who has not seen them, the notes of a new release.
class RootViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(bool showWelcome READ showWelcome NOTIFY presentationsChanged)
    Q_PROPERTY(bool showWhatsNew READ showWhatsNew NOTIFY presentationsChanged)
    Q_PROPERTY(bool showMacInstallPrompt READ showMacInstallPrompt NOTIFY presentationsChanged)
    Q_PROPERTY(QString macInstallError READ macInstallError NOTIFY presentationsChanged)
    Q_PROPERTY(QVariantMap currentRelease READ currentRelease CONSTANT)

public:
    explicit RootViewModel(QObject *parent = nullptr);

    QString userId() const { return m_userId; }
    void setUserId(const QString &id);
    bool showWelcome() const { return m_showWelcome; }
    bool showWhatsNew() const { return m_showWhatsNew; }
    bool showMacInstallPrompt() const { return m_showMacInstallPrompt; }
    QString macInstallError() const { return m_macInstallError; }
    QVariantMap currentRelease() const;

    // Each time the root is shown.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void welcomeDone();
    // However the release-notes sheet ends.
    Q_INVOKABLE void whatsNewDismissed();
    Q_INVOKABLE void installAccepted();
    Q_INVOKABLE void installDeclined();
    Q_INVOKABLE void clearInstallError();

    // Where the move prompt copies to; replaced in tests.
    void setInstallTarget(const QString &target, const QString &desktopEntryDir);
    static QString welcomeKey(const QString &userId);

signals:
    void userIdChanged();
    void presentationsChanged();

private:
    QString m_userId;
    bool m_showWelcome = false;
    bool m_showWhatsNew = false;
    bool m_showMacInstallPrompt = false;
    QString m_macInstallError;
    QString m_installTarget;
    QString m_desktopEntryDir;
};

// Opened photos go to a folder only this user reads, and nothing of a session
// (those photos, what screens remembered) outlives its sign-out.
#include "TestMain.h"
#include "backend/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

class PrivateFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void previewsArePrivateAndGoAtSignOut()
    {
        const QString folder = PrivateFiles::previewFolder();
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QVERIFY(!folder.startsWith(QDir::tempPath() + QLatin1Char('/')) ||
                QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(QDir::tempPath()));
        const QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());

        QDir().mkpath(folder + QStringLiteral("/one"));
        QFile photo(folder + QStringLiteral("/one/photo.jpg"));
        QVERIFY(photo.open(QIODevice::WriteOnly));
        photo.write("jpeg");
        photo.close();

        int cleared = 0;
        PrivateFiles::addSignOutClearer([&cleared] { ++cleared; });
        PrivateFiles::clearAtSignOut();
        QVERIFY(!QFile::exists(photo.fileName()));
        QCOMPARE(cleared, 1);

        // At start, what an earlier run left is gone too.
        QDir().mkpath(PrivateFiles::previewFolder() + QStringLiteral("/two"));
        PrivateFiles::clearPreviews();
        QVERIFY(!QDir(folder + QStringLiteral("/two")).exists());
    }
};

TL_TEST_MAIN(PrivateFilesTest)
#include "tst_privatefiles.moc"

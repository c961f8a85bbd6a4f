#include "LocalBackend.h"
#include "Login/LoginViewModel.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

// The sign-in screen against the local backend: a refused sign-in shows its
// line on the screen, and the form keeps its place when the line appears.
class TestLoginView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;

    static QList<QQuickItem *> textsSaying(QQuickItem *root, const QString &text)
    {
        QList<QQuickItem *> found;
        for (QQuickItem *child : root->childItems()) {
            if (child->property("text").toString() == text && child->inherits("QQuickText"))
                found.append(child);
            found.append(textsSaying(child, text));
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(m_backend.start());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        m_warnings = std::make_unique<WarningLog>();
        m_window.resize(480, 800);
        m_window.show();
    }

    void cleanupTestCase()
    {
        m_warnings.reset();
        m_app.reset();
        m_backend.stop();
    }

    void aRefusedSignInShowsItsLine()
    {
        WarningLog::messages().clear();
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/LoginView.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        view->setParentItem(m_window.contentItem());
        view->setSize(m_window.size());
        auto *model = object->findChild<LoginViewModel *>();
        QVERIFY(model);

        const auto subtitle = textsSaying(view, QStringLiteral("Sign in to your organization"));
        QCOMPARE(subtitle.size(), 1);
        QTest::qWait(50);
        const QPointF before = subtitle.first()->mapToScene({0, 0});

        model->setEmail(m_backend.credentials().value(0).email);
        model->setPassword(QStringLiteral("not the password"));
        model->submit();
        QTRY_VERIFY_WITH_TIMEOUT(model->credentialsRefused(), 20000);
        QTest::qWait(50);

        const auto lines =
            textsSaying(view, QStringLiteral("Email or password didn't match. Check your spelling, or open "
                                             "the link from your invitation email if you haven't set a "
                                             "password yet."));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first()->isVisible());
        QVERIFY(lines.first()->height() > 0);
        // The line stands above the button it is about.
        auto *button = view->findChild<QQuickItem *>(QStringLiteral("signInButton"));
        QVERIFY(button);
        QVERIFY(lines.first()->mapToScene({0, lines.first()->height()}).y() <= button->mapToScene({0, 0}).y());
        // The subtitle shown now: the page may have laid it out anew meanwhile.
        const auto subtitleNow = textsSaying(view, QStringLiteral("Sign in to your organization"));
        QCOMPARE(subtitleNow.size(), 1);
        QCOMPARE(subtitleNow.first()->mapToScene({0, 0}), before);

        object.reset();
        QTest::qWait(0);
        // The client logs the refusal itself; the screen adds no warning.
        const QStringList qml = WarningLog::messages().filter(QStringLiteral("qrc:"));
        QVERIFY2(qml.isEmpty(), qPrintable(qml.join(QLatin1Char('\n'))));
    }
};

TL_TEST_MAIN(TestLoginView)
#include "tst_loginview.moc"

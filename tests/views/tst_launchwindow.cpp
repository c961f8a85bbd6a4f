#include "Components/BrandMark.h"
#include "TestMain.h"
#include "WarningLog.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QAccessible>
#include <QPalette>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <limits>

// The app's window is a plain Qt Quick window, so its first frame needs no
// controls: the palette it sets must still reach popups and menus, and the
// sign-in screen it builds behind the launch splash must take no keys until
// the splash gives way, then have its first field focused as before. It is
// built once the splash's picture is still, where a dropped frame shows nothing.
class TestLaunchWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<WarningLog> m_warnings;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    // The item of the window's screen loader, and the loader itself.
    static QQuickItem *phaseScreen(QQuickWindow *window, QQuickItem **loader = nullptr)
    {
        for (QQuickItem *child : window->contentItem()->childItems()) {
            auto *item = child->property("item").value<QQuickItem *>();
            if (child->inherits("QQuickLoader") && item &&
                QString::fromUtf8(item->metaObject()->className()).startsWith(QStringLiteral("LoginView"))) {
                if (loader)
                    *loader = child;
                return item;
            }
        }
        return nullptr;
    }

    static bool isWithin(QQuickItem *item, QQuickItem *ancestor)
    {
        for (; item; item = item->parentItem()) {
            if (item == ancestor)
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        // Nothing listens there: the sign-in screen needs no backend.
        SupabaseClient::configureShared(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"));
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        m_warnings = std::make_unique<WarningLog>();
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tilmora/Main.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->setProperty("firstFrameDrawn", true);
        m_app->restoreSession();
        QTRY_COMPARE(m_app->phase(), AppModel::SignedOut);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_warnings.reset();
        m_app.reset();
    }

    // First: the splash's hold runs from the window's creation.
    void theSignInScreenBuiltBehindTheSplashTakesKeysOnlyOnceShown()
    {
        WarningLog::messages().clear();
        QQuickItem *loader = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(phaseScreen(m_window.get(), &loader), 5000);
        // Held, not trusted: once gone it reads null, never a new screen at its address.
        const QPointer<QQuickItem> screen = phaseScreen(m_window.get());
        if (!m_window->property("splashSettled").toBool()) {
            // Built ahead: hidden, and no typing lands in it yet.
            QVERIFY(!loader->isVisible());
            QVERIFY(!loader->isEnabled());
            QVERIFY(!isWithin(m_window->activeFocusItem(), screen));
            // The splash is nothing a screen reader reads out.
            QQuickItem *splash = nullptr;
            for (QQuickItem *child : m_window->contentItem()->childItems())
                if (auto *item = child->property("item").value<QQuickItem *>();
                    item && QString::fromUtf8(item->metaObject()->className()).startsWith(u"ColdLaunchSplashView"))
                    splash = item;
            if (splash && !m_window->property("splashSettled").toBool()) {
                QStringList read;
                const std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node,
                                                                                  int depth) {
                    for (int i = 0; node && depth < 40 && i < node->childCount(); ++i) {
                        QAccessibleInterface *child = node->child(i);
                        auto *item = child ? qobject_cast<QQuickItem *>(child->object()) : nullptr;
                        if (item && isWithin(item, splash))
                            read << child->text(QAccessible::Name);
                        walk(child, depth + 1);
                    }
                };
                walk(QAccessible::queryAccessibleInterface(m_window.get()), 0);
                QVERIFY2(read.isEmpty(), qPrintable(read.join(u", ")));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_window->property("splashSettled").toBool(), 5000);
        QVERIFY(loader->isVisible());
        QVERIFY(screen);
        QCOMPARE(phaseScreen(m_window.get()), screen.data());
        QTRY_VERIFY(isWithin(m_window->activeFocusItem(), screen));
        QVERIFY(m_window->activeFocusItem()->inherits("QQuickTextInput"));
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(u'\n')));
    }

    void popupsAndMenusTakeTheWindowsPaletteAndWidth()
    {
        WarningLog::messages().clear();
        QQmlComponent component(&m_engine);
        component.setData(
            "import QtQuick\n"
            "import QtQuick.Controls\n"
            "import Tilmora\n"
            "Item {\n"
            "    anchors.fill: parent\n"
            "    property alias popup: popup\n"
            "    property alias menu: menu\n"
            "    readonly property color mora: Theme.mora\n"
            "    readonly property bool themed: Qt.colorEqual(popup.palette.base, Theme.card)\n"
            "        && Qt.colorEqual(popup.palette.highlight, Theme.mora)\n"
            "        && Qt.colorEqual(label.color, Theme.slate)\n"
            "        && Qt.colorEqual(menu.palette.window, Theme.canvas)\n"
            "    Popup { id: popup; parent: Overlay.overlay; contentItem: Label { id: label; text: \"Shown\" } }\n"
            "    AppMenu { id: menu; AppMenuItem { text: \"One\" } }\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/launchwindow.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(object.get())->setParentItem(m_window->contentItem());
        auto *popup = object->property("popup").value<QObject *>();
        auto *menu = object->property("menu").value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(popup->property("opened").toBool() && menu->property("opened").toBool());
        QVERIFY(object->property("themed").toBool());
        // The app's colours, not Qt's defaults that a popup outside the window would get.
        QVERIFY(object->property("mora").value<QColor>() != QGuiApplication::palette().color(QPalette::Highlight));
        QCOMPARE(menu->property("windowWidth").toReal(), qreal(m_window->width()));
        QMetaObject::invokeMethod(popup, "close");
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!popup->property("visible").toBool() && !menu->property("visible").toBool());
        QVERIFY2(WarningLog::messages().isEmpty(), qPrintable(WarningLog::messages().join(u'\n')));
    }

    // The splash at its still moment looks as it does at the end of its hold.
    void theSplashPictureNoLongerChangesOnceStill()
    {
        const BrandMark::Palette palette{QColor(0x2f, 0x6b, 0x4f), QColor(0x8f, 0xc9, 0xa8), QColor(0x24, 0x33, 0x2e),
                                         QColor(0xf6, 0xf4, 0xef)};
        const auto picture = [&](double t) {
            QImage image(264, 264, QImage::Format_ARGB32);
            image.fill(palette.canvas);
            QPainter painter(&image);
            BrandMark::renderSplash(painter, image.width(), t, palette);
            return image;
        };
        const QImage still = picture(BrandMark::kSplashStill);
        const QImage last = picture(std::numeric_limits<double>::infinity());
        int largest = 0;
        for (int y = 0; y < still.height(); ++y) {
            for (int x = 0; x < still.width(); ++x) {
                const QColor a = still.pixelColor(x, y), b = last.pixelColor(x, y);
                largest = std::max({largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            }
        }
        QVERIFY2(largest <= 8, qPrintable(QStringLiteral("a channel moves by %1").arg(largest)));
        // The group's scale, the name's opacity and drop: under a tenth of a pixel or a percent.
        QVERIFY(std::abs(BrandMark::splashScale(BrandMark::kSplashStill) - BrandMark::splashScale(1e9)) * 264 < 0.1);
        QVERIFY(std::abs(BrandMark::wordmarkOpacity(BrandMark::kSplashStill) - 1.0) < 0.01);
        QVERIFY(std::abs(BrandMark::wordmarkOffset(BrandMark::kSplashStill)) < 0.1);
    }
};

TL_TEST_MAIN(TestLaunchWindow)
#include "tst_launchwindow.moc"

#include "TestMain.h"
#include "i18n/Translator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>

// Views translate through `Tr`; their bindings follow arriving translations.
class TestTranslatorQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QSettings().setValue(Translator::kLocaleKey, QStringLiteral("en"));
        // Every text goes to the stand-in backend here, the shipped ones too.
        Translator::shared().setCatalogue({});
    }

    void cleanupTestCase() { Translator::shared().setCatalogue(Translator::shippedCatalogue()); }

    void bindingsFollowTranslations()
    {
        Translator &translator = Translator::shared();
        int requests = 0;
        QStringList sent;
        translator.setFetch([&requests, &sent](QJsonObject body) -> QCoro::Task<QByteArray> {
            ++requests;
            QJsonObject translations;
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray()) {
                sent.append(v.toString());
                translations.insert(v.toString(), QStringLiteral("ES:") + v.toString());
            }
            co_return QJsonDocument(QJsonObject{{QStringLiteral("translations"), translations}}).toJson();
        });
        translator.selectLocale(QStringLiteral("en"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/")); // the module lies at qrc:/Tilmora
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\nItem {\n"
                          "  property string label: Tr.t(\"Farms\")\n"
                          "  property string stage: Tr.t(\"Vegetative\")\n"
                          "  TranslatedNote { objectName: \"note\"; text: \"Water the plants\"; width: 200 }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *note = root->findChild<QQuickItem *>(QStringLiteral("note"));
        QVERIFY(note);
        QCOMPARE(root->property("label").toString(), QStringLiteral("Farms"));
        QTest::qWait(200);
        QCOMPARE(requests, 0);

        translator.selectLocale(QStringLiteral("es"));
        QTRY_COMPARE(root->property("label").toString(), QStringLiteral("ES:Farms"));
        QCOMPARE(root->property("stage").toString(), QStringLiteral("ES:Vegetative"));
        QCOMPARE(requests, 1);
        // What a person typed is shown as typed, and never sent to the machine.
        const auto shown = note->findChildren<QQuickItem *>();
        QVERIFY(std::any_of(shown.begin(), shown.end(), [](QQuickItem *item) {
            return item->isVisible() && item->property("text").toString() == QLatin1String("Water the plants");
        }));
        QVERIFY(std::none_of(shown.begin(), shown.end(), [](QQuickItem *item) {
            return item->property("text").toString().startsWith(QLatin1String("ES:"));
        }));
        QVERIFY(!sent.contains(QStringLiteral("Water the plants")));

        translator.selectLocale(QStringLiteral("en"));
        QCOMPARE(root->property("label").toString(), QStringLiteral("Farms"));
    }

    // A count shown by itself is grouped again when the language changes.
    void countsFollowTheLanguage()
    {
        Translator &translator = Translator::shared();
        translator.selectLocale(QStringLiteral("en"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\nItem { property real n: 12345\n"
                          "  property string shown: Tr.count(n) }\n",
                          QUrl(QStringLiteral("qrc:/count.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        const auto restore = qScopeGuard([&] { translator.selectLocale(QStringLiteral("en")); });
        QCOMPARE(root->property("shown").toString(), QStringLiteral("12,345"));
        translator.selectLocale(QStringLiteral("es"));
        QCOMPARE(root->property("shown").toString(), QStringLiteral("12.345"));
        root->setProperty("n", 1234567);
        QCOMPARE(root->property("shown").toString(), QStringLiteral("1.234.567"));
    }

    // A page title that is a name, tag or batch name is shown as typed in every
    // language; only the app's own titles are translated.
    void pageTitlesKeepNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("translateTitle");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fixed title") << "Harvests" << true << "ES:Harvests";
        QTest::newRow("batch name") << "FR3-2026-12-A" << false << "FR3-2026-12-A";
        QTest::newRow("space name") << "Flower Room 3" << false << "Flower Room 3";
    }
    void pageTitlesKeepNames()
    {
        QFETCH(QString, title);
        QFETCH(bool, translateTitle);
        QFETCH(QString, shown);
        Translator &translator = Translator::shared();
        translator.setFetch([](QJsonObject body) -> QCoro::Task<QByteArray> {
            QJsonObject translations;
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray())
                translations.insert(v.toString(), QStringLiteral("ES:") + v.toString());
            co_return QJsonDocument(QJsonObject{{QStringLiteral("translations"), translations}}).toJson();
        });
        translator.selectLocale(QStringLiteral("es"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\nPageHeader { width: 400 }\n",
                          QUrl(QStringLiteral("qrc:/header.qml")));
        std::unique_ptr<QObject> header(component.createWithInitialProperties(
            {{QStringLiteral("title"), title}, {QStringLiteral("translateTitle"), translateTitle}}));
        QVERIFY2(header, qPrintable(component.errorString()));
        auto *text = header->findChild<QQuickItem *>(QStringLiteral("pageTitle"));
        QVERIFY(text);
        // Wait for the translation of the fixed titles to arrive, then check every row.
        QTRY_COMPARE(Translator::shared().t(QStringLiteral("Harvests")), QStringLiteral("ES:Harvests"));
        QTRY_COMPARE(text->property("text").toString(), shown);
        translator.selectLocale(QStringLiteral("en"));
    }

    // A question whose title already holds a name (the space page's "Delete X?")
    // is translated once, where it is built, and shown as it came.
    void questionTitleIsTranslatedOnce()
    {
        Translator &translator = Translator::shared();
        translator.setFetch([](QJsonObject body) -> QCoro::Task<QByteArray> {
            QJsonObject translations;
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray())
                translations.insert(v.toString(), QStringLiteral("ES:") + v.toString());
            co_return QJsonDocument(QJsonObject{{QStringLiteral("translations"), translations}}).toJson();
        });
        translator.selectLocale(QStringLiteral("es"));
        QTRY_COMPARE(translator.t(QStringLiteral("Delete {0}?")), QStringLiteral("ES:Delete {0}?"));
        const QString title =
            translator.t(QStringLiteral("Delete {0}?")).replace(QStringLiteral("{0}"), QStringLiteral("Flower Room 3"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Tilmora\n"
                          "ApplicationWindow { width: 600; height: 400\n"
                          "  property alias dialog: question\n"
                          "  ConfirmDialog { id: question; translateTitle: false; message: \"m\" } }\n",
                          QUrl(QStringLiteral("qrc:/question.qml")));
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto *dialog = window->property("dialog").value<QObject *>();
        QVERIFY(dialog);
        dialog->setProperty("title", title);
        auto *header = dialog->property("header").value<QQuickItem *>();
        QVERIFY(header);
        QTest::qWait(500); // a second translation, were there one, would have arrived
        QCOMPARE(header->property("text").toString(), QStringLiteral("ES:Delete Flower Room 3?"));
        translator.selectLocale(QStringLiteral("en"));
    }

    // Names go into a translated sentence exactly as typed, whatever they hold:
    // "$&" and "$$" are replacement patterns to String.replace, "%1" to arg(),
    // and a "{1}" inside the first name must not be filled by the second.
    void namesGoInAsTyped_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("shown");
        QTest::newRow("dollar ampersand") << "Tr.format(\"Remove {0}?\", \"Tom $& Co\")"
                                          << "ES:Remove Tom $& Co?";
        QTest::newRow("double dollar") << "Tr.format(\"Remove {0}?\", \"Bed $$1\")"
                                       << "ES:Remove Bed $$1?";
        QTest::newRow("dollar quote") << "Tr.format(\"Remove {0}?\", \"A $` B\")"
                                      << "ES:Remove A $` B?";
        QTest::newRow("percent") << "Tr.format(\"Remove {0}?\", \"Room %1\")"
                                 << "ES:Remove Room %1?";
        QTest::newRow("two names") << "Tr.format(\"Plants moved to {0} from {1}\", [\"Bed {1}\", \"Row $&\"])"
                                   << "ES:Plants moved to Bed {1} from Row $&";
        QTest::newRow("number") << "Tr.format(\"Try again in {0} min\", 3)"
                                << "ES:Try again in 3 min";
    }
    void namesGoInAsTyped()
    {
        QFETCH(QString, expression);
        QFETCH(QString, shown);
        Translator &translator = Translator::shared();
        translator.setFetch([](QJsonObject body) -> QCoro::Task<QByteArray> {
            QJsonObject translations;
            for (const QJsonValue &v : body.value(QStringLiteral("texts")).toArray())
                translations.insert(v.toString(), QStringLiteral("ES:") + v.toString());
            co_return QJsonDocument(QJsonObject{{QStringLiteral("translations"), translations}}).toJson();
        });
        translator.selectLocale(QStringLiteral("es"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(
            ("import QtQuick\nimport Tilmora\nItem { property string shown: " + expression + " }\n").toUtf8(),
            QUrl(QStringLiteral("qrc:/format.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QTRY_COMPARE(root->property("shown").toString(), shown);
        translator.selectLocale(QStringLiteral("en"));
    }
};

TL_TEST_MAIN(TestTranslatorQml)
#include "tst_translatorqml.moc"

// The contrast of the theme's text colours against the backgrounds they are
// drawn on, in light and dark: body, secondary and status text must reach
// 4.5:1 (WCAG AA for normal text). Prints the whole table.

#include "Components/AppearanceSetting.h"
#include "Components/Theme.h"
#include "TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

#include <functional>

namespace {

struct Pair
{
    const char *text;
    const char *background;
    std::function<QColor(const Theme &)> foreground;
    std::function<QColor(const Theme &)> backdrop;
};

// A tinted card (attention banners, message bars) over the canvas.
QColor tinted(const Theme &t, const QColor &tint, double opacity)
{
    const QColor wash = t.faded(tint, opacity);
    const double a = wash.alphaF();
    const QColor c = t.canvas();
    return QColor::fromRgbF(float(wash.redF() * a + c.redF() * (1 - a)),
                            float(wash.greenF() * a + c.greenF() * (1 - a)),
                            float(wash.blueF() * a + c.blueF() * (1 - a)));
}

QList<Pair> pairs()
{
    const auto canvas = [](const Theme &t) { return t.canvas(); };
    const auto card = [](const Theme &t) { return t.card(); };
    const auto field = [](const Theme &t) { return t.field(); };
    QList<Pair> out;
    const QList<std::pair<const char *, std::function<QColor(const Theme &)>>> texts = {
        {"text", [](const Theme &t) { return t.slate(); }},
        {"secondaryText", [](const Theme &t) { return t.secondaryText(); }},
        {"moraText", [](const Theme &t) { return t.moraText(); }},
        {"amberText", [](const Theme &t) { return t.amberText(); }},
        {"redText", [](const Theme &t) { return t.redText(); }},
        {"waterText", [](const Theme &t) { return t.waterText(); }},
    };
    for (const auto &[name, colour] : texts) {
        out.append({name, "canvas", colour, canvas});
        out.append({name, "card", colour, card});
    }
    out.append({"text", "field", [](const Theme &t) { return t.slate(); }, field});
    out.append({"placeholderText", "field", [](const Theme &t) { return t.placeholderText(); }, field});
    out.append({"secondaryText", "field", [](const Theme &t) { return t.secondaryText(); }, field});
    for (const char *tint : {"mora", "amber", "red", "water"}) {
        const QString name = QString::fromLatin1(tint);
        out.append({"secondaryText", tint, [](const Theme &t) { return t.secondaryText(); },
                    [name](const Theme &t) { return tinted(t, t.named(name), 0.12); }});
        out.append({"text", tint, [](const Theme &t) { return t.slate(); },
                    [name](const Theme &t) { return tinted(t, t.named(name), t.dark() ? 0.18 : 0.12); }});
    }
    out.append(
        {"onAccent", "mora", [](const Theme &t) { return t.onAccent(); }, [](const Theme &t) { return t.mora(); }});
    out.append(
        {"onAccent", "red", [](const Theme &t) { return t.onAccent(); }, [](const Theme &t) { return t.red(); }});
    return out;
}

} // namespace

class TestThemeContrast : public QObject
{
    Q_OBJECT

private slots:
    // Choosing light or dark repaints at once: a colour taken by name follows
    // the choice as the theme's own colours do (no restart needed).
    void aChosenAppearanceAppliesAtOnce()
    {
        AppearanceSetting &appearance = AppearanceSetting::shared();
        const QString before = appearance.raw();
        appearance.setRaw(QStringLiteral("light"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tilmora\nQtObject {\n"
                          "    property color canvas: Theme.canvas\n"
                          "    property color tint: Theme.tints[\"amber\"]\n"
                          "    property color tintText: Theme.tintTexts[\"amber\"]\n}\n",
                          QUrl());
        std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));
        Theme theme;
        QCOMPARE(probe->property("tintText").value<QColor>(), theme.amberText());
        appearance.setRaw(QStringLiteral("dark"));
        QVERIFY(theme.dark());
        QCOMPARE(probe->property("canvas").value<QColor>(), theme.canvas());
        QCOMPARE(probe->property("tint").value<QColor>(), theme.amber());
        QCOMPARE(probe->property("tintText").value<QColor>(), theme.amberText());
        appearance.setRaw(before);
    }

    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void contrastMeetsAA()
    {
        QString table = QStringLiteral("%1 %2 %3 %4\n")
                            .arg(QStringLiteral("mode"), -6)
                            .arg(QStringLiteral("text"), -16)
                            .arg(QStringLiteral("on"), -8)
                            .arg(QStringLiteral("ratio"));
        QStringList failures;
        for (const char *mode : {"light", "dark"}) {
            AppearanceSetting::shared().setRaw(QString::fromLatin1(mode));
            Theme theme;
            QCOMPARE(theme.dark(), qstrcmp(mode, "dark") == 0);
            for (const Pair &pair : pairs()) {
                const double ratio = Theme::contrast(pair.foreground(theme), pair.backdrop(theme));
                const QString line = QStringLiteral("%1 %2 %3 %4")
                                         .arg(QLatin1String(mode), -6)
                                         .arg(QLatin1String(pair.text), -16)
                                         .arg(QLatin1String(pair.background), -8)
                                         .arg(ratio, 0, 'f', 2);
                table += line + u'\n';
                if (ratio < 4.5)
                    failures.append(line);
            }
        }
        qInfo().noquote() << table;
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }

    void contrastFormula_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("expected");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << 1.0;
        QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
        // Half-transparent black over white blends to a mid grey first.
        QTest::newRow("translucent black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }

    void contrastFormula()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(double, expected);
        QVERIFY2(qAbs(Theme::contrast(foreground, background) - expected) < 0.05,
                 qPrintable(QString::number(Theme::contrast(foreground, background))));
    }
};

TL_TEST_MAIN(TestThemeContrast)
#include "tst_themecontrast.moc"

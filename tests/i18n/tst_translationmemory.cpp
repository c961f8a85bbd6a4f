// The reviewed Spanish memory in front of the machine translator: lookups,
// templates, plural forms, the glossary, and that every text the app hands the
// translator has a reviewed entry.
#include "TranslationMemory.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A C++ or JavaScript string literal's text.
QString unescape(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        if (c != u'\\' || i + 1 == literal.size()) {
            out += c;
            continue;
        }
        const QChar n = literal.at(++i);
        if (n == u'n')
            out += u'\n';
        else if (n == u't')
            out += u'\t';
        else if (n == u'u' && i + 4 < literal.size()) {
            out += QChar(literal.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
        } else
            out += n;
    }
    return out;
}

// A double-quoted literal; its text is the first group.
const QString kLiteral = QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");

void collect(const QString &text, const QRegularExpression &pattern, const QString &where, QMap<QString, QString> &out)
{
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString source = unescape(m.captured(1)).trimmed();
        if (!source.isEmpty() && !out.contains(source))
            out.insert(source, where);
    }
}

// Literals given to properties that a component translates itself
// (`ConfirmDialog { title: "Delete space?" }`), found inside the component's block.
void collectComponentTexts(const QString &text, const QString &where, QMap<QString, QString> &out)
{
    static const QList<std::pair<QString, QStringList>> kTranslatedInside = {
        {QStringLiteral("ConfirmDialog"), {QStringLiteral("title"), QStringLiteral("confirmText"), QStringLiteral("cancelText")}},
        {QStringLiteral("FormSection"), {QStringLiteral("header"), QStringLiteral("footer")}},
        {QStringLiteral("PageHeader"), {QStringLiteral("title")}},
    };
    for (const auto &[component, properties] : kTranslatedInside) {
        const QRegularExpression open(QStringLiteral("\\b") + component + QStringLiteral("\\s*\\{"));
        for (auto it = open.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            int depth = 1;
            qsizetype i = m.capturedEnd();
            const qsizetype start = i;
            for (; i < text.size() && depth > 0; ++i) {
                if (text.at(i) == u'{')
                    ++depth;
                else if (text.at(i) == u'}')
                    --depth;
            }
            const QString block = text.mid(start, i - start);
            for (const QString &property : properties)
                collect(block, QRegularExpression(QStringLiteral("(?:^|[;\\s])") + property + QStringLiteral("\\s*:\\s*") + kLiteral),
                        where, out);
        }
    }
}

// Every source text the app hands the translator, with the file it was found in:
// QML `Tr.t("...")`, `QT_TR_NOOP("...")` in QML and C++ (texts translated where
// they are shown), C++ `t(QStringLiteral("..."))`, component properties that are
// translated inside, and the release notes.
QMap<QString, QString> appTexts()
{
    QMap<QString, QString> out;
    const QRegularExpression qmlCall(QStringLiteral("\\bTr\\.t\\(\\s*") + kLiteral);
    const QRegularExpression noop(QStringLiteral("\\bQT_TR_NOOP\\(\\s*") + kLiteral);
    const QRegularExpression cppCall(QStringLiteral("\\bt\\(\\s*QStringLiteral\\(\\s*") + kLiteral);
    QDirIterator files(QStringLiteral(TL_SOURCE_DIR "/app"), {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = path.mid(QStringLiteral(TL_SOURCE_DIR).size() + 1);
        collect(text, noop, where, out);
        if (path.endsWith(QLatin1String(".qml"))) {
            collect(text, qmlCall, where, out);
            collectComponentTexts(text, where, out);
        } else {
            collect(text, cppCall, where, out);
        }
    }
    QFile notes(QStringLiteral(TL_SOURCE_DIR "/app/Views/ReleaseNotes.json"));
    if (notes.open(QIODevice::ReadOnly)) {
        const QJsonArray releases = QJsonDocument::fromJson(notes.readAll()).object().value(QStringLiteral("releases")).toArray();
        for (const QJsonValue &release : releases) {
            out.insert(release[QStringLiteral("title")].toString(), QStringLiteral("app/Views/ReleaseNotes.json"));
            for (const QJsonValue &item : release[QStringLiteral("items")].toArray())
                out.insert(item.toString(), QStringLiteral("app/Views/ReleaseNotes.json"));
        }
    }
    out.remove(QString());
    return out;
}

} // namespace

class TestTranslationMemory : public QObject
{
    Q_OBJECT

private slots:
    void spanish_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "Farms" << "Granjas";
        QTest::newRow("greeting") << "Good afternoon" << "Buenas tardes";
        QTest::newRow("settings") << "App Settings" << "Ajustes de la app";
        QTest::newRow("phrase after a number") << "Metrc entries are overdue" << "entradas de Metrc vencidas";
        QTest::newRow("template, plural") << "12 plants selected" << "12 plantas seleccionadas";
        QTest::newRow("template, singular") << "1 plants selected" << "1 planta seleccionada";
        QTest::newRow("template, grouped number") << "1,500 plants selected" << "1,500 plantas seleccionadas";
        QTest::newRow("quoted value") << "Delete \"Flower Room 2\"?" << "¿Eliminar \"Flower Room 2\"?";
        QTest::newRow("proper name kept") << "Metrc" << "Metrc";
    }
    void spanish()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QCOMPARE(TranslationMemory::spanish().lookup(source).value_or(QStringLiteral("<none>")), expected);
    }

    void notInTheMemory()
    {
        QVERIFY(!TranslationMemory::spanish().lookup(QStringLiteral("Water the plants on bench 4")));
        QVERIFY(!TranslationMemory::spanish().lookup(QString()));
    }

    void templates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("none") << "Farms" << "Farms" << QStringList();
        QTest::newRow("numbers") << "3 of 12 done" << "{0} of {1} done" << QStringList{"3", "12"};
        QTest::newRow("decimal and quote") << "Move 2.5 g to \"Dry A\"" << "Move {0} g to {1}"
                                           << QStringList{"2.5", "\"Dry A\""};
        QTest::newRow("curly quotes") << "Archive \u201cRoom\u201d" << "Archive {0}" << QStringList{"\u201cRoom\u201d"};
    }
    void templates()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QStringList, values);
        const auto t = TranslationMemory::abstract(text);
        QCOMPARE(t.key, key);
        QCOMPARE(t.values, values);
    }

    void placeholdersMayMoveAndChooseForms()
    {
        TranslationMemory memory;
        memory.add(QStringLiteral("{0} of {1} plants counted"),
                   QStringLiteral("{1} {1:planta|plantas}, {0} {0:contada|contadas}"));
        QCOMPARE(memory.lookup(QStringLiteral("1 of 20 plants counted")).value(),
                 QStringLiteral("20 plantas, 1 contada"));
        QCOMPARE(memory.lookup(QStringLiteral("3 of 1 plants counted")).value(), QStringLiteral("1 planta, 3 contadas"));
    }

    void glossaryBeforeTheMachine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("longest term first") << "Move the plant lot to the drying room"
                                            << "Move the lote de plantas to the cuarto de secado";
        QTest::newRow("case kept") << "Farm notes" << "Granja notes";
        QTest::newRow("whole words only") << "Farmer tagged it" << "Farmer tagged it";
        QTest::newRow("plural term") << "Two harvests" << "Two cosechas";
    }
    void glossaryBeforeTheMachine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TranslationMemory::spanish().applyGlossary(text), expected);
    }

    // A new screen cannot ship texts that only the machine would translate.
    void everyAppTextHasAReviewedEntry()
    {
        const TranslationMemory &memory = TranslationMemory::spanish();
        const QMap<QString, QString> texts = appTexts();
        QVERIFY2(texts.size() > 100, "the extraction found almost nothing: check its patterns");
        QStringList missing;
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            if (!memory.lookup(it.key()) && !memory.contains(it.key()))
                missing.append(it.value() + QStringLiteral(": ") + it.key());
        }
        if (!missing.isEmpty())
            qWarning().noquote() << "Texts without a Spanish entry in localbackend/translations/es-memory.tsv:\n  " +
                                        missing.join(QStringLiteral("\n  "));
        QCOMPARE(missing.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTranslationMemory)
#include "tst_translationmemory.moc"

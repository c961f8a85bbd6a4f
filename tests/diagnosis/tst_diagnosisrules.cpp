#include "Diagnosis/PlantDiagnosisHistoryViewModel.h"
#include "Diagnosis/PlantDiagnosisResultModel.h"
#include "Diagnosis/PlantDiagnosisSheetModel.h"
#include "Help/HelpGuideChatModel.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "diagnosis/HelpContent.h"
#include "diagnosis/MarkdownText.h"
#include "diagnosis/PlantDiagnosis.h"
#include "i18n/Translator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// The rules of plant checks and help that need no backend: strict records,
// severity styling, the Markdown renderer, the help guides and their search,
// the guide chat's request and answer, the photo's downscale.
namespace {

// The permission keys the database knows: the rows its migrations insert into
// the permissions table.
QStringList catalogue()
{
    static const QRegularExpression insert(QStringLiteral("INSERT\\s+INTO\\s+(?:public\\.)?permissions\\s*\\("),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression row(QStringLiteral("\\(\\s*'([a-z]+(?:\\.[a-z]+)+)'\\s*,\\s*'[a-z]+'"));
    QSet<QString> keys;
    const QDir folder(QStringLiteral(TL_SOURCE_DIR "/supabase/migrations"));
    for (const QString &name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString sql = QString::fromUtf8(file.readAll());
        for (auto it = insert.globalMatch(sql); it.hasNext();) {
            const qsizetype from = it.next().capturedEnd();
            const qsizetype end = sql.indexOf(u';', from);
            const QString rows = sql.mid(from, end < 0 ? -1 : end - from);
            for (auto r = row.globalMatch(rows); r.hasNext();)
                keys.insert(r.next().captured(1));
        }
    }
    QStringList out(keys.begin(), keys.end());
    out.sort();
    return out;
}

} // namespace

class TestDiagnosisRules : public QObject
{
    Q_OBJECT

    static QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

private slots:
    void recordDecoding_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("decodes");
        const QString base = QStringLiteral(
            R"("id":"d1","premises_id":"f1","photo_path":"org/o/plant-diagnosis/A.jpg","status":"complete")");
        QTest::newRow("required only") << u'{' + base + u'}' << true;
        QTest::newRow("nulls and unknown key")
            << u'{' + base + QStringLiteral(R"(,"findings":null,"confidence":null,"extra":5})") << true;
        QTest::newRow("integer confidence") << u'{' + base + QStringLiteral(R"(,"confidence":1})") << true;
        QTest::newRow("missing photo_path")
            << QStringLiteral(R"({"id":"d1","premises_id":"f1","status":"x"})") << false;
        QTest::newRow("null status") << QStringLiteral(
                                            R"({"id":"d1","premises_id":"f1","photo_path":"p","status":null})")
                                     << false;
        QTest::newRow("finding without evidence")
            << u'{' + base + QStringLiteral(R"(,"findings":[{"name":"a","category":"pest","confidence":0.5}]})")
            << false;
        QTest::newRow("finding confidence as text")
            << u'{' + base +
                   QStringLiteral(R"(,"findings":[{"name":"a","category":"pest","confidence":"0.5","evidence":"e"}]})")
            << false;
        QTest::newRow("reference without url")
            << u'{' + base + QStringLiteral(R"(,"reference_citations":[{"label":"a"}]})") << false;
        QTest::newRow("reference with null source")
            << u'{' + base + QStringLiteral(R"(,"reference_citations":[{"label":"a","url":"u","source":null}]})")
            << true;
        QTest::newRow("plan as array") << u'{' + base + QStringLiteral(R"(,"treatment_plan":[]})") << false;
        QTest::newRow("steps with a number") << u'{' + base + QStringLiteral(R"(,"completed_steps":["a",1]})") << false;
    }
    void recordDecoding()
    {
        QFETCH(QString, row);
        QFETCH(bool, decodes);
        const QJsonObject o = QJsonDocument::fromJson(row.toUtf8()).object();
        bool ok = true;
        try {
            PlantDiagnosisRecord::fromJson(o);
        } catch (const DecodingError &) {
            ok = false;
        }
        QCOMPARE(ok, decodes);
    }

    void absentNullAndEmptyStayApart()
    {
        const auto r = PlantDiagnosisRecord::fromJson(json(
            R"({"id":"d","premises_id":"f","photo_path":"p","status":"Complete","completed_steps":[],"treatment_plan":{},"confidence":1})"));
        QVERIFY(r.completed_steps.has_value());
        QVERIFY(r.completed_steps->isEmpty());
        QVERIFY(r.treatment_plan.has_value());
        QVERIFY(!r.treatment_plan->immediate && !r.treatment_plan->ongoing && !r.treatment_plan->prevention);
        QVERIFY(!r.findings.has_value());
        QCOMPARE(*r.confidence, 1.0);
        QVERIFY(!r.isComplete()); // "Complete" is not "complete"
        const auto f = PlantDiagnosisRecord::Finding{QStringLiteral("Mildew"), QStringLiteral("disease"), 0.4, {}};
        QCOMPARE(f.identity(), QStringLiteral("disease-Mildew"));
        QVERIFY(!PlantDiagnosisMessage::fromJson(json(R"({"id":"m","role":"User","content":"x"})")).isUser());
        QVERIFY(PlantDiagnosisMessage::fromJson(json(R"({"id":"m","role":"user","content":"x"})")).isUser());
    }

    void severityStyle_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("healthy") << "healthy" << true << "mora"
                                 << "checkmark.seal.fill";
        QTest::newRow("low") << "low" << true << "mora"
                             << "info.circle.fill";
        QTest::newRow("moderate") << "moderate" << true << "amber"
                                  << "exclamationmark.circle.fill";
        QTest::newRow("high") << "high" << true << "red"
                              << "exclamationmark.triangle.fill";
        QTest::newRow("critical") << "critical" << true << "red"
                                  << "exclamationmark.triangle.fill";
        QTest::newRow("High") << "High" << true << "slate"
                              << "questionmark.circle";
        QTest::newRow("none") << "" << false << "slate"
                              << "questionmark.circle";
    }
    void severityStyle()
    {
        QFETCH(QString, severity);
        QFETCH(bool, present);
        QFETCH(QString, tint);
        QFETCH(QString, symbol);
        const std::optional<QString> s = present ? std::optional(severity) : std::nullopt;
        QCOMPARE(DiagnosisStyle::severityTint(s), tint);
        QCOMPARE(DiagnosisStyle::severitySymbol(s), symbol);
    }

    void categoryAndLabels()
    {
        QCOMPARE(DiagnosisStyle::categoryTint(QStringLiteral("environment")), QStringLiteral("water"));
        QCOMPARE(DiagnosisStyle::categorySymbol(QStringLiteral("environment")), QStringLiteral("thermometer.sun"));
        QCOMPARE(DiagnosisStyle::categoryTint(QStringLiteral("Pest")), QStringLiteral("slate"));
        QCOMPARE(DiagnosisStyle::labelForm(QStringLiteral("very_high")), QStringLiteral("Very High"));
        QCOMPARE(DiagnosisStyle::labelForm(QStringLiteral("very high")), QStringLiteral("Very high"));
        QCOMPARE(DiagnosisStyle::labelForm(QStringLiteral("healthy")), QStringLiteral("Healthy"));
        QCOMPARE(DiagnosisStyle::wholePercent(0.876), std::optional<int>(87));
        QCOMPARE(DiagnosisStyle::wholePercent(0.999), std::optional<int>(99));
        QVERIFY(!DiagnosisStyle::wholePercent(std::numeric_limits<double>::infinity()));
    }

    void markdownBlocks()
    {
        using K = MarkdownText::Block::Kind;
        using B = MarkdownText::Block;
        QCOMPARE(MarkdownText::blocks(QStringLiteral(" \n\t\n")), QList<B>{});
        QCOMPARE(MarkdownText::blocks(QStringLiteral("one\ntwo\n\nthree\n")),
                 (QList<B>{{K::Paragraph, QStringLiteral("one\ntwo"), 0, {}},
                           {K::Paragraph, QStringLiteral("three"), 0, {}}}));
        QCOMPARE(MarkdownText::blocks(QStringLiteral("a\n  - b\n* c\n1.\tword\n12. more\n1.5 g\n#### four\n##  two")),
                 (QList<B>{{K::Paragraph, QStringLiteral("a"), 0, {}},
                           {K::ListItem, QStringLiteral("b"), 0, {}},
                           {K::ListItem, QStringLiteral("c"), 0, {}},
                           {K::ListItem, QStringLiteral("word"), 0, QStringLiteral("1.")},
                           {K::ListItem, QStringLiteral("more"), 0, QStringLiteral("12.")},
                           {K::Paragraph, QStringLiteral("1.5 g\n#### four"), 0, {}},
                           {K::Heading, QStringLiteral(" two"), 2, {}}}));
    }

    // Lines end the same whether written with LF, CR LF or CR.
    void markdownLineEnds_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("LF") << QStringLiteral("Para one\n\nPara two\n- item");
        QTest::newRow("CR LF") << QStringLiteral("Para one\r\n\r\nPara two\r\n- item\r\n");
        QTest::newRow("CR") << QStringLiteral("Para one\r\rPara two\r- item");
    }
    void markdownLineEnds()
    {
        QFETCH(QString, content);
        using K = MarkdownText::Block::Kind;
        using B = MarkdownText::Block;
        QCOMPARE(MarkdownText::blocks(content), (QList<B>{{K::Paragraph, QStringLiteral("Para one"), 0, {}},
                                                          {K::Paragraph, QStringLiteral("Para two"), 0, {}},
                                                          {K::ListItem, QStringLiteral("item"), 0, {}}}));
    }

    void markdownInline_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("rich");
        QTest::newRow("strong") << "a **b** c"
                                << "a <b>b</b> c";
        QTest::newRow("no flanking") << "a ** b ** c"
                                     << "a ** b ** c";
        QTest::newRow("emphasis") << "_x_ and *y*"
                                  << "<i>x</i> and <i>y</i>";
        const QString code =
            QStringLiteral("<code style=\"font-family: 'Menlo', 'DejaVu Sans Mono', 'Liberation Mono', monospace; "
                           "background-color: #2e808080;\">");
        QTest::newRow("code keeps markers") << "`a *b* <c>`" << code + "a *b* &lt;c&gt;</code>";
        // What the parser would take as a block of its own stays as written, on its own line.
        QTest::newRow("rule of stars") << "Para before rule\n***\nafter rule"
                                       << "Para before rule<br>***<br>after rule";
        QTest::newRow("rule of underscores") << "before\n___\nafter"
                                             << "before<br>___<br>after";
        QTest::newRow("rule of dashes, spaced") << "before\n- - -\nafter"
                                                << "before<br>- - -<br>after";
        QTest::newRow("fence") << "Run:\n```\nnpm test\n```\ndone"
                               << "Run:<br>```<br>npm test<br>```<br>done";
        QTest::newRow("tilde fence") << "a\n~~~\nb\n~~~"
                                     << "a<br>~~~<br>b<br>~~~";
        QTest::newRow("link reference") << "See [ref].\n[ref]: https://example.org"
                                        << "See [ref].<br>[ref]: https://example.org";
        QTest::newRow("https link") << "[site](https://example.org/a?b=1&c=2)"
                                    << "<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>";
        QTest::newRow("script link is text") << "[x](javascript:alert(1))"
                                             << "x";
        QTest::newRow("script tag is text") << "<script>alert(1)</script>"
                                            << "&lt;script&gt;alert(1)&lt;/script&gt;";
        QTest::newRow("img tag is text") << "<img src=\"http://e.org/a.png\">"
                                         << "&lt;img src=&quot;http://e.org/a.png&quot;&gt;";
        QTest::newRow("image shows its words") << "![a leaf](http://e.org/a.png)"
                                               << "a leaf";
        QTest::newRow("quote stays literal") << "> quoted"
                                             << "&gt; quoted";
        QTest::newRow("line feed kept") << "one\ntwo"
                                        << "one<br>two";
        QTest::newRow("strike") << "~~old~~"
                                << "<s>old</s>";
        QTest::newRow("indented continuation line") << "one\n  two\n\tthree"
                                                    << QStringLiteral("one<br>\u00a0\u00a0two<br>"
                                                                      "\u00a0\u00a0\u00a0\u00a0three");
        QTest::newRow("indent of a continuation in code")
            << "one\n  `two`" << QStringLiteral("one<br>\u00a0\u00a0") + code + QStringLiteral("two</code>");
    }
    void markdownInline()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, rich);
        QCOMPARE(MarkdownText::inlineRichText(markdown), rich);
    }

    // As the text item draws it: a code span on a wash of its own, in a fixed-width face; the words around it plain.
    void codeSpansStandApart()
    {
        QTextDocument document;
        document.setHtml(MarkdownText::inlineRichText(QStringLiteral("Run `npm test` now")));
        QTextCharFormat code, words;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                (fragment.text() == QLatin1String("npm test") ? code : words) = fragment.charFormat();
            }
        QVERIFY(code.background().style() != Qt::NoBrush);
        QVERIFY(code.background().color().alpha() > 0);
        QCOMPARE(words.background().style(), Qt::NoBrush);
        QVERIFY(code.fontFamilies().toStringList().contains(QStringLiteral("DejaVu Sans Mono")));
    }

    // A ticked step is the same step in every language: keys carry the stored
    // English title, and keys once written under a translated title read back
    // as that step.
    void stepKeysHoldAcrossLanguages_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("key");
        QTest::newRow("English") << QStringLiteral("Prevention-1") << QStringLiteral("Prevention-1");
        QTest::newRow("Spanish title") << QStringLiteral("Prevención-0") << QStringLiteral("Prevention-0");
        QTest::newRow("Spanish, two digits") << QStringLiteral("Inmediato-10") << QStringLiteral("Immediate-10");
        QTest::newRow("unknown title kept") << QStringLiteral("Other-2") << QStringLiteral("Other-2");
        QTest::newRow("no dash") << QStringLiteral("Prevention") << QStringLiteral("Prevention");
    }
    void stepKeysHoldAcrossLanguages()
    {
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QCOMPARE(PlantDiagnosisResultModel::storedStepKey(stored), key);
    }
    void stepKeysAreEnglishWhateverTheLanguage()
    {
        const QString before = Translator::shared().locale();
        const auto restore = qScopeGuard([&] { Translator::shared().selectLocale(before); });
        PlantDiagnosisResultModel result;
        result.setRecord(QJsonDocument::fromJson(
                             R"({"id":"d","premises_id":"f","photo_path":"p","status":"complete","confidence":1,)"
                             R"("treatment_plan":{"prevention":["Space plants","Check weekly"]}})")
                             .object()
                             .toVariantMap());
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("es")}) {
            Translator::shared().selectLocale(language);
            const QVariantMap section = result.sections().value(0).toMap();
            QCOMPARE(section.value(QStringLiteral("title")).toString(),
                     language == QLatin1String("es") ? QStringLiteral("Prevención") : QStringLiteral("Prevention"));
            const QVariantList steps = section.value(QStringLiteral("steps")).toList();
            QCOMPARE(steps.size(), 2);
            QCOMPARE(steps.at(1).toMap().value(QStringLiteral("key")).toString(), QStringLiteral("Prevention-1"));
        }
    }

    void links()
    {
        QVERIFY(MarkdownText::isOpenableLink(QStringLiteral("https://example.org")));
        QVERIFY(MarkdownText::isOpenableLink(QStringLiteral("http://example.org/x")));
        QVERIFY(!MarkdownText::isOpenableLink(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!MarkdownText::isOpenableLink(QStringLiteral("javascript:alert(1)")));
        QVERIFY(!MarkdownText::isOpenableLink(QString()));
        QCOMPARE(PlantDiagnosisResultModel::referenceTarget(QString()).scheme(), QStringLiteral("https"));
    }

    void visibleTopics_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("none") << QStringList{} << QStringList{"basics", "overview", "app-settings", "web"};
        QTest::newRow("plants without spaces")
            << QStringList{"plants.read"}
            << QStringList{"basics", "overview", "plants", "scan", "diagnosis", "history", "app-settings", "web"};
        // Farms and site plans show for either key that opens them; no role holds a farms-only key.
        QTest::newRow("site plans alone")
            << QStringList{"siteplans.read"} << QStringList{"basics", "overview", "farms", "app-settings", "web"};
        QTest::newRow("spaces") << QStringList{"locations.read"}
                                << QStringList{"basics", "overview", "farms", "spaces", "app-settings", "web"};
        QTest::newRow("farm settings for who may edit the farm")
            << QStringList{"farms.update"} << QStringList{"basics", "overview", "farm-settings", "app-settings", "web"};
        QTest::newRow("every key of the catalogue")
            << catalogue() << QStringList{"basics",       "overview",  "farms",   "spaces",        "farm-settings",
                                          "tags",         "plants",    "scan",    "diagnosis",     "harvests",
                                          "queue",        "tasks",     "counts",  "certificates",  "team",
                                          "crew",         "documents", "history", "notifications", "email-templates",
                                          "app-settings", "web"};
    }
    void visibleTopics()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const HelpTopic &t : HelpContent::visibleTopics(QSet<QString>(keys.begin(), keys.end())))
            got << t.id;
        QCOMPARE(got, ids);
    }

    // A guide gated by a key no role can hold would never show.
    void guidesAskForKeysThatExist()
    {
        const QStringList keys = catalogue();
        QVERIFY2(keys.size() > 20, "the permission catalogue was not found in the migrations");
        for (const HelpTopic &t : HelpContent::topics())
            for (const QString &key : t.permissions)
                QVERIFY2(keys.contains(key), qPrintable(t.id + QStringLiteral(" asks for ") + key));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("blank") << " \t" << QStringList{"basics",    "overview", "plants",       "scan",
                                                       "diagnosis", "history",  "app-settings", "web"};
        QTest::newRow("two words any case") << "TAG  scan" << QStringList{"overview", "scan"};
        QTest::newRow("keyword only") << "qr" << QStringList{"scan"};
        QTest::newRow("hidden topic") << "dual control" << QStringList{};
        QTest::newRow("no match") << "zebra" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const HelpTopic &t : HelpContent::matchingTopics(query, {QStringLiteral("plants.read")}))
            got << t.id;
        QCOMPARE(got, ids);
    }

    // The layout the guide is told is the one this desktop shows: its sidebar, in its order.
    void knowledge()
    {
        const QString none = HelpContent::guideKnowledge({});
        QVERIFY2(none.contains(QStringLiteral("\nSidebar (a tab bar in a narrow window), top to bottom: Overview; App "
                                              "Settings sits below them.\n")),
                 qPrintable(none));
        QVERIFY(none.endsWith(QStringLiteral("## On the web portal\n") + HelpContent::topics().last().intro +
                              QStringLiteral("\n")));
        const QString all = HelpContent::guideKnowledge(
            {QStringLiteral("plants.read"), QStringLiteral("locations.read"), QStringLiteral("harvests.read"),
             QStringLiteral("compliance.read"), QStringLiteral("certificates.read")});
        QVERIFY(all.contains(QStringLiteral(
            "top to bottom: Overview, Spaces, Harvests, Metrc Queue, Plant Search, Certificates; App Settings")));
        QVERIFY(!all.contains(QStringLiteral("NOT a tab")));
        QVERIFY(!all.contains(QStringLiteral("person menu")));
        QVERIFY(all.contains(QStringLiteral("How to:\n1. ")));
        QVERIFY(!all.contains(QStringLiteral("getting started")));
    }

    void localAnswer_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("title");
        QTest::newRow("wet weight") << "wet weight"
                                    << "Harvests";
        QTest::newRow("verify an entry") << "how do I verify an entry"
                                         << "Metrc Queue";
        QTest::newRow("tie goes to the first") << "renew license"
                                               << "The basics";
        QTest::newRow("capitals") << "WET WEIGHT"
                                  << "Harvests";
        QTest::newRow("short words only") << "qr"
                                          << "";
    }
    void localAnswer()
    {
        QFETCH(QString, question);
        QFETCH(QString, title);
        const QSet<QString> all{QStringLiteral("harvests.read"), QStringLiteral("compliance.read"),
                                QStringLiteral("certificates.read"), QStringLiteral("plants.read")};
        const QString answer = HelpContent::localAnswer(question, all);
        if (title.isEmpty())
            QVERIFY(answer.contains(QStringLiteral("couldn't match that to a guide")));
        else
            QVERIFY2(answer.contains(QStringLiteral("**") + title + QStringLiteral("**:\n\n")), qPrintable(answer));
    }

    void guideRequestKeepsTheLastEight()
    {
        QList<HelpGuideChatModel::Message> before;
        for (int i = 0; i < 18; ++i)
            before.append({QString::number(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                           QStringLiteral("m%1").arg(i)});
        const QJsonObject body = HelpGuideChatModel::requestBody(QStringLiteral("org"), QStringLiteral("q"), before,
                                                                 QStringLiteral("k"), QStringLiteral("s"));
        QCOMPARE(body.keys(),
                 (QStringList{"history", "knowledge", "language", "message", "org_id", "platform", "session_id"}));
        const QJsonArray history = body.value(QStringLiteral("history")).toArray();
        QCOMPARE(history.size(), 8);
        QCOMPARE(history.first()[QStringLiteral("content")].toString(), QStringLiteral("m10"));
        QCOMPARE(history.last()[QStringLiteral("content")].toString(), QStringLiteral("m17"));
        QCOMPARE(HelpGuideChatModel::requestBody({}, {}, {}, {}, {}).value(QStringLiteral("history")).toArray().size(),
                 0);
    }

    void guideAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("called");
        QTest::addColumn<QString>("answer");
        QTest::newRow("reply trimmed") << QByteArray("{\"reply\":\"\\n\\n  Found it. \\n\",\"matches\":1}") << true
                                       << "reply";
        QTest::newRow("searched, no match") << QByteArray("{\"reply\":\"\",\"matches\":0}") << true << "unmatched";
        QTest::newRow("blank reply") << QByteArray("{\"reply\":\"   \"}") << true << "local";
        QTest::newRow("no reply") << QByteArray("{\"answer\":\"x\"}") << true << "local";
        QTest::newRow("not an object") << QByteArray("[\"x\"]") << true << "local";
        QTest::newRow("failed call") << QByteArray() << false << "local";
    }
    void guideAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, called);
        QFETCH(QString, answer);
        const QSet<QString> keys{QStringLiteral("harvests.read")};
        const QString shown = HelpGuideChatModel::answerFrom(called ? std::optional(body) : std::nullopt,
                                                             QStringLiteral("wet weight"), keys);
        if (answer == QLatin1String("local"))
            QCOMPARE(shown, HelpContent::localAnswer(QStringLiteral("wet weight"), keys));
        else if (answer == QLatin1String("unmatched"))
            QCOMPARE(shown, HelpContent::unmatchedAnswer(QStringLiteral("wet weight"), keys));
        else
            QCOMPARE(shown, QStringLiteral("Found it."));
    }

    // A search that ran and found nothing says so; only an unreachable one says it could not be reached.
    void unmatchedAnswer_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("text");
        QTest::newRow("near a guide") << "weighing the wet harvest"
                                      << "The help search found no passage with those words, but this looks "
                                         "related to **Harvests**:";
        QTest::newRow("near nothing") << "zebra"
                                      << "The help search found no guide about that. Try other words, or the search "
                                         "on the Help screen.";
    }
    void unmatchedAnswer()
    {
        QFETCH(QString, question);
        QFETCH(QString, text);
        const QString answer = HelpContent::unmatchedAnswer(question, {QStringLiteral("harvests.read")});
        QVERIFY2(answer.startsWith(text), qPrintable(answer));
        QVERIFY(!answer.contains(QStringLiteral("couldn't reach")));
    }

    // Guides speak of a desktop: things are clicked, not tapped (a button's own label aside).
    void guidesUseDesktopWords()
    {
        static const QRegularExpression touch(QStringLiteral("\\b(tap|taps|tapped|pinch|swipe|pull down)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        for (const HelpTopic &t : HelpContent::topics()) {
            QStringList texts{t.intro};
            texts += t.steps;
            texts << t.outro.value_or(QString());
            for (QString text : std::as_const(texts)) {
                text.remove(QStringLiteral("Tap buildings on map"));
                QVERIFY2(!touch.match(text).hasMatch(), qPrintable(t.id + u' ' + text));
            }
        }
    }

    void guideChatSendsOnceAtATime()
    {
        HelpGuideChatModel chat;
        chat.setInput(QStringLiteral("  \n "));
        QVERIFY(!chat.canSend());
        chat.send(QStringLiteral("  \n "));
        QVERIFY(!chat.sending());
        chat.setInput(QStringLiteral("typed"));
        chat.send(QStringLiteral(" How do I scan a plant tag? "));
        QCOMPARE(chat.input(), QString());
        // Without a backend the answer is the built-in one, never an error.
        QTRY_VERIFY_WITH_TIMEOUT(!chat.sending(), 10000);
        QCOMPARE(chat.messages().size(), 2);
        QCOMPARE(chat.messages().first().toMap().value(QStringLiteral("content")).toString(),
                 QStringLiteral("How do I scan a plant tag?"));
        QCOMPARE(chat.messages().last().toMap().value(QStringLiteral("content")).toString(),
                 HelpContent::localAnswer(QStringLiteral("How do I scan a plant tag?"), {}));
        QCOMPARE(chat.errorText(), QString());
    }

    void downscale_data()
    {
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<QSize>("sent");
        QTest::newRow("4000x3000") << QSize(4000, 3000) << QSize(1600, 1200);
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(1200, 1600);
        QTest::newRow("1600x900") << QSize(1600, 900) << QSize(1600, 900);
        QTest::newRow("800x600") << QSize(800, 600) << QSize(800, 600);
    }
    void downscale()
    {
        QFETCH(QSize, photo);
        QFETCH(QSize, sent);
        QImage image(photo, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray jpeg = PlantDiagnosisSheetModel::downscaledJpeg(image, 1600, 0.7);
        QBuffer buffer(&jpeg);
        QImageReader reader(&buffer, "jpeg");
        QCOMPARE(reader.size(), sent);
        QVERIFY(PlantDiagnosisSheetModel::downscaledJpeg(QImage(), 1600, 0.7).isEmpty());
    }

    void photoPathAndTaskRow()
    {
        QCOMPARE(PlantDiagnosisSheetModel::photoPath(QStringLiteral("o1"), QStringLiteral("ab-cd")),
                 QStringLiteral("org/o1/plant-diagnosis/AB-CD.jpg"));
        const auto bare = PlantDiagnosisRecord::fromJson(
            json(R"({"id":"d","premises_id":"f","photo_path":"p","status":"complete"})"));
        const QJsonObject row = PlantDiagnosisResultModel::taskRow(bare, QStringLiteral("o"), QStringLiteral("u"),
                                                                   QStringLiteral("Step"), QStringLiteral("Note"));
        QVERIFY(!row.contains(QStringLiteral("location_id")));
        QVERIFY(!row.value(QStringLiteral("details")).toObject().contains(QStringLiteral("plant_ids")));
        QCOMPARE(row.value(QStringLiteral("task_type")).toString(), QStringLiteral("general"));
    }

    void historyQueryAndDates()
    {
        const auto both =
            PlantDiagnosisHistoryViewModel::query(QStringLiteral("o"), QStringLiteral("p"), QStringLiteral("f"));
        QCOMPARE(both.last(), (std::pair<QString, QString>{QStringLiteral("plant_id"), QStringLiteral("eq.p")}));
        QCOMPARE(both.size(), 5);
        QCOMPARE(PlantDiagnosisHistoryViewModel::query(QStringLiteral("o"), {}, {}).size(), 4);
        QVERIFY(PlantDiagnosisHistoryViewModel::createdAt(QStringLiteral("2026-05-01T12:00:00.123456+00:00")));
        QVERIFY(PlantDiagnosisHistoryViewModel::createdAt(QStringLiteral("2026-05-01T12:00:00Z")));
        QVERIFY(!PlantDiagnosisHistoryViewModel::createdAt(QStringLiteral("yesterday")));
    }
};

TL_TEST_MAIN(TestDiagnosisRules)
#include "tst_diagnosisrules.moc"

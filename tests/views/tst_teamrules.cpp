#include "EmailTemplates/EmailTemplatesViewModel.h"
#include "EmailText.h"
#include "Team/TeamRules.h"
#include "TestMain.h"

#include <QtTest>

// The team and template screens' rules that need no backend, as tables.
class TestTeamRules : public QObject
{
    Q_OBJECT

    static QList<TeamRules::Role> teamRulesRoles(const QStringList &names)
    {
        QList<TeamRules::Role> roles;
        for (const QString &name : names)
            roles.append({QStringLiteral("id-") + name, name, {}});
        return roles;
    }

private slots:
    // One rule for the team's invitation and the farm's grant and invite sheets;
    // a farm's also prefers a manager's role.
    void defaultRole_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("farm");
        QTest::addColumn<QString>("expected"); // a name, or empty for none
        QTest::newRow("field crew after others") << QStringList{"Owner", "Manager", "Field crew"} << false << "Field crew";
        QTest::newRow("no match: the first") << QStringList{"Admin", "Grower"} << false << "Admin";
        QTest::newRow("operator in any case") << QStringList{"Admin", "Operators lead"} << false << "Operators lead";
        QTest::newRow("employee before worker") << QStringList{"Worker bee", "Employee"} << false << "Worker bee";
        QTest::newRow("no roles") << QStringList{} << false << "";
        QTest::newRow("farm: list order, not word order")
            << QStringList{"Admin", "Field worker", "Manager"} << true << "Field worker";
        QTest::newRow("farm: a manager counts") << QStringList{"Owner", "Manager", "Field crew"} << true << "Manager";
        QTest::newRow("farm: no match, the first") << QStringList{"Owner", "Admin"} << true << "Owner";
        QTest::newRow("farm: inside words, any case")
            << QStringList{"Admin", "Fieldwork lead", "OPERATORS"} << true << "Fieldwork lead";
        QTest::newRow("farm: upper case") << QStringList{"Admin", "OPERATORS"} << true << "OPERATORS";
        QTest::newRow("farm: no roles") << QStringList{} << true << "";
    }
    void defaultRole()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, farm);
        QFETCH(QString, expected);
        const auto id = TeamRules::defaultRoleId(teamRulesRoles(names),
                                                 farm ? TeamRules::RoleScope::Farm : TeamRules::RoleScope::Organization);
        QCOMPARE(id.value_or(QString()), expected.isEmpty() ? QString() : QStringLiteral("id-") + expected);
    }

    void roleDiff_data()
    {
        QTest::addColumn<QStringList>("assigned");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("add");
        QTest::addColumn<QStringList>("remove");
        QTest::newRow("unchanged") << QStringList{"b"} << QStringList{"b"} << QStringList{} << QStringList{};
        QTest::newRow("additions in role order")
            << QStringList{"b"} << QStringList{"c", "a", "b"} << QStringList{"a", "c"} << QStringList{};
        QTest::newRow("removals") << QStringList{"a", "c"} << QStringList{"c"} << QStringList{} << QStringList{"a"};
        QTest::newRow("both") << QStringList{"a"} << QStringList{"b"} << QStringList{"b"} << QStringList{"a"};
        QTest::newRow("none assigned before") << QStringList{} << QStringList{"c"} << QStringList{"c"} << QStringList{};
    }
    void roleDiff()
    {
        QFETCH(QStringList, assigned);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, add);
        QFETCH(QStringList, remove);
        const QList<TeamRules::Role> roles{{"a", "A", {}}, {"b", "B", {}}, {"c", "C", {}}};
        const auto diff = TeamRules::roleDiff(roles, assigned, QSet<QString>(selected.begin(), selected.end()));
        QCOMPARE(diff.add, add);
        QCOMPARE(diff.remove, remove);
    }

    void noticeReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qlonglong>("count"); // -1: unreadable
        QTest::newRow("bare") << QByteArray("12") << 12LL;
        QTest::newRow("line break after") << QByteArray("12\n") << 12LL;
        QTest::newRow("spaces around") << QByteArray("  1 ") << 1LL;
        QTest::newRow("signed") << QByteArray("+3") << 3LL;
        QTest::newRow("zero") << QByteArray("0") << 0LL;
        QTest::newRow("quoted") << QByteArray("\"12\"") << -1LL;
        QTest::newRow("object") << QByteArray("{\"count\":12}") << -1LL;
        QTest::newRow("empty") << QByteArray("") << -1LL;
        QTest::newRow("past 64 bits") << QByteArray("99999999999999999999") << -1LL;
    }
    void noticeReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(qlonglong, count);
        const auto parsed = TeamRules::parseCount(body);
        QCOMPARE(parsed.value_or(-1), count);
    }

    void noticeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("spaces and tabs around") << " \tInspection\u00a0"
                                                << "Inspection" << true;
        QTest::newRow("inner line breaks kept") << " a\n\nb "
                                                << "a\n\nb" << true;
        QTest::newRow("only spaces") << "   \t"
                                     << "" << false;
        QTest::newRow("only line breaks") << "\n\n\n"
                                          << "\n\n\n"
                                          << false;
    }
    void noticeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QFETCH(bool, sendable);
        QCOMPARE(TeamRules::trimSpaces(text), trimmed);
        QCOMPARE(TeamRules::hasContent(text), sendable);
    }

    void grouping()
    {
        const QList<TeamRules::Permission> catalog{{"1", "team.read", "team", "Read", false},
                                                   {"2", "plants.update", "plants", "Move", true},
                                                   {"3", "audit.read", "audit", "Audit", false},
                                                   {"4", "plants.create", "plants", "Add", false},
                                                   {"5", "team.invite", "team", "Invite", true}};
        const auto modules = TeamRules::grouped(catalog);
        QStringList order;
        for (const auto &m : modules) {
            QStringList keys;
            for (const auto &p : m.items)
                keys.append(p.key);
            order.append(m.module + QLatin1Char(':') + keys.join(u','));
        }
        QCOMPARE(order,
                 (QStringList{"audit:audit.read", "plants:plants.create,plants.update", "team:team.invite,team.read"}));
        QCOMPARE(TeamRules::capitalizedWords(QStringLiteral("plant LOTS")), QStringLiteral("Plant Lots"));
    }

    void renderSample_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rendered");
        QTest::newRow("spaces inside braces") << "Dear {{ recipient_name }},"
                                              << "Dear Odile Marchetti,";
        QTest::newRow("other case stays") << "{{Org_Name}}"
                                          << "{{Org_Name}}";
        QTest::newRow("unknown stays") << "{{unknown}}"
                                       << "{{unknown}}";
        QTest::newRow("dotted unknown stays as typed") << "{{ org.name }}"
                                                       << "{{ org.name }}";
        QTest::newRow("hyphen is no placeholder") << "{{org-name}}"
                                                  << "{{org-name}}";
        QTest::newRow("capitalised sample name") << "{{ Sample }}"
                                                 << "{{ Sample }}";
        QTest::newRow("unknown non-ASCII name stays") << "Hola {{ señor }}!"
                                                      << "Hola {{ señor }}!";
        QTest::newRow("values never searched again") << "{{title}}{{message}}"
                                                     << "Inspection scheduled for FridayOur county inspector will be "
                                                        "on site Friday morning. Please make sure walkways are clear "
                                                        "and PPE is stocked.";
    }
    void renderSample()
    {
        QFETCH(QString, text);
        QFETCH(QString, rendered);
        QCOMPARE(EmailTemplatesViewModel::renderSample(text), rendered);
    }

    void fillUsesUnicodeWords()
    {
        // A name of any script's letters is a placeholder name; a Unicode space is white space.
        const QHash<QString, QString> values{{QStringLiteral("名前"), QStringLiteral("Zoë")}};
        QCOMPARE(EmailText::fill(QStringLiteral("Hi {{\u2003名前 }}"), values), QStringLiteral("Hi Zoë"));
    }

    void paragraphs_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QList<bool>>("links");
        QTest::newRow("link alone is a button")
            << "Hello\n\n{{invite_url}}" << QStringList{"Hello", "<origin>/invite/3fa9c04be1"}
            << QList<bool>{false, true};
        QTest::newRow("link with words is text")
            << "Accept: {{invite_url}}" << QStringList{"Accept: <origin>/invite/3fa9c04be1"} << QList<bool>{false};
        QTest::newRow("capital scheme is text")
            << "HTTPS://example.com" << QStringList{"HTTPS://example.com"} << QList<bool>{false};
        QTest::newRow("due line joins its paragraph")
            << "Due soon.{{due_line}}" << QStringList{"Due soon.\nMetrc due: Aug 01, 2026 17:00 (America/Los_Angeles)"}
            << QList<bool>{false};
        QTest::newRow("blank lines with spaces separate once")
            << "a\n \t\n\n\n b " << QStringList{"a", "b"} << QList<bool>{false, false};
        QTest::newRow("whitespace only") << " \n\n \t" << QStringList{} << QList<bool>{};
    }
    void paragraphs()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, paragraphs);
        QFETCH(QList<bool>, links);
        const QString origin = EmailTemplatesViewModel::sampleValues().value(QStringLiteral("app_url"));
        QVERIFY(origin.startsWith(QLatin1String("https://")));
        for (QString &p : paragraphs)
            p.replace(QStringLiteral("<origin>"), origin);
        EmailPreviewModel preview;
        preview.setProperty("bodyText", body);
        const QVariantList rows = preview.paragraphs();
        QStringList texts;
        QList<bool> isLink;
        for (const QVariant &r : rows) {
            texts.append(r.toMap().value(QStringLiteral("text")).toString());
            isLink.append(r.toMap().value(QStringLiteral("link")).toBool());
        }
        QCOMPARE(texts, paragraphs);
        QCOMPARE(isLink, links);
    }
};

TL_TEST_GUILESS_MAIN(TestTeamRules)
#include "tst_teamrules.moc"

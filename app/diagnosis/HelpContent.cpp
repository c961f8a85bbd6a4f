#include "HelpContent.h"

#include <QRegularExpression>

namespace {

HelpTopic topic(const char *id, const char *symbol, const char *title, const char *permission, const char *intro,
                std::initializer_list<const char *> steps, const char *outro,
                std::initializer_list<const char *> keywords)
{
    HelpTopic t;
    t.id = QString::fromUtf8(id);
    t.symbol = QString::fromUtf8(symbol);
    t.title = QString::fromUtf8(title);
    if (permission)
        t.permission = QString::fromUtf8(permission);
    t.intro = QString::fromUtf8(intro);
    for (const char *s : steps)
        t.steps.append(QString::fromUtf8(s));
    if (outro)
        t.outro = QString::fromUtf8(outro);
    for (const char *k : keywords)
        t.keywords.append(QString::fromUtf8(k));
    return t;
}

// The texts stay one literal each: the translation check reads them whole.
// clang-format off
QList<HelpTopic> buildTopics()
{
    return {
        topic("basics", "square.grid.2x2", QT_TR_NOOP("The basics"), nullptr,
              QT_TR_NOOP("Tilmora is your farm's operational record: farms and spaces, plants, harvests, and license renewals — plus an organized queue of everything that still needs to be entered into Metrc by hand. Tilmora never connects to Metrc; it prepares your entries so a person can make them accurately."),
              {QT_TR_NOOP("The farm menu in the top-left of most tabs filters everything to one farm. Pick \"All farms\" to see everything."),
               QT_TR_NOOP("What you see depends on your role. Tabs and buttons you don't have permission for are hidden."),
               QT_TR_NOOP("Click the refresh button at the top of a list to load it again.")},
              nullptr, {"start", "getting started", "scope", "role", "permission", "refresh"}),
        topic("overview", "square.grid.2x2.fill", QT_TR_NOOP("Overview"), nullptr,
              QT_TR_NOOP("Your starting point each day."),
              {QT_TR_NOOP("Quick actions along the top jump into daily work — Add plants, Scan tag, Diagnose, Harvest, Metrc, Tasks, and Count (each appears only if your role allows it). To add a farm, open the … menu (top-right) and choose Add farm."),
               QT_TR_NOOP("The stat tiles show living plants, active harvests, open Metrc entries, and tag inventory — tap any of them to open that tab (Active farms is a count only). Your farms are listed right below; tap one to open it."),
               QT_TR_NOOP("If a Metrc entry is overdue, a red banner appears — tap it to open the queue. \"Due soon\" lists the next deadlines.")},
              QT_TR_NOOP("The … menu in the top-right is where you sign out. If you belong to more than one organization, it also lists them — click one to switch; everything in the app follows the organization you have selected."),
              {"dashboard", "home", "stat", "quick action", "sign out", "organization", "switch"}),
        topic("farms", "leaf", QT_TR_NOOP("Farms & site plans"), "farms.read",
              QT_TR_NOOP("A farm holds its address, license, and the spaces — rooms, benches, fields — where plants live."),
              {QT_TR_NOOP("Open the … menu on Overview and choose Add farm to register a farm with its address and license details."),
               QT_TR_NOOP("Open a farm to see its spaces grouped by purpose — grow spaces, drying and processing, storage and infrastructure. Tap any space for its live details, and + to add new ones (a space can sit inside another, like a bench in a room)."),
               QT_TR_NOOP("From the farm, open Site plan. Tap Add plan to upload from your photo library or a PDF/image from Files; AI detects the areas on it."),
               QT_TR_NOOP("Review the draft: tap each area to fix its name, type, or parent, or remove it. Then Approve & publish — this creates or links the matching spaces. Publishing requires site-plan approval permission; nothing is published without a person approving it."),
               QT_TR_NOOP("On the published plan, pinch or use the zoom buttons to magnify, and tap a building to see its live status and open it.")},
              nullptr, {"farm", "premises", "space", "room", "site plan", "license", "greenhouse", "publish"}),
        topic("plants", "camera.macro", QT_TR_NOOP("Plants"), "plants.read",
              QT_TR_NOOP("Plants live in their grow spaces: open a farm, then a space to see and manage the plants inside it. The Plant Search tab is the cross-farm register — find any plant by tag or filter by stage."),
              {QT_TR_NOOP("To add plants, open a farm from the Overview, open the space, and tap Add plants here: cultivar, stage, planting date, and quantity. You can assign official tags as you go. Add plants on the Overview also works."),
               QT_TR_NOOP("Tap Select, tick plants, and use the bottom bar: Move, Harvest, or the … menu for Change stage, Flag disease / pests, and Mark dead / destroy."),
               QT_TR_NOOP("Tap any plant to see its identity, space, dates, notes, and full event history. The … menu there edits or updates that single plant.")},
              QT_TR_NOOP("Metrc-reportable events — harvests, destruction, stage changes — automatically queue an entry task in the Metrc Queue."),
              {"plant", "add plants", "move", "stage", "cultivar", "tag", "bulk", "dead", "flag", "clone", "veg",
               "flowering"}),
        topic("scan", "barcode.viewfinder", QT_TR_NOOP("Scan a tag"), "plants.read",
              QT_TR_NOOP("The fastest way to pull up a plant in the field."),
              {QT_TR_NOOP("Tap Scan tag on the Overview, or the viewfinder icon on the Plant Search tab."),
               QT_TR_NOOP("Point the camera at the tag — barcodes, QR codes, and printed tag numbers all work. You can also type the tag number by hand."),
               QT_TR_NOOP("The matching plant record opens. Partial tags work too: the last digits of a tag are enough.")},
              nullptr, {"scan", "camera", "barcode", "qr", "lookup", "find plant"}),
        topic("harvests", "scalemass", QT_TR_NOOP("Harvests"), "harvests.read",
              QT_TR_NOOP("Create a harvest from a space page or Plant Search: Select the plants, then tap Harvest and name the batch. The Harvests tab lists every batch with its status, plant count, and wet weight."),
              {QT_TR_NOOP("Batches showing \"weight needed\" still need their wet weight. Open the batch and tap Record wet weight, then tap Use next to the measurement you want reported to Metrc — both work right here in the app."),
               QT_TR_NOOP("Open a batch to assign or change its drying room — tap Assign drying room (or Change drying room to move it), and log the room's temperature and humidity readings. Moving a batch removes it from its old room automatically.")},
              nullptr,
              {"harvest", "batch", "wet weight", "weigh", "drying", "dry room", "humidity", "temperature"}),
        topic("queue", "checklist", QT_TR_NOOP("Metrc Queue"), "compliance.read",
              QT_TR_NOOP("Every Metrc-reportable event becomes a task with the exact values to enter and a due date. Tilmora never connects to Metrc — a person performs every entry, and a second person verifies it."),
              {QT_TR_NOOP("Each task shows the values to enter in Metrc. Overdue tasks are flagged in red."),
               QT_TR_NOOP("After you make the entry in Metrc yourself, tap Entered in Metrc. Tasks with missing information can't be marked entered until it's filled in."),
               QT_TR_NOOP("A different person then taps Verify — you cannot verify an entry you made yourself.")},
              QT_TR_NOOP("Use the Open, For you, Submitted, and Verified tabs to move between outstanding, assigned-to-you, awaiting-verification, and completed work."),
              {"queue", "metrc", "entry", "verify", "dual control", "overdue", "due", "submit"}),
        topic("certificates", "checkmark.seal", QT_TR_NOOP("Certificates"), "certificates.read",
              QT_TR_NOOP("Tracks licenses, permits, insurance, inspection reports, and registrations, grouped by how soon they expire."),
              {QT_TR_NOOP("Tap + to add one. Attach the document from your photo library or Files, then use Prefill with AI to fill dates, number, and issuer from the file — always check the prefilled values."),
               QT_TR_NOOP("Tap Add reminder to pick when you're alerted — for example 90 days, 2 weeks, or 1 day before expiry, or a custom day count. A reminder fires as each point is reached."),
               QT_TR_NOOP("When you renew with the issuer, open the certificate and tap Renew with the new expiration date. The old record is archived so history is preserved.")},
              QT_TR_NOOP("You can pin a live countdown for a certificate to your Lock Screen from its detail page, and add the certificate widget to your Home Screen to watch upcoming expirations."),
              {"certificate", "license", "permit", "insurance", "renewal", "expire", "reminder", "widget",
               "lock screen"}),
        topic("team", "person.2", QT_TR_NOOP("Team & invites"), "team.read",
              QT_TR_NOOP("Open Team & invites from the person menu on the Overview to see every member, their roles, and pending invitations."),
              {QT_TR_NOOP("Tap the invite icon, enter an email address, and pick a role. The invitee gets an email with an accept link that works for their address only and expires after 14 days. You can also copy the link and share it yourself."),
               QT_TR_NOOP("With the role-management permission, use the … menu next to a member to edit their roles; every member needs at least one."),
               QT_TR_NOOP("Removing a member takes away their access to this organization only — their account is untouched.")},
              QT_TR_NOOP("The megaphone sends an important notice to every active member as an in-app notification and email. Admins can also edit the wording of the emails Tilmora sends (invitations, welcome, certificate reminders, notices) under Email templates in the person menu."),
              {"team", "member", "invite", "role", "remove", "notice", "email template"}),
        topic("web", "globe", QT_TR_NOOP("On the web portal"), nullptr,
              QT_TR_NOOP("Some tools live on the web portal only: Documents (upload and AI extraction), the Assistant, the org-wide Audit Log, the Live Map, and printable farm packets. In the app, open a plant, space, or team member and tap Audit trail for that record's own history of raw edits."),
              {}, nullptr, {"web", "portal", "documents", "assistant", "audit", "live map", "packet"}),
    };
}
// clang-format on

// Lower-cased words of more than two letters or digits, repeats kept.
QStringList queryWords(const QString &question)
{
    static const QRegularExpression kSeparators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (const QString &piece : question.toLower().split(kSeparators, Qt::SkipEmptyParts))
        if (piece.size() > 2)
            words.append(piece);
    return words;
}

} // namespace

QString HelpTopic::searchText() const
{
    QStringList parts{title, intro, outro.value_or(QString())};
    parts += steps;
    parts += keywords;
    return parts.join(u' ').toLower();
}

namespace HelpContent {

const QList<HelpTopic> &topics()
{
    static const QList<HelpTopic> kTopics = buildTopics();
    return kTopics;
}

QList<HelpTopic> visibleTopics(const QSet<QString> &permissions)
{
    QList<HelpTopic> out;
    for (const HelpTopic &t : topics())
        if (!t.permission || permissions.contains(*t.permission))
            out.append(t);
    return out;
}

QList<HelpTopic> matchingTopics(const QString &query, const QSet<QString> &permissions)
{
    const QList<HelpTopic> visible = visibleTopics(permissions);
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return visible;
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    const QStringList terms = q.split(kBlanks, Qt::SkipEmptyParts);
    QList<HelpTopic> out;
    for (const HelpTopic &t : visible) {
        const QString text = t.searchText();
        if (std::all_of(terms.begin(), terms.end(), [&](const QString &term) { return text.contains(term); }))
            out.append(t);
    }
    return out;
}

QString guideKnowledge(const QSet<QString> &permissions)
{
    QStringList lines;
    lines << QStringLiteral("# Current app layout (Tilmora desktop app, exactly as this user sees it)");
    QStringList tabs{QStringLiteral("Overview")};
    const std::pair<const char *, const char *> kTabs[] = {{"locations.read", "Spaces"},
                                                           {"harvests.read", "Harvests"},
                                                           {"compliance.read", "Metrc Queue"},
                                                           {"plants.read", "Plant Search"}};
    for (const auto &[key, name] : kTabs)
        if (permissions.contains(QString::fromLatin1(key)))
            tabs << QString::fromLatin1(name);
    lines << QStringLiteral("Tab bar, left to right: ") + tabs.join(QStringLiteral(", ")) + u'.';
    if (permissions.contains(QStringLiteral("certificates.read")))
        lines << QStringLiteral(
            "Certificates is NOT a tab: open it from a stat tile on Overview or the person menu (top-right).");
    lines << QStringLiteral(
        "The person menu (top-right on Overview) has: profile, organization switching, Add farm, Team & invites, Email "
        "templates, Notification preferences, App settings, Help, and Sign out (items appear per role).");
    lines << QStringLiteral("The farm menu (top-left on most tabs) scopes everything to one farm or \"All farms\".");
    lines << QString();
    lines << QStringLiteral("# Feature guide");
    for (const HelpTopic &t : visibleTopics(permissions)) {
        lines << QStringLiteral("## ") + t.title;
        lines << t.intro;
        if (!t.steps.isEmpty()) {
            lines << QStringLiteral("How to:");
            for (qsizetype i = 0; i < t.steps.size(); ++i)
                lines << QString::number(i + 1) + QStringLiteral(". ") + t.steps.at(i);
        }
        if (t.outro)
            lines << QStringLiteral("Note: ") + *t.outro;
        lines << QString();
    }
    return lines.join(u'\n');
}

QString localAnswer(const QString &question, const QSet<QString> &permissions)
{
    const QStringList words = queryWords(question);
    const HelpTopic *best = nullptr;
    qsizetype bestScore = 0;
    const QList<HelpTopic> visible = visibleTopics(permissions);
    for (const HelpTopic &t : visible) {
        const QString text = t.searchText();
        const qsizetype score =
            std::count_if(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); });
        if (score > bestScore) {
            best = &t;
            bestScore = score;
        }
    }
    if (!best)
        return QStringLiteral("I couldn't reach the help search just now, and I couldn't match that to a guide. Try "
                              "the search on the Help screen, or ask again in a moment.");
    QString answer = QStringLiteral("I couldn't reach the help search just now, but this looks related to **") +
                     best->title + QStringLiteral("**:\n\n") + best->intro;
    if (!best->steps.isEmpty()) {
        QStringList numbered;
        for (qsizetype i = 0; i < best->steps.size(); ++i)
            numbered << QString::number(i + 1) + QStringLiteral(". ") + best->steps.at(i);
        answer += QStringLiteral("\n\n") + numbered.join(u'\n');
    }
    return answer;
}

} // namespace HelpContent

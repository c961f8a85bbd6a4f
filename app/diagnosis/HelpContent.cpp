#include "HelpContent.h"

#include "i18n/Translator.h"
#include "shell/Navigation.h"

#include <QRegularExpression>

namespace {

HelpTopic topic(const char *id, const char *symbol, const char *title, std::initializer_list<const char *> permissions,
                const char *intro, std::initializer_list<const char *> steps, const char *outro,
                std::initializer_list<const char *> keywords)
{
    HelpTopic t;
    t.id = QString::fromUtf8(id);
    t.symbol = QString::fromUtf8(symbol);
    t.title = QString::fromUtf8(title);
    for (const char *k : permissions)
        t.permissions.append(QString::fromUtf8(k));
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
// Each guide is shown to whoever holds any of its keys, the keys the screen it
// describes opens with.
// clang-format off
QList<HelpTopic> buildTopics()
{
    return {
        topic("basics", "square.grid.2x2", QT_TR_NOOP("The basics"), {},
              QT_TR_NOOP("Tilmora is your farm's operational record: farms and spaces, plants, harvests, and license renewals — plus an organized queue of everything that still needs to be entered into Metrc by hand. Tilmora never connects to Metrc; it prepares your entries so a person can make them accurately."),
              {QT_TR_NOOP("The farm menu in the top-left of most tabs filters everything to one farm. Pick \"All farms\" to see everything."),
               QT_TR_NOOP("What you see depends on your role. Tabs and buttons you don't have permission for are hidden."),
               QT_TR_NOOP("Click the refresh button at the top of a list to load it again.")},
              nullptr, {"start", "getting started", "scope", "role", "permission", "refresh"}),
        topic("overview", "square.grid.2x2.fill", QT_TR_NOOP("Overview"), {},
              QT_TR_NOOP("Your starting point each day."),
              {QT_TR_NOOP("Quick actions along the top jump into daily work — Add plants, Scan tag, Diagnose, Harvest, Metrc, Tasks, and Count (each appears only if your role allows it). To add a farm, open the … menu (top-right) and choose Add farm."),
               QT_TR_NOOP("The stat tiles show living plants, active harvests, open Metrc entries, and tag inventory — click any of them to open that tab (Active farms is a count only). Your farms are listed right below; click one to open it."),
               QT_TR_NOOP("If a Metrc entry is overdue, a red banner appears — click it to open the queue. \"Due soon\" lists the next deadlines.")},
              QT_TR_NOOP("The … menu in the top-right is where you sign out. If you belong to more than one organization, it also lists them — click one to switch; everything in the app follows the organization you have selected."),
              {"dashboard", "home", "stat", "quick action", "sign out", "organization", "switch"}),
        topic("farms", "leaf", QT_TR_NOOP("Farms & site plans"), {"locations.read", "siteplans.read"},
              QT_TR_NOOP("A farm holds its address, license, and the spaces — rooms, benches, fields — where plants live."),
              {QT_TR_NOOP("Open the … menu on Overview and choose Add farm to register a farm with its address and license details."),
               QT_TR_NOOP("Open a farm to see its spaces grouped by purpose — grow spaces, drying and processing, storage and infrastructure. Click any space for its live details, and Add space to add new ones (a space can sit inside another, like a bench in a room)."),
               QT_TR_NOOP("From the farm, open Site plan. Click Add plan and choose a PDF or image of the drawing; Tilmora finds the areas on it and the labels printed inside them."),
               QT_TR_NOOP("Review the draft: click each area to fix its name, type, or parent, or remove it. Then Approve & publish — this creates or links the matching spaces. Publishing requires site-plan approval permission; nothing is published without a person approving it."),
               QT_TR_NOOP("On the published plan, scroll or use the zoom buttons to magnify, and click a building to see its live status and open it."),
               QT_TR_NOOP("No drawing at hand? Choose Tap buildings on map to outline the buildings on a satellite map instead.")},
              nullptr, {"farm", "premises", "space", "room", "site plan", "license", "greenhouse", "publish", "map", "satellite"}),
        topic("spaces", "square.split.bottomrightquarter", QT_TR_NOOP("Spaces"), {"locations.read"},
              QT_TR_NOOP("A space page shows everything in one room, bench, or field: its plants and lots, its water readings, and what is drying in it."),
              {QT_TR_NOOP("Open the Spaces tab, click a farm, then click a space. Its plants are grouped into lots; click a lot to tag, split, or move it."),
               QT_TR_NOOP("Water tanks and irrigated spaces keep their water readings on the space page: add a reading and the page shows the use over time."),
               QT_TR_NOOP("A drying room lists the harvests drying in it, with the room's temperature and humidity readings."),
               QT_TR_NOOP("Use More on a space to edit it, archive it, or open its Audit trail. Only a space with no plant or compliance history can be deleted.")},
              nullptr, {"space", "room", "bench", "lot", "water", "tank", "reading", "rack", "archive", "drying room"}),
        topic("farm-settings", "gearshape", QT_TR_NOOP("Farm settings & tag sets"), {"farms.update", "team.read"},
              QT_TR_NOOP("Each farm has its own settings: its details, who has access to it, and the tag sets its Metrc tags are kept in."),
              {QT_TR_NOOP("Open a farm from the Spaces tab and click Farm settings. Edit farm changes its name, address, and license details."),
               QT_TR_NOOP("A tag set is a pool of Metrc tags tied to one license. Click Add a tag set to create one, or click a set to rename it, link its license, merge it into another set, or delete it."),
               QT_TR_NOOP("Click Assign structures to a tag set to choose which spaces draw their tags from which set; tick Also move living plants & tags in those spaces to move what is already there."),
               QT_TR_NOOP("Grant access to a member gives someone in your organization this farm; Invite someone to this farm sends an invitation by email."),
               QT_TR_NOOP("Delete (archive) farm hides the farm and its spaces from daily work; Restore farm brings it back.")},
              nullptr, {"farm settings", "tag set", "tag pool", "license", "structure", "access", "grant", "invite", "archive", "restore"}),
        topic("tags", "tag", QT_TR_NOOP("Tag inventory"), {"tags.read"},
              QT_TR_NOOP("A farm's Tags page shows its Metrc plant and package tags: how many are on hand, which are available, and which are already assigned."),
              {QT_TR_NOOP("Open a farm and click Tags. Filter by kind, or search for a tag number."),
               QT_TR_NOOP("Click Issue tags… to add a range of tags you received from Metrc, or Request more tags… to ask for more."),
               QT_TR_NOOP("Remove unused range… takes back tags that were never assigned, such as a range entered by mistake.")},
              QT_TR_NOOP("Tags are assigned to plants and lots from the plant screens; an assigned tag no longer counts as available."),
              {"tag", "inventory", "issue", "request", "range", "package", "available", "assigned"}),
        topic("plants", "camera.macro", QT_TR_NOOP("Plants"), {"plants.read"},
              QT_TR_NOOP("Plants live in their grow spaces: open a farm, then a space to see and manage the plants inside it. The Plant Search tab is the cross-farm register — find any plant by tag or filter by stage."),
              {QT_TR_NOOP("To add plants, open a farm from the Overview, open the space, and click Add plants here: cultivar, stage, planting date, and quantity. You can assign official tags as you go. Add plants on the Overview also works."),
               QT_TR_NOOP("Click Select, tick plants, and use the bottom bar: Move, Harvest, or the … menu for Change stage, Flag disease / pests, and Mark dead / destroy."),
               QT_TR_NOOP("Click any plant to see its identity, space, dates, notes, and full event history. The … menu there edits or updates that single plant.")},
              QT_TR_NOOP("Metrc-reportable events — harvests, destruction, stage changes — automatically queue an entry task in the Metrc Queue."),
              {"plant", "add plants", "move", "stage", "cultivar", "tag", "bulk", "dead", "flag", "clone", "veg",
               "flowering"}),
        topic("scan", "barcode.viewfinder", QT_TR_NOOP("Scan a tag"), {"plants.read"},
              QT_TR_NOOP("The fastest way to pull up a plant in the field."),
              {QT_TR_NOOP("Click Scan tag on the Overview, or the viewfinder icon on the Plant Search tab."),
               QT_TR_NOOP("Point the camera at the tag — barcodes, QR codes, and printed tag numbers all work. You can also type the tag number by hand."),
               QT_TR_NOOP("The matching plant record opens. Partial tags work too: the last digits of a tag are enough.")},
              nullptr, {"scan", "camera", "barcode", "qr", "lookup", "find plant"}),
        topic("diagnosis", "cross.case", QT_TR_NOOP("Plant check"), {"plants.read"},
              QT_TR_NOOP("The plant check measures the colours of the leaf in a photo — healthy green, yellowing, brown or dead tissue, white patches, purple tint — and says what they may point to. It is a colour screening, not a diagnosis."),
              {QT_TR_NOOP("Click Diagnose on the Overview, choose a photo of the affected leaves, and click Diagnose plant. A close photo in good light, against a plain background, reads best."),
               QT_TR_NOOP("The result lists what the colours match, how severe it looks, and the steps to take; tick steps as you do them, or turn one into a task."),
               QT_TR_NOOP("Ask a follow-up under the result; the answer quotes this check and the notes on the problems it found."),
               QT_TR_NOOP("Diagnosis history in the … menu lists every check, filtered by severity if you like.")},
              nullptr, {"diagnose", "diagnosis", "photo", "leaf", "disease", "yellow", "mildew", "pest", "severity", "plant check"}),
        topic("harvests", "scalemass", QT_TR_NOOP("Harvests"), {"harvests.read"},
              QT_TR_NOOP("Create a harvest from a space page or Plant Search: Select the plants, then click Harvest and name the batch. The Harvests tab lists every batch with its status, plant count, and wet weight."),
              {QT_TR_NOOP("Batches showing \"weight needed\" still need their wet weight. Open the batch and click Record wet weight, then click Use next to the measurement you want reported to Metrc — both work right here in the app."),
               QT_TR_NOOP("Open a batch to assign or change its drying room — click Assign drying room (or Change drying room to move it), and log the room's temperature and humidity readings. Moving a batch removes it from its old room automatically.")},
              nullptr,
              {"harvest", "batch", "wet weight", "weigh", "drying", "dry room", "humidity", "temperature"}),
        topic("queue", "checklist", QT_TR_NOOP("Metrc Queue"), {"compliance.read"},
              QT_TR_NOOP("Every Metrc-reportable event becomes a task with the exact values to enter and a due date. Tilmora never connects to Metrc — a person performs every entry, and a second person verifies it."),
              {QT_TR_NOOP("Each task shows the values to enter in Metrc. Overdue tasks are flagged in red."),
               QT_TR_NOOP("After you make the entry in Metrc yourself, click Entered in Metrc. Tasks with missing information can't be marked entered until it's filled in."),
               QT_TR_NOOP("A different person then clicks Verify — you cannot verify an entry you made yourself.")},
              QT_TR_NOOP("Use the Open, For you, Submitted, and Verified tabs to move between outstanding, assigned-to-you, awaiting-verification, and completed work."),
              {"queue", "metrc", "entry", "verify", "dual control", "overdue", "due", "submit"}),
        topic("tasks", "list.bullet.clipboard", QT_TR_NOOP("Tasks & Metrc prep"), {"tasks.read", "compliance.read"},
              QT_TR_NOOP("Tasks are the team's to-do list: work on a farm, assigned to a person, with a due date if it has one."),
              {QT_TR_NOOP("Open Tasks from the Overview's quick actions or the … menu. Click New task to write one and assign it, to yourself or someone else."),
               QT_TR_NOOP("Use Filter to see the tasks assigned to you or everyone's; open a task to complete it."),
               QT_TR_NOOP("The Metrc prep checklist in the … menu lists today's prep tasks and the next Metrc deadlines, and leads to the harvests that are ready to finish.")},
              nullptr, {"task", "to-do", "assign", "due", "checklist", "prep", "deadline", "finish"}),
        topic("counts", "list.clipboard", QT_TR_NOOP("Physical counts"), {"counts.read"},
              QT_TR_NOOP("A physical count compares the plants on the floor with Tilmora's live records, one space at a time."),
              {QT_TR_NOOP("Click Count on the Overview, or Physical count on a farm's page, then Start count and pick the space."),
               QT_TR_NOOP("Count each lot, or scan its tags; Tilmora shows where the floor and the records differ."),
               QT_TR_NOOP("Resolve each discrepancy — correct the record or say why it differs — and complete the count.")},
              nullptr, {"count", "physical count", "inventory", "discrepancy", "reconcile", "floor"}),
        topic("certificates", "checkmark.seal", QT_TR_NOOP("Certificates"), {"certificates.read"},
              QT_TR_NOOP("Tracks licenses, permits, insurance, inspection reports, and registrations, grouped by how soon they expire."),
              {QT_TR_NOOP("Click + to add one. Attach the document as a PDF or image, then use Prefill from document to fill dates, number, and issuer from the file — always check the prefilled values."),
               QT_TR_NOOP("Click Add reminder to pick when you're alerted — for example 90 days, 2 weeks, or 1 day before expiry, or a custom day count. A reminder fires as each point is reached."),
               QT_TR_NOOP("When you renew with the issuer, open the certificate and click Renew with the new expiration date. The old record is archived so history is preserved.")},
              QT_TR_NOOP("Add the certificate widget to the Tilmora widget board to watch upcoming expirations at a glance."),
              {"certificate", "license", "permit", "insurance", "renewal", "expire", "reminder", "widget"}),
        topic("team", "person.2", QT_TR_NOOP("Team & invites"), {"team.read"},
              QT_TR_NOOP("Open Team & invites from the … menu on the Overview to see every member, their roles, and pending invitations."),
              {QT_TR_NOOP("Click the invite icon, enter an email address, and pick a role. The invitee gets an email with an accept link that works for their address only and expires after 14 days. You can also copy the link and share it yourself."),
               QT_TR_NOOP("With the role-management permission, use the … menu next to a member to edit their roles; every member needs at least one. Click a role to see what it allows."),
               QT_TR_NOOP("Removing a member takes away their access to this organization only — their account is untouched.")},
              QT_TR_NOOP("The megaphone sends an important notice to every active member as an in-app notification and email."),
              {"team", "member", "invite", "role", "remove", "notice", "permission"}),
        topic("crew", "person.2.badge.key", QT_TR_NOOP("Crew & devices"), {"crew.manage"},
              QT_TR_NOOP("Crew operators are on-site workers who share a device and unlock it with their own PIN."),
              {QT_TR_NOOP("Open Crew & devices from the … menu and click Add operator: a name, roles, farms, and a PIN."),
               QT_TR_NOOP("Use More beside an operator to edit roles & farms, reset the PIN, or deactivate them."),
               QT_TR_NOOP("On a shared device, Switch user in the … menu locks the app until an operator enters their PIN.")},
              nullptr, {"crew", "operator", "pin", "device", "shared", "lock", "switch user"}),
        topic("documents", "folder", QT_TR_NOOP("Documents"), {"documents.read"},
              QT_TR_NOOP("Documents keeps the organization's licenses, manifests, invoices, and lab results in one place."),
              {QT_TR_NOOP("Open Documents from the … menu and click Choose files to upload."),
               QT_TR_NOOP("Click a document to preview it, edit its details, move it to another folder, or archive it; Show archived brings archived ones back into view.")},
              nullptr, {"document", "file", "upload", "manifest", "invoice", "lab result", "folder", "archive"}),
        topic("history", "clock.arrow.circlepath", QT_TR_NOOP("History & undo"), {"plants.read", "audit.read"},
              QT_TR_NOOP("History lists what was done in the organization — moves, stage changes, harvests, edits — newest first."),
              {QT_TR_NOOP("Open History & undo from the … menu and narrow it with the filters."),
               QT_TR_NOOP("Click Undo on an entry to revert it; Tilmora first shows exactly what the undo will change. Some entries can't be undone."),
               QT_TR_NOOP("A plant, space, or team member's Audit trail shows that one record's own edits.")},
              nullptr, {"history", "undo", "revert", "audit", "audit trail", "log", "change"}),
        topic("notifications", "bell", QT_TR_NOOP("Notifications"), {"notifications.read"},
              QT_TR_NOOP("Announcements, reminders, and Metrc tasks arrive in the notification inbox."),
              {QT_TR_NOOP("Click the bell on the Overview to open the inbox; click a notification to open what it is about, or Mark all read."),
               QT_TR_NOOP("Notification preferences, in the inbox, choose which notifications you get and list the devices registered for them.")},
              nullptr, {"notification", "inbox", "bell", "announcement", "reminder", "alert", "preferences"}),
        topic("email-templates", "envelope", QT_TR_NOOP("Email templates"), {"settings.read"},
              QT_TR_NOOP("Admins can change the wording of the emails Tilmora sends: invitations, welcome, certificate reminders, and notices."),
              {QT_TR_NOOP("Open Email templates from the … menu and click a template to edit it."),
               QT_TR_NOOP("Preview shows the email as it will arrive before you save it.")},
              nullptr, {"email", "template", "invitation", "welcome", "wording", "preview"}),
        topic("app-settings", "gearshape", QT_TR_NOOP("App settings & updates"), {},
              QT_TR_NOOP("App settings hold how Tilmora looks and which version you run."),
              {QT_TR_NOOP("Open App Settings in the sidebar, or App settings & updates in the … menu, to choose the appearance and check for updates."),
               QT_TR_NOOP("What's New lists everything added in recent updates."),
               QT_TR_NOOP("Language, in the … menu, switches the app between English and Spanish.")},
              nullptr, {"settings", "appearance", "dark", "update", "version", "what's new", "language", "spanish"}),
        topic("web", "globe", QT_TR_NOOP("On the web portal"), {},
              QT_TR_NOOP("Some tools live on the web portal only: the Assistant and printable farm packets. In the app, open a plant, space, or team member and click Audit trail for that record's own history of raw edits."),
              {}, nullptr, {"web", "portal", "assistant", "packet"}),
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

// The first visible guide sharing the most words with the question, quoted
// after `lead`; `none` when no guide shares a word.
QString answerWith(const QString &question, const QSet<QString> &permissions, const QString &lead, const QString &none)
{
    const QStringList words = queryWords(question);
    const HelpTopic *best = nullptr;
    qsizetype bestScore = 0;
    const QList<HelpTopic> visible = HelpContent::visibleTopics(permissions);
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
        return translated(none);
    // In the session's language, as the help screen shows the guide.
    QString answer = translatedWith(lead, {translated(best->title)}) + QStringLiteral("\n\n") + translated(best->intro);
    if (!best->steps.isEmpty()) {
        QStringList numbered;
        for (qsizetype i = 0; i < best->steps.size(); ++i)
            numbered << QString::number(i + 1) + QStringLiteral(". ") + translated(best->steps.at(i));
        answer += QStringLiteral("\n\n") + numbered.join(u'\n');
    }
    return answer;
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
        if (t.permissions.isEmpty() || std::any_of(t.permissions.begin(), t.permissions.end(),
                                                   [&](const QString &key) { return permissions.contains(key); }))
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
    QStringList tabs;
    for (const AppTab tab : Navigation::visibleTabs(permissions))
        tabs << QString::fromLatin1(Navigation::info(tab).title);
    lines << QStringLiteral("Sidebar (a tab bar in a narrow window), top to bottom: ") +
                 tabs.join(QStringLiteral(", ")) + QStringLiteral("; App Settings sits below them.");
    lines << QStringLiteral(
        "The … menu (top-right on Overview) has: Help & how-to, Switch user, organization switching, Add farm, Metrc "
        "prep checklist, History & undo, Tasks, Physical counts, Diagnosis history, Team & invites, Crew & devices, "
        "Documents, Email templates, Language, App settings & updates, and Sign out (items appear per role).");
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
    return answerWith(question, permissions,
                      QStringLiteral("I couldn't reach the help search just now, but this looks related to **{0}**:"),
                      QStringLiteral("I couldn't reach the help search just now, and I couldn't match that to a guide. "
                                     "Try the search on the Help screen, or ask again in a moment."));
}

QString unmatchedAnswer(const QString &question, const QSet<QString> &permissions)
{
    return answerWith(
        question, permissions,
        QStringLiteral("The help search found no passage with those words, but this looks related to **{0}**:"),
        QStringLiteral(
            "The help search found no guide about that. Try other words, or the search on the Help screen."));
}

} // namespace HelpContent

// A walk through the whole app at random, from a seed, as each demo role in
// turn: on every step it picks one thing a person could do on the screen
// shown (a tab, a row, a button, a menu entry, a field typed into with a
// plausible or a bad value, a click, double-click or drag on a map, back,
// Escape, the farm switcher, a new window size, the same sheet opened again)
// and does it with real input. It fails on any QML warning or error (the
// harness), on a screen left with no title and no content, and, as a crash or
// a sanitizer report, on anything worse. Each step is printed as it is taken,
// with the seed, so a failure replays exactly:
//
//     scripts/walk --steps 200 --seed 7 --role manager
//
// TL_WALK_SEED (decimal or 0x hex) and TL_WALK_STEPS choose the walk; each
// role is walked from a fresh demo backend. One seed and one role per run
// keeps a walk alone: the app's process-wide parts (the crew session) last as
// long as the program. TL_WALK_FAVOUR, a pattern, makes the controls whose name matches
// it ten times as likely: a walk that hunts a fault on a known path.
// TL_WALK_ALLOW, a pattern, lets warnings matching it pass: a hunt that goes
// past a fault already known. TL_WALK_LANGUAGE, a language code, walks the app
// in that language as chosen in the person menu; the harness then fails on
// each text shown that has no reviewed translation.
#include "AwaitTask.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/SupabaseClient.h"
#include "crew/CrewSessionManager.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/Router.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator64>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

enum class Role { Owner, Manager, Cultivator, Viewer, Operator };

const QString kOwnPin = QStringLiteral("2468");

// The logged refusals a walk may meet: a business rule's or the database's own
// (a value or act refused), never a request the gateway could not read
// (PGRST1xx) or one naming what the schema lacks (PGRST2xx).
const QString kBusinessRefusal = QStringLiteral("^Supabase error: HTTP (400|409|422) (?!\\| code=PGRST[12]\\d\\d\\b)");

std::optional<quint64> seedToWalk()
{
    bool ok = false;
    const quint64 seed = qEnvironmentVariable("TL_WALK_SEED", QStringLiteral("1")).trimmed().toULongLong(&ok, 0);
    return ok ? std::optional<quint64>(seed) : std::nullopt;
}

int stepsPerSeed()
{
    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("TL_WALK_STEPS", &ok);
    return ok && steps > 0 ? steps : 40;
}

QRegularExpression favoured()
{
    const QString pattern = qEnvironmentVariable("TL_WALK_FAVOUR");
    return pattern.isEmpty() ? QRegularExpression() : QRegularExpression(pattern);
}

// All 64 bits of the seed count (a commit's seed is 48 bits long).
QRandomGenerator64 generatorFor(quint64 seed)
{
    const quint32 parts[2] = {quint32(seed & 0xffffffffu), quint32(seed >> 32)};
    return QRandomGenerator64(parts);
}

void say(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// What a person types into a field: mostly what the field asks for, now and
// then something it must refuse without losing what was entered.
QString valueFor(QQuickItem *field, QRandomGenerator64 &rng)
{
    static const QStringList plausible{
        QStringLiteral("12"),         QStringLiteral("3.5"),   QStringLiteral("Walk test"), QStringLiteral("Bed 7"),
        QStringLiteral("2026-12-15"), QStringLiteral("North"), QStringLiteral("100"),       QStringLiteral("Area 2")};
    static const QStringList bad{QString(),
                                 QStringLiteral("-4"),
                                 QStringLiteral("abc"),
                                 QStringLiteral("1e309"),
                                 QStringLiteral("99999999999999"),
                                 QStringLiteral("'; DROP TABLE plants;--"),
                                 QStringLiteral("<b>bold</b>"),
                                 QStringLiteral("\u00d1and\u00fa \u00e7\u00e9"),
                                 QString(300, u'x'),
                                 QStringLiteral("0"),
                                 QStringLiteral(" ")};
    // A field that holds digits only gets digits half the time.
    const int hints = field->property("inputMethodHints").toInt();
    if ((hints & (Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly)) && rng.bounded(2) == 0)
        return QString::number(rng.bounded(1, 500));
    const QStringList &from = rng.bounded(10) < 7 ? plausible : bad;
    return from.at(int(rng.bounded(quint64(from.size()))));
}

} // namespace

class TestWalk : public QObject
{
    Q_OBJECT

public slots:
    // Links a walk clicks open go nowhere: no browser or viewer starts.
    void openExternally(const QUrl &url) { say(QStringLiteral("    (opened externally: ") + url.toString() + u')'); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void walk_data();
    void walk();
    void refusalsLetPass_data();
    void refusalsLetPass();

private:
    struct Walk;
    QTemporaryDir m_files;
    QStringList m_samples; // what the walk answers a file dialog with
};

// One walk: a fresh session as `role`, `steps` steps from `seed`.
struct TestWalk::Walk
{
    UseSession &use;
    Role role;
    QString roleName;
    quint64 seed;
    int steps;
    QStringList samples;
    QRandomGenerator64 rng;
    QStringList log;
    QHash<QString, int> tried; // how often each control was acted on: the new ones first
    QString opener;            // the control that opened the popup shown, to open it once more
    QRegularExpression favour = favoured();
    QString language = qEnvironmentVariable("TL_WALK_LANGUAGE");

    Walk(UseSession &session, Role r, QString name, quint64 s, int n, QStringList files)
        : use(session), role(r), roleName(std::move(name)), seed(s), steps(n), samples(std::move(files)),
          rng(generatorFor(s))
    {
    }

    QString replay() const
    {
        QString command =
            QStringLiteral("scripts/walk --steps %1 --seed %2 --role %3").arg(steps).arg(seed).arg(roleName);
        if (!favour.pattern().isEmpty())
            command += QStringLiteral(" --favour '") + favour.pattern() + u'\'';
        if (!language.isEmpty())
            command += QStringLiteral(" --language ") + language;
        const QString allowed = qEnvironmentVariable("TL_WALK_ALLOW");
        if (!allowed.isEmpty())
            command += QStringLiteral(" --allow '") + allowed + u'\'';
        return command;
    }

    void record(int step, const QString &what)
    {
        const QString line = QStringLiteral("walk %1 seed %2 step %3: %4").arg(roleName).arg(seed).arg(step).arg(what);
        log.append(line);
        say(line);
    }

    bool failed() const { return QTest::currentTestFailed(); }

    quint64 pick(quint64 bound) { return bound ? rng.bounded(bound) : 0; }

    DemoUser account() const
    {
        switch (role) {
        case Role::Owner:
        case Role::Operator:
            return DemoUser::Owner;
        case Role::Manager:
            return DemoUser::Manager;
        case Role::Cultivator:
            return DemoUser::Cultivator;
        case Role::Viewer:
            return DemoUser::Viewer;
        }
        return DemoUser::Owner;
    }

    // The administrator of a shared device sets their own PIN on its own screen.
    bool setOwnPinIfAsked()
    {
        if (!use.findNow(QStringLiteral("Set your device PIN")))
            return true;
        return use.typeText(kOwnPin) && use.waitForText(QStringLiteral("Re-enter your PIN")) && use.typeText(kOwnPin) &&
               use.waitForGone(QStringLiteral("Set your device PIN"));
    }

    // An unlock reads the whole app again as the person unlocking: 3.5 s in this
    // sanitizer build on a busy machine, 15 to 20 s with eight walks side by
    // side. Its speed is the benchmark's to judge; the walk waits it out.
    static constexpr int kUnlockWaitMs = 90000;

    // The crew operator Rosa unlocks the shared device with her PIN.
    bool unlockAsOperator()
    {
        return use.click(QStringLiteral("Rosa")) && use.waitForText(QStringLiteral("Enter your 4-digit PIN")) &&
               use.typeText(use.backend().crewPin()) &&
               use.waitFor([] { return !CrewSessionManager::shared().locked(); }, QStringLiteral("Rosa's unlock"),
                           kUnlockWaitMs);
    }

    bool start()
    {
        if (!use.start(account()) || !setOwnPinIfAsked())
            return false;
        if (!language.isEmpty()) {
            // As the person menu sets it: kept on the profile, so a sign-in after
            // the walk signed out comes back in it.
            use.app()->setLanguage(language);
            if (!use.waitFor([this] { return Translator::shared().locale() == language; },
                             QStringLiteral("the language ") + language))
                return false;
        }
        if (role != Role::Operator)
            return true;
        if (!use.findNow(QStringLiteral("Who's working?"))) {
            awaitTask(SupabaseClient::shared().crewSetOwnPin(use.app()->orgId(), use.app()->displayName(), kOwnPin));
            CrewSessionManager::shared().presentLock();
        }
        return use.waitForText(QStringLiteral("Who's working?")) && unlockAsOperator();
    }

    // What a walk's own steps may undo and a person would set right at once:
    // signed out, they sign in again; at the crew lock, they unlock.
    bool carryOn()
    {
        if (use.app()->phase() == AppModel::SignedOut) {
            say(QStringLiteral("    (signed out: signing in again)"));
            if (!use.signInAs(account()) || !setOwnPinIfAsked())
                return false;
        }
        if (!setOwnPinIfAsked())
            return false;
        if (CrewSessionManager::shared().locked()) {
            say(QStringLiteral("    (at the crew lock: unlocking)"));
            if (!use.waitForText(QStringLiteral("Who's working?")))
                return false;
            if (role == Role::Operator)
                return unlockAsOperator();
            return unlockAsSelf();
        }
        return true;
    }

    // The signed-in person at the lock proves who they are: with their own PIN where they set
    // one on this device, else with their account's password.
    bool unlockAsSelf()
    {
        const QString pinAsked = QStringLiteral("Enter your own 4-digit PIN");
        const QString passwordAsked = QStringLiteral("Enter your account password");
        // The button as the session's language words it (a person whose profile speaks Spanish).
        const QString continueAs = Translator::shared()
                                       .reviewed(QStringLiteral("Continue as {0}"), Translator::Miss::Ignore)
                                       .section(QStringLiteral("{0}"), 0, 0);
        if (!use.click(QRegularExpression(u'^' + QRegularExpression::escape(continueAs))) ||
            !use.waitFor([&] { return use.findNow(pinAsked) || use.findNow(passwordAsked); },
                         QStringLiteral("the lock's question")))
            return false;
        if (use.findNow(pinAsked)) {
            if (!use.typeText(kOwnPin))
                return false;
        } else {
            QString password;
            for (const LocalBackend::Credential &credential : use.backend().credentials())
                if (credential.email == use.email(account()))
                    password = credential.password;
            if (!use.type(QStringLiteral("Password"), password) || !use.click(QStringLiteral("Unlock")))
                return false;
        }
        return use.waitFor([] { return !CrewSessionManager::shared().locked(); }, QStringLiteral("the lock to go"),
                           kUnlockWaitMs);
    }

    // A page of the selected tab that shows nothing at all to read, once its
    // reads are done, is a screen a person cannot leave the way they came. A
    // read that starts meanwhile (a page made once the list it belongs to has
    // landed, a reload on showing) is waited for again: its loading mark is
    // what a person sees then, and a read that never ends fails waitForLoads.
    bool pageShowsSomething()
    {
        for (int round = 0; round < 4; ++round) {
            if (use.popupOpen())
                return true;
            if (!use.waitForLoads(30000))
                return false;
            if (use.popupOpen() || use.showsContent(use.currentPage()))
                return true;
            bool reading = false;
            const bool shows = QTest::qWaitFor(
                [&] {
                    use.settle();
                    reading = use.readingNow();
                    return reading || use.popupOpen() || use.showsContent(use.currentPage());
                },
                8000);
            if (shows && !reading)
                return true;
            if (!shows)
                break;
            if (round == 3) {
                use.fail(QStringLiteral("The %1 tab's page kept starting reads and never showed a title or content.")
                             .arg(Router::shared().tab()));
                return false;
            }
        }
        use.fail(QStringLiteral("The %1 tab's page shows no title and no content (only controls), "
                                "8 s after its reads ended.")
                     .arg(Router::shared().tab()));
        return false;
    }

    // The controls shown once the screen is still: no read under way and the
    // same controls twice over, so the step a seed picks does not depend on
    // how far a page had come (a tab just opened, a list filling in). A screen
    // that never stills (a clock) is taken as it is after three seconds.
    QList<UseSession::Control> stillControls()
    {
        QList<UseSession::Control> controls;
        QStringList last;
        int same = 0;
        const bool still = QTest::qWaitFor(
            [&] {
                use.settle();
                if (use.readingNow()) {
                    same = 0;
                    return false;
                }
                controls = use.controlsNow();
                QStringList now;
                for (const UseSession::Control &control : std::as_const(controls))
                    now.append(control.label);
                if (now == last) {
                    ++same;
                } else {
                    same = 0;
                    last = now;
                }
                return same >= 2;
            },
            3000);
        if (!still)
            say(QStringLiteral("    (the screen did not still: taken as it is)"));
        return controls;
    }

    bool favours(const UseSession::Control &control) const
    {
        return !favour.pattern().isEmpty() &&
               (favour.match(control.name).hasMatch() || favour.match(control.label).hasMatch());
    }

    // A kind of step with a favoured control among its choices is ten times as likely.
    int weigh(const QList<UseSession::Control> &choices, int weight) const
    {
        if (choices.isEmpty())
            return 0;
        for (const UseSession::Control &control : choices)
            if (favours(control))
                return weight * 10;
        return weight;
    }

    QString controlKey(const UseSession::Control &control) const { return control.label + u'|' + control.name; }

    // A control, the ones acted on least most likely.
    const UseSession::Control *choose(const QList<UseSession::Control> &controls)
    {
        if (controls.isEmpty())
            return nullptr;
        QList<quint64> weights;
        quint64 total = 0;
        for (const UseSession::Control &control : controls) {
            quint64 weight = 1200 / (1 + quint64(tried.value(controlKey(control))));
            if (favours(control))
                weight *= 10;
            weights.append(weight);
            total += weight;
        }
        quint64 at = pick(total);
        for (qsizetype i = 0; i < controls.size(); ++i) {
            if (at < weights.at(i))
                return &controls.at(i);
            at -= weights.at(i);
        }
        return &controls.constLast();
    }

    QPoint pointIn(QQuickItem *item)
    {
        const QRectF rect = UseSession::shownRect(item).adjusted(4, 4, -4, -4);
        if (rect.width() <= 1 || rect.height() <= 1)
            return rect.center().toPoint();
        return QPoint(int(rect.left() + pick(quint64(rect.width()))), int(rect.top() + pick(quint64(rect.height()))));
    }

    bool press(int step, const UseSession::Control &control, bool twice)
    {
        const int popupsBefore = use.popupOpen() ? 1 : 0;
        const bool modalBefore = use.modalPopupOpen();
        record(step, QStringLiteral("%1 %2").arg(twice ? u"double-click" : u"click", control.label));
        tried[controlKey(control)] += 1;
        if (!use.tryClick(control.item, twice)) {
            say(QStringLiteral("    (it went away before the click)"));
            return !failed();
        }
        // A sheet or dialog opened by this control: it may be opened once more.
        if (!control.name.isEmpty() && (use.modalPopupOpen() && !modalBefore))
            opener = control.name;
        else if (!use.popupOpen() || popupsBefore == 0)
            opener.clear();
        return !failed();
    }

    bool typeInto(int step, const UseSession::Control &field)
    {
        const QString value = valueFor(field.item, rng);
        const int after = int(pick(4)); // 0: Enter, 1: Tab, else nothing
        record(step, QStringLiteral("type \"%1\" into %2%3")
                         .arg(value.left(40), field.label,
                              after == 0   ? QStringLiteral(", Enter")
                              : after == 1 ? QStringLiteral(", Tab")
                                           : QString()));
        tried[controlKey(field)] += 1;
        if (!use.tryClick(field.item))
            return !failed();
        const QPointer<QQuickItem> item(field.item);
        if (!item || !item->hasActiveFocus())
            return !failed();
        if (!use.press(Qt::Key_A, Qt::ControlModifier))
            return false;
        if (value.isEmpty()) {
            if (!use.press(Qt::Key_Delete))
                return false;
        } else if (use.window()->activeFocusItem() && !use.typeText(value)) {
            return false;
        }
        if (after == 0)
            return use.press(Qt::Key_Return);
        if (after == 1)
            return use.press(Qt::Key_Tab);
        return !failed();
    }

    bool gesture(int step, const UseSession::Control &surface)
    {
        const QPoint from = pointIn(surface.item);
        switch (pick(4)) {
        case 0:
        case 1:
            record(step, QStringLiteral("click %1 at %2,%3").arg(surface.label).arg(from.x()).arg(from.y()));
            return use.clickPoint(from);
        case 2:
            record(step, QStringLiteral("double-click %1 at %2,%3").arg(surface.label).arg(from.x()).arg(from.y()));
            return use.clickPoint(from, true);
        default: {
            const QPoint to = pointIn(surface.item);
            record(step, QStringLiteral("drag on %1 from %2,%3 to %4,%5")
                             .arg(surface.label)
                             .arg(from.x())
                             .arg(from.y())
                             .arg(to.x())
                             .arg(to.y()));
            return use.drag(from, to);
        }
        }
    }

    // The header's farm switcher, then one of its farms (or all farms).
    bool switchFarm(int step, const UseSession::Control &switcher)
    {
        record(step, QStringLiteral("farm switcher ") + switcher.label);
        if (!use.tryClick(switcher.item))
            return !failed();
        QList<UseSession::Control> entries;
        use.waitFor(
            [&] {
                entries.clear();
                if (!use.popupOpen())
                    return false;
                for (const UseSession::Control &control : use.controlsNow())
                    if (control.kind == UseSession::Control::Press && control.label.startsWith(u"AppMenuItem"))
                        entries.append(control);
                return !entries.isEmpty();
            },
            QStringLiteral("the farm switcher's menu"), 5000);
        if (entries.isEmpty())
            return !failed();
        const UseSession::Control &entry = entries.at(int(pick(quint64(entries.size()))));
        record(step, QStringLiteral("  choose ") + entry.label);
        use.tryClick(entry.item);
        return !failed();
    }

    // The sheet open now closed and opened again from the same control.
    bool openAgain(int step)
    {
        const QString name = opener;
        record(step, QStringLiteral("Escape, then open \"%1\" again").arg(name));
        if (!use.press(Qt::Key_Escape))
            return false;
        if (!QTest::qWaitFor(
                [this] {
                    use.settle();
                    return !use.modalPopupOpen();
                },
                5000)) {
            say(QStringLiteral("    (the popup stays: Escape does not close it)"));
            opener.clear();
            return !failed();
        }
        QQuickItem *again = use.findNow(name);
        if (!again) {
            say(QStringLiteral("    (its control is gone)"));
            opener.clear();
            return !failed();
        }
        use.tryClick(again);
        return !failed();
    }

    bool resize(int step)
    {
        const QSize size(480 + int(pick(1920 - 480 + 1)), 560 + int(pick(1080 - 560 + 1)));
        record(step, QStringLiteral("resize to %1x%2").arg(size.width()).arg(size.height()));
        return use.resize(size);
    }

    bool chooseFile(int step)
    {
        if (pick(5) == 0) {
            record(step, QStringLiteral("Escape the file dialog"));
            return use.press(Qt::Key_Escape);
        }
        const QString file = samples.at(int(pick(quint64(samples.size()))));
        record(step, QStringLiteral("choose the file ") + QFileInfo(file).fileName());
        // Any sample, also one the dialog's filter leaves out: the screen must
        // take a file of the wrong kind calmly.
        return use.chooseFile(file, false);
    }

    bool takeStep(int step)
    {
        if (!carryOn() || !pageShowsSomething())
            return false;
        if (use.fileDialogOpen())
            return chooseFile(step);

        const QList<UseSession::Control> controls = stillControls();
        QList<UseSession::Control> presses, fields, surfaces, tabs, switchers, backs;
        const QString back = translated(QStringLiteral("Back"));
        for (const UseSession::Control &control : controls) {
            if (!control.item)
                continue;
            switch (control.kind) {
            case UseSession::Control::Field:
                fields.append(control);
                break;
            case UseSession::Control::Surface:
                surfaces.append(control);
                break;
            case UseSession::Control::Press:
                if (!control.item->property("tab").toString().isEmpty())
                    tabs.append(control);
                else if (control.label.startsWith(u"FarmScopeMenu"))
                    switchers.append(control);
                else if (control.name == back)
                    backs.append(control);
                else
                    presses.append(control);
                break;
            }
        }

        // What to do, by weight; what the screen does not offer weighs nothing.
        enum Action { Press, DoubleClick, Type, Gesture, Escape, Back, Tab, Switch, Resize, Again };
        const QList<std::pair<Action, int>> weights{
            {Press, weigh(presses, 50)},
            {DoubleClick, weigh(presses, 3)},
            {Type, weigh(fields, 14)},
            {Gesture, weigh(surfaces, 12)},
            {Escape, 4},
            {Back, weigh(backs, 6)},
            {Tab, weigh(tabs, 9)},
            {Switch, weigh(switchers, 9)},
            {Resize, 3},
            {Again, opener.isEmpty() || !use.modalPopupOpen() ? 0 : 10},
        };
        int total = 0;
        for (const auto &[action, weight] : weights)
            total += weight;
        int at = int(pick(quint64(total)));
        Action action = Escape;
        for (const auto &[candidate, weight] : weights) {
            if (at < weight) {
                action = candidate;
                break;
            }
            at -= weight;
        }
        switch (action) {
        case Press:
            return press(step, *choose(presses), false);
        case DoubleClick:
            return press(step, *choose(presses), true);
        case Type:
            return typeInto(step, *choose(fields));
        case Gesture:
            return gesture(step, *choose(surfaces));
        case Back:
            return press(step, *choose(backs), false);
        case Tab:
            return press(step, *choose(tabs), false);
        case Switch:
            return switchFarm(step, *choose(switchers));
        case Resize:
            return resize(step);
        case Again:
            return openAgain(step);
        case Escape:
            break;
        }
        record(step, QStringLiteral("Escape"));
        return use.press(Qt::Key_Escape);
    }

    // The whole walk; false once it failed.
    bool run()
    {
        say(QStringLiteral("walk %1 seed %2: %3 steps; replay: %4").arg(roleName).arg(seed).arg(steps).arg(replay()));
        QElapsedTimer timer;
        timer.start();
        if (!start() || failed())
            return false;
        const qint64 started = timer.elapsed();
        int step = 1;
        for (; step <= steps; ++step)
            if (!takeStep(step) || failed())
                break;
        // What the last step left is a screen too.
        const bool ok = step > steps && carryOn() && pageShowsSomething() && !failed();
        const qint64 walked = timer.elapsed() - started;
        say(QStringLiteral("walk %1 seed %2: %3 of %4 steps in %5 s after a start of %6 s (%7 steps/s)%8")
                .arg(roleName)
                .arg(seed)
                .arg(std::min(step, steps))
                .arg(steps)
                .arg(double(walked) / 1000, 0, 'f', 1)
                .arg(double(started) / 1000, 0, 'f', 1)
                .arg(walked ? 1000.0 * std::min(step, steps) / double(walked) : 0.0, 0, 'f', 2)
                .arg(ok ? QString() : QStringLiteral("; FAILED, replay: ") + replay()));
        if (!ok) {
            use.grab(QStringLiteral("seed-%1").arg(seed));
            say(QStringLiteral("The steps that led there:\n  ") + log.join(QStringLiteral("\n  ")));
        }
        return ok;
    }
};

void TestWalk::initTestCase()
{
    for (const char *scheme : {"http", "https", "file", "mailto", "maps", "geo"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openExternally");
    QVERIFY(m_files.isValid());
    // What a person picks in a file dialog: a site plan drawing, a photo, a
    // document, and a file of the wrong kind.
    QImage plan(1600, 1000, QImage::Format_RGB32);
    plan.fill(Qt::white);
    {
        QPainter painter(&plan);
        painter.setPen(QPen(Qt::black, 6));
        painter.drawRect(80, 80, 1440, 840);
        painter.drawLine(800, 80, 800, 920);
        painter.drawLine(80, 500, 800, 500);
        painter.setFont(QFont(QStringLiteral("Sans"), 40));
        painter.drawText(QRect(100, 100, 680, 380), Qt::AlignCenter, QStringLiteral("Flower Room"));
        painter.drawText(QRect(100, 520, 680, 380), Qt::AlignCenter, QStringLiteral("Veg Room"));
        painter.drawText(QRect(820, 100, 680, 800), Qt::AlignCenter, QStringLiteral("Dry Room"));
    }
    m_samples << m_files.filePath(QStringLiteral("plan.png"));
    QVERIFY(plan.save(m_samples.constLast()));
    QImage photo(800, 600, QImage::Format_RGB32);
    photo.fill(QColor(60, 130, 50));
    m_samples << m_files.filePath(QStringLiteral("leaf.jpg"));
    QVERIFY(photo.save(m_samples.constLast()));
    m_samples << m_files.filePath(QStringLiteral("license.pdf"));
    {
        QPdfWriter pdf(m_samples.constLast());
        QPainter painter(&pdf);
        painter.drawText(QRect(0, 0, 4000, 1000), QStringLiteral("Cultivation license"));
    }
    m_samples << m_files.filePath(QStringLiteral("notes.txt"));
    QFile notes(m_samples.constLast());
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture\n");
}

void TestWalk::cleanupTestCase()
{
    for (const char *scheme : {"http", "https", "file", "mailto", "maps", "geo"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestWalk::refusalsLetPass_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("passes");
    QTest::newRow("procedure's refusal") << "Supabase error: HTTP 400 | code=P0001 | message=Not enough tags left"
                                         << true;
    QTest::newRow("check constraint") << "Supabase error: HTTP 400 | code=23514 | message=new row violates" << true;
    QTest::newRow("duplicate") << "Supabase error: HTTP 409 | code=23505 | message=duplicate key value" << true;
    QTest::newRow("bad value") << "Supabase error: HTTP 422 | code=22P02 | message=invalid input syntax" << true;
    QTest::newRow("malformed filter") << "Supabase error: HTTP 400 | code=PGRST100 | message=failed to parse" << false;
    QTest::newRow("malformed body") << "Supabase error: HTTP 400 | code=PGRST102 | message=Empty or invalid json"
                                    << false;
    QTest::newRow("unknown column") << "Supabase error: HTTP 400 | code=PGRST204 | message=Could not find" << false;
    QTest::newRow("server error") << "Supabase error: HTTP 500 | code=XX000 | message=boom" << false;
    QTest::newRow("not found") << "Supabase error: HTTP 404 | code=PGRST116 | message=no rows" << false;
}

void TestWalk::refusalsLetPass()
{
    QFETCH(QString, line);
    QFETCH(bool, passes);
    QCOMPARE(QRegularExpression(kBusinessRefusal).match(line).hasMatch(), passes);
}

void TestWalk::walk_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("owner") << int(Role::Owner);
    QTest::newRow("manager") << int(Role::Manager);
    QTest::newRow("cultivator") << int(Role::Cultivator);
    QTest::newRow("viewer") << int(Role::Viewer);
    QTest::newRow("operator") << int(Role::Operator);
}

void TestWalk::walk()
{
    QFETCH(int, role);
    const std::optional<quint64> seed = seedToWalk();
    QVERIFY2(seed, "TL_WALK_SEED is no number");
    auto use = std::make_unique<UseSession>();
    // A bad value or an act the rules forbid is refused by the backend and the
    // refusal is worded on screen (and logged, as every failure shown is):
    // what a walk typing bad values must see. A server error, a refused
    // sign-in or a record not found stays a failure, and so does a request the
    // gateway could not read (PGRST1xx: a malformed query or body) or that
    // names what the schema lacks (PGRST2xx: a column, table or procedure):
    // only the app's own fault makes those.
    use->allowWarning(QRegularExpression(kBusinessRefusal), "a refusal worded on screen");
    // Qt's HTTP/2 client says so when the gateway drops a connection under
    // load; the request fails as a transport error, which the screen words
    // and offers to try again. What the walk checks is that screen, not
    // Qt's log of the connection.
    use->allowWarning(
        QRegularExpression(QStringLiteral("^stream \\d+ finished with error: |^QNativeSocketEngine::write\\(\\) was "
                                          "called on an uninitialized socket device")),
        "a dropped HTTP/2 connection, worded on screen");
    const QString allowed = qEnvironmentVariable("TL_WALK_ALLOW");
    if (!allowed.isEmpty())
        use->allowWarning(QRegularExpression(allowed), "a hunt past a fault already known");
    Walk walk(*use, Role(role), QString::fromLatin1(QTest::currentDataTag()), *seed, stepsPerSeed(), m_samples);
    walk.run();
    // The app quits in the middle of whatever the last step began.
    use->allowWarning(QRegularExpression(QStringLiteral("items in the process of being created at engine destruction")),
                      "the walk ends the app mid-load, as quitting does");
    use->cleanup();
}

TL_TEST_MAIN(TestWalk)
#include "tst_walk.moc"

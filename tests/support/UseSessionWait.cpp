// The use-test harness: waiting on conditions, and looking at what a screen shows.
#include "UseSession.h"
#include "UseSessionItems.h"

#include "AwaitTask.h"
#include "Root/RootViewModel.h"
#include "ScreenModel.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "i18n/Translator.h"
#include "shell/AppModel.h"
#include "shell/ReleaseNotes.h"
#include "shell/Router.h"
#include "shell/SettingsKeys.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <algorithm>
#include <cstdio>

using namespace useitems;

// --- Wait -------------------------------------------------------------------------

void UseSession::settle()
{
    QCoreApplication::processEvents();
    if (!m_window)
        return;
    // A page being pushed or popped shows both pages for a moment; a popup
    // sliding in or out (a sheet closing after its Save) still shows its
    // items, so a click would land on what is leaving. A person waits for both.
    const auto transitionRunning = [this] {
        for (QQuickItem *item : popupItems(m_window))
            if (item->parent() && !item->parent()->property("opened").toBool())
                return true;
        for (QQuickItem *root : layers())
            for (QQuickItem *item : shownItems(root))
                if (isA(item, "QQuickStackView") && item->property("busy").toBool())
                    return true;
        return false;
    };
    if (transitionRunning() && !QTest::qWaitFor([&] { return !transitionRunning(); }, 2000))
        return;
    if (QQuickTest::qIsPolishScheduled(m_window))
        QQuickTest::qWaitForPolish(m_window, 2000);
}

bool UseSession::waitFor(const std::function<bool()> &condition, const QString &what, int timeoutMs)
{
    const bool met = QTest::qWaitFor(
        [&] {
            settle();
            return condition();
        },
        timeoutMs);
    if (!met) {
        fail(QStringLiteral("Waited ") + QString::number(timeoutMs) + QStringLiteral(" ms in vain for ") + what +
             QStringLiteral(".\n") + describe(nullptr));
        return false;
    }
    return reportTrouble();
}

bool UseSession::waitForText(const QString &name, int timeoutMs, QQuickItem *within)
{
    return find(name, within, timeoutMs) != nullptr;
}

bool UseSession::waitForGone(const QString &name, int timeoutMs, QQuickItem *within)
{
    const Held scope(within);
    const bool met = waitFor([&] { return scope.gone() || findNow(name, scope.item()) == nullptr; },
                             QStringLiteral("\"") + name + QStringLiteral("\" to go away"), timeoutMs);
    return met && !failIfGone(scope, QStringLiteral("waiting for \"") + name + QStringLiteral("\" in it to go away"));
}

bool UseSession::waitForCount(const QString &name, int wanted, int timeoutMs, QQuickItem *within)
{
    const Held scope(within);
    const auto now = [&] { return scope.gone() ? 0 : count(name, scope.item()); };
    const bool met = waitFor([&] { return scope.gone() || now() == wanted; },
                             QString::number(wanted) + QStringLiteral(" items named \"") + name +
                                 QStringLiteral("\" (now ") + QString::number(now()) + u')',
                             timeoutMs);
    return met && !failIfGone(scope, QString::number(wanted) + QStringLiteral(" items named \"") + name +
                                         QStringLiteral("\" were waited for in it"));
}

QStringList UseSession::loadingNow() const
{
    QStringList loading;
    if (!m_window)
        return loading;
    for (QObject *object : m_window->findChildren<QObject *>()) {
        if (const auto *screen = qobject_cast<ScreenModel *>(object)) {
            if (screen->state() == ScreenModel::State::Loading || screen->busy())
                loading.append(QString::fromLatin1(object->metaObject()->className()));
            continue;
        }
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfProperty("loading");
        if (index >= 0 && meta->property(index).metaType().id() == QMetaType::Bool &&
            meta->property(index).read(object).toBool())
            loading.append(QString::fromLatin1(meta->className()));
    }
    return loading;
}

bool UseSession::waitForLoads(int timeoutMs)
{
    const bool ended = QTest::qWaitFor(
        [&] {
            settle();
            return loadingNow().isEmpty();
        },
        timeoutMs);
    if (!ended)
        fail(QStringLiteral("Waited ") + QString::number(timeoutMs) +
             QStringLiteral(" ms in vain for the screens' reads to end; still reading: ") + loadingNow().join(u", "));
    return ended;
}

bool UseSession::waitForProperty(QObject *object, const char *property, const QVariant &value, int timeoutMs)
{
    if (!object) {
        fail(QStringLiteral("No object to watch."));
        return false;
    }
    const Held watched(object);
    const QString what = QString::fromLatin1(property) + QStringLiteral(" to be ") + value.toString();
    const bool met =
        waitFor([&] { return watched.gone() || watched.object()->property(property) == value; }, what, timeoutMs);
    return met && !failIfGone(watched, QStringLiteral("waiting for its ") + what);
}

// --- Look ----------------------------------------------------------------------------

bool UseSession::listsAtTop(QQuickItem *within)
{
    const Held scope(within);
    settle();
    if (failIfGone(scope, QStringLiteral("its lists were looked at")))
        return false;
    QStringList offences;
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{scope.item()} : layers();
    for (QQuickItem *root : roots) {
        for (QQuickItem *item : shownItems(root)) {
            if (!isA(item, "QQuickFlickable"))
                continue;
            const qreal contentY = item->property("contentY").toReal();
            const qreal originY = item->property("originY").toReal();
            const qreal topMargin = item->property("topMargin").toReal();
            if (contentY > originY - topMargin + 0.5)
                offences << itemLabel(item) + QStringLiteral(" (in ") + itemLabel(item->parentItem()) +
                                QStringLiteral(") is scrolled ") + QString::number(contentY - originY + topMargin) +
                                QStringLiteral(" px past its top");
        }
    }
    if (!offences.isEmpty()) {
        fail(QStringLiteral("Lists not at their top:\n   ") + offences.join(QStringLiteral("\n   ")));
        return false;
    }
    return reportTrouble();
}

QStringList UseSession::fitOffences(const Held &scope)
{
    settle();
    if (m_window)
        m_window->grabWindow(); // lays out and draws what a frame would
    settle();
    QStringList offences;
    // The caller says so when the item measured went away.
    if (scope.gone())
        return offences;
    QQuickItem *within = scope.item();
    const QList<QQuickItem *> roots = within ? QList<QQuickItem *>{within} : layers();
    for (QQuickItem *root : roots) {
        struct Painted
        {
            QQuickItem *item;
            QRectF rect;
        };
        QList<Painted> painted;
        for (QQuickItem *item : shownItems(root)) {
            if (!isTextItem(item))
                continue;
            // The overlay's popups are layers of their own.
            if (!within && root == m_window->contentItem() && inOverlay(item))
                continue;
            const QString text = plainText(stringProperty(item, "text")).trimmed();
            if (text.isEmpty())
                continue;
            // An edit field scrolls what it holds; only shown text is measured.
            const bool field =
                isA(item, "QQuickTextInput") || (isA(item, "QQuickTextEdit") && !item->property("readOnly").toBool());
            if (!field) {
                const QFontMetricsF metrics(item->property("font").value<QFont>());
                QString widest;
                qreal widestWidth = 0;
                static const QRegularExpression space(QStringLiteral("\\s+"));
                for (const QString &word : text.split(space, Qt::SkipEmptyParts)) {
                    const qreal width = metrics.horizontalAdvance(word);
                    if (width > widestWidth) {
                        widestWidth = width;
                        widest = word;
                    }
                }
                const qreal padding = item->property("leftPadding").toReal() + item->property("rightPadding").toReal();
                if (item->width() - padding + 1.0 < widestWidth)
                    offences << QStringLiteral("\"") + text.left(60) + QStringLiteral("\" is ") +
                                    QString::number(item->width(), 'f', 0) +
                                    QStringLiteral(" px wide, narrower than its word \"") + widest +
                                    QStringLiteral("\" (") + QString::number(widestWidth, 'f', 0) +
                                    QStringLiteral(" px)");
            }
            const QRectF rect = visibleRect(item, item->boundingRect());
            if (rect.width() > 0 && rect.height() > 0)
                painted.append({item, rect});
        }
        for (qsizetype i = 0; i < painted.size(); ++i) {
            for (qsizetype j = i + 1; j < painted.size(); ++j) {
                const QRectF overlap = painted[i].rect.intersected(painted[j].rect);
                if (overlap.width() <= 2 || overlap.height() <= 2)
                    continue;
                if (isAncestor(painted[i].item, painted[j].item) || isAncestor(painted[j].item, painted[i].item))
                    continue;
                offences << QStringLiteral("\"") + plainText(stringProperty(painted[i].item, "text")).left(40) +
                                QStringLiteral("\" and \"") +
                                plainText(stringProperty(painted[j].item, "text")).left(40) +
                                QStringLiteral("\" are drawn over each other");
            }
        }
    }
    return offences;
}

bool UseSession::fits(QQuickItem *within)
{
    // Layouts settle over a few frames (a row's wrapped title, a flow of
    // buttons): only what stays wrong is an offence.
    const Held scope(within);
    QStringList offences = fitOffences(scope);
    if (!offences.isEmpty()) {
        const bool settled = QTest::qWaitFor(
            [&] {
                offences = fitOffences(scope);
                return offences.isEmpty();
            },
            2000);
        Q_UNUSED(settled);
    }
    if (failIfGone(scope, QStringLiteral("its texts were measured")))
        return false;
    if (!offences.isEmpty()) {
        const QSize size = m_window ? m_window->size() : QSize();
        fail(QStringLiteral("At ") + QString::number(size.width()) + u'x' + QString::number(size.height()) +
             QStringLiteral(" the texts do not fit:\n   ") + offences.join(QStringLiteral("\n   ")));
        return false;
    }
    return listsAtTop(scope.item());
}

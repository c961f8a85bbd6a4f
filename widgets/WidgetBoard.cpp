#include "WidgetBoard.h"

#include "AppInstanceChannel.h"
#include "OperationsWidgets.h"
#include "WidgetSnapshotStore.h"
#include "WidgetText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kPlacements = QStringLiteral("board/placements");
const QString kCompact = QStringLiteral("board/compact");

QVariantMap placement(const QString &kind, const QString &family)
{
    const OperationsWidget *widget = OperationsWidgets::find(kind);
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("family"), family},
            {QStringLiteral("displayName"), widget ? widget->displayName : kind}};
}

QString familyLabel(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::Small:
        return tIn(QStringLiteral("Small"), QStringLiteral("widget size"));
    case WidgetFamily::Medium:
        return tIn(QStringLiteral("Medium"), QStringLiteral("widget size"));
    case WidgetFamily::Large:
        return tIn(QStringLiteral("Large"), QStringLiteral("widget size"));
    case WidgetFamily::ExtraLarge:
        return tIn(QStringLiteral("Extra large"), QStringLiteral("widget size"));
    case WidgetFamily::AccessoryCircular:
        return t(QStringLiteral("Circular"));
    case WidgetFamily::AccessoryRectangular:
        return t(QStringLiteral("Rectangular"));
    case WidgetFamily::AccessoryInline:
        return t(QStringLiteral("Inline"));
    }
    return {};
}

bool offered(const QString &kind, const QString &family)
{
    const OperationsWidget *widget = OperationsWidgets::find(kind);
    const auto f = WidgetFamilies::fromName(family);
    return widget && f && widget->supports(*f);
}
} // namespace

WidgetBoard::WidgetBoard(QObject *parent) : QObject(parent)
{
    // The language first: the widgets' names and descriptions are worded in it.
    readLanguage();
    QSettings settings;
    const QStringList stored = settings.value(kPlacements).toStringList();
    for (const QString &entry : stored) {
        const QString kind = entry.section(u':', 0, 0);
        const QString family = entry.section(u':', 1, 1);
        if (offered(kind, family))
            m_placements.append(placement(kind, family));
    }
    if (!settings.contains(kPlacements))
        m_placements = defaultPlacements();
    m_compact = settings.value(kCompact, false).toBool();

    // The app replaces files by renaming, which a folder watch sees; a burst of
    // writes (one refresh stores several keys) settles into one reload.
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    // The language first, so the reload reads in it.
    connect(&m_settle, &QTimer::timeout, this, &WidgetBoard::readAppearance);
    connect(&m_settle, &QTimer::timeout, this, &WidgetBoard::reloadAll);
    readAppearance();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    watchStore();
}

void WidgetBoard::watchStore()
{
    const QString folder = WidgetSnapshotStore::folder();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!m_watcher.directories().contains(folder))
        m_watcher.addPath(folder);
}

bool WidgetBoard::storedDark()
{
    const auto bytes = WidgetSnapshotStore::read(QStringLiteral("appearance"));
    return bytes && QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("dark")).toBool();
}

bool WidgetBoard::readLanguage()
{
    // The language chosen in the app, not the system's: its texts and formats.
    const auto bytes = WidgetSnapshotStore::read(QStringLiteral("appearance"));
    const QString language =
        bytes ? QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("language")).toString() : QString();
    if (language.isEmpty() || QLocale().name() == boardLocale(language).name())
        return false;
    QLocale::setDefault(boardLocale(language));
    return true;
}

void WidgetBoard::readAppearance()
{
    if (readLanguage())
        emit languageChanged();
    const bool dark = storedDark();
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
}

QLocale WidgetBoard::boardLocale(const QString &language)
{
    // The language in the system's country where Qt knows that pair, else the language's own formats.
    static const QLocale system = QLocale::system();
    const QLocale chosen(language);
    if (chosen.language() == system.language())
        return system;
    const QLocale here(chosen.language(), system.territory());
    return here.language() == chosen.language() && here.territory() == system.territory() ? here : chosen;
}

QVariantList WidgetBoard::defaultPlacements()
{
    QVariantList out;
    for (const OperationsWidget &widget : OperationsWidgets::all()) {
        // Each in the size that shows the most of it without crowding the board.
        WidgetFamily family =
            widget.families.contains(WidgetFamily::Medium) ? WidgetFamily::Medium : widget.families.first();
        out.append(placement(widget.kind, WidgetFamilies::name(family)));
    }
    return out;
}

QVariantList WidgetBoard::gallery() const
{
    QVariantList out;
    for (const OperationsWidget &widget : OperationsWidgets::all()) {
        for (WidgetFamily family : widget.families)
            out.append(QVariantMap{
                {QStringLiteral("kind"), widget.kind},
                {QStringLiteral("family"), WidgetFamilies::name(family)},
                {QStringLiteral("displayName"), widget.displayName},
                {QStringLiteral("description"), widget.description},
                {QStringLiteral("label"), widget.displayName + QStringLiteral(" · ") + familyLabel(family)}});
    }
    return out;
}

void WidgetBoard::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    QSettings().setValue(kCompact, compact);
    emit compactChanged();
}

QString WidgetBoard::title() const
{
    return t(QStringLiteral("Tilmora Widgets"));
}

QString WidgetBoard::addLabel() const
{
    return t(QStringLiteral("Add widget"));
}

QString WidgetBoard::removeLabel() const
{
    return t(QStringLiteral("Remove widget"));
}

QString WidgetBoard::compactLabel() const
{
    return t(QStringLiteral("Compact, always on top"));
}

void WidgetBoard::place(const QString &kind, const QString &family)
{
    if (!offered(kind, family))
        return;
    m_placements.append(placement(kind, family));
    save();
}

void WidgetBoard::removeAt(int index)
{
    if (index < 0 || index >= m_placements.size())
        return;
    m_placements.removeAt(index);
    save();
}

void WidgetBoard::save()
{
    QStringList stored;
    for (const QVariant &p : std::as_const(m_placements)) {
        const QVariantMap m = p.toMap();
        stored.append(m.value(QStringLiteral("kind")).toString() + u':' + m.value(QStringLiteral("family")).toString());
    }
    QSettings().setValue(kPlacements, stored);
    emit placementsChanged();
}

QString WidgetBoard::appProgram() const
{
    if (!m_appProgram.isEmpty())
        return m_appProgram;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/Tilmora");
    return QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(QStringLiteral("Tilmora"));
}

void WidgetBoard::openApp(const QString &widgetKind)
{
    // Only the kinds this board shows travel to the app.
    const QString kind = OperationsWidgets::find(widgetKind) ? widgetKind : QString();
    if (AppInstanceChannel::sendToRunning(kind))
        return;
    QStringList arguments = AppInstanceChannel::launchArguments();
    if (!kind.isEmpty())
        arguments.append(QStringLiteral("--open-widget=") + kind);
    const QString program = appProgram();
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        qWarning("The Tilmora app could not be started from the board");
}

#include "MachineTextWatch.h"

#include "TranslationMemory.h"
#include "i18n/Translator.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QJSValue>
#include <QQuickItem>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// The app's and the widget board's sources, by path below the checkout, read once.
const QHash<QString, QString> &sources()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> out;
        const QString root = QStringLiteral(TL_SOURCE_DIR);
        for (const QString &folder : {QStringLiteral("/app"), QStringLiteral("/widgets")}) {
            QDirIterator it(root + folder, {QStringLiteral("*.qml"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    out.insert(file.fileName().mid(root.size() + 1), QString::fromUtf8(file.readAll()));
            }
        }
        return out;
    }();
    return files;
}

} // namespace

MachineTextWatch::MachineTextWatch(std::function<QJSEngine *()> engine)
{
    Translator::shared().setMissObserver([engine = std::move(engine)](const QString &text) {
        const QString written = writtenIn(text);
        qWarning().noquote() << prefix() + QStringLiteral(" \"") + text + QStringLiteral("\"\n    shown by ") +
                                    caller(engine ? engine() : nullptr) +
                                    (written.isEmpty() ? QString() : QStringLiteral("\n    written in ") + written);
    });
}

MachineTextWatch::~MachineTextWatch()
{
    Translator::shared().setMissObserver({});
}

void MachineTextWatch::warnShownAsWritten(const QList<QQuickItem *> &shown)
{
    if (Translator::shared().locale() != QLatin1String("es"))
        return;
    const TranslationMemory &memory = TranslationMemory::spanish();
    for (const QQuickItem *item : shown) {
        // What is drawn as text: a component's own `text` property may hold the
        // source its inner text translates.
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit") && !item->inherits("QQuickTextInput"))
            continue;
        const QVariant value = item->property("text");
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString().trimmed();
        // A sentence, not a name that happens to be a word of the app ("Nursery").
        if (text.count(u' ') < 2 || m_shownAsWritten.contains(text))
            continue;
        // Its own line, or its template's: a name put into a sentence does not count here,
        // so a note a person typed that starts like one is never taken for it.
        const bool known = memory.contains(text) || memory.contains(TranslationMemory::abstract(text).key);
        if (!known || memory.lookup(text).value_or(text) == text)
            continue;
        m_shownAsWritten.insert(text);
        qWarning().noquote() << QStringLiteral("Text shown in English though it has a reviewed line: \"") + text +
                                    QStringLiteral("\"\n    shown by ") +
                                    QString::fromLatin1(item->metaObject()->className()) +
                                    (item->objectName().isEmpty() ? QString() : u' ' + item->objectName()) +
                                    QStringLiteral("\n    written in ") + writtenIn(text);
    }
}

const QString &MachineTextWatch::prefix()
{
    static const QString text = QStringLiteral("Text without a reviewed translation:");
    return text;
}

QString MachineTextWatch::caller(QJSEngine *engine)
{
    if (!engine)
        return QStringLiteral("C++");
    // The stack of a new error holds the frames of the script that called into
    // C++ (the translator), innermost first: "t@qrc:/Tilmora/i18n/Tr.qml:10".
    const QString stack = engine->evaluate(QStringLiteral("new Error().stack")).toString();
    static const QRegularExpression frame(QStringLiteral("@((?:qrc|file):[^\\n]*)"));
    for (auto it = frame.globalMatch(stack); it.hasNext();) {
        const QString where = it.next().captured(1);
        if (!where.contains(QLatin1String("/Tr.qml:")))
            return where;
    }
    return QStringLiteral("C++");
}

QString MachineTextWatch::writtenIn(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QLatin1String("\\\\"))
        .replace(u'"', QLatin1String("\\\""))
        .replace(u'\n', QLatin1String("\\n"));
    const QString literal = u'"' + escaped + u'"';
    QStringList found;
    for (auto it = sources().constBegin(); it != sources().constEnd(); ++it) {
        if (it.value().contains(literal))
            found.append(it.key());
    }
    found.sort();
    return found.join(QStringLiteral(", "));
}

#include "Translator.h"

#include "TranslationMemory.h"
#include "backend/SupabaseClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QTranslator>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcTranslator, "tilmora.translator", QtWarningMsg)

namespace {

const QString kEnglish = QStringLiteral("en");

bool hasLetter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t cp = text.at(i).unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isLetter(cp) || QChar::isMark(cp))
            return true;
    }
    return false;
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A JSON object whose members are all strings, or none.
std::optional<QHash<QString, QString>> stringMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QHash<QString, QString> out;
    const QJsonObject o = value.toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// The answer's `translations`, or none when the answer does not have that shape.
std::optional<QHash<QString, QString>> decodeResponse(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    return stringMap(doc.object().value(QStringLiteral("translations")));
}

QCoro::Task<QByteArray> callBackend(QJsonObject body)
{
    co_return co_await SupabaseClient::shared().invokeFunction(QStringLiteral("translate"), std::move(body),
                                                               Translator::kTimeout);
}

} // namespace

Translator &Translator::shared()
{
    static Translator *instance = [] {
        auto *t = new Translator();
        // The app's translator also sets the process's number and date formats:
        // every QLocale() (dates, relative times, Qt.locale() in views) follows
        // the chosen language, not the system's.
        t->m_setsDefaultLocale = true;
        QLocale::setDefault(formatsFor(t->m_locale));
        t->applyQtTranslations();
        return t;
    }();
    return *instance;
}

Translator::Translator(QObject *parent) : QObject(parent), m_fetch(&callBackend), m_catalogue(shippedCatalogue())
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kBatchWindow);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });

    const QVariant stored = QSettings().value(kLocaleKey);
    m_locale = stored.typeId() == QMetaType::QString ? stored.toString() : deviceLocale();
    if (m_locale != kEnglish)
        m_cache = loadDiskCache(m_locale);
}

Translator::~Translator()
{
    if (m_qtTranslator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

void Translator::applyQtTranslations()
{
    if (!m_setsDefaultLocale || !QCoreApplication::instance())
        return;
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (m_locale == kEnglish)
        return;
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(QLocale(m_locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        m_qtTranslator = std::move(qt);
    } else {
        qCDebug(lcTranslator) << "no Qt translations for" << m_locale;
    }
}

const QList<Translator::Language> &Translator::supported()
{
    static const QList<Language> languages{{QStringLiteral("en"), QStringLiteral("English")},
                                           {QStringLiteral("es"), QStringLiteral("Español (Spanish)")}};
    return languages;
}

QVariantList Translator::supportedLanguages()
{
    QVariantList out;
    for (const Language &l : supported())
        out.append(QVariantMap{{QStringLiteral("code"), l.code}, {QStringLiteral("label"), l.label}});
    return out;
}

QLocale Translator::formatsFor(const QString &code)
{
    // The formats the process started with, taken before any language was chosen.
    static const QLocale system;
    const QLocale chosen(code);
    // The system's own formats when they are in that language (the C locale
    // counts as English: it is what an unconfigured machine reports).
    if (system.language() == QLocale::C && chosen.language() == QLocale::English)
        return system;
    if (chosen.language() == system.language()) {
        // The system takes its language from the preferred languages and its
        // formats from the format settings, which may speak another language
        // (LANGUAGE=es over LANG=C: "5 de January de 2027"): then the
        // language's own formats for the system's country.
        const QLocale own(system.language(), system.script(), system.territory());
        if (system.monthName(1) == own.monthName(1) && system.dayName(1) == own.dayName(1))
            return system;
        return own;
    }
    // The language with the system's country where that pair exists ("es" in the
    // United States: es_US), else the language's own formats.
    const QLocale here(chosen.language(), system.territory());
    return here.language() == chosen.language() && here.territory() == system.territory() ? here : chosen;
}

QString Translator::deviceLocale()
{
    return deviceLocale(QLocale::system().uiLanguages());
}

QString Translator::deviceLocale(const QStringList &preferredLanguages)
{
    for (const QString &identifier : preferredLanguages) {
        const QLocale::Language language = QLocale(identifier).language();
        QString code = language == QLocale::AnyLanguage || language == QLocale::C ? identifier.left(2)
                                                                                  : QLocale::languageToCode(language);
        code = code.toLower();
        for (const Language &l : supported()) {
            if (l.code == code)
                return code;
        }
    }
    return kEnglish;
}

std::optional<QString> Translator::acceptable(const QString &text) const
{
    if (m_locale == kEnglish)
        return std::nullopt;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !hasLetter(trimmed))
        return std::nullopt;
    // Only a text of more than 4,000 UTF-16 units can hold more than 4,000 characters.
    if (trimmed.size() > kMaxTextLength && graphemeCount(trimmed) > kMaxTextLength)
        return std::nullopt;
    return trimmed;
}

QString Translator::fill(const QString &pattern, const QStringList &values)
{
    return TranslationMemory::fill(pattern, values);
}

QString Translator::format(const QString &pattern, const QVariant &values)
{
    // One value, or a list of them (a JavaScript array arrives as a list or as a QJSValue).
    QVariant given = values;
    if (given.metaType() == QMetaType::fromType<QJSValue>())
        given = given.value<QJSValue>().toVariant();
    QStringList list;
    if (given.typeId() == QMetaType::QVariantList || given.typeId() == QMetaType::QStringList)
        for (const QVariant &v : given.toList())
            list.append(v.toString());
    else
        list.append(given.toString());
    return fill(t(pattern), list);
}

QString Translator::t(const QString &text)
{
    const auto trimmed = acceptable(text);
    if (!trimmed)
        return text;
    QString found;
    if (const auto reviewed = shipped(*trimmed)) {
        found = *reviewed;
    } else {
        noteMiss(*trimmed);
        const auto it = m_cache.constFind(*trimmed);
        if (it == m_cache.constEnd()) {
            enqueue(*trimmed);
            return text;
        }
        found = *it;
    }
    if (found == *trimmed)
        return text;
    // Keep the text's own leading and trailing white space around the translation.
    const qsizetype lead = text.indexOf(*trimmed);
    return text.left(lead) + found + text.mid(lead + trimmed->size());
}

QString Translator::t(const QString &text, const QString &context)
{
    if (const auto trimmed = acceptable(text); trimmed && !context.isEmpty())
        if (const auto reviewed = shipped(*trimmed + QStringLiteral(" [") + context + u']'))
            return *reviewed;
    return t(text);
}

QString Translator::reviewed(const QString &text, Miss miss)
{
    const auto trimmed = acceptable(text);
    if (!trimmed)
        return text;
    const auto found = shipped(*trimmed);
    // A text in the session's language already (a line the app translated and
    // set as an error) is no text the memory lacks.
    if (!found && miss == Miss::Note && !shippedCatalogueTranslates(m_locale, *trimmed))
        noteMiss(*trimmed);
    return found ? *found : text;
}

void Translator::noteMiss(const QString &trimmed)
{
    if (m_missObserver && !m_missed.contains(trimmed)) {
        m_missed.insert(trimmed);
        m_missObserver(trimmed);
    }
}

std::optional<QString> Translator::shipped(const QString &trimmed)
{
    if (!m_catalogue)
        return std::nullopt;
    const auto known = m_shipped.constFind(trimmed);
    if (known != m_shipped.constEnd())
        return *known;
    const std::optional<QString> found = m_catalogue(m_locale, trimmed);
    m_shipped.insert(trimmed, found);
    return found;
}

Translator::Catalogue Translator::shippedCatalogue()
{
    return [](const QString &locale, const QString &text) -> std::optional<QString> {
        if (locale != QLatin1String("es"))
            return std::nullopt;
        return TranslationMemory::spanish().lookup(text);
    };
}

bool Translator::shippedCatalogueTranslates(const QString &locale, const QString &text)
{
    return locale == QLatin1String("es") && TranslationMemory::spanish().isTranslation(text);
}

std::optional<QString> Translator::translation(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const auto trimmed = acceptable(*text);
    if (!trimmed)
        return std::nullopt;
    if (const auto reviewed = shipped(*trimmed))
        return *reviewed == *trimmed ? std::nullopt : reviewed;
    const auto it = m_cache.constFind(*trimmed);
    if (it == m_cache.constEnd()) {
        enqueue(*trimmed);
        return std::nullopt;
    }
    if (*it == *trimmed)
        return std::nullopt;
    return *it;
}

void Translator::enqueue(const QString &text)
{
    if (m_pending.contains(text) || m_inFlight.contains(text) || m_failed.contains(text))
        return;
    m_pending.insert(text);
    scheduleFlush();
}

void Translator::scheduleFlush()
{
    // Texts queued while the window is open join its batch without extending it.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

QCoro::Task<> Translator::flush()
{
    QStringList batch;
    for (auto it = m_pending.begin(); it != m_pending.end() && batch.size() < kBatchSize;) {
        batch.append(*it);
        it = m_pending.erase(it);
    }
    if (batch.isEmpty())
        co_return;
    for (const QString &text : batch)
        m_inFlight.insert(text);

    const quint64 epoch = m_epoch;
    const QString target = m_locale;
    QJsonObject body{{QStringLiteral("texts"), QJsonArray::fromStringList(batch)}, {QStringLiteral("target"), target}};
    if (!m_orgId.isEmpty())
        body.insert(QStringLiteral("org_id"), m_orgId);

    QPointer<Translator> self(this);
    std::optional<QHash<QString, QString>> answer;
    try {
        answer = decodeResponse(co_await m_fetch(body));
    } catch (const std::exception &e) {
        // Texts of a failed batch keep their wording for the session; nothing is shown.
        qCDebug(lcTranslator) << "translate request failed:" << e.what();
    }
    if (!self)
        co_return;
    // The locale changed meanwhile: this answer belongs to no current text, and the
    // sets were emptied, so nothing of the new locale is touched.
    if (epoch != m_epoch)
        co_return;

    for (const QString &text : batch) {
        m_inFlight.remove(text);
        if (answer && answer->contains(text))
            m_cache.insert(text, answer->value(text));
        else
            m_failed.insert(text); // no member for it, or the whole request failed
    }
    if (answer) {
        saveDiskCache(m_cache, target);
        bumpRevision();
    }
    if (!m_pending.isEmpty())
        scheduleFlush();
}

void Translator::bumpRevision()
{
    ++m_revision;
    emit revisionChanged();
}

void Translator::applyLocale(const QString &code)
{
    if (code == m_locale)
        return;
    m_locale = code;
    ++m_epoch;
    m_pending.clear();
    m_inFlight.clear();
    m_failed.clear();
    m_flushTimer.stop();
    m_cache = code == kEnglish ? QHash<QString, QString>() : loadDiskCache(code);
    m_shipped.clear();
    m_missed.clear();
    if (m_setsDefaultLocale)
        QLocale::setDefault(formatsFor(code));
    applyQtTranslations();
    emit localeChanged();
    bumpRevision();
}

namespace {
bool offeredLocale(const std::optional<QString> &code)
{
    return code && std::any_of(Translator::supported().begin(), Translator::supported().end(),
                               [&code](const Translator::Language &l) { return l.code == *code; });
}
} // namespace

void Translator::adoptServerLocale(const std::optional<QString> &code)
{
    QSettings settings;
    const QVariant stored = settings.value(kLocaleKey);
    if (stored.typeId() == QMetaType::QString) {
        // A language chosen on this device wins, also over one an operator's session showed.
        applyLocale(stored.toString());
        return;
    }
    if (!code || *code == kEnglish || !offeredLocale(code)) {
        applyLocale(deviceLocale());
        return;
    }
    settings.setValue(kLocaleKey, *code);
    applyLocale(*code);
}

void Translator::adoptOperatorLocale(const std::optional<QString> &code)
{
    if (offeredLocale(code)) {
        applyLocale(*code);
        return;
    }
    const QVariant stored = QSettings().value(kLocaleKey);
    applyLocale(stored.typeId() == QMetaType::QString ? stored.toString() : deviceLocale());
}

void Translator::selectLocale(const QString &code)
{
    QSettings().setValue(kLocaleKey, code);
    applyLocale(code);
}

void Translator::resetToDeviceLocale()
{
    QSettings().remove(kLocaleKey);
    applyLocale(deviceLocale());
}

std::optional<QString> Translator::cachePath(const QString &locale)
{
    static const QRegularExpression safe(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    if (!safe.match(locale).hasMatch())
        return std::nullopt;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        return std::nullopt;
    QDir().mkpath(dir);
    // The format version is part of the name: a version step makes every cache
    // of an earlier one unused (its answers may come from a worse translator).
    return dir + QStringLiteral("/tl-translations-v%1-").arg(kCacheFormatVersion) + locale + QStringLiteral(".json");
}

QHash<QString, QString> Translator::loadDiskCache(const QString &locale)
{
    const auto path = cachePath(locale);
    if (!path)
        return {};
    // The unversioned cache of earlier builds is never read again.
    QFile::remove(
        QFileInfo(*path).dir().filePath(QStringLiteral("tl-translations-") + locale + QStringLiteral(".json")));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A file that is not an object of strings counts as no cache; the next batch rewrites it.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return stringMap(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue()).value_or(QHash<QString, QString>());
}

void Translator::saveDiskCache(const QHash<QString, QString> &cache, const QString &locale)
{
    const auto path = cachePath(locale);
    if (!path)
        return;
    QJsonObject o;
    for (auto it = cache.constBegin(); it != cache.constEnd(); ++it)
        o.insert(it.key(), it.value());
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        qCDebug(lcTranslator) << "could not write" << *path << file.errorString();
}

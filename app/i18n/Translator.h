#pragma once

// Every text the app shows passes through the one Translator. Texts are written
// in English. The app's own texts are a reviewed set shipped with it (the
// translation memory), so a screen appears in its language at once, also signed
// out and offline. Whatever the memory lacks is translated by the backend's
// `translate` function the first time it is shown, kept in memory and in a
// per-locale cache file, and shown as written until its translation arrives.
//
// In QML, write every visible text as
//
//     text: Tr.t("Farms")
//
// `Tr` (app/Views/i18n/Tr.qml) is a QML singleton whose t() reads
// `Translator.revision` before calling `Translator.t()`. Reading the property
// makes every binding that called t() depend on it, so the binding runs again
// when a batch of translations is stored or the locale changes. t() itself
// never emits a signal (a miss only queues the text), so evaluating a binding
// cannot trigger itself: no binding loop. What people typed (notes, names of
// spaces, any user data) is shown as typed (`TranslatedNote`), never translated.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTranslator;

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Translator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    struct Language
    {
        QString code;
        QString label;
    };

    static inline const QString kLocaleKey = QStringLiteral("tl_locale");
    static constexpr std::chrono::milliseconds kBatchWindow{150};
    static constexpr qsizetype kBatchSize = 200;
    static constexpr qsizetype kMaxTextLength = 4000; // user-perceived characters
    // Version of the per-locale cache files; step it when older answers must not be used.
    static constexpr int kCacheFormatVersion = 2;
    static constexpr std::chrono::seconds kTimeout{120};

    // Sends one request body to the `translate` function and gives the answer's bytes.
    using Fetch = std::function<QCoro::Task<QByteArray>(QJsonObject body)>;
    // The reviewed translation of a text in a locale, when one is shipped.
    using Catalogue = std::function<std::optional<QString>(const QString &locale, const QString &text)>;
    // The memory shipped with the app.
    static Catalogue shippedCatalogue();
    // Whether `text` is one of the shipped memory's own lines in `locale` (with values put in).
    static bool shippedCatalogueTranslates(const QString &locale, const QString &text);

    // The process-wide translator, created on first use (main thread).
    static Translator &shared();
    // A separate translator (tests); it reads the locale and cache as the shared one does.
    explicit Translator(QObject *parent = nullptr);
    ~Translator() override;

    // The offered languages, in menu order.
    static const QList<Language> &supported();
    Q_INVOKABLE static QVariantList supportedLanguages(); // [{code, label}] for QML menus
    // The number and date formats of a language: the system's when it speaks it,
    // else the language's in the system's country where Qt knows that pair.
    static QLocale formatsFor(const QString &code);
    // The first offered language among the device's preferred languages, else "en".
    static QString deviceLocale();
    static QString deviceLocale(const QStringList &preferredLanguages);

    // The text in the current locale, or unchanged while no translation is known
    // (the text is then queued for the next batch). Never emits a signal.
    Q_INVOKABLE QString t(const QString &text);
    // A short text whose translation depends on where it stands ("Open" as a tab of
    // open tasks, or as a button that opens a file): the memory's line for
    // "text [context]" when it has one, else t(text).
    Q_INVOKABLE QString t(const QString &text, const QString &context);
    // A pattern holding names ("Remove {0}?") in the current locale, with {0},
    // {1}, ... replaced by the values exactly as they are, in one pass: a name
    // holding "$&", "{1}" or "%1" stays as typed. Every name put into a
    // translated sentence goes through this (QML: Tr.format(pattern, values)).
    // `values` is one value or a list.
    Q_INVOKABLE QString format(const QString &pattern, const QVariant &values);
    // The same for a pattern already translated; a chosen form ("{0:plant|plants}")
    // takes its first word for a value of exactly 1.
    static QString fill(const QString &pattern, const QStringList &values);
    // The cached translation alone, or none; queues the text like t().
    std::optional<QString> translation(const std::optional<QString> &text);

    // The profile's preferred locale, adopted only when nothing was chosen on this
    // device; otherwise the device's choice (or the device's language) shows again.
    void adoptServerLocale(const std::optional<QString> &code);
    // A crew operator's own language for their session on a shared device, never
    // kept as the device's choice: the administrator's comes back after them.
    void adoptOperatorLocale(const std::optional<QString> &code);
    // A language chosen on this device; stored and applied.
    Q_INVOKABLE void selectLocale(const QString &code);
    // Forgets the chosen language and returns to the device's.
    void resetToDeviceLocale();
    void setOrgId(const QString &orgId) { m_orgId = orgId; }

    QString locale() const { return m_locale; }
    int revision() const { return m_revision; }

    // The reviewed line of a text (a pattern's with its values put in), else the
    // text as it is: for sentences that come from elsewhere (a server's refusal,
    // the undo preview's lines) and the app's own sentences built in C++, which
    // read in the session's language where the memory knows them and are never
    // sent to the machine. A text without a line is noted as t() notes it, unless
    // the caller only looks (a test finding a control by the words it shows).
    enum class Miss { Note, Ignore };
    QString reviewed(const QString &text, Miss miss = Miss::Note);

    // Replaces the call of the backend function (tests).
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    // Called once per locale with each text t() or reviewed() was handed that the
    // shipped memory lacks, so that it reads as the machine words it or as written
    // (tests: every text of the app has a reviewed line). None: nothing is noted.
    using MissObserver = std::function<void(const QString &text)>;
    void setMissObserver(MissObserver observer)
    {
        m_missObserver = std::move(observer);
        m_missed.clear();
    }
    // Replaces the shipped memory (tests; an empty one sends every text to the backend).
    void setCatalogue(Catalogue catalogue)
    {
        m_catalogue = std::move(catalogue);
        m_shipped.clear();
    }

    // The cache file of a locale, or none when there is no data folder or the
    // code holds anything but letters, digits, "-" and "_".
    static std::optional<QString> cachePath(const QString &locale);

signals:
    void localeChanged();
    void revisionChanged();

private:
    void applyLocale(const QString &code);
    // The shipped translation of a trimmed text in the current locale; remembered.
    std::optional<QString> shipped(const QString &trimmed);
    void enqueue(const QString &text);
    void scheduleFlush();
    QCoro::Task<> flush();
    void bumpRevision();
    // Tells the miss observer, once per locale, of a text the shipped memory lacks.
    void noteMiss(const QString &trimmed);
    // The app's translator also puts Qt's own texts (a file dialog's "Look in",
    // "Cancel") in the chosen language, from Qt's shipped translations.
    void applyQtTranslations();
    // The trimmed text when it may be translated at all (in a locale other than English).
    std::optional<QString> acceptable(const QString &text) const;

    static QHash<QString, QString> loadDiskCache(const QString &locale);
    static void saveDiskCache(const QHash<QString, QString> &cache, const QString &locale);

    QString m_locale;
    QHash<QString, QString> m_cache;
    QSet<QString> m_pending;
    QSet<QString> m_inFlight;
    QSet<QString> m_failed;
    QTimer m_flushTimer;
    QString m_orgId;
    // Bumped by every change of locale: answers to requests sent before it are dropped.
    quint64 m_epoch = 0;
    int m_revision = 0;
    bool m_setsDefaultLocale = false;
    Fetch m_fetch;
    Catalogue m_catalogue;
    // What the shipped memory said for this locale (no entry: not asked yet).
    QHash<QString, std::optional<QString>> m_shipped;
    MissObserver m_missObserver;
    QSet<QString> m_missed;
    std::unique_ptr<QTranslator> m_qtTranslator;
};

// A text of the app in the language chosen now, for the screen models' own texts.
inline QString translated(const QString &text)
{
    return Translator::shared().t(text);
}

// A pattern of the app in the language chosen now with its names put in (see Translator::format).
inline QString translatedWith(const QString &pattern, const QStringList &values)
{
    return Translator::fill(Translator::shared().t(pattern), values);
}

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The flat record of one Metrc entry worksheet, filled from a queue task and the
// names its detail screen loaded.
struct QueueExportData
{
    QString id;
    QString eventType;
    QString status;
    std::optional<QString> farmName;
    std::optional<QString> licenseNumber;
    std::optional<QString> instructions;
    std::optional<QString> notes;
    QStringList missingFields;
    std::optional<QDateTime> occurredAt;
    std::optional<QDateTime> recordedAt;
    std::optional<QDateTime> dueAt;
    std::optional<QString> performedByName;
    std::optional<QString> enteredByName;
    std::optional<QDateTime> enteredAt;
    std::optional<QString> verifiedByName;
    std::optional<QDateTime> verifiedAt;
    QList<QPair<QString, QString>> payloadRows;
    QStringList plantTags;
    // The PDF's fixed texts and labels in the person's language, looked up before
    // drawing (which runs off the main thread); a text missing here is drawn as written.
    QHash<QString, QString> texts;
};

// The worksheet in its three forms. The CSV is fixed English, for programs that
// read it; the PDF (and the JPEG drawn from it) reads in the person's language.
namespace QueueItemExporter {

// The PDF's own fixed texts, as they are looked up in `QueueExportData::texts`;
// "{0}" and "{1}" stand for the values put in.
const QStringList &worksheetTexts();
// One entry of `plantTags` ("A through B", or a tag alone) in those texts.
QString tagEntryText(const QString &entry, const QHash<QString, QString> &texts);

// Registers the bundled typefaces; call once on the main thread before drawing elsewhere.
void registerFonts();

// "plant_created" -> "Plant Created".
QString eventTitle(const QString &eventType);
// "—" for none, else the abbreviated date and short time in the given locale.
QString dateText(const std::optional<QDateTime> &date, const QLocale &locale);

// UTF-8 with a byte-order mark, rows of Section, Field, Value joined by CR LF:
// a file for programs, the same in every language (English field names, dates
// in ISO 8601 in UTC, empty where there is none).
QByteArray csv(const QueueExportData &data);
// One CSV cell: a leading = + - @ tab or CR gains an apostrophe (so a spreadsheet
// never runs it as a formula), then quoting when needed.
QString csvCell(const QString &text);

// Landscape US Letter pages (792 x 612 points) with the bundled typefaces; a row
// taller than what is left of a page goes on over the next pages, never over the footer.
QByteArray pdf(const QueueExportData &data, const QLocale &locale, const QDateTime &generatedAt);

// Largest image the JPEG form makes: past these the worksheet has no JPEG form.
constexpr int kMaxJpegSide = 65535;
constexpr qint64 kMaxJpegPixels = qint64(1584) * 40000;
// Every page of the PDF at twice its size, one under another with 16 points of grey
// between; nothing when the bytes are no readable PDF, it has no page, the image
// would pass the limits above or the encoding fails.
std::optional<QByteArray> jpeg(const QByteArray &pdf, qint64 maxPixels = kMaxJpegPixels);

// "metrc-" + event type + "-" + the first 8 characters of the id + extension of the
// kind ("pdf", "csv", anything else ".jpg"); both pieces keep only A-Z, a-z, 0-9 and
// "-" ("_" becomes "-"), so a name never leaves its folder.
QString fileName(const QString &eventType, const QString &id, const QString &kind);
// Writes the file (replacing one of the same name) into the owner-only worksheet
// folder, readable by its owner only; its path, or nothing when the write failed.
std::optional<QString> writePrivate(const QByteArray &bytes, const QString &name);

} // namespace QueueItemExporter

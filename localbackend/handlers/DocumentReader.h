#pragma once

#include "analysis/ImageIntake.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// Reads what a stored certificate or document says, without any outside service:
// the text layer of a PDF (pdftotext), else the pages of a scanned PDF
// (pdftoppm) or a photo read by OCR (tesseract, English and Spanish), then
// labelled values found by regular expressions. A value is given only when its
// label leaves no doubt; anything unclear gives no field rather than a guess.
namespace DocumentReader {

using std::chrono::milliseconds;

struct Limits
{
    milliseconds budget{60'000}; // for every program of one document together
    int pageCap = 5;             // pages of a PDF read at most
    qint64 maxBytes = 25 * 1024 * 1024;
    int dpi = 300;                      // a scanned page is rendered at this resolution...
    qint64 pagePixels = 12'000'000;     // ...or lower, so that it stays within this many pixels
    qint64 helperMemory = 1024LL << 20; // the address space of each program run
    ImageIntake::Limits photo{25 * 1024 * 1024, 40'000'000, 20'000}; // a photo read by OCR
};

// A file that is itself at fault (damaged, protected, cut short, no PDF, PNG
// or JPEG, too large), with the sentence a person is shown.
class Unreadable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text of the file, or nullopt when the tools could not read it in time.
// Throws Unreadable.
std::optional<QString> readText(const QString &file, const Limits &limits = {});

// The resolution a page of this size (in points) is rendered at for OCR: the
// limits' dpi, lowered for a large page so that it stays within `pagePixels`.
int renderDpi(QSizeF pagePoints, const Limits &limits = {});

struct Field
{
    QString key;        // "expiration_date", "issue_date", "license_number", "issuer"
    QString normalized; // dates as yyyy-MM-dd
    QString raw;        // as the document wrote it
};

struct Findings
{
    QString documentType; // one of the certificate kinds, or empty
    QList<Field> fields;
};

// Labelled dates, numbers and issuers of `text`, and the kind of document when
// its keywords name exactly one kind.
Findings find(const QString &text);

// A written date as yyyy-MM-dd: ISO, numeric (day and month told apart only
// when the numbers decide it) or with an English or Spanish month name; empty
// when the text does not start with one unambiguous date.
QString dateAtStart(const QString &text);

} // namespace DocumentReader

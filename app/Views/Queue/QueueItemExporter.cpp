#include "QueueItemExporter.h"

#include "backend/PrivateFiles.h"
#include "shell/Formatting.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextLayout>

#include <cmath>

namespace QueueItemExporter {

namespace {

const QString kEmDash = QStringLiteral("\u2014");

// ---- page geometry, in points -------------------------------------------------------
constexpr qreal kLeft = 44;
constexpr qreal kTableW = 704;
constexpr qreal kRight = 748;
constexpr qreal kBodyBottom = 532;
constexpr qreal kFooterY = 582;
constexpr qreal kFirstBodyY = 88;
constexpr qreal kLaterBodyY = 62;
constexpr qreal kLabelW = 180;

const QColor kGreen(31, 92, 67);
const QColor kNode(38, 51, 46);
const QColor kCanvas(247, 245, 240);
const QColor kMuted(120, 128, 124);
const QColor kHairline(225, 222, 214);
const QColor kLineGrey = QColor::fromRgbF(0.7f, 0.7f, 0.7f);
const QColor kJpegGrey = QColor::fromRgbF(0.92f, 0.92f, 0.92f);

// The bundled typefaces, registered once per process.
struct Families
{
    QString sans = QStringLiteral("DejaVu Sans");
    QString mono = QStringLiteral("DejaVu Sans Mono");
};

const Families &families()
{
    static const Families f = [] {
        Families out;
        for (const char *file : {":/fonts/DejaVuSans.ttf", ":/fonts/DejaVuSans-Bold.ttf", ":/fonts/DejaVuSansMono.ttf",
                                 ":/fonts/DejaVuSansMono-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            if (id < 0)
                continue;
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            if (names.isEmpty())
                continue;
            if (QString::fromLatin1(file).contains(QLatin1String("Mono")))
                out.mono = names.first();
            else
                out.sans = names.first();
        }
        return out;
    }();
    return f;
}

QFont baseFont(qreal size, bool bold, bool mono = false)
{
    QFont f(mono ? families().mono : families().sans);
    f.setPointSizeF(size);
    f.setWeight(bold ? QFont::Bold : (mono ? QFont::Medium : QFont::Normal));
    f.setKerning(true);
    return f;
}

// The lines a text wraps into at a width (at word boundaries, inside a word only
// when one word is wider than the line).
QStringList wrapLines(const QString &text, const QFont &f, qreal width)
{
    QStringList out;
    const QStringList paragraphs = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    for (const QString &paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            out.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, f);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            out.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return out;
}

qreal lineHeight(const QFont &f)
{
    return QFontMetricsF(f).lineSpacing();
}

qreal textWidth(const QFont &f, const QString &text)
{
    return QFontMetricsF(f).horizontalAdvance(text);
}

// Draws a text with the top-left corner of its line box at the point.
void drawAt(QPainter &p, const QFont &f, const QColor &c, qreal x, qreal y, const QString &text)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPointF(x, y + QFontMetricsF(f).ascent()), text);
}

void drawLines(QPainter &p, const QFont &f, const QColor &c, qreal x, qreal y, const QStringList &lines)
{
    const qreal h = lineHeight(f);
    for (qsizetype i = 0; i < lines.size(); ++i)
        drawAt(p, f, c, x, y + h * qreal(i), lines.at(i));
}

QString statusWords(const QString &status)
{
    return QString(status).replace(u'_', u' ');
}

QString worksheetText(const QHash<QString, QString> &texts, const QString &text)
{
    return texts.value(text, text);
}

QString worksheetTextWith(const QHash<QString, QString> &texts, const QString &pattern, const QStringList &values)
{
    QString out = worksheetText(texts, pattern);
    for (qsizetype i = 0; i < values.size(); ++i)
        out.replace(QStringLiteral("{%1}").arg(i), values.at(i));
    return out;
}

QString performerLabel(const QString &eventType)
{
    return eventType == QLatin1String("plant_created") ? QStringLiteral("Created by") : QStringLiteral("Performed by");
}

struct Cursor
{
    QPainter &p;
    QPdfWriter &writer;
    const QueueExportData &data;
    const QLocale &locale;
    QDateTime generatedAt;
    qreal y = 0;
    int page = 0;

    QString tx(const QString &text) const { return worksheetText(data.texts, text); }
    QString txWith(const QString &pattern, const QString &value) const
    {
        return worksheetTextWith(data.texts, pattern, {value});
    }

    // Fonts measured at the writer's own resolution: measured for the screen,
    // every width and line height would be a third too large on the page.
    QFont font(qreal size, bool bold, bool mono = false) const { return QFont(baseFont(size, bold, mono), &writer); }

    void newPage()
    {
        if (page > 0)
            writer.newPage();
        ++page;
        if (page == 1)
            drawFirstPageHeader();
        else
            drawContinuationHeader();
        drawFooter();
    }

    void drawLogo(qreal x, qreal top, qreal side)
    {
        // The brand mark: a leaf-green disc with the initial, drawn rather than loaded.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(x, top, side, side));
        const QFont f = font(side * 0.5, true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, top, side, side), Qt::AlignCenter, QStringLiteral("T"));
        p.restore();
    }

    void drawFirstPageHeader()
    {
        drawLogo(kLeft, 24, 38);
        const QFont word = font(20, true);
        const QString first = QStringLiteral("Til");
        drawAt(p, word, kNode, 92, 32, first);
        drawAt(p, word, kGreen, 92 + textWidth(word, first), 32, QStringLiteral("mora"));
        QFont heading = font(11, true);
        heading.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        const QString title = tx(QStringLiteral("METRC ENTRY WORKSHEET"));
        drawAt(p, heading, kMuted, kRight - textWidth(heading, title), 30, title);
        const QFont small = font(9, false);
        const QString generated = txWith(QStringLiteral("Generated {0}"), dateText(generatedAt, locale));
        drawAt(p, small, kMuted, kRight - textWidth(small, generated), 46, generated);
        p.setPen(QPen(kGreen, 2));
        p.drawLine(QPointF(kLeft, 70), QPointF(kRight, 70));
        y = kFirstBodyY;
    }

    void drawContinuationHeader()
    {
        drawLogo(kLeft, 18, 22);
        drawAt(p, font(10, true), kNode, 74, 24,
               txWith(QStringLiteral("Tilmora \u2014 {0} (continued)"), tx(eventTitle(data.eventType))));
        p.setPen(QPen(kGreen, 1));
        p.drawLine(QPointF(kLeft, 46), QPointF(kRight, 46));
        y = kLaterBodyY;
    }

    void drawFooter()
    {
        const QFont f = font(8, false);
        drawAt(p, f, kMuted, kLeft, kFooterY,
               tx(QStringLiteral("Tilmora never connects to Metrc \u2014 a person performs every entry, and a "
                                 "second person verifies it.")));
        const QString number = txWith(QStringLiteral("Page {0}"), QString::number(page));
        drawAt(p, f, kMuted, kRight - textWidth(f, number), kFooterY, number);
    }

    void drawSectionHeader(const QString &title)
    {
        if (y + 52 > kBodyBottom)
            newPage();
        p.fillRect(QRectF(kLeft, y, kTableW, 22), kGreen);
        const QFont f = font(10, true);
        drawAt(p, f, Qt::white, 52, y + (22 - lineHeight(f)) / 2, title);
        y += 22;
    }

    // One row of a table; a value longer than the page continues on the next pages,
    // its label repeated, so nothing is drawn past the body's bottom.
    void drawTableRow(const QString &label, const QString &value)
    {
        const QFont labelFont = font(9.5, true);
        const QFont valueFont = font(9.5, false);
        const QStringList labelLines = wrapLines(label, labelFont, kLabelW - 16);
        QStringList valueLines = wrapLines(value, valueFont, (kTableW - kLabelW) - 16);
        const qreal labelLineH = lineHeight(labelFont);
        const qreal valueLineH = lineHeight(valueFont);
        const qreal labelH = std::ceil(labelLineH * qreal(labelLines.size()));
        bool first = true;
        while (first || !valueLines.isEmpty()) {
            const qreal valueH = std::ceil(valueLineH * qreal(valueLines.size()));
            qreal rowH = std::max(labelH, valueH) + 12;
            QStringList chunk = valueLines;
            if (y + rowH > kBodyBottom) {
                // Whole on a fresh page when it fits there; otherwise as much as fits here.
                const qreal fresh = kBodyBottom - kLaterBodyY;
                if (rowH <= fresh || y + labelH + 12 > kBodyBottom || y + valueLineH + 12 > kBodyBottom) {
                    newPage();
                    if (y + rowH > kBodyBottom) {
                        const auto fit = qsizetype(std::floor((kBodyBottom - y - 12) / valueLineH));
                        chunk = valueLines.mid(0, std::max<qsizetype>(1, fit));
                    }
                } else {
                    const auto fit = qsizetype(std::floor((kBodyBottom - y - 12) / valueLineH));
                    chunk = valueLines.mid(0, std::max<qsizetype>(1, fit));
                }
                rowH = std::max(labelH, std::ceil(valueLineH * qreal(chunk.size()))) + 12;
            }
            p.fillRect(QRectF(kLeft, y, kLabelW, rowH), kCanvas);
            p.setPen(QPen(kHairline, 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(kLeft, y, kTableW, rowH));
            p.drawLine(QPointF(kLeft + kLabelW, y), QPointF(kLeft + kLabelW, y + rowH));
            drawLines(p, labelFont, kMuted, 52, y + 6, labelLines);
            drawLines(p, valueFont, kNode, kLeft + kLabelW + 8, y + 6, chunk);
            y += rowH;
            valueLines = valueLines.mid(chunk.size());
            first = false;
        }
    }

    void drawTitleBlock()
    {
        const QFont titleFont = font(17, true);
        const QString title = tx(eventTitle(data.eventType));
        drawAt(p, titleFont, kNode, kLeft, y, title);
        const QFont chipFont = font(8.5, true);
        const QString chip = tx(eventTitle(data.status)).toUpper();
        const QRectF chipRect(kLeft + textWidth(titleFont, title) + 14, y + 2, textWidth(chipFont, chip) + 16, 15);
        const bool verified = data.status == QLatin1String("verified");
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(verified ? kGreen : kCanvas);
        p.drawRoundedRect(chipRect, 7.5, 7.5);
        p.restore();
        drawAt(p, chipFont, verified ? QColor(Qt::white) : kNode, chipRect.x() + 8,
               chipRect.y() + (15 - lineHeight(chipFont)) / 2, chip);
        y += 26;
        QStringList farmLine;
        if (data.farmName)
            farmLine.append(txWith(QStringLiteral("Farm: {0}"), *data.farmName));
        if (data.licenseNumber)
            farmLine.append(txWith(QStringLiteral("License: {0}"), *data.licenseNumber));
        if (!farmLine.isEmpty()) {
            drawAt(p, font(10.5, false), kMuted, kLeft, y, farmLine.join(QStringLiteral("   \u2022   ")));
            y += 20;
        }
        y += 4;
    }

    QString signedBy(const std::optional<QString> &name, const std::optional<QDateTime> &at) const
    {
        if (!name)
            return tx(QStringLiteral("\u2014 pending \u2014"));
        return *name + QStringLiteral(" \u00B7 ") + dateText(at, locale);
    }

    void drawSummary()
    {
        drawSectionHeader(tx(QStringLiteral("Summary")));
        if (data.performedByName)
            drawTableRow(tx(performerLabel(data.eventType)), *data.performedByName);
        drawTableRow(tx(QStringLiteral("Metrc due")), dateText(data.dueAt, locale));
        drawTableRow(tx(QStringLiteral("Occurred")), dateText(data.occurredAt, locale));
        drawTableRow(tx(QStringLiteral("Recorded in Tilmora")), dateText(data.recordedAt, locale));
        drawTableRow(tx(QStringLiteral("Reference ID")), data.id);
        drawTableRow(tx(QStringLiteral("Entered into Metrc by")), signedBy(data.enteredByName, data.enteredAt));
        drawTableRow(tx(QStringLiteral("Verified by (second person)")), signedBy(data.verifiedByName, data.verifiedAt));
        y += 20;
    }

    void drawValues()
    {
        QList<QPair<QString, QString>> rows = data.payloadRows;
        if (data.instructions)
            rows.append({QStringLiteral("Instructions"), *data.instructions});
        if (data.notes)
            rows.append({QStringLiteral("Notes"), *data.notes});
        if (!data.missingFields.isEmpty())
            rows.append({QStringLiteral("Missing fields"), data.missingFields.join(QStringLiteral(", "))});
        if (rows.isEmpty())
            return;
        drawSectionHeader(tx(QStringLiteral("Values to enter into Metrc")));
        for (const auto &row : std::as_const(rows))
            drawTableRow(tx(row.first), row.second);
        y += 20;
    }

    void drawTags()
    {
        if (data.plantTags.isEmpty())
            return;
        drawSectionHeader(txWith(QStringLiteral("Plant tags ({0})"), QString::number(data.plantTags.size())));
        const QFont f = font(8, false, true);
        constexpr qreal column = kTableW / 4;
        for (qsizetype start = 0; start < data.plantTags.size(); start += 4) {
            QList<QStringList> cells;
            qreal tallest = 0;
            for (qsizetype i = start; i < std::min(start + 4, data.plantTags.size()); ++i) {
                cells.append(wrapLines(tagEntryText(data.plantTags.at(i), data.texts), f, column - 12));
                tallest = std::max(tallest, std::ceil(lineHeight(f) * qreal(cells.last().size())));
            }
            const qreal rowH = tallest + 8;
            if (y + rowH > kBodyBottom)
                newPage();
            p.setPen(QPen(kHairline, 0.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(kLeft, y, kTableW, rowH));
            for (qsizetype c = 1; c < cells.size(); ++c)
                p.drawLine(QPointF(kLeft + qreal(c) * column, y), QPointF(kLeft + qreal(c) * column, y + rowH));
            for (qsizetype c = 0; c < cells.size(); ++c)
                drawLines(p, f, kNode, kLeft + qreal(c) * column + 6, y + 4, cells.at(c));
            y += rowH;
        }
        y += 20;
    }

    void drawSignatureBlock(qreal x, const QString &caption, const std::optional<QString> &name,
                            const std::optional<QDateTime> &at)
    {
        constexpr qreal width = (kTableW - 20) / 2;
        constexpr qreal half = width / 2;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kHairline, 0.8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x, y, width, 74), 6, 6);
        p.restore();
        drawAt(p, font(8.5, true), kMuted, x + 12, y + 10, tx(caption));
        drawAt(p, font(10.5, false), kNode, x + 12, y + 26, name.value_or(QString()));
        p.setPen(QPen(kLineGrey, 0.8));
        p.drawLine(QPointF(x + 12, y + 44), QPointF(x + half + 20, y + 44));
        drawAt(p, font(8, false), kMuted, x + 12, y + 48, tx(QStringLiteral("Signature")));
        if (at)
            drawAt(p, font(8, false), kMuted, x + half + 40, y + 32, dateText(at, locale));
        p.setPen(QPen(kLineGrey, 0.8));
        p.drawLine(QPointF(x + half + 40, y + 44), QPointF(x + width - 12, y + 44));
        drawAt(p, font(8, false), kMuted, x + half + 40, y + 48, tx(QStringLiteral("Date")));
    }

    void drawSignatures()
    {
        if (y + 82 > kBodyBottom)
            newPage();
        drawSignatureBlock(kLeft, QStringLiteral("ENTERED INTO METRC BY"), data.enteredByName, data.enteredAt);
        drawSignatureBlock(kLeft + (kTableW - 20) / 2 + 20, QStringLiteral("VERIFIED BY (SECOND PERSON)"),
                           data.verifiedByName, data.verifiedAt);
    }
};

} // namespace

void registerFonts()
{
    families();
}

const QStringList &worksheetTexts()
{
    static const QStringList texts{
        QStringLiteral("METRC ENTRY WORKSHEET"),
        QStringLiteral("Metrc Entry Worksheet"),
        QStringLiteral("Generated {0}"),
        QStringLiteral("Tilmora \u2014 {0} (continued)"),
        QStringLiteral("Tilmora never connects to Metrc \u2014 a person performs every entry, and a second person "
                       "verifies it."),
        QStringLiteral("Page {0}"),
        QStringLiteral("Farm: {0}"),
        QStringLiteral("License: {0}"),
        QStringLiteral("\u2014 pending \u2014"),
        QStringLiteral("Summary"),
        QStringLiteral("Created by"),
        QStringLiteral("Performed by"),
        QStringLiteral("Metrc due"),
        QStringLiteral("Occurred"),
        QStringLiteral("Recorded in Tilmora"),
        QStringLiteral("Reference ID"),
        QStringLiteral("Entered into Metrc by"),
        QStringLiteral("Verified by (second person)"),
        QStringLiteral("Values to enter into Metrc"),
        QStringLiteral("Instructions"),
        QStringLiteral("Notes"),
        QStringLiteral("Missing fields"),
        QStringLiteral("Plant tags ({0})"),
        QStringLiteral("{0} through {1}"),
        QStringLiteral("ENTERED INTO METRC BY"),
        QStringLiteral("VERIFIED BY (SECOND PERSON)"),
        QStringLiteral("Signature"),
        QStringLiteral("Date"),
    };
    return texts;
}

QString tagEntryText(const QString &entry, const QHash<QString, QString> &texts)
{
    const qsizetype at = entry.indexOf(QLatin1String(" through "));
    if (at < 0)
        return entry;
    return worksheetTextWith(texts, QStringLiteral("{0} through {1}"), {entry.left(at), entry.mid(at + 9)});
}

QString eventTitle(const QString &eventType)
{
    QStringList words = QString(eventType).replace(u'_', u' ').split(u' ');
    for (QString &w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(u' ');
}

QString dateText(const std::optional<QDateTime> &date, const QLocale &locale)
{
    if (!date || !date->isValid())
        return kEmDash;
    return DateText::abbreviatedDateTime(date->toLocalTime(), locale);
}

QString csvCell(const QString &text)
{
    QString cell = text;
    if (!cell.isEmpty()) {
        const QChar c = cell.at(0);
        if (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r')
            cell.prepend(u'\'');
    }
    if (cell.contains(u'"') || cell.contains(u',') || cell.contains(u'\r') || cell.contains(u'\n'))
        cell = u'"' + cell.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
    return cell;
}

QByteArray csv(const QueueExportData &d)
{
    const auto isoDate = [](const std::optional<QDateTime> &date) {
        return date && date->isValid() ? date->toUTC().toString(Qt::ISODate) : QString();
    };
    QList<QStringList> rows{{QStringLiteral("Section"), QStringLiteral("Field"), QStringLiteral("Value")}};
    const QString summary = QStringLiteral("Summary");
    rows.append({summary, QStringLiteral("Event"), eventTitle(d.eventType)});
    rows.append({summary, QStringLiteral("Status"), statusWords(d.status)});
    if (d.farmName)
        rows.append({summary, QStringLiteral("Farm"), *d.farmName});
    if (d.licenseNumber)
        rows.append({summary, QStringLiteral("License"), *d.licenseNumber});
    if (d.performedByName)
        rows.append({summary, performerLabel(d.eventType), *d.performedByName});
    rows.append({summary, QStringLiteral("Metrc due"), isoDate(d.dueAt)});
    rows.append({summary, QStringLiteral("Occurred"), isoDate(d.occurredAt)});
    rows.append({summary, QStringLiteral("Recorded in Tilmora"), isoDate(d.recordedAt)});
    rows.append({summary, QStringLiteral("Reference ID"), d.id});
    const QString dual = QStringLiteral("Dual control");
    rows.append({dual, QStringLiteral("Entered into Metrc by"), d.enteredByName.value_or(QStringLiteral("pending"))});
    rows.append({dual, QStringLiteral("Entered at"), isoDate(d.enteredAt)});
    rows.append(
        {dual, QStringLiteral("Verified by (second person)"), d.verifiedByName.value_or(QStringLiteral("pending"))});
    rows.append({dual, QStringLiteral("Verified at"), isoDate(d.verifiedAt)});
    const QString values = QStringLiteral("Values");
    for (const auto &pair : d.payloadRows)
        rows.append({values, pair.first, pair.second});
    if (d.instructions)
        rows.append({values, QStringLiteral("Instructions"), *d.instructions});
    if (d.notes)
        rows.append({values, QStringLiteral("Notes"), *d.notes});
    if (!d.missingFields.isEmpty())
        rows.append({values, QStringLiteral("Missing fields"), d.missingFields.join(QStringLiteral("; "))});
    for (const QString &tag : d.plantTags)
        rows.append({QStringLiteral("Plant tags"), QStringLiteral("Tag"), tag});

    QStringList lines;
    for (const QStringList &row : std::as_const(rows)) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(csvCell(cell));
        lines.append(cells.join(u','));
    }
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8();
}

QByteArray pdf(const QueueExportData &data, const QLocale &locale, const QDateTime &generatedAt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Point));
        writer.setTitle(worksheetText(data.texts, eventTitle(data.eventType)) + QStringLiteral(" \u2014 ") +
                        worksheetText(data.texts, QStringLiteral("Metrc Entry Worksheet")));
        writer.setCreator(QStringLiteral("Tilmora"));
        QPainter painter(&writer);
        Cursor cursor{painter, writer, data, locale, generatedAt};
        cursor.newPage();
        cursor.drawTitleBlock();
        cursor.drawSummary();
        cursor.drawValues();
        cursor.drawTags();
        cursor.drawSignatures();
        painter.end();
    }
    return bytes;
}

std::optional<QByteArray> jpeg(const QByteArray &pdfBytes, qint64 maxPixels)
{
    QByteArray copy = pdfBytes;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return std::nullopt;
    struct Placed
    {
        int page;
        QRect rect;
    };
    QList<Placed> placed;
    qint64 width = 0;
    qint64 height = 0;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF size = document.pagePointSize(i);
        if (!size.isValid() || size.isEmpty())
            continue;
        const QSize doubled(int(std::lround(size.width() * 2)), int(std::lround(size.height() * 2)));
        placed.append({i, QRect(QPoint(0, int(std::min<qint64>(height, kMaxJpegSide))), doubled)});
        width = std::max<qint64>(width, doubled.width());
        height += doubled.height() + (i + 1 < document.pageCount() ? 16 : 0);
        if (height > kMaxJpegSide || width * height > maxPixels)
            return std::nullopt;
    }
    if (placed.isEmpty() || width < 1 || height < 1)
        return std::nullopt;
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.fill(kJpegGrey);
    {
        QPainter painter(&image);
        for (const Placed &p : std::as_const(placed)) {
            const QImage page = document.render(p.page, p.rect.size());
            painter.fillRect(p.rect, Qt::white);
            if (!page.isNull())
                painter.drawImage(p.rect.topLeft(), page);
        }
    }
    QByteArray out;
    QBuffer target(&out);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, "jpeg");
    writer.setQuality(92);
    if (!writer.write(image) || out.isEmpty())
        return std::nullopt;
    return out;
}

QString fileName(const QString &eventType, const QString &id, const QString &kind)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9-]"));
    const QString type = QString(eventType).replace(u'_', u'-').remove(unsafe);
    const QString ref = QString(id.left(8)).replace(u'_', u'-').remove(unsafe);
    const QString extension = kind == QLatin1String("pdf")   ? QStringLiteral(".pdf")
                              : kind == QLatin1String("csv") ? QStringLiteral(".csv")
                                                             : QStringLiteral(".jpg");
    return QStringLiteral("metrc-") + type + u'-' + ref + extension;
}

std::optional<QString> writePrivate(const QByteArray &bytes, const QString &name)
{
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return std::nullopt;
    const QString path = QDir(PrivateFiles::worksheetFolder()).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

} // namespace QueueItemExporter

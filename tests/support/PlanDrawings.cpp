#include "PlanDrawings.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace PlanDrawings {

namespace {

QFont labelFont(const Sheet &sheet, int pixels)
{
    QFont font(sheet.family);
    font.setPixelSize(pixels);
    font.setBold(sheet.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

int margin(const Sheet &sheet)
{
    return std::max(30, sheet.size.width() / 30);
}

// The furniture's print: smaller than the labels, never tiny.
int smallPrint(const Sheet &sheet)
{
    return std::max(15, sheet.textPixels * 2 / 3);
}

// Where the sheet's furniture sits: a strip along the bottom, as high as the
// title block or the legend.
int furnitureStrip(const Sheet &sheet)
{
    if (!sheet.titleBlock && !sheet.scaleBar && !sheet.legend)
        return 0;
    const int small = QFontMetrics(labelFont(sheet, smallPrint(sheet))).height();
    const int title = sheet.titleBlock ? 4 * (small + small / 3) + small : 0;
    const int legend = sheet.legend ? small * 6 : 0;
    return std::max({small * 3, title, legend}) + small;
}

// Upper case as plans print it, or each word capitalised.
QString inCase(const QString &text, bool upperCase)
{
    if (upperCase)
        return text.toUpper();
    QStringList words = text.toLower().split(u' ');
    for (QString &w : words)
        if (!w.isEmpty() && w != QLatin1String("and"))
            w[0] = w[0].toUpper();
    return words.join(u' ');
}

QString normalised(const QString &text)
{
    QString out = text.toUpper();
    out.remove(u' ');
    return out;
}

double overlap(const QRectF &a, const QRectF &b)
{
    const QRectF both = a & b;
    const double inter = both.width() * both.height();
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    return uni > 0 ? inter / uni : 0;
}

} // namespace

const QList<Label> &labels()
{
    static const QList<Label> kLabels{
        {QStringLiteral("Greenhouse 1"), QStringLiteral("greenhouse")},
        {QStringLiteral("Greenhouse 2"), QStringLiteral("greenhouse")},
        {QStringLiteral("Drying Room"), QStringLiteral("drying_room")},
        {QStringLiteral("Storage"), QStringLiteral("storage_area")},
        {QStringLiteral("Nursery"), QStringLiteral("nursery")},
        {QStringLiteral("Flower Room A"), QStringLiteral("indoor_canopy")},
        {QStringLiteral("Flower Room B"), QStringLiteral("indoor_canopy")},
        {QStringLiteral("Mother Room"), QStringLiteral("mother_room")},
        {QStringLiteral("Processing"), QStringLiteral("processing_area")},
        {QStringLiteral("Packaging"), QStringLiteral("packaging_area")},
        {QStringLiteral("Hoop House 3"), QStringLiteral("hoophouse")},
        {QStringLiteral("Quarantine"), QStringLiteral("quarantine_area")},
        {QStringLiteral("Water Tank"), QStringLiteral("water_tank")},
        {QStringLiteral("Compost"), QStringLiteral("compost_area")},
        {QStringLiteral("Tool Shed"), QStringLiteral("shed")},
        {QStringLiteral("Vault"), QStringLiteral("storage_area")},
        {QStringLiteral("Office"), QStringLiteral("shed")},
        {QStringLiteral("Trim Room"), QStringLiteral("processing_area")},
        {QStringLiteral("Clone Room"), QStringLiteral("nursery")},
        {QStringLiteral("Veg Room 2"), QStringLiteral("nursery")},
        {QStringLiteral("Outdoor Canopy"), QStringLiteral("outdoor_canopy")},
        {QStringLiteral("Research Lab"), QStringLiteral("research_development")},
        {QStringLiteral("Waste Area"), QStringLiteral("waste_area")},
        {QStringLiteral("Electrical"), QStringLiteral("other")},
        {QStringLiteral("Break Room"), QStringLiteral("other")},
    };
    return kLabels;
}

Sheet laidOut(Sheet sheet, const QList<Label> &rooms, bool upperCase, bool nestedBed)
{
    sheet.rooms.clear();
    if (rooms.isEmpty())
        return sheet;
    const QFontMetrics metrics(labelFont(sheet, sheet.textPixels));
    int widest = 0;
    for (const Label &l : rooms)
        widest = std::max(widest, metrics.horizontalAdvance(inCase(l.text, upperCase)));
    const int m = margin(sheet);
    const int top = m + (sheet.northArrow ? sheet.textPixels * 2 : 0);
    const QRect free(m, top, sheet.size.width() - 2 * m, sheet.size.height() - top - m - furnitureStrip(sheet));
    const int gap = std::max(24, sheet.textPixels);
    const int cellWidth = widest + 2 * gap + sheet.textPixels;
    const int columns = std::clamp(free.width() / std::max(1, cellWidth + gap), 1, int(rooms.size()));
    const int rows = int((rooms.size() + columns - 1) / columns);
    const int w = (free.width() - (columns - 1) * gap) / columns;
    const int h = (free.height() - (rows - 1) * gap) / rows;
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        const int c = int(i % columns);
        const int r = int(i / columns);
        Room room;
        room.label = inCase(rooms.at(i).text, upperCase);
        room.type = rooms.at(i).type;
        room.rect = QRect(free.x() + c * (w + gap), free.y() + r * (h + gap), w, h);
        if (i % 3 == 1 && h > sheet.textPixels * 4)
            room.dimension = QStringLiteral("%1' x %2'").arg(20 + 10 * (i % 5)).arg(30 + 5 * (i % 4));
        sheet.rooms.append(room);
    }
    // A bed inside the first room, when it has room for one below its label.
    if (nestedBed) {
        const Room &outer = sheet.rooms.first();
        const QString bed = inCase(QStringLiteral("Bed 1"), upperCase);
        const int bedWidth = metrics.horizontalAdvance(bed) + 2 * gap;
        const int bedHeight = sheet.textPixels * 3;
        if (outer.rect.height() > bedHeight + sheet.textPixels * 4 && outer.rect.width() > bedWidth + 2 * gap) {
            Room inner;
            inner.label = bed;
            inner.type = QStringLiteral("indoor_canopy");
            inner.rect = QRect(outer.rect.center().x() - bedWidth / 2, outer.rect.bottom() - bedHeight - gap, bedWidth,
                               bedHeight);
            sheet.rooms.first().dimension.clear();
            sheet.rooms.append(inner);
        }
    }
    return sheet;
}

Sheet generated(quint32 seed)
{
    QRandomGenerator random(seed);
    Sheet sheet;
    static const int kWidths[] = {1200, 1400, 1600, 2000, 2400};
    const int width = kWidths[random.bounded(5)];
    // One draw per statement: the order in which the operands of one expression,
    // or the arguments of one call, are worked out is the compiler's choice, and
    // a sanitizer build made other plans from the same seeds than a release build.
    const int tall = random.bounded(2) ? 3 : 2;
    const int wide = random.bounded(2) ? 4 : 3;
    sheet.size = QSize(width, width * tall / wide);
    static const char *const kFamilies[] = {"DejaVu Sans", "DejaVu Serif", "Nimbus Sans", "Nimbus Roman"};
    sheet.family = QString::fromLatin1(kFamilies[random.bounded(4)]);
    sheet.bold = random.bounded(2);
    sheet.textPixels = 20 + int(random.bounded(5)) * 5;
    sheet.border = random.bounded(2);
    sheet.titleBlock = random.bounded(3) > 0;
    sheet.titleTable = sheet.titleBlock && random.bounded(2);
    sheet.scaleBar = random.bounded(2);
    sheet.northArrow = random.bounded(2);
    sheet.legend = random.bounded(3) == 0;
    QList<Label> pool = labels();
    QList<Label> chosen;
    const int count = 3 + int(random.bounded(6));
    for (int i = 0; i < count && !pool.isEmpty(); ++i)
        chosen.append(pool.takeAt(random.bounded(int(pool.size()))));
    const bool upperCase = random.bounded(2);
    const bool nestedBed = random.bounded(3) == 0;
    return laidOut(sheet, chosen, upperCase, nestedBed);
}

QImage draw(const Sheet &sheet)
{
    QImage image(sheet.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int stroke = std::max(2, sheet.size.width() / 400);
    p.setPen(QPen(Qt::black, stroke));
    const QFont label = labelFont(sheet, sheet.textPixels);
    const QFont small = labelFont(sheet, smallPrint(sheet));
    const QFontMetrics labelMetrics(label);

    for (const Room &room : sheet.rooms) {
        p.setPen(QPen(Qt::black, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawRect(room.rect);
        // Labels sit in the middle of their room, or above a nested bed.
        bool holdsBed = false;
        for (const Room &other : sheet.rooms)
            holdsBed |= &other != &room && room.rect.contains(other.rect) && other.rect != room.rect;
        p.setFont(label);
        const int textHeight = labelMetrics.height();
        const int y = holdsBed ? room.rect.top() + sheet.textPixels
                               : room.rect.center().y() - (room.dimension.isEmpty() ? textHeight / 2 : textHeight);
        p.drawText(QRect(room.rect.left(), y, room.rect.width(), textHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                   room.label);
        if (!room.dimension.isEmpty()) {
            p.setFont(small);
            p.drawText(QRect(room.rect.left(), y + textHeight + sheet.textPixels / 2, room.rect.width(),
                             QFontMetrics(small).height()),
                       Qt::AlignHCenter | Qt::AlignVCenter, room.dimension);
        }
    }

    const int m = margin(sheet);
    const int strip = furnitureStrip(sheet);
    const int smallHeight = QFontMetrics(small).height();
    p.setFont(small);
    if (sheet.border) {
        p.setPen(QPen(Qt::black, stroke * 2));
        p.drawRect(QRect(m / 2, m / 2, sheet.size.width() - m, sheet.size.height() - m));
    }
    p.setPen(QPen(Qt::black, stroke));
    if (sheet.titleBlock) {
        const QStringList lines =
            !sheet.titleLines.isEmpty()
                ? sheet.titleLines
                : QStringList{QStringLiteral("SITE PLAN"), QStringLiteral("North Fork Farm"),
                              QStringLiteral("Scale 1:500"), QStringLiteral("Drawn: J. Ortiz  Date: 2026-03-14")};
        int widest = 0;
        for (const QString &l : lines)
            widest = std::max(widest, QFontMetrics(small).horizontalAdvance(l));
        const int lineHeight = smallHeight + smallHeight / 3;
        const QRect box(sheet.size.width() - m - widest - 2 * smallHeight,
                        sheet.size.height() - m - int(lines.size()) * lineHeight - smallHeight,
                        widest + 2 * smallHeight, int(lines.size()) * lineHeight + smallHeight);
        p.drawRect(box);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int y = box.top() + smallHeight / 2 + int(i) * lineHeight;
            p.drawText(QRect(box.left() + smallHeight, y, widest, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       lines.at(i));
            if (sheet.titleTable && i > 0)
                p.drawLine(box.left(), y, box.right(), y);
        }
    }
    if (sheet.scaleBar) {
        const int length = std::max(200, sheet.size.width() / 5);
        const int barHeight = std::max(8, stroke * 4);
        const QPoint at(m, sheet.size.height() - m - barHeight);
        p.setPen(QPen(Qt::black, stroke));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(at, QSize(length, barHeight)));
        for (int i = 0; i < 4; i += 2)
            p.fillRect(QRect(at.x() + i * length / 4, at.y(), length / 4, barHeight), Qt::black);
        const int textTop = at.y() - smallHeight - 4;
        p.drawText(QRect(at.x() - 40, textTop, 80, smallHeight), Qt::AlignCenter, QStringLiteral("0"));
        p.drawText(QRect(at.x() + length / 2 - 40, textTop, 80, smallHeight), Qt::AlignCenter, QStringLiteral("50"));
        p.drawText(QRect(at.x() + length - 60, textTop, 120, smallHeight), Qt::AlignCenter, QStringLiteral("100 ft"));
    }
    if (sheet.legend) {
        const QStringList keys{QStringLiteral("Canopy"), QStringLiteral("Storage")};
        const int swatch = smallHeight;
        const int width = QFontMetrics(small).horizontalAdvance(QStringLiteral("Storage")) + swatch * 4;
        const int left = m + (sheet.scaleBar ? std::max(200, sheet.size.width() / 5) + 2 * smallHeight : 0);
        const QRect box(left, sheet.size.height() - m - strip + smallHeight, width, smallHeight * 5);
        {
            p.drawRect(box);
            p.drawText(QRect(box.left(), box.top() + 4, box.width(), smallHeight), Qt::AlignHCenter,
                       QStringLiteral("LEGEND"));
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const int y = box.top() + smallHeight * (2 + int(i) * 3 / 2);
                p.drawRect(QRect(box.left() + swatch / 2, y, swatch, swatch * 2 / 3));
                p.drawText(QRect(box.left() + swatch * 2, y - 4, width, smallHeight), Qt::AlignLeft, keys.at(i));
            }
        }
    }
    if (sheet.northArrow) {
        const int size = sheet.textPixels * 2;
        const QPoint tip(sheet.size.width() - m - size, m);
        QPainterPath arrow;
        arrow.moveTo(tip + QPoint(0, smallHeight));
        arrow.lineTo(tip + QPoint(size / 3, smallHeight + size));
        arrow.lineTo(tip + QPoint(-size / 3, smallHeight + size));
        arrow.closeSubpath();
        p.fillPath(arrow, Qt::black);
        p.drawText(QRect(tip.x() - size / 2, tip.y() - smallHeight / 2, size, smallHeight), Qt::AlignCenter,
                   QStringLiteral("N"));
    }
    p.end();
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 92);
    return bytes;
}

Check check(const Sheet &sheet, const PlanReader::Result &read)
{
    Check c;
    const double sx = 1.0 / sheet.size.width();
    const double sy = 1.0 / sheet.size.height();
    QList<bool> matched(read.areas.size(), false);
    for (const Room &room : sheet.rooms) {
        ++c.rooms;
        const bool typeNamed = room.type != QLatin1String("other");
        c.typeNamed += typeNamed;
        const QRectF want(room.rect.x() * sx, room.rect.y() * sy, room.rect.width() * sx, room.rect.height() * sy);
        qsizetype best = -1;
        double bestOverlap = 0.8;
        for (qsizetype i = 0; i < read.areas.size(); ++i) {
            const QPolygonF polygon(read.areas.at(i).polygon.toVector());
            const double o = overlap(want, polygon.boundingRect());
            if (o > bestOverlap) {
                best = i;
                bestOverlap = o;
            }
        }
        if (best < 0) {
            c.misses << QStringLiteral("no area for \"%1\"").arg(room.label);
            continue;
        }
        matched[best] = true;
        ++c.found;
        const PlanReader::Area &area = read.areas.at(best);
        if (normalised(area.name) == normalised(room.label))
            ++c.exact;
        else
            c.misses << QStringLiteral("\"%1\" read as \"%2\"").arg(room.label, area.name);
        if (typeNamed && area.locationType == room.type)
            ++c.typed;
        else if (typeNamed)
            c.misses << QStringLiteral("\"%1\" typed %2, not %3").arg(room.label, area.locationType, room.type);
    }
    static const QStringList kFurnitureWords{QStringLiteral("SITE"),   QStringLiteral("SCALE"), QStringLiteral("DRAWN"),
                                             QStringLiteral("LEGEND"), QStringLiteral("FORK"),  QStringLiteral("DATE")};
    for (qsizetype i = 0; i < read.areas.size(); ++i) {
        const QString name = read.areas.at(i).name.toUpper();
        if (std::any_of(kFurnitureWords.begin(), kFurnitureWords.end(),
                        [&](const QString &w) { return name.contains(w); })) {
            ++c.furnitureNames;
            c.misses << QStringLiteral("an area named \"%1\"").arg(read.areas.at(i).name);
        }
        if (!matched.at(i)) {
            ++c.strays;
            c.misses << QStringLiteral("a stray area \"%1\"").arg(read.areas.at(i).name);
        }
    }
    return c;
}

} // namespace PlanDrawings

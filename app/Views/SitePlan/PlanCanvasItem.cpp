#include "PlanCanvasItem.h"

#include "Components/Theme.h"
#include "shell/Symbols.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

PlanCanvasItem::PlanCanvasItem(QQuickItem *parent) : ZoomPanItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
    // Any change of what is drawn drops the kept layer and the look gathered for it.
    const auto repaint = [this] {
        m_look.reset();
        invalidateLayer();
        update();
    };
    connect(this, &PlanCanvasItem::areasChanged, this, repaint);
    connect(this, &PlanCanvasItem::imageChanged, this, repaint);
    connect(this, &PlanCanvasItem::selectedKeyChanged, this, repaint);
    connect(this, &PlanCanvasItem::liveChanged, this, repaint);
    connect(this, &PlanCanvasItem::appearanceChanged, this, [this] {
        // The theme's own colours change with it (a dark one).
        disconnect(m_themeChanges);
        if (m_theme)
            m_themeChanges = connect(m_theme, &Theme::changed, this, &PlanCanvasItem::appearanceMoved);
        appearanceMoved();
    });
}

void PlanCanvasItem::appearanceMoved()
{
    m_look.reset();
    invalidateLayer();
    m_kept.chips.clear();
    invalidatePlacements();
    update();
}

void PlanCanvasItem::setAreas(const QVariantList &areas)
{
    m_areaMaps = areas;
    m_areas.clear();
    m_areas.reserve(areas.size());
    for (const QVariant &a : areas)
        m_areas.append(PlanArea::fromJson(QJsonObject::fromVariantMap(a.toMap())));
    m_look.reset();
    m_kept.outlines.clear();
    m_kept.chips.clear();
    invalidatePlacements();
    emit areasChanged();
}

void PlanCanvasItem::setImage(const QVariant &image)
{
    m_image = image.value<QImage>();
    emit imageChanged();
}

void PlanCanvasItem::setSelectedKey(const QString &key)
{
    if (key == m_selectedKey)
        return;
    m_selectedKey = key;
    m_look.reset();
    invalidatePlacements();
    emit selectedKeyChanged();
}

void PlanCanvasItem::setLive(const QVariantMap &live)
{
    m_live = live;
    m_look.reset();
    m_kept.chips.clear();
    invalidatePlacements();
    emit liveChanged();
}

const PlanCanvasItem::Look &PlanCanvasItem::look() const
{
    if (m_look)
        return *m_look;
    Look l;
    l.areas = m_areas;
    l.image = m_image;
    l.selectedKey = m_selectedKey;
    l.live = m_live;
    l.plantsWord = m_plantsWord;
    l.dryingWord = m_dryingWord;
    l.card = m_theme ? m_theme->card() : QColor(Qt::white);
    l.neutral = m_theme ? m_theme->warmNeutral() : QColor(217, 212, 199);
    l.outline = m_theme ? m_theme->moraDark() : QColor(23, 68, 47);
    l.text = m_theme ? m_theme->slate() : QColor(38, 51, 46);
    l.growing = m_theme ? m_theme->mora() : l.text;
    l.drying = m_theme ? m_theme->amber() : l.text;
    if (m_theme)
        for (const PlanArea &area : m_areas)
            if (!l.tints.contains(area.location_type))
                l.tints.insert(area.location_type, m_theme->locationTint(area.location_type));
    return m_look.emplace(std::move(l));
}

QColor PlanCanvasItem::Look::tint(const QString &locationType) const
{
    return tints.value(locationType, QColor(31, 92, 67));
}

QRectF PlanCanvasItem::drawingRect() const
{
    return QRectF(QPointF(panX(), panY()), contentSize());
}

QString PlanCanvasItem::countLine(const PlanArea &area, QColor *color) const
{
    return look().countLine(area, color);
}

QString PlanCanvasItem::Look::countLine(const PlanArea &area, QColor *color) const
{
    if (!area.location_id || !live.contains(*area.location_id))
        return {};
    const QVariantMap status = live.value(*area.location_id).toMap();
    const qint64 plants = status.value(QStringLiteral("plant_count")).toLongLong();
    const qint64 dryingCount = status.value(QStringLiteral("drying_count")).toLongLong();
    if (LocationTypeStyle::isGrowing(area.location_type) && plants > 0) {
        if (color)
            *color = growing;
        return QString::number(plants) + u' ' + plantsWord;
    }
    if (LocationTypeStyle::isDryingOrProcessing(area.location_type) && dryingCount >= 1) {
        if (color)
            *color = drying;
        return QString::number(dryingCount) + u' ' + dryingWord;
    }
    return {};
}

void PlanCanvasItem::invalidatePlacements()
{
    m_placements.reset();
    emit placementsChanged();
}

void PlanCanvasItem::Kept::updateOutlines(const Look &look, const QSizeF &size)
{
    if (outlinesFor == size && outlines.size() == look.areas.size())
        return;
    outlines.clear();
    outlineBounds.clear();
    outlines.reserve(look.areas.size());
    outlineBounds.reserve(look.areas.size());
    for (const PlanArea &area : look.areas) {
        const QList<QPointF> pts = area.shape.safePoints();
        QPainterPath path;
        if (!pts.isEmpty()) {
            path.setFillRule(Qt::WindingFill);
            path.moveTo(pts.first().x() * size.width(), pts.first().y() * size.height());
            for (qsizetype i = 1; i < pts.size(); ++i)
                path.lineTo(pts.at(i).x() * size.width(), pts.at(i).y() * size.height());
            path.closeSubpath();
        }
        outlines.append(path);
        // Wide enough for the selected outline's stroke.
        outlineBounds.append(path.isEmpty() ? QRectF() : path.boundingRect().adjusted(-2, -2, 2, 2));
    }
    outlinesFor = size;
}

const PlanCanvasItem::Chip &PlanCanvasItem::Kept::chip(const Look &look, qsizetype index, const QFont &nameFont,
                                                       const QFont &countFont)
{
    if (nameFont != chipsFont) {
        chips.clear();
        chipsFont = nameFont;
    }
    auto found = chips.find(index);
    if (found != chips.end())
        return *found;
    const PlanArea &area = look.areas.at(index);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF countMetrics(countFont);
    Chip c;
    c.countColor = look.text;
    const QString count = look.countLine(area, &c.countColor);
    // Placement goes by an estimate of the width; the chip itself is as wide as its
    // text (at most the widest chip), so a name is never cut where it fits.
    c.width = chipWidthFor(area.name, count, nameMetrics, countMetrics);
    c.height = count.isEmpty() ? PlanGeometry::kChipHeight : PlanGeometry::kTwoLineChipHeight;
    const auto laidOut = [](const QString &text, const QFont &font) {
        QStaticText t(text);
        t.setTextFormat(Qt::PlainText);
        t.setPerformanceHint(QStaticText::AggressiveCaching);
        t.prepare(QTransform(), font);
        return t;
    };
    c.name = laidOut(nameMetrics.elidedText(area.name, Qt::ElideRight, c.width - 16), nameFont);
    if (!count.isEmpty())
        c.count = laidOut(countMetrics.elidedText(count, Qt::ElideRight, c.width - 8), countFont);
    return *chips.insert(index, c);
}

QList<PlanGeometry::LabelPlacement> PlanCanvasItem::placementsOf(const Look &look, const QSizeF &size)
{
    const std::optional<QString> selected =
        look.selectedKey.isEmpty() ? std::nullopt : std::optional<QString>(look.selectedKey);
    return PlanGeometry::labelPlacements(look.areas, selected, size,
                                         [&look](const PlanArea &a) { return !look.countLine(a).isEmpty(); });
}

const QList<PlanGeometry::LabelPlacement> &PlanCanvasItem::placements() const
{
    const QSizeF size = drawingRect().size();
    if (!m_placements || m_placedFor != size) {
        m_placements = placementsOf(look(), size);
        m_placedFor = size;
    }
    return *m_placements;
}

int PlanCanvasItem::chipCount() const
{
    const auto &p = placements();
    return int(std::count_if(p.cbegin(), p.cend(), [](const auto &l) { return l.showLabel; }));
}

QString PlanCanvasItem::areaKeyAt(double x, double y) const
{
    const QRectF r = drawingRect();
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    const QPointF u((x - r.left()) / r.width(), (y - r.top()) / r.height());
    const auto hit = PlanGeometry::hitTest(m_areas, u);
    return hit ? m_areas.at(*hit).key : QString();
}

QPointF PlanCanvasItem::labelPoint(const QString &key) const
{
    const QRectF r = drawingRect();
    for (const auto &p : placements())
        if (m_areas.at(p.index).key == key)
            return p.point + r.topLeft();
    return {};
}

double PlanCanvasItem::chipWidthFor(const QString &name, const QString &count, const QFontMetricsF &nameMetrics,
                                    const QFontMetricsF &countMetrics)
{
    // Rounded up: a text drawn into a box its own width to the last fraction may still elide.
    const double text = std::max(nameMetrics.horizontalAdvance(name), countMetrics.horizontalAdvance(count));
    return std::min(std::ceil(text) + 1 + 16, PlanGeometry::kChipMaxWidth);
}

QFont PlanCanvasItem::chipNameFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

double PlanCanvasItem::chipWidth(const QString &key) const
{
    for (const PlanArea &area : m_areas) {
        if (area.key != key)
            continue;
        QFont countFont = chipNameFont(QFont());
        countFont.setPixelSize(11);
        countFont.setWeight(QFont::DemiBold);
        return chipWidthFor(area.name, countLine(area), QFontMetricsF(chipNameFont(QFont())), QFontMetricsF(countFont));
    }
    return 0;
}

void PlanCanvasItem::paintContent(QPainter *painter, const QRectF &region)
{
    paintLook(*painter, look(), m_kept, placements(), drawingRect(), region);
}

ZoomPanItem::ContentPainter PlanCanvasItem::contentSnapshot()
{
    // The worker places the labels itself and keeps outlines and chips of its own.
    return [look = look(), drawing = drawingRect(), kept = Kept()](QPainter &painter, const QRectF &region) mutable {
        paintLook(painter, look, kept, placementsOf(look, drawing.size()), drawing, region);
    };
}

void PlanCanvasItem::paintLook(QPainter &painter, const Look &look, Kept &kept,
                               const QList<PlanGeometry::LabelPlacement> &placements, const QRectF &drawing,
                               const QRectF &region)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF &r = drawing;
    if (!look.image.isNull()) {
        painter.drawImage(r, look.image);
    } else {
        QColor c = look.neutral;
        c.setAlphaF(0.4f);
        painter.fillRect(r, c);
    }

    // Outlines, later areas over earlier ones; only those in the region.
    kept.updateOutlines(look, r.size());
    const QPointF origin = r.topLeft();
    painter.save();
    painter.translate(origin);
    const QRectF contentView = region.translated(-origin);
    for (qsizetype i = 0; i < look.areas.size(); ++i) {
        const QPainterPath &path = kept.outlines.at(i);
        if (path.isEmpty() || !kept.outlineBounds.at(i).intersects(contentView))
            continue;
        const PlanArea &area = look.areas.at(i);
        const bool selected = area.key == look.selectedKey;
        QColor fill = look.tint(area.location_type);
        fill.setAlphaF(selected ? 0.55f : 0.32f);
        painter.fillPath(path, fill);
        QColor stroke = look.outline;
        stroke.setAlphaF(0.9f);
        painter.strokePath(path, QPen(stroke, selected ? 3 : 1.5));
    }
    painter.restore();

    // Chips and dots, each laid out once and drawn where it shows.
    const QFont nameFont = chipNameFont(painter.font());
    QFont countFont = nameFont;
    countFont.setPixelSize(11);
    countFont.setWeight(QFont::DemiBold);
    const double nameHeight = QFontMetricsF(nameFont).height();
    const double countHeight = QFontMetricsF(countFont).height();
    // Centred in its box as a text drawn with Qt::AlignCenter.
    const auto centred = [&painter](const QStaticText &text, const QRectF &box, double lineHeight) {
        painter.drawStaticText(
            QPointF(box.left() + (box.width() - text.size().width()) / 2, box.top() + (box.height() - lineHeight) / 2),
            text);
    };
    QColor back = look.card;
    back.setAlphaF(0.94f);
    for (const auto &placement : placements) {
        const PlanArea &area = look.areas.at(placement.index);
        const QPointF at = placement.point + r.topLeft();
        if (!placement.showLabel) {
            const double d = area.key == look.selectedKey ? 15 : 10;
            if (!region.intersects(QRectF(at.x() - d, at.y() - d, 2 * d, 2 * d)))
                continue;
            painter.setPen(QPen(Qt::white, 1.5));
            painter.setBrush(look.tint(area.location_type));
            painter.drawEllipse(at, d / 2 - 0.75, d / 2 - 0.75);
            continue;
        }
        // The widest chip bounds where any chip may reach.
        const double reach = PlanGeometry::kChipMaxWidth / 2 + 2;
        if (!region.intersects(QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach)))
            continue;
        const Chip &c = kept.chip(look, placement.index, nameFont, countFont);
        const double w = c.width;
        const double h = c.height;
        const bool twoLines = !c.count.text().isEmpty();
        const QRectF chipRect(at.x() - w / 2, at.y() - h / 2, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawRoundedRect(chipRect.translated(0, 1), 8, 8);
        painter.setBrush(back);
        painter.drawRoundedRect(chipRect, 8, 8);
        painter.setPen(look.text);
        painter.setFont(nameFont);
        const QRectF nameBox =
            !twoLines ? chipRect.adjusted(8, 4, -8, -4) : QRectF(chipRect.left() + 8, chipRect.top() + 4, w - 16, 15);
        centred(c.name, nameBox, nameHeight);
        if (twoLines) {
            painter.setPen(c.countColor);
            painter.setFont(countFont);
            centred(c.count, QRectF(chipRect.left() + 4, chipRect.top() + 19, w - 8, 15), countHeight);
        }
    }
}

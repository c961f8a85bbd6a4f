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
    const auto repaint = [this] { update(); };
    connect(this, &PlanCanvasItem::areasChanged, this, repaint);
    connect(this, &PlanCanvasItem::imageChanged, this, repaint);
    connect(this, &PlanCanvasItem::selectedKeyChanged, this, repaint);
    connect(this, &PlanCanvasItem::liveChanged, this, repaint);
    connect(this, &PlanCanvasItem::appearanceChanged, this, [this] {
        invalidatePlacements();
        update();
    });
}

void PlanCanvasItem::setAreas(const QVariantList &areas)
{
    m_areaMaps = areas;
    m_areas.clear();
    m_areas.reserve(areas.size());
    for (const QVariant &a : areas)
        m_areas.append(PlanArea::fromJson(QJsonObject::fromVariantMap(a.toMap())));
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
    invalidatePlacements();
    emit selectedKeyChanged();
}

void PlanCanvasItem::setLive(const QVariantMap &live)
{
    m_live = live;
    invalidatePlacements();
    emit liveChanged();
}

QRectF PlanCanvasItem::drawingRect() const
{
    return QRectF(QPointF(panX(), panY()), contentSize());
}

QString PlanCanvasItem::countLine(const PlanArea &area, QColor *color) const
{
    if (!area.location_id || !m_live.contains(*area.location_id))
        return {};
    const QVariantMap status = m_live.value(*area.location_id).toMap();
    const qint64 plants = status.value(QStringLiteral("plant_count")).toLongLong();
    const qint64 drying = status.value(QStringLiteral("drying_count")).toLongLong();
    if (LocationTypeStyle::isGrowing(area.location_type) && plants > 0) {
        if (color && m_theme)
            *color = m_theme->mora();
        return QString::number(plants) + u' ' + m_plantsWord;
    }
    if (LocationTypeStyle::isDryingOrProcessing(area.location_type) && drying >= 1) {
        if (color && m_theme)
            *color = m_theme->amber();
        return QString::number(drying) + u' ' + m_dryingWord;
    }
    return {};
}

void PlanCanvasItem::invalidatePlacements()
{
    m_placements.reset();
    emit placementsChanged();
}

const QList<PlanGeometry::LabelPlacement> &PlanCanvasItem::placements() const
{
    const QSizeF size = drawingRect().size();
    if (!m_placements || m_placedFor != size) {
        const std::optional<QString> selected =
            m_selectedKey.isEmpty() ? std::nullopt : std::optional<QString>(m_selectedKey);
        m_placements = PlanGeometry::labelPlacements(m_areas, selected, size,
                                                     [this](const PlanArea &a) { return !countLine(a).isEmpty(); });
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

void PlanCanvasItem::paint(QPainter *painter)
{
    const QColor card = m_theme ? m_theme->card() : QColor(Qt::white);
    const QColor neutral = m_theme ? m_theme->warmNeutral() : QColor(217, 212, 199);
    const QColor outline = m_theme ? m_theme->moraDark() : QColor(23, 68, 47);
    const QColor text = m_theme ? m_theme->slate() : QColor(38, 51, 46);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF r = drawingRect();
    if (!m_image.isNull()) {
        painter->drawImage(r, m_image);
    } else {
        QColor c = neutral;
        c.setAlphaF(0.4f);
        painter->fillRect(r, c);
    }

    // Outlines, later areas over earlier ones.
    for (const PlanArea &area : std::as_const(m_areas)) {
        const QList<QPointF> pts = area.shape.safePoints();
        if (pts.isEmpty())
            continue;
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(r.left() + pts.first().x() * r.width(), r.top() + pts.first().y() * r.height());
        for (qsizetype i = 1; i < pts.size(); ++i)
            path.lineTo(r.left() + pts.at(i).x() * r.width(), r.top() + pts.at(i).y() * r.height());
        path.closeSubpath();
        const bool selected = area.key == m_selectedKey;
        QColor fill = m_theme ? m_theme->locationTint(area.location_type) : QColor(31, 92, 67);
        fill.setAlphaF(selected ? 0.55f : 0.32f);
        painter->fillPath(path, fill);
        QColor stroke = outline;
        stroke.setAlphaF(0.9f);
        painter->strokePath(path, QPen(stroke, selected ? 3 : 1.5));
    }

    // Chips and dots.
    const QFont nameFont = chipNameFont(painter->font());
    QFont countFont = nameFont;
    countFont.setPixelSize(11);
    countFont.setWeight(QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF countMetrics(countFont);
    for (const auto &placement : placements()) {
        const PlanArea &area = m_areas.at(placement.index);
        const QPointF at = placement.point + r.topLeft();
        const QColor tint = m_theme ? m_theme->locationTint(area.location_type) : QColor(31, 92, 67);
        if (!placement.showLabel) {
            const double d = area.key == m_selectedKey ? 15 : 10;
            painter->setPen(QPen(Qt::white, 1.5));
            painter->setBrush(tint);
            painter->drawEllipse(at, d / 2 - 0.75, d / 2 - 0.75);
            continue;
        }
        QColor countColor = text;
        const QString count = countLine(area, &countColor);
        // Placement goes by an estimate of the width; the chip itself is as wide as its
        // text (at most the widest chip), so a name is never cut where it fits.
        const double w = chipWidthFor(area.name, count, nameMetrics, countMetrics);
        const double h = count.isEmpty() ? PlanGeometry::kChipHeight : PlanGeometry::kTwoLineChipHeight;
        const QRectF chip(at.x() - w / 2, at.y() - h / 2, w, h);
        QColor back = card;
        back.setAlphaF(0.94f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 30));
        painter->drawRoundedRect(chip.translated(0, 1), 8, 8);
        painter->setBrush(back);
        painter->drawRoundedRect(chip, 8, 8);
        painter->setPen(text);
        painter->setFont(nameFont);
        const QRectF nameBox =
            count.isEmpty() ? chip.adjusted(8, 4, -8, -4) : QRectF(chip.left() + 8, chip.top() + 4, w - 16, 15);
        painter->drawText(nameBox, Qt::AlignCenter, nameMetrics.elidedText(area.name, Qt::ElideRight, nameBox.width()));
        if (!count.isEmpty()) {
            painter->setPen(countColor);
            painter->setFont(countFont);
            painter->drawText(QRectF(chip.left() + 4, chip.top() + 19, w - 8, 15), Qt::AlignCenter,
                              countMetrics.elidedText(count, Qt::ElideRight, w - 8));
        }
    }
}

#include "PlanSheetItem.h"

#include <QJsonObject>
#include <QPainter>

PlanSheetItem::PlanSheetItem(QQuickItem *parent) : ZoomPanItem(parent)
{
    setAntialiasing(true);
    setOpaquePainting(false);
    // Any change of the sheet drops what was prepared from it.
    const auto repaint = [this] {
        m_prepared.reset();
        invalidateLayer();
        update();
    };
    connect(this, &PlanSheetItem::areasChanged, this, repaint);
    connect(this, &PlanSheetItem::liveChanged, this, repaint);
    connect(this, &PlanSheetItem::selectedKeyChanged, this, repaint);
    connect(this, &PlanSheetItem::aspectChanged, this, repaint);
}

void PlanSheetItem::setAreas(const QVariantList &areas)
{
    m_areaMaps = areas;
    m_sheet.areas.clear();
    m_sheet.areas.reserve(areas.size());
    for (const QVariant &a : areas)
        m_sheet.areas.append(PlanArea::fromJson(QJsonObject::fromVariantMap(a.toMap())));
    emit areasChanged();
}

void PlanSheetItem::setLive(const QVariantMap &live)
{
    m_live = live;
    m_sheet.live.clear();
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        const QVariantMap row = it.value().toMap();
        LocationLiveStatus status;
        status.location_id = it.key();
        status.plant_count = row.value(QStringLiteral("plant_count")).toLongLong();
        status.drying_count = row.value(QStringLiteral("drying_count")).toLongLong();
        m_sheet.live.insert(it.key(), status);
    }
    emit liveChanged();
}

void PlanSheetItem::setSelectedKey(const QString &key)
{
    if (key == m_sheet.selectedKey)
        return;
    m_sheet.selectedKey = key;
    emit selectedKeyChanged();
}

void PlanSheetItem::setAspect(double aspect)
{
    if (aspect == m_sheet.aspect)
        return;
    m_sheet.aspect = aspect;
    emit aspectChanged();
}

void PlanSheetItem::setPlantsWord(const QString &word)
{
    if (word == m_sheet.plantsWord)
        return;
    m_sheet.plantsWord = word;
    emit liveChanged();
}

int PlanSheetItem::structureCount() const
{
    return int(std::count_if(m_sheet.areas.cbegin(), m_sheet.areas.cend(),
                             [](const PlanArea &a) { return a.shape.safePoints().size() >= 3; }));
}

double PlanSheetItem::sheetScale() const
{
    return contentSize().width() / m_sheet.params.unitW;
}

QString PlanSheetItem::areaKeyAt(double x, double y) const
{
    const auto hit = PlanSheet::hitTest(m_sheet, QPointF(x - panX(), y - panY()), sheetScale());
    return hit ? m_sheet.areas.at(*hit).key : QString();
}

QPointF PlanSheetItem::pickPoint(const QString &key) const
{
    const auto at = PlanSheet::pickPoint(m_sheet, key, sheetScale());
    return at ? *at + QPointF(panX(), panY()) : QPointF(-1, -1);
}

const PlanSheet::Prepared &PlanSheetItem::prepared()
{
    if (!m_prepared)
        m_prepared = PlanSheet::prepare(m_sheet);
    return *m_prepared;
}

namespace {

// The sheet at a zoom (its canvas size) and pan, onto the item's frame.
void paintSheet(QPainter &painter, const PlanSheet::Sheet &sheet, const PlanSheet::Prepared &prepared,
                const QSizeF &canvasSize, const QPointF &pan, const QRectF &region)
{
    painter.save();
    painter.translate(pan);
    PlanSheet::paint(painter, sheet, prepared, canvasSize, region.translated(-pan));
    painter.restore();
}

} // namespace

void PlanSheetItem::paintContent(QPainter *painter, const QRectF &region)
{
    paintSheet(*painter, m_sheet, prepared(), contentSize(), QPointF(panX(), panY()), region);
}

ZoomPanItem::ContentPainter PlanSheetItem::contentSnapshot()
{
    // The text laid out for this thread's frames stays here: a worker lays out its own.
    PlanSheet::Prepared own = prepared();
    own.texts.clear();
    own.textScale = 0;
    return [sheet = m_sheet, prepared = std::move(own), canvasSize = contentSize(),
            pan = QPointF(panX(), panY())](QPainter &painter, const QRectF &region) {
        paintSheet(painter, sheet, prepared, canvasSize, pan, region);
    };
}

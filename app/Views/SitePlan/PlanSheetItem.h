#pragma once

#include "ZoomPanItem.h"
#include "scene3d/PlanSheet.h"

#include <QVariantList>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>
#include <optional>

// The published plan drawn as a sheet of numbered structures (PlanSheet), at a
// zoom and pan of its own. The frame is sized by the view to the sheet's ratio
// with its headroom strip. Taps are hit-tested here; what a tap means is the screen's.
class PlanSheetItem : public ZoomPanItem
{
    Q_OBJECT
    QML_ELEMENT
    // Area objects as stored in a plan ("key", "name", "location_type", "shape", "scene3d", ...).
    Q_PROPERTY(QVariantList areas READ areas WRITE setAreas NOTIFY areasChanged)
    // Live counts by space id: {plant_count, ...}.
    Q_PROPERTY(QVariantMap live READ live WRITE setLive NOTIFY liveChanged)
    Q_PROPERTY(QString selectedKey READ selectedKey WRITE setSelectedKey NOTIFY selectedKeyChanged)
    // Width over height of the plan image, 4/3 without one.
    Q_PROPERTY(double aspect READ aspect WRITE setAspect NOTIFY aspectChanged)
    Q_PROPERTY(QString plantsWord READ plantsWord WRITE setPlantsWord NOTIFY liveChanged)
    // Areas with an outline to draw.
    Q_PROPERTY(int structureCount READ structureCount NOTIFY areasChanged)

public:
    explicit PlanSheetItem(QQuickItem *parent = nullptr);

    QVariantList areas() const { return m_areaMaps; }
    void setAreas(const QVariantList &areas);
    QVariantMap live() const { return m_live; }
    void setLive(const QVariantMap &live);
    QString selectedKey() const { return m_sheet.selectedKey; }
    void setSelectedKey(const QString &key);
    double aspect() const { return m_sheet.aspect; }
    void setAspect(double aspect);
    QString plantsWord() const { return m_sheet.plantsWord; }
    void setPlantsWord(const QString &word);
    int structureCount() const;
    const PlanSheet::Sheet &sheet() const { return m_sheet; }

    // The key of the area under a point of the item, "" for none.
    Q_INVOKABLE QString areaKeyAt(double x, double y) const;
    // A point of the item where a tap picks the area with this key; (-1, -1) when none does.
    Q_INVOKABLE QPointF pickPoint(const QString &key) const;

signals:
    void areasChanged();
    void liveChanged();
    void selectedKeyChanged();
    void aspectChanged();

protected:
    void paintContent(QPainter *painter, const QRectF &region) override;
    ContentPainter contentSnapshot() override;

private:
    double sheetScale() const;
    const PlanSheet::Prepared &prepared();

    QVariantList m_areaMaps;
    QVariantMap m_live;
    PlanSheet::Sheet m_sheet;
    // Kept between frames and dropped at any change of the sheet.
    std::optional<PlanSheet::Prepared> m_prepared;
};

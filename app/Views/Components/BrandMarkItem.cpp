#include "BrandMarkItem.h"

#include "BrandMark.h"

BrandMarkItem::BrandMarkItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &BrandMarkItem::changed, this, [this] { update(); });
}

void BrandMarkItem::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    const BrandMark::Palette palette{m_mora, m_moraLight, m_slate, m_canvas};
    if (m_splash)
        BrandMark::renderSplash(*painter, side, m_time, palette);
    else
        BrandMark::renderLoading(*painter, side, BrandMark::loadingFrame(m_time, m_reduceMotion), palette);
}

double BrandMarkCurves::splashScale(double t) const
{
    return BrandMark::splashScale(t);
}

double BrandMarkCurves::wordmarkOpacity(double t) const
{
    return BrandMark::wordmarkOpacity(t);
}

double BrandMarkCurves::wordmarkOffset(double t) const
{
    return BrandMark::wordmarkOffset(t);
}

bool BrandMarkCurves::splashStill(double t) const
{
    return t >= BrandMark::kSplashStill;
}

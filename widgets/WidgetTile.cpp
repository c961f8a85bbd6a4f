#include "WidgetTile.h"

WidgetTile::WidgetTile(QObject *parent) : QObject(parent)
{
    // Ages, day counts and relative times follow the clock between timelines.
    m_minute.setInterval(60 * 1000);
    connect(&m_minute, &QTimer::timeout, this, &WidgetTile::redraw);
    m_minute.start();
    m_renew.setSingleShot(true);
    connect(&m_renew, &QTimer::timeout, this, &WidgetTile::reload);
}

void WidgetTile::setKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    emit configurationChanged();
    reload();
}

void WidgetTile::setFamily(const QString &family)
{
    if (family == m_family)
        return;
    m_family = family;
    emit configurationChanged();
    redraw();
}

void WidgetTile::setPreview(bool preview)
{
    if (preview == m_preview)
        return;
    m_preview = preview;
    emit configurationChanged();
    reload();
}

QString WidgetTile::displayName() const
{
    const OperationsWidget *widget = OperationsWidgets::find(m_kind);
    return widget ? widget->displayName : QString();
}

WidgetFamily WidgetTile::drawnFamily() const
{
    const WidgetFamily asked = WidgetFamilies::fromName(m_family).value_or(WidgetFamily::Small);
    const OperationsWidget *widget = OperationsWidgets::find(m_kind);
    return widget ? WidgetFamilies::layoutFor(asked, widget->families) : asked;
}

QString WidgetTile::layoutFamily() const
{
    return WidgetFamilies::name(drawnFamily());
}

void WidgetTile::reload()
{
    const OperationsWidget *widget = OperationsWidgets::find(m_kind);
    if (!widget)
        return;
    const WidgetRendering rendering =
        widget->make(m_preview ? WidgetRequest::PreviewSnapshot : WidgetRequest::Timeline);
    m_present = rendering.present;
    m_reloadAfter = rendering.reloadAfter;
    ++m_reloads;
    scheduleReload();
    redraw();
}

void WidgetTile::redraw()
{
    if (!m_present)
        return;
    m_view = m_present(drawnFamily(), QDateTime::currentDateTime());
    emit viewChanged();
}

void WidgetTile::scheduleReload()
{
    if (!m_reloadAfter.isValid()) {
        m_renew.stop();
        return;
    }
    const qint64 ms = std::max<qint64>(1000, QDateTime::currentDateTimeUtc().msecsTo(m_reloadAfter));
    m_renew.start(static_cast<int>(std::min<qint64>(ms, 24LL * 3600 * 1000)));
}

#include "PdfPageItem.h"

#include "backend/OffThread.h"

#include <QPainter>
#include <QPdfDocument>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace {
// Each render opens the file on its own: the worker shares nothing with the
// screen, and a page of the same file may be drawing beside it.
QImage renderPage(const QString &path, int page, QSize pixels)
{
    QPdfDocument document;
    document.load(path);
    if (document.status() != QPdfDocument::Status::Ready || page < 0 || page >= document.pageCount())
        return {};
    const QImage drawn = document.render(page, pixels);
    if (drawn.isNull())
        return {};
    // Pages are paper: what PDFium leaves transparent is white.
    QImage flat(pixels, QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(QRect(QPoint(0, 0), pixels), drawn);
    return flat;
}
} // namespace

PdfPageItem::PdfPageItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::white);
}

void PdfPageItem::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    refresh();
}

void PdfPageItem::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
    refresh();
}

void PdfPageItem::setPageSize(const QSizeF &size)
{
    if (size == m_pageSize)
        return;
    m_pageSize = size;
    emit pageSizeChanged();
    setImplicitHeight(m_pageSize.width() > 0 ? width() * m_pageSize.height() / m_pageSize.width() : 0);
    refresh();
}

void PdfPageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width() && m_pageSize.width() > 0)
        setImplicitHeight(newGeometry.width() * m_pageSize.height() / m_pageSize.width());
    if (newGeometry.size() != oldGeometry.size())
        refresh();
}

void PdfPageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // Drawn for the screen's pixel density, once it has one.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        refresh();
}

PdfPageItem::Request PdfPageItem::wanted() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    // A page far taller than wide (a receipt roll) would take gigabytes at the
    // sheet's width: such a page is drawn smaller and shown stretched.
    const double area = double(pixels.width()) * pixels.height();
    if (area > kMaxPixels) {
        const double scale = std::sqrt(kMaxPixels / area);
        pixels = QSize(std::max(1, int(pixels.width() * scale)), std::max(1, int(pixels.height() * scale)));
    }
    return {m_source, m_page, pixels};
}

void PdfPageItem::refresh()
{
    setRendered(!m_image.isNull() && wanted() == m_drawn);
    polish();
}

void PdfPageItem::setRendered(bool rendered)
{
    if (rendered == m_rendered)
        return;
    m_rendered = rendered;
    emit renderedChanged();
}

void PdfPageItem::updatePolish()
{
    const Request request = wanted();
    setRendered(!m_image.isNull() && request == m_drawn);
    if (request == m_drawn || request == m_requested)
        return;
    m_requested = request;
    if (request.source.isEmpty() || request.pixels.isEmpty())
        return;
    // Not called once the item is gone: the worker's picture is dropped with it.
    QCoro::connect(offThread([request] { return renderPage(request.source, request.page, request.pixels); }), this,
                   [this, request](QImage image) {
                       // A newer render was asked for meanwhile: its picture is the one to show.
                       if (!(request == m_requested))
                           return;
                       m_image = std::move(image);
                       m_drawn = request;
                       setRendered(!m_image.isNull() && wanted() == m_drawn);
                       update();
                   });
}

void PdfPageItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    // While a new width renders, the last picture is stretched to fit.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

// One page of a PDF file, drawn at the item's width: rendered off the main
// thread each time the file, the page or the width changes, then painted. Its
// implicit height keeps the page's proportions (`pageSize`, in points, as
// DocumentPreviewModel reads it), so a list of pages is laid out before any
// of them is drawn. Until a page's picture lands it shows white.
class PdfPageItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QSizeF pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    // True once the picture drawn matches the file, the page and the width.
    Q_PROPERTY(bool rendered READ rendered NOTIFY renderedChanged)

public:
    explicit PdfPageItem(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    int page() const { return m_page; }
    void setPage(int page);
    QSizeF pageSize() const { return m_pageSize; }
    void setPageSize(const QSizeF &size);
    bool rendered() const { return m_rendered; }
    // The size in pixels of the picture shown (at most kMaxPixels).
    QSize pixelsDrawn() const { return m_image.size(); }
    static constexpr double kMaxPixels = 16'000'000;

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void pageChanged();
    void pageSizeChanged();
    void renderedChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    struct Request
    {
        QString source;
        int page = -1;
        QSize pixels;
        bool operator==(const Request &other) const = default;
    };
    Request wanted() const;
    // The picture no longer matches (or matches again): told at once, drawn at the next polish.
    void refresh();
    void setRendered(bool rendered);

    QString m_source;
    int m_page = 0;
    QSizeF m_pageSize;
    QImage m_image;
    Request m_drawn;     // what m_image shows
    Request m_requested; // the render under way or last started
    bool m_rendered = false;
};

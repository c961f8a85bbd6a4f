#include "DocumentPreviewModel.h"
#include "documents/StoredFiles.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPdfDocument>
#include <QSaveFile>

namespace {
// Text larger than this is not shown in the sheet: open it in the default app.
constexpr qint64 kPreviewTextBytes = 1024 * 1024;
} // namespace

void DocumentPreviewModel::setLocalPath(const QString &path)
{
    m_path = path;
    m_text.clear();
    m_pageSizes.clear();
    m_kind = QStringLiteral("none");
    if (path.isEmpty()) {
        emit changed();
        return;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("application/pdf"))) {
        // A PDF that does not open, or has no page, is shown as one that can't be previewed.
        QPdfDocument document;
        document.load(path);
        if (document.status() == QPdfDocument::Status::Ready) {
            for (int page = 0; page < document.pageCount(); ++page)
                m_pageSizes.append(document.pagePointSize(page));
        }
        if (!m_pageSizes.isEmpty())
            m_kind = QStringLiteral("pdf");
    } else if (!QImageReader::imageFormat(path).isEmpty()) {
        m_kind = QStringLiteral("image");
    } else if (type.inherits(QStringLiteral("text/plain"))) {
        QFile file(path);
        if (file.size() <= kPreviewTextBytes && file.open(QIODevice::ReadOnly)) {
            m_text = QString::fromUtf8(file.readAll());
            m_kind = QStringLiteral("text");
        }
    }
    emit changed();
}

QVariantList DocumentPreviewModel::pageSizes() const
{
    QVariantList sizes;
    for (const QSizeF &size : m_pageSizes)
        sizes.append(size);
    return sizes;
}

bool DocumentPreviewModel::saveCopy(const QUrl &destination) const
{
    return StoredFiles::saveCopy(m_path, destination.toLocalFile());
}

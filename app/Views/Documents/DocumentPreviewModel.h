#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the preview sheet shows of a downloaded file: a PDF (its pages, each
// drawn by a PdfPageItem), an image, its text, or nothing it can show; and a
// copy saved where the user chooses.
class DocumentPreviewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY changed)
    Q_PROPERTY(QUrl url READ url NOTIFY changed)
    // "pdf", "image", "text" or "none".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // The PDF's pages (none for other kinds), and each page's size in points.
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
    Q_PROPERTY(QVariantList pageSizes READ pageSizes NOTIFY changed)

public:
    using QObject::QObject;

    QString localPath() const { return m_path; }
    void setLocalPath(const QString &path);
    QUrl url() const { return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path); }
    QString kind() const { return m_kind; }
    QString text() const { return m_text; }
    int pageCount() const { return int(m_pageSizes.size()); }
    QVariantList pageSizes() const;

    // Copies the file to `destination`; false (with nothing written) when it fails.
    Q_INVOKABLE bool saveCopy(const QUrl &destination) const;

signals:
    void changed();

private:
    QString m_path;
    QString m_kind = QStringLiteral("none");
    QString m_text;
    QList<QSizeF> m_pageSizes;
};

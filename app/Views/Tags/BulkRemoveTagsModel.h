#pragma once

#include "ScreenModel.h"

#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Frees the official tags of a selection of plants: a dry run counts the own
// tags going back to inventory, the plants leaving a lot tag and the untagged
// ones; confirming runs the same call for real.
class BulkRemoveTagsModel : public ScreenModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList plantIds MEMBER m_plantIds NOTIFY inputsChanged)
    Q_PROPERTY(bool loadingPreview READ loadingPreview NOTIFY previewChanged)
    Q_PROPERTY(int individualCount READ individualCount NOTIFY previewChanged)
    Q_PROPERTY(int lotCount READ lotCount NOTIFY previewChanged)
    Q_PROPERTY(int skippedUntagged READ skippedUntagged NOTIFY previewChanged)
    Q_PROPERTY(int actionable READ actionable NOTIFY previewChanged)

public:
    explicit BulkRemoveTagsModel(QObject *parent = nullptr);

    bool loadingPreview() const { return m_loadingPreview; }
    int individualCount() const { return m_individual; }
    int lotCount() const { return m_lot; }
    int skippedUntagged() const { return m_skipped; }
    int actionable() const { return m_actionable; }

    Q_INVOKABLE void loadPreview();
    Q_INVOKABLE void submit();

    // "Unassigned tags from 3 plants. 2 stickers returned to inventory."
    static QString resultLine(int plants, int stickers);

signals:
    void inputsChanged();
    void previewChanged();
    void unassigned(const QString &line);

private:
    QCoro::Task<> runPreview();
    QCoro::Task<> runSubmit();

    QStringList m_plantIds;
    bool m_loadingPreview = true;
    int m_individual = 0, m_lot = 0, m_skipped = 0, m_actionable = 0;
};

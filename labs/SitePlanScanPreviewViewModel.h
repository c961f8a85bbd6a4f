#pragma once

#include "ScanPreviewModel.h"

#include <QString>
#include <QVariantList>

// The drawn scan lab: a 10.5 s loop over the mock aerial site, whose sweep
// finds each structure in turn while a status block narrates and counts. The
// clock is the seconds since the screen started; it runs by itself unless a
// test stops it (`running` false) and sets it. With reduced motion the screen
// shows one settled frame.
class SitePlanScanPreviewViewModel : public ScanPreviewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double clock READ clock WRITE setClock NOTIFY frameChanged)
    // The loop time the overlay paints.
    Q_PROPERTY(double loopTime READ loopTime NOTIFY frameChanged)
    // The status block's phase message (a source text), found and total.
    Q_PROPERTY(QString status READ status NOTIFY frameChanged)
    Q_PROPERTY(int found READ found NOTIFY frameChanged)
    Q_PROPERTY(int total READ total CONSTANT)

public:
    explicit SitePlanScanPreviewViewModel(QObject *parent = nullptr);

    double loopTime() const;
    QVariantList makeChips() const override;
    QString status() const;
    int found() const;
    int total() const;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The palette (QML singleton `Theme`): brand and status colours, each with a
// light and a dark value chosen by the appearance setting, and the pixel
// sizes of the named text styles.
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor mora READ mora NOTIFY changed)
    Q_PROPERTY(QColor moraDark READ moraDark NOTIFY changed)
    Q_PROPERTY(QColor moraLight READ moraLight NOTIFY changed)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor slate READ slate NOTIFY changed)
    Q_PROPERTY(QColor warmNeutral READ warmNeutral NOTIFY changed)
    Q_PROPERTY(QColor amber READ amber NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor water READ water NOTIFY changed)
    Q_PROPERTY(QColor moraHero READ moraHero CONSTANT)

    Q_PROPERTY(int largeTitle MEMBER kLargeTitle CONSTANT)
    Q_PROPERTY(int title MEMBER kTitle CONSTANT)
    Q_PROPERTY(int title2 MEMBER kTitle2 CONSTANT)
    Q_PROPERTY(int title3 MEMBER kTitle3 CONSTANT)
    Q_PROPERTY(int headline MEMBER kHeadline CONSTANT)
    Q_PROPERTY(int body MEMBER kBody CONSTANT)
    Q_PROPERTY(int callout MEMBER kCallout CONSTANT)
    Q_PROPERTY(int subheadline MEMBER kSubheadline CONSTANT)
    Q_PROPERTY(int footnote MEMBER kFootnote CONSTANT)
    Q_PROPERTY(int caption MEMBER kCaption CONSTANT)
    Q_PROPERTY(int caption2 MEMBER kCaption2 CONSTANT)
    Q_PROPERTY(int radius MEMBER kRadius CONSTANT)

public:
    explicit Theme(QObject *parent = nullptr);

    bool dark() const;
    QColor mora() const { return pick({31, 92, 67}, {79, 158, 119}); }
    QColor moraDark() const { return pick({23, 68, 47}, {168, 213, 188}); }
    QColor moraLight() const { return pick({214, 234, 224}, {30, 59, 44}); }
    QColor canvas() const { return pick({247, 245, 240}, {19, 22, 20}); }
    QColor card() const { return pick({255, 255, 255}, {29, 33, 30}); }
    QColor slate() const { return pick({38, 51, 46}, {231, 236, 232}); }
    QColor warmNeutral() const { return pick({217, 212, 199}, {58, 64, 60}); }
    QColor amber() const { return pick({224, 166, 61}, {230, 177, 85}); }
    QColor red() const { return pick({179, 64, 46}, {224, 106, 85}); }
    QColor water() const { return pick({46, 111, 163}, {107, 163, 208}); }
    QColor moraHero() const { return QColor(23, 68, 47); }

    // A colour at an opacity ("slate at 55 %").
    Q_INVOKABLE QColor faded(const QColor &color, double opacity) const;
    // A palette colour by name ("mora", "amber", ...), as the C++ tables give them.
    Q_INVOKABLE QColor named(const QString &name) const;
    // The tint of a space type.
    Q_INVOKABLE QColor locationTint(const QString &type) const;

signals:
    void changed();

private:
    QColor pick(QColor light, QColor dark) const { return this->dark() ? dark : light; }

    int kLargeTitle = 28;
    int kTitle = 24;
    int kTitle2 = 20;
    int kTitle3 = 18;
    int kHeadline = 15;
    int kBody = 14;
    int kCallout = 14;
    int kSubheadline = 13;
    int kFootnote = 12;
    int kCaption = 11;
    int kCaption2 = 10;
    int kRadius = 12;
};

#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The palette (QML singleton `Theme`): brand and status colours, each with a
// light and a dark value chosen by the appearance setting, the colours of
// text and controls, and the pixel sizes of the named text styles, which
// follow the application font (a larger desktop font scales the app).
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

    // Text: body, secondary (subtitles, captions, footers) and status colours
    // that stay readable (4.5:1) on the canvas, cards and tinted cards.
    Q_PROPERTY(QColor text READ slate NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor placeholderText READ placeholderText NOTIFY changed)
    Q_PROPERTY(QColor moraText READ moraText NOTIFY changed)
    Q_PROPERTY(QColor amberText READ amberText NOTIFY changed)
    Q_PROPERTY(QColor redText READ redText NOTIFY changed)
    Q_PROPERTY(QColor waterText READ waterText NOTIFY changed)
    // Text and symbols on a filled mora or red control (default buttons, selected segments).
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY changed)

    // Controls: field fill and border, separators, hover and press washes, the focus ring.
    Q_PROPERTY(QColor field READ field NOTIFY changed)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor hover READ hover NOTIFY changed)
    Q_PROPERTY(QColor pressed READ pressed NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)

    // The palette colours and their readable text variants by name ("mora",
    // "amber", ...), as the C++ tables give them: `Theme.tints[name]`. Maps
    // rather than calls, so a binding follows a change of light or dark.
    Q_PROPERTY(QVariantMap tints READ tints NOTIFY changed)
    Q_PROPERTY(QVariantMap tintTexts READ tintTexts NOTIFY changed)

    Q_PROPERTY(int display READ display NOTIFY fontsChanged)
    Q_PROPERTY(int largeTitle READ largeTitle NOTIFY fontsChanged)
    Q_PROPERTY(int title READ title NOTIFY fontsChanged)
    Q_PROPERTY(int title2 READ title2 NOTIFY fontsChanged)
    Q_PROPERTY(int title3 READ title3 NOTIFY fontsChanged)
    Q_PROPERTY(int headline READ headline NOTIFY fontsChanged)
    Q_PROPERTY(int body READ body NOTIFY fontsChanged)
    Q_PROPERTY(int callout READ callout NOTIFY fontsChanged)
    Q_PROPERTY(int subheadline READ subheadline NOTIFY fontsChanged)
    Q_PROPERTY(int footnote READ footnote NOTIFY fontsChanged)
    Q_PROPERTY(int caption READ caption NOTIFY fontsChanged)
    Q_PROPERTY(int caption2 READ caption2 NOTIFY fontsChanged)
    // Control metrics that grow with the font: a control's height and its icon size.
    Q_PROPERTY(int controlHeight READ controlHeight NOTIFY fontsChanged)
    Q_PROPERTY(int iconSize READ iconSize NOTIFY fontsChanged)
    Q_PROPERTY(int radius MEMBER kRadius CONSTANT)
    Q_PROPERTY(int controlRadius MEMBER kControlRadius CONSTANT)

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

    QColor secondaryText() const { return pick({84, 95, 90}, {168, 176, 171}); }
    QColor placeholderText() const { return pick({106, 115, 111}, {138, 146, 141}); }
    QColor moraText() const { return pick({31, 92, 67}, {109, 184, 146}); }
    QColor amberText() const { return pick({138, 88, 8}, {230, 177, 85}); }
    QColor redText() const { return pick({166, 52, 36}, {238, 128, 108}); }
    QColor waterText() const { return pick({38, 98, 146}, {128, 178, 220}); }
    QColor onAccent() const { return pick({255, 255, 255}, {10, 26, 18}); }

    QColor field() const { return pick({255, 255, 255}, {36, 41, 38}); }
    QColor fieldBorder() const { return pick({196, 191, 178}, {84, 93, 88}); }
    QColor separator() const { return pick({229, 225, 216}, {50, 56, 52}); }
    QColor hover() const { return faded(slate(), dark() ? 0.08 : 0.05); }
    QColor pressed() const { return faded(slate(), dark() ? 0.14 : 0.1); }
    QColor focusRing() const { return pick({46, 111, 163}, {128, 178, 220}); }

    int display() const { return scaled(30); }
    int largeTitle() const { return scaled(28); }
    int title() const { return scaled(24); }
    int title2() const { return scaled(20); }
    int title3() const { return scaled(18); }
    int headline() const { return scaled(15); }
    int body() const { return scaled(14); }
    int callout() const { return scaled(14); }
    int subheadline() const { return scaled(13); }
    int footnote() const { return scaled(12); }
    int caption() const { return scaled(11); }
    int caption2() const { return scaled(10); }
    int controlHeight() const { return scaled(34); }
    int iconSize() const { return scaled(16); }

    // A colour at an opacity ("slate at 55 %").
    Q_INVOKABLE QColor faded(const QColor &color, double opacity) const;
    // A palette colour by name ("mora", "amber", ...), as the C++ tables give them.
    QColor named(const QString &name) const;
    // The text colour of a palette colour by name: its readable variant.
    QColor namedText(const QString &name) const;
    QVariantMap tints() const;
    QVariantMap tintTexts() const;
    // The tint of a space type.
    Q_INVOKABLE QColor locationTint(const QString &type) const;

    // The contrast ratio (1 to 21) of text drawn in `foreground` over
    // `background`; a translucent foreground is blended over the background first.
    static double contrast(const QColor &foreground, const QColor &background);
    // The pixel size of the application font, from which the text sizes scale.
    static double applicationFontPixels();

signals:
    void changed();
    void fontsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QColor pick(QColor light, QColor dark) const { return this->dark() ? dark : light; }
    int scaled(int basePixels) const;

    double m_fontScale = 1.0;
    int kRadius = 12;
    int kControlRadius = 8;
};

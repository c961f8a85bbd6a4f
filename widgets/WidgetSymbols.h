#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The board's symbols, drawn from the same icon font and table as the app's.
class WidgetSymbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    explicit WidgetSymbols(QObject *parent = nullptr);
    QString fontFamily() const;
    // The glyph of a symbol name, or an empty text when the font or the row is missing.
    Q_INVOKABLE QString glyph(const QString &symbol) const;
    // Whether the glyph is drawn as its outline (the outline form of a filled symbol).
    Q_INVOKABLE bool outlined(const QString &symbol) const;

private:
    bool m_font = false;
};

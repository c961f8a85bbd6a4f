#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The formatting helpers and the symbol table for views.
class Format : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool iconFontAvailable READ iconFontAvailable CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)

public:
    explicit Format(QObject *parent = nullptr);

    bool iconFontAvailable() const { return m_iconFont; }
    QString iconFontFamily() const;

    // The glyph of a symbol name, or an empty text (the view draws its fallback).
    Q_INVOKABLE QString glyph(const QString &symbol) const;
    Q_INVOKABLE QString locationSymbol(const QString &type) const;
    Q_INVOKABLE QString locationTint(const QString &type) const;

    Q_INVOKABLE QString chipLabel(const QString &text) const;
    Q_INVOKABLE QString weight(double grams, const QString &unit) const;
    // A count with the digit grouping of the app's language ("12,345"; "12.345").
    Q_INVOKABLE QString count(double n) const;
    // The number in a decimal field, or undefined when it holds none.
    Q_INVOKABLE QVariant decimal(const QString &text) const;
    Q_INVOKABLE bool isValidEmail(const QString &text) const;
    // A calendar day in the one date format of every screen ("Dec 14, 2026"; "14 dic 2026").
    Q_INVOKABLE QString day(const QDateTime &date) const;
    // The locale a calendar names its months and weekdays in: the formats of the
    // app's language ("es_US", "en_US"), never the plain C locale, which numbers
    // the weekdays "1" to "7".
    Q_INVOKABLE static QString calendarLocaleName();
    // Whether `file` (a local file's URL) names a file that is there now: a save
    // over it asks first.
    Q_INVOKABLE bool fileExists(const QUrl &file) const;
    // A file dialog's one name filter: `label` with a pattern per extension
    // that takes every mix of cases ("Images (*.[jJ][pP][gG])"). Desktop dialogs
    // compare names case-sensitively, and cameras name their photos ".JPG",
    // others ".Jpg".
    Q_INVOKABLE static QStringList nameFilters(const QString &label, const QStringList &extensions);

private:
    bool m_iconFont = false;
};

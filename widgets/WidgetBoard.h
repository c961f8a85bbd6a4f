#pragma once

#include <QFileSystemWatcher>
#include <QLocale>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The board: the widgets the person placed (kind and family, kept in the
// settings), the compact always-on-top mode, and the reload the app asks for by
// touching the store's reload stamp (a watched folder: no polling).
class WidgetBoard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList placements READ placements NOTIFY placementsChanged)
    Q_PROPERTY(QVariantList gallery READ gallery NOTIFY languageChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    Q_PROPERTY(QString title READ title NOTIFY languageChanged)
    Q_PROPERTY(QString addLabel READ addLabel NOTIFY languageChanged)
    Q_PROPERTY(QString removeLabel READ removeLabel NOTIFY languageChanged)
    Q_PROPERTY(QString compactLabel READ compactLabel NOTIFY languageChanged)
    // The app draws dark: the board and its widgets do too.
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    explicit WidgetBoard(QObject *parent = nullptr);

    // {kind, family, displayName} of each placed widget, in board order.
    QVariantList placements() const { return m_placements; }
    // Every widget in every family it offers, for the add menu.
    QVariantList gallery() const;
    bool compact() const { return m_compact; }
    bool dark() const { return m_dark; }
    // What the app last stored of its appearance (light when it stored nothing).
    static bool storedDark();
    // The formats and texts of a language chosen in the app.
    static QLocale boardLocale(const QString &language);
    // Adopts the language the app stored beside its appearance; whether it changed.
    static bool readLanguage();
    void setCompact(bool compact);
    QString title() const;
    QString addLabel() const;
    QString removeLabel() const;
    QString compactLabel() const;

    Q_INVOKABLE void place(const QString &kind, const QString &family);
    Q_INVOKABLE void removeAt(int index);
    // Brings the app forward at the screen of the widget of that kind: the app
    // already running in this session when there is one; else a new one,
    // started against the backend the app last ran with.
    Q_INVOKABLE void openApp(const QString &widgetKind = QString());
    // The app program: beside the board, or found on the path.
    QString appProgram() const;
    void setAppProgram(const QString &program) { m_appProgram = program; }

    // The layout when the person has placed nothing yet: every widget once.
    static QVariantList defaultPlacements();

signals:
    void placementsChanged();
    void compactChanged();
    void darkChanged();
    // The language chosen in the app changed: every text of the board reads anew.
    void languageChanged();
    // Every widget makes a new entry.
    void reloadAll();

private:
    void watchStore();
    void save();

    QVariantList m_placements;
    bool m_compact = false;
    bool m_dark = false;
    void readAppearance();
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_appProgram;
};

#pragma once

#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// The file dialog of the views: the desktop's own where it offers one, and
// otherwise Qt's widget dialog, which (unlike Qt Quick's in Qt 6.4) takes a
// typed file name to save to. Needs a QApplication. The dialog is modal over
// the window that opened it, so a press on it reaches nothing beneath (a
// sheet stays open), and it closes with the sheet it was declared in, so
// nothing picked afterwards reaches a form that is gone.
class FileChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY settingsChanged)
    Q_PROPERTY(FileMode fileMode READ fileMode WRITE setFileMode NOTIFY settingsChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY settingsChanged)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY settingsChanged)
    Q_PROPERTY(QString suggestedName READ suggestedName WRITE setSuggestedName NOTIFY settingsChanged)
    Q_PROPERTY(StartFolder startFolder READ startFolder WRITE setStartFolder NOTIFY settingsChanged)
    // The app window the dialog is shown over (found as it opens), and its questions in.
    Q_PROPERTY(QWindow *parentWindow READ parentWindow NOTIFY settingsChanged)
    Q_PROPERTY(QUrl selectedFile READ selectedFile NOTIFY selectedFilesChanged)
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY selectedFilesChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    enum FileMode { OpenFile, OpenFiles, SaveFile };
    Q_ENUM(FileMode)
    // Where the dialog opens: the person's own folder for the kind of file asked for.
    enum StartFolder { Documents, Pictures };
    Q_ENUM(StartFolder)

    explicit FileChooser(QObject *parent = nullptr);
    ~FileChooser() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    FileMode fileMode() const { return m_fileMode; }
    void setFileMode(FileMode mode);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);
    QString suggestedName() const { return m_suggestedName; }
    void setSuggestedName(const QString &name);
    StartFolder startFolder() const { return m_startFolder; }
    void setStartFolder(StartFolder folder);
    QWindow *parentWindow() const { return m_parentWindow; }

    QUrl selectedFile() const { return m_selected.value(0); }
    QList<QUrl> selectedFiles() const { return m_selected; }
    bool isVisible() const { return m_dialog != nullptr; }

    // The folder a dialog starting in `folder` shows: that folder of the
    // person's, or the home folder where the desktop has none.
    static QString startPath(StartFolder folder);

public slots:
    // Shows the dialog, modal over the app window: the window the item it is
    // declared in shows in, or, declared where no item is shown at the moment
    // (a menu that closed, a dialog's handler), the app's window.
    void open();
    // Closes an open dialog as if cancelled.
    void close();

public:
signals:
    void settingsChanged();
    void selectedFilesChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    void finish(int result);
    void followSheet();
    QWindow *appWindow() const;

    QString m_title;
    FileMode m_fileMode = OpenFile;
    QStringList m_nameFilters;
    QString m_defaultSuffix;
    QString m_suggestedName;
    StartFolder m_startFolder = Documents;
    QPointer<QWindow> m_parentWindow;
    QList<QUrl> m_selected;
    QPointer<QFileDialog> m_dialog;
    QMetaObject::Connection m_sheetClosed;
};

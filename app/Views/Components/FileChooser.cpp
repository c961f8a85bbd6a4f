#include "FileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFileChooser, "tilmora.filechooser")

FileChooser::FileChooser(QObject *parent) : QObject(parent) {}

FileChooser::~FileChooser()
{
    if (m_dialog) {
        disconnect(m_dialog, nullptr, this, nullptr);
        m_dialog->deleteLater();
    }
}

void FileChooser::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit settingsChanged();
}

void FileChooser::setFileMode(FileMode mode)
{
    if (m_fileMode == mode)
        return;
    m_fileMode = mode;
    emit settingsChanged();
}

void FileChooser::setNameFilters(const QStringList &filters)
{
    if (m_nameFilters == filters)
        return;
    m_nameFilters = filters;
    emit settingsChanged();
}

void FileChooser::setDefaultSuffix(const QString &suffix)
{
    if (m_defaultSuffix == suffix)
        return;
    m_defaultSuffix = suffix;
    emit settingsChanged();
}

void FileChooser::setSuggestedName(const QString &name)
{
    if (m_suggestedName == name)
        return;
    m_suggestedName = name;
    emit settingsChanged();
}

void FileChooser::setStartFolder(StartFolder folder)
{
    if (m_startFolder == folder)
        return;
    m_startFolder = folder;
    emit settingsChanged();
}

QWindow *FileChooser::appWindow() const
{
    for (QObject *owner = parent(); owner; owner = owner->parent()) {
        if (auto *item = qobject_cast<QQuickItem *>(owner); item && item->window())
            return item->window();
    }
    // Nothing it is declared in is shown: the app's window, the one the person works in.
    if (auto *focused = qobject_cast<QQuickWindow *>(QGuiApplication::focusWindow()))
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
            return quick;
    return nullptr;
}

QString FileChooser::startPath(StartFolder folder)
{
    QStringList candidates;
    if (folder == Pictures)
        candidates << QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    candidates << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) << QDir::homePath();
    for (const QString &path : std::as_const(candidates))
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return path;
    return QDir::homePath();
}

void FileChooser::open()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcFileChooser) << "A file dialog needs a QApplication";
        emit rejected();
        return;
    }
    if (QWindow *window = appWindow(); window != m_parentWindow) {
        m_parentWindow = window;
        emit settingsChanged();
    }
    auto *dialog = new QFileDialog(nullptr, m_title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const bool saving = m_fileMode == SaveFile;
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(saving                    ? QFileDialog::AnyFile
                        : m_fileMode == OpenFiles ? QFileDialog::ExistingFiles
                                                  : QFileDialog::ExistingFile);
    // The patterns spell each letter in both cases; the filter's name says enough.
    // A save over a file that is there asks in the app's own words, in its language.
    QFileDialog::Options options = QFileDialog::HideNameFilterDetails;
    if (saving)
        options |= QFileDialog::DontConfirmOverwrite;
    dialog->setOptions(options);
    if (!m_nameFilters.isEmpty())
        dialog->setNameFilters(m_nameFilters);
    dialog->setDefaultSuffix(m_defaultSuffix);
    dialog->setDirectory(startPath(m_startFolder));
    if (saving && !m_suggestedName.isEmpty())
        dialog->selectFile(m_suggestedName);
    // Modal to the whole app: a press on the window beneath (where a sheet
    // closes on a press outside itself) is not delivered while it shows.
    dialog->setWindowModality(Qt::ApplicationModal);
    if (m_parentWindow) {
        dialog->winId();
        if (QWindow *handle = dialog->windowHandle())
            handle->setTransientParent(m_parentWindow);
        // Centred on the app window, not wherever a new window lands on the screen.
        if (!dialog->testAttribute(Qt::WA_Resized))
            dialog->adjustSize();
        QRect frame(QPoint(), dialog->size());
        frame.moveCenter(m_parentWindow->geometry().center());
        if (const QScreen *screen = m_parentWindow->screen()) {
            const QRect room = screen->availableGeometry();
            frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
        }
        dialog->move(frame.topLeft());
    }
    connect(dialog, &QDialog::finished, this, &FileChooser::finish);
    m_dialog = dialog;
    followSheet();
    dialog->show();
    emit visibleChanged();
}

void FileChooser::close()
{
    if (m_dialog)
        m_dialog->reject();
}

void FileChooser::finish(int result)
{
    QFileDialog *dialog = m_dialog;
    disconnect(m_sheetClosed);
    m_dialog = nullptr;
    if (dialog)
        disconnect(dialog, nullptr, this, nullptr);
    emit visibleChanged();
    // The keyboard goes back to the window the dialog was opened over (its
    // shortcuts, Escape among them, answer again), also where no window
    // manager hands it back.
    if (m_parentWindow)
        m_parentWindow->requestActivate();
    if (result != QDialog::Accepted || !dialog) {
        emit rejected();
        return;
    }
    m_selected = dialog->selectedUrls();
    emit selectedFilesChanged();
    emit accepted();
}

void FileChooser::followSheet()
{
    // Declared in a sheet (a popup), the dialog sits in its content: the first
    // popup up the items is the one it belongs to (a popup's own item is a
    // child of the popup, its parent item the window's overlay).
    for (QObject *owner = parent(); owner;) {
        if (owner->inherits("QQuickPopup")) {
            m_sheetClosed = connect(owner, SIGNAL(closed()), this, SLOT(close()));
            return;
        }
        auto *item = qobject_cast<QQuickItem *>(owner);
        owner =
            item && item->parentItem() && !owner->inherits("QQuickPopupItem") ? item->parentItem() : owner->parent();
    }
}

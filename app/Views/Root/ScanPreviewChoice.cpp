#include "ScanPreviewChoice.h"

#include "shell/ScanPreviewFlags.h"

#include <QSettings>

ScanPreviewChoice::ScanPreviewChoice(QObject *parent)
    : QObject(parent), m_shown(ScanPreviewFlags::shownLab(QSettings()))
{
}

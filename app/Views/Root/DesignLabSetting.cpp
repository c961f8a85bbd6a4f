#include "DesignLabSetting.h"

#include "shell/DesignLabFlags.h"

#include <QSettings>

DesignLabSetting::DesignLabSetting(QObject *parent) : QObject(parent), m_shown(DesignLabFlags::shownLab(QSettings())) {}

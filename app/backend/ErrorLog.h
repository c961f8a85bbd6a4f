#pragma once

#include <QLoggingCategory>

// The one log channel for failures the app reports ("errors").
Q_DECLARE_LOGGING_CATEGORY(lcErrors)

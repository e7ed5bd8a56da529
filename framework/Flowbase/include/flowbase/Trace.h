#pragma once

#include <QDebug>
#include <QLoggingCategory>

// Per-cycle trace line at debug level: its text is only built when debug output is enabled
// (the application logger disables it unless asked for).
#define VX_TRACE()                                                                                                     \
    if (!QLoggingCategory::defaultCategory()->isDebugEnabled()) {                                                      \
    } else                                                                                                             \
        qDebug()

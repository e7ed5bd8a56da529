#pragma once

#include <QDebug>
#include <QLoggingCategory>

namespace flowbase {

// The default logging category, looked up once: its address never changes while the program
// runs, only its enabled flags do (the filter rules), and those are read at every trace line.
inline QLoggingCategory* traceCategory()
{
    static QLoggingCategory* const category = QLoggingCategory::defaultCategory();
    return category;
}

} // namespace flowbase

// Per-cycle trace line at debug level: its text is only built when debug output is enabled
// (the application logger disables it unless asked for).
#define VX_TRACE()                                                                                                     \
    if (!flowbase::traceCategory()->isDebugEnabled()) {                                                                \
    } else                                                                                                             \
        qDebug()

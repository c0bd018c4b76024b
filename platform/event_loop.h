#pragma once
// Chooses Qt's own poll-based event dispatcher over the GLib one, unless the user set
// QT_NO_GLIB: every reply wait blocks in the dispatcher, and the GLib one costs about twice
// the system calls per board exchange. Call before the application object is created.

#include <QtGlobal>

namespace platform {

inline void chooseEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

}  // namespace platform

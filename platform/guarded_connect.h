#pragma once
// A window's event handler wired to a signal through guarded() (platform/error_box.h): the
// handler runs on every emission, whatever the signal's arguments, and an error it raises
// ends it and is shown in the error box instead of crossing Qt's frame.

#include <QObject>

#include "platform/error_box.h"

namespace platform {

// Connects `signal` of `sender` to the handler `handler` of `receiver`, for as long as both
// live.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)()) {
    return QObject::connect(sender, signal, receiver,
                            [receiver, handler] { guarded([&] { (receiver->*handler)(); }); });
}

}  // namespace platform

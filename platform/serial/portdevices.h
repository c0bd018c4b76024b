#pragma once
// Ports are numbered COM1 to COM16. The configuration file beside the executable may name any
// device for any number in its section "Ports" (COM3=/dev/serial/by-id/...); the program only
// reads that section.

#include <QString>

namespace platform {

constexpr int kMaxComPorts = 16;

// The device file of COMn, or empty when n names none.
QString devicePathFor(int comNumber);

}  // namespace platform

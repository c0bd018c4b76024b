// What the link window's error box says when "Carica firmware" fails, in the window's language.
#pragma once

#include <QString>

#include "flash/firmware_loader.h"

namespace boardlink {

// One message for a load that failed on `device`: what happened and what the user can do. The
// loader's own words (for bjt-flash) stay with the loader.
QString firmwareLoadMessage(const flash::LoadResult& result, const QString& device);

}  // namespace boardlink

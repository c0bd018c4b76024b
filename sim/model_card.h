// The transistor's parameters as a user writes them on a command line, SPICE style:
//   "IS=1.8e-14 BF=300 NF=1 VAF=60"
// or a whole model, ".model Q1 NPN(IS=18f BF=300 NF=1 VAF=60)", also pasted from a file over
// several lines ("+" continuation lines, "*" comment lines). Names are case-insensitive and
// separated by blanks or commas; values take SPICE's scale suffixes (f p n u m k meg g t).
// Known: the Gummel-Poon DC set IS BF NF VAF IKF ISE NE BR NR VAR IKR ISC NC RB RE RC XTB XTI
// EG TNOM (deg C; also sets vt). A manufacturer card's other names (capacitances, transit
// times, noise, IRB/RBM, ...) are read and ignored; MFG and TYPE take any text. Parameters not
// named keep the values already in the record.
#pragma once

#include <string>

#include "device/transistor.h"

namespace bjtsim {

// Fills *p from text. On a bad text returns false with *error naming the offending parameter
// and what is wrong with it, and leaves *p unchanged.
bool parseModelCard(const std::string& text, device::TransistorParams* p, std::string* error);

}  // namespace bjtsim

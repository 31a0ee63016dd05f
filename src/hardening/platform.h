// The one platform-specific step of the hardening, implemented once per
// operating system (hardening_linux.cpp, hardening_macos.cpp).
#ifndef PAVIK_HARDENING_PLATFORM_H_
#define PAVIK_HARDENING_PLATFORM_H_

#include "base/status.h"

namespace pavik::hardening {

// Asks the operating system to refuse any debugger's attachment to this
// process from now on. The error message is the system's description.
Status denyDebuggerAttach();

}  // namespace pavik::hardening

#endif  // PAVIK_HARDENING_PLATFORM_H_

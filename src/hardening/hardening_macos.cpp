// macOS: PT_DENY_ATTACH makes the kernel refuse every later attachment
// request (a debugger attaching gets a segmentation fault instead).
#include <sys/ptrace.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "hardening/platform.h"

namespace pavik::hardening {

Status denyDebuggerAttach() {
  if (ptrace(PT_DENY_ATTACH, 0, nullptr, 0) != 0) {
    return Status::Error(std::strerror(errno));
  }
  return Status::Ok();
}

}  // namespace pavik::hardening

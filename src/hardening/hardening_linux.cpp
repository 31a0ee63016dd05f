// Linux: a process that is not dumpable cannot be attached with ptrace by
// an unprivileged debugger, writes no core file and has its /proc entries
// owned by root. Nothing in this server may rely on reading its own /proc
// entries as another user afterwards.
#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

#include "hardening/platform.h"

namespace pavik::hardening {

Status denyDebuggerAttach() {
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return Status::Error(std::strerror(errno));
  }
  return Status::Ok();
}

}  // namespace pavik::hardening

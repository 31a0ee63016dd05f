// The start-up sequence of the server process.
#ifndef PAVIK_APP_STARTUP_H_
#define PAVIK_APP_STARTUP_H_

namespace pavik::app {

// Builds the logger, hardens the process, resolves the workspace, builds the
// server and serves. Returns the process exit status: 0 at the end of input
// or after shutdown, 1 when the workspace or the loop fails, 2 when the
// working directory cannot be determined, 6 or 7 when hardening fails.
int Main(int argc, char** argv);

}  // namespace pavik::app

#endif  // PAVIK_APP_STARTUP_H_

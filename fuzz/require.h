// The fuzz targets' way of reporting a broken invariant: a message on
// standard error and an abort, which libFuzzer records as a crash and keeps
// the input for.
#ifndef PAVIK_FUZZ_REQUIRE_H_
#define PAVIK_FUZZ_REQUIRE_H_

#include <cstdio>
#include <cstdlib>

namespace pavik::fuzz {

inline void Require(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "invariant broken: %s\n", what);
  abort();
}

}  // namespace pavik::fuzz

#endif  // PAVIK_FUZZ_REQUIRE_H_

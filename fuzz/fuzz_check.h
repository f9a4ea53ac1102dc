// Invariant checks shared by the fuzz targets: a broken invariant aborts, which
// libFuzzer reports as a finding together with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_check {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

}  // namespace fuzz_check

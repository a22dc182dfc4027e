/*
 * Reports a failed condition with its place on standard error, then aborts the process.
 */
#include "Marten/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace Marten {

void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Marten

#pragma once

/// MARTEN_ASSERT(condition) stops the program with the condition's text, file
/// and line when condition is false: for a caller's bug or a broken invariant
/// of the object itself, never for outside input, which is reported instead.
/// Active where MARTEN_ENABLE_ASSERTS is defined (the library sets it for Debug
/// builds and the sanitizer build); elsewhere the condition is not evaluated.
#if defined(MARTEN_ENABLE_ASSERTS)
#define MARTEN_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::Marten::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define MARTEN_ASSERT(condition) static_cast<void>(sizeof(condition))
#endif

namespace Marten {

/// Writes "Assertion failed: <condition> at <file>:<line>" to standard error
/// and aborts.
[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

}  // namespace Marten

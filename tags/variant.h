// Everything tagmon-lite does differently from tagmon, in one place. Both programs are built
// from the same sources; the lite libraries are compiled with TAGMON_LITE defined, and the code
// asks these constants instead of testing the macro itself. Nothing switches at run time.
#pragma once

namespace Variant {

#ifdef TAGMON_LITE
constexpr bool LITE = true;
#else
constexpr bool LITE = false;
#endif

// The lite build has no SMS: no message box on the panel, no send command, no request, and
// no reading of the local time for it.
constexpr bool HAS_SMS = !LITE;
constexpr int TAG_CAPACITY = LITE ? 3000 : 1000;
// The lite build holds the table's lock over the search of an upsert as well.
constexpr bool LOCK_OVER_SEARCH = LITE;
// Strongest samples from -9 to -20 dBm map linearly onto 3..40 cm in the lite build.
constexpr bool NEAR_RANGE_STEP = LITE;
// The full build traces the reader's acknowledgements; the lite one ignores them silently.
constexpr bool TRACE_ACKNOWLEDGEMENTS = !LITE;

}  // namespace Variant

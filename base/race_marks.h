#pragma once
// Hand-offs that go through Qt (posted events, queued calls) are ordered by
// Qt's own locks, which a ThreadSanitizer build cannot see because Qt is not
// built with it. These marks tell it about such an ordering: everything a
// thread did before happens_before(p) is visible to a thread after its
// happens_after(p). Without ThreadSanitizer they compile to nothing.

#if defined(__SANITIZE_THREAD__)
#define SD_RACE_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SD_RACE_MARKS 1
#endif
#endif

#ifdef SD_RACE_MARKS
#include <sanitizer/tsan_interface.h>
#endif

namespace sd {

inline void happens_before([[maybe_unused]] const void* p) {
#ifdef SD_RACE_MARKS
    __tsan_release(const_cast<void*>(p));
#endif
}

inline void happens_after([[maybe_unused]] const void* p) {
#ifdef SD_RACE_MARKS
    __tsan_acquire(const_cast<void*>(p));
#endif
}

}  // namespace sd

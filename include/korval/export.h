// Symbol export and thread-safety annotation macros for the public headers.
//
// The library is built with hidden visibility; only declarations marked
// KORVAL_API are exported from libkorval.so.
#ifndef KORVAL_EXPORT_H_
#define KORVAL_EXPORT_H_

#if defined(KORVAL_BUILDING_LIBRARY)
#define KORVAL_API __attribute__((visibility("default")))
#else
#define KORVAL_API
#endif

// Clang's -Wthread-safety annotations; empty for other compilers.
#if defined(__clang__)
#define KORVAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORVAL_THREAD_ANNOTATION(x)
#endif

#define KORVAL_CAPABILITY(x) KORVAL_THREAD_ANNOTATION(capability(x))
#define KORVAL_SCOPED_CAPABILITY KORVAL_THREAD_ANNOTATION(scoped_lockable)
#define KORVAL_GUARDED_BY(x) KORVAL_THREAD_ANNOTATION(guarded_by(x))
#define KORVAL_PT_GUARDED_BY(x) KORVAL_THREAD_ANNOTATION(pt_guarded_by(x))
#define KORVAL_ACQUIRE(...) KORVAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KORVAL_RELEASE(...) KORVAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KORVAL_ACQUIRE_SHARED(...) KORVAL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KORVAL_RELEASE_SHARED(...) KORVAL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KORVAL_RELEASE_GENERIC(...) KORVAL_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define KORVAL_REQUIRES_SHARED(...) KORVAL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define KORVAL_REQUIRES(...) KORVAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KORVAL_EXCLUDES(...) KORVAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KORVAL_NO_THREAD_SAFETY_ANALYSIS KORVAL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // KORVAL_EXPORT_H_

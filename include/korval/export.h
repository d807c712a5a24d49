// SPDX-License-Identifier: MIT
/// @file
/// Symbol export and thread-safety annotation macros for the public headers.
///
/// The library is built with hidden visibility; only declarations marked
/// KORVAL_API are exported from libkorval.so.
#ifndef KORVAL_EXPORT_H_
#define KORVAL_EXPORT_H_

#if defined(KORVAL_BUILDING_LIBRARY)
// Marks a declaration exported from libkorval.so.
#define KORVAL_API __attribute__((visibility("default")))
#else
/// Marks a declaration exported from libkorval.so (empty for hosts).
#define KORVAL_API
#endif

/// Clang's -Wthread-safety annotations; empty for other compilers.
#if defined(__clang__)
#define KORVAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KORVAL_THREAD_ANNOTATION(x)
#endif

/// A class that is a lock.
#define KORVAL_CAPABILITY(x) KORVAL_THREAD_ANNOTATION(capability(x))
/// A class that holds a lock for its lifetime.
#define KORVAL_SCOPED_CAPABILITY KORVAL_THREAD_ANNOTATION(scoped_lockable)
/// A member read and written only under lock `x`.
#define KORVAL_GUARDED_BY(x) KORVAL_THREAD_ANNOTATION(guarded_by(x))
/// A pointer whose target is used only under lock `x`.
#define KORVAL_PT_GUARDED_BY(x) KORVAL_THREAD_ANNOTATION(pt_guarded_by(x))
/// A function that takes the named lock (or the object itself).
#define KORVAL_ACQUIRE(...) KORVAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
/// A function that releases the named lock (or the object itself).
#define KORVAL_RELEASE(...) KORVAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/// A function that takes the named lock (or the object itself) shared.
#define KORVAL_ACQUIRE_SHARED(...) KORVAL_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
/// A function that releases the named lock (or the object itself) taken shared.
#define KORVAL_RELEASE_SHARED(...) KORVAL_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
/// A function that releases the named lock however it was taken.
#define KORVAL_RELEASE_GENERIC(...) KORVAL_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
/// A function called with the named lock held at least shared.
#define KORVAL_REQUIRES_SHARED(...) KORVAL_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
/// A function called with the named lock held.
#define KORVAL_REQUIRES(...) KORVAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// A function called without the named lock held.
#define KORVAL_EXCLUDES(...) KORVAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/// A function the lock analysis skips.
#define KORVAL_NO_THREAD_SAFETY_ANALYSIS KORVAL_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // KORVAL_EXPORT_H_

// SPDX-License-Identifier: MIT
// The gate and the three tails through which ImageDB's operations pass, so
// that each operation states both in one line:
//
//   return Gated(*this, Tail::kStoreEvery, Present(out), [&] { ... });
//
// The gate: while a cancel is pending or a failure is stored, the operation
// returns IDB_ERR_BLOCKED (nothing stored), returns at once (no result), or
// returns its own blocked value. The cancel flag and the stored code are
// read in two separate holds; no lock is held afterwards. Then a missing
// required pointer (or a buffer of no size) gives IDB_ERR_NULL_ARGUMENT
// (or, for a file name, the operation's own file code), not stored. Then
// the work runs with no ImageDB lock held by the gate, and the tail passes
// its result on, except a caller's mistake that the work reports (see
// WorkResult).
//
// Thread rule: the work must have released XferImageLock and ScanImageLock
// (and should hold no other ImageDB lock) when it returns, since the tail
// may call SetErrorMessage.
#ifndef KORVAL_IMAGEDB_IMAGE_DB_GATE_H_
#define KORVAL_IMAGEDB_IMAGE_DB_GATE_H_

#include <korval/image_db.h>
#include <korval/result_codes.h>

namespace korval::imagedb {

// How an operation passes a failure of its work on.
enum class Tail {
  kStoreEvery,           // every non-zero result goes to SetErrorMessage
  kStoreAllButBlocked,   // as kStoreEvery, except IDB_ERR_BLOCKED
  kStoreNothing,         // the result is returned unchanged
};

// Applies `tail` to `result` and returns `result`.
inline KULONG PassOn(ImageDB& db, Tail tail, KULONG result) {
  bool store = result != 0 && tail != Tail::kStoreNothing &&
               !(tail == Tail::kStoreAllButBlocked && result == IDB_ERR_BLOCKED);
  if (store) db.SetErrorMessage(result);
  return result;
}

// The result of a work that can find a mistake in the caller's arguments
// only once it looks at the answer (a buffer too small for it). Such a
// mistake is returned like a missing pointer, never stored, whatever the
// tail: a harmless query must not block the pipeline.
struct WorkResult {
  KULONG code;
  bool caller_mistake;
};

inline KULONG PassOn(ImageDB& db, Tail tail, WorkResult result) {
  return result.caller_mistake ? result.code : PassOn(db, tail, result.code);
}

// The required pointers of an operation: when one is null the operation
// returns `missing` right after the gate, without storing it.
struct Arguments {
  bool present;
  KULONG missing;
};

// Pointers whose absence gives IDB_ERR_NULL_ARGUMENT.
template <typename... Pointers>
constexpr Arguments Present(const Pointers*... pointers) {
  return {((pointers != nullptr) && ...), IDB_ERR_NULL_ARGUMENT};
}

// A caller's buffer of `size` elements: null or of size 0, it has no room
// for any answer and gives IDB_ERR_NULL_ARGUMENT.
template <typename Element, typename Size>
constexpr Arguments Room(const Element* buffer, Size size) {
  return {buffer != nullptr && size != 0, IDB_ERR_NULL_ARGUMENT};
}

// Pointers (file names) whose absence gives the operation's own code.
template <typename... Pointers>
constexpr Arguments PresentOr(KULONG missing, const Pointers*... pointers) {
  return {((pointers != nullptr) && ...), missing};
}

// A result-code operation behind the gate.
template <typename Work>
KULONG Gated(ImageDB& db, Tail tail, Arguments arguments, Work&& work) {
  if (db.IsBlockOut() != 0) return IDB_ERR_BLOCKED;
  if (!arguments.present) return arguments.missing;
  return PassOn(db, tail, work());
}

template <typename Work>
KULONG Gated(ImageDB& db, Tail tail, Work&& work) {
  return Gated(db, tail, Arguments{true, 0}, work);
}

// A result-code operation that a caller may run past the gate (`force`).
template <typename Work>
KULONG GatedUnlessForced(ImageDB& db, int force, Tail tail, Work&& work) {
  if (force != 0) return PassOn(db, tail, work());
  return Gated(db, tail, Arguments{true, 0}, work);
}

// An operation without a result: does nothing while blocked.
template <typename Work>
void GatedVoid(ImageDB& db, Work&& work) {
  if (db.IsBlockOut() == 0) work();
}

// An operation with a plain value: `blocked_value` while blocked.
template <typename Value, typename Work>
Value GatedValue(ImageDB& db, Value blocked_value, Work&& work) {
  if (db.IsBlockOut() != 0) return blocked_value;
  return work();
}

}  // namespace korval::imagedb

#endif  // KORVAL_IMAGEDB_IMAGE_DB_GATE_H_

/*
 * Each public function picks a character width and runs one of three templates, which look up the
 * variable's own run and classify the source before they touch any cells. The owner table decides
 * what happens next: a run with owner 0 is a temporary that may be adopted, extended or freed,
 * while an owned run is only copied from. A temporary handed in is therefore normally used up by
 * the call. StringDisown goes the other way and turns a variable's run into a temporary, which
 * lets a later assignment take it over without a copy.
 */
#include "game/script/pooled_strings.h"

#include "game/core/guest_ref.h"
#include "game/script/string_cell_pool.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<uint8_t> g_empty_string{"script.empty_string"};
bridge::PlacedGuestGlobal<uint16_t> g_empty_wide_string{"script.empty_wide_string"};

namespace {

using orvix::be;

// The character widths. Copy writes src with its terminator to dst; Append writes it over dst's
// terminator; both allow src to overlap dst.
struct Narrow {
  static constexpr uint32_t kUnit = kNarrowCharBytes;
  static uint32_t Length(uint32_t s) { return s == 0 ? 0 : orvix::console::GuestStrlen(s); }
  static void Copy(uint32_t dst, uint32_t src) {
    if (src == 0) {
      core::GuestRef<uint8_t>(dst) = 0;
      return;
    }
    // The added 1 carries the terminator: "abc" moves 4 bytes.
    orvix::console::GuestMemmove(dst, src, Length(src) + 1);
  }
  static void Append(uint32_t dst, uint32_t src) { Copy(dst + Length(dst), src); }
  static uint32_t Fallback() { return g_empty_string.address(); }
};

struct Wide {
  static constexpr uint32_t kUnit = kWideCharBytes;
  static uint32_t Length(uint32_t s) { return s == 0 ? 0 : orvix::console::GuestWcslen(s); }
  static void Copy(uint32_t dst, uint32_t src) {
    if (src == 0) {
      core::GuestRef<be<uint16_t>>(dst) = 0;
      return;
    }
    orvix::console::GuestWcscpy(dst, src);
  }
  static void Append(uint32_t dst, uint32_t src) {
    // Appending the address 0 changes nothing, so the call is skipped and address 0 is not read as
    // text.
    if (src != 0) orvix::console::GuestWcscat(dst, src);
  }
  static uint32_t Fallback() { return g_empty_wide_string.address(); }
};

be<uint32_t>& Variable(uint32_t ref) { return core::GuestRef<be<uint32_t>>(ref); }

// How a string stands to the pool.
struct Classified {
  int32_t run = -1;        // its run's first cell, -1 for a string outside the pool
  bool temporary = false;  // a run without an owner
};

Classified Classify(uint32_t pool, uint32_t s) {
  Classified c;
  c.run = StringRunStart(pool, s);
  // The test of run comes first because -1 must not index the owner table.
  c.temporary = c.run >= 0 && core::GuestRef<StringCellPool>(pool).owner[c.run] == 0;
  return c;
}

// n is 64 bits wide so that the sum of two 32-bit lengths reaches StringRequestBytes without
// wrapping.
template <typename Width>
int32_t BytesFor(int64_t n) {
  return StringRequestBytes(n, Width::kUnit);
}

// A source outside the pool is referenced and a temporary is adopted; only a string that some
// variable owns is copied. Without a pool the variable just takes the address.
template <typename Width>
void Assign(uint32_t ref, uint32_t source, uint8_t deferred) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) {
    Variable(ref) = source;
    return;
  }
  const int32_t d = StringRunIndex(pool, ref);
  const Classified s = Classify(pool, source);
  if (s.run < 0 || s.temporary) {
    // The variable gives up its old run before it takes the new value, so it does not end up
    // owning two. The run freed here cannot be the source's, which is either outside the pool or
    // without an owner.
    if (d >= 0) StringRunFree(pool, d);
    if (s.run < 0) {
      Variable(ref) = source;
    } else {
      StringRunSetOwner(pool, ref, s.run, deferred);
    }
    return;
  }
  // Another variable's string, or this one's own: a copy in a run of the variable's.
  const int32_t bytes = BytesFor<Width>(Width::Length(source));
  const int32_t i =
      d < 0 ? StringCellsClaim(pool, ref, bytes, deferred) : StringRunResize(pool, ref, d, bytes, deferred);
  // If a variable without a run finds no cells, nothing is written here and its word stays as it
  // was.
  if (i >= 0) {
    Width::Copy(StringCellAddress(pool, i), source);
  } else if (d >= 0) {
    Variable(ref) = Width::Fallback();  // its run went back to the pool in the resize
  }
}

// Extends the variable's run in place when it has enough cells, else builds the joined string in a
// new run. If a run has 2 cells and the result needs 3, a new one is claimed. Without a pool
// nothing happens.
template <typename Width>
void Append(uint32_t ref, uint32_t source, uint8_t deferred) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return;
  const int32_t d = StringRunIndex(pool, ref);
  const Classified s = Classify(pool, source);
  // Read before the claim, since the old text is still needed once ref owns the new run.
  const uint32_t old = Variable(ref);
  const int32_t bytes = BytesFor<Width>(int64_t(Width::Length(old)) + Width::Length(source));
  if (d >= 0 && StringRunEnd(pool, d) - d >= StringCellsFor(bytes)) {
    Width::Append(old, source);
  } else {
    const int32_t i = StringCellsClaim(pool, ref, bytes, deferred);
    if (i >= 0) {
      Width::Copy(StringCellAddress(pool, i), old);
      Width::Append(StringCellAddress(pool, i), source);
      // Freed last, because old and possibly source lie in this run and both have to be copied
      // first.
      if (d >= 0) StringRunFree(pool, d);
    }
  }
  // A temporary source is used up even when no cells were found for the result.
  if (s.temporary) StringRunFree(pool, s.run);
}

template <typename Width>
uint32_t Concat(uint32_t left, uint32_t right) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return Width::Fallback();
  const Classified l = Classify(pool, left);
  const Classified r = Classify(pool, right);
  // The same temporary on both sides is consumed once, as the result or with left.
  const bool free_right = r.temporary && right != left;
  const int32_t bytes = BytesFor<Width>(int64_t(Width::Length(left)) + Width::Length(right));
  if (l.temporary && StringRunEnd(pool, l.run) - l.run >= StringCellsFor(bytes)) {
    Width::Append(left, right);
    if (free_right) StringRunFree(pool, r.run);
    return left;
  }
  // Owner 0 makes the result a temporary, which the next assignment can adopt.
  const int32_t i = StringCellsClaim(pool, 0, bytes, 0);
  if (i < 0) return Width::Fallback();
  const uint32_t joined = StringCellAddress(pool, i);
  Width::Copy(joined, left);
  Width::Append(joined, right);
  // The inputs go back to the pool only after both have been copied into the result.
  if (l.temporary) StringRunFree(pool, l.run);
  if (free_right) StringRunFree(pool, r.run);
  return joined;
}

}  // namespace

void StringAssign(uint32_t ref, uint32_t source, uint8_t deferred) { Assign<Narrow>(ref, source, deferred); }
void WideStringAssign(uint32_t ref, uint32_t source, uint8_t deferred) { Assign<Wide>(ref, source, deferred); }
void StringAppend(uint32_t ref, uint32_t source, uint8_t deferred) { Append<Narrow>(ref, source, deferred); }
void WideStringAppend(uint32_t ref, uint32_t source, uint8_t deferred) { Append<Wide>(ref, source, deferred); }
uint32_t StringConcat(uint32_t left, uint32_t right) { return Concat<Narrow>(left, right); }
uint32_t WideStringConcat(uint32_t left, uint32_t right) { return Concat<Wide>(left, right); }

// The variable's word is not touched, so its string can still be read until the run is adopted or
// freed.
void StringDisown(uint32_t ref) {
  const uint32_t pool = *g_string_cell_pool;
  if (pool == 0) return;
  const int32_t d = StringRunIndex(pool, ref);
  if (d < 0) return;
  StringCellPool& p = core::GuestRef<StringCellPool>(pool);
  p.owner[d] = 0;
  // The deferred bits are kept per cell, so the whole run from d to its end is cleared, and the
  // walk is skipped while nothing is pending.
  if (p.deferred_pending == 0) return;
  const int32_t end = StringRunEnd(pool, d);
  for (int32_t i = d; i < end; ++i) BitClear(p.deferred_bits, i);
}

}  // namespace tarn::script

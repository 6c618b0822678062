// Run claims on arbitrary sets: the input is the cursor word, the use and continuation bits and a
// sequence of counts; every claim is judged against a plain search over host bits, bitmaps and
// cursor included.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/script/bitmap_run.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using script::kBitmapRunBits;

constexpr uint32_t kSet = 0x40000000;
constexpr size_t kHeader = sizeof(script::BitmapRunSet);
constexpr size_t kMaxClaims = 64;

struct Reference {
  int32_t cursor;
  std::bitset<kBitmapRunBits> used, cont;

  int32_t FindIn(int32_t from, int32_t to, int32_t count) const {
    int32_t run = 0;
    for (int32_t i = from; i < to; ++i) {
      run = used[size_t(i)] ? 0 : run + 1;
      if (run == count) return i - count + 1;
    }
    return -1;
  }
  // The search of the claim: from the cursor (a cursor outside the table as 0) to the end, then
  // from 0 to below it; the cursor then goes to the first free cell from where it was.
  int32_t Claim(int32_t count) {
    if (count <= 0 || count > kBitmapRunBits) return -1;
    const int32_t h = cursor >= 0 && cursor < kBitmapRunBits ? cursor : 0;
    int32_t first = FindIn(h, kBitmapRunBits, count);
    if (first < 0 && h > 0) first = FindIn(0, h, count);
    if (first < 0) return -1;
    used[size_t(first)] = true;
    for (int32_t i = first + 1; i < first + count; ++i) used[size_t(i)] = cont[size_t(i)] = true;
    for (int32_t i = h; i < kBitmapRunBits; ++i) {
      if (!used[size_t(i)]) return cursor = i, first;
    }
    for (int32_t i = 0; i < h; ++i) {
      if (!used[size_t(i)]) return cursor = i, first;
    }
    return first;
  }
};

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bitmap_run_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::GuestProgram program{"bitmap run fuzz"};
  static const bool committed = program.memory().Commit(kSet, 0x1000);
  if (!committed) program.Fail("no set page");
  if (size < kHeader) return 0;
  script::BitmapRunSet& set = core::GuestRef<script::BitmapRunSet>(kSet);
  std::memcpy(&set, data, kHeader);
  Reference ref{int32_t(set.cursor), {}, {}};
  for (int32_t i = 0; i < kBitmapRunBits; ++i) {
    ref.used[size_t(i)] = script::BitTest(set.alloc_bits, i);
    ref.cont[size_t(i)] = script::BitTest(set.cont_bits, i);
  }
  // Each further byte pair is a count: small counts mostly, any 16-bit value sometimes.
  for (size_t at = kHeader, n = 0; at + 2 <= size && n < kMaxClaims; at += 2, ++n) {
    const uint16_t word = uint16_t(data[at] << 8 | data[at + 1]);
    const int32_t count = (word & 0x8000) != 0 ? int32_t(int16_t(word << 1) >> 1) : int32_t(word % 40);
    Check(script::BitmapRunClaim(kSet, count) == ref.Claim(count), "claimed another run");
    Check(int32_t(set.cursor) == ref.cursor, "the cursor differs");
    for (int32_t i = 0; i < kBitmapRunBits; ++i) {
      Check(script::BitTest(set.alloc_bits, i) == ref.used[size_t(i)], "use bits differ");
      Check(script::BitTest(set.cont_bits, i) == ref.cont[size_t(i)], "continuation bits differ");
    }
  }
  return 0;
}

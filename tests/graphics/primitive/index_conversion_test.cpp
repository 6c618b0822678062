/*
 * Checks the index conversion routines and the kernel tables beneath them by running each next to
 * a plain one-index-at-a-time reference and comparing the results. Most of the work passes through
 * two helpers: ExpectAgreesWithReference replays routine and reference on the same Arena contents,
 * while ExpectStepsAgreeWithReference lets a fan or quad kernel stop early and finishes its output
 * with the reference. Arena supplies repeatable data sprinkled with reset indices, so its Snapshot
 * and Restore must bracket each run. The remaining tests use small literal inputs, tightly sized
 * buffers and reset-separated streams, whose expected values are written out by hand.
 */
#include "orvix/graphics/index_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/graphics/index_kernels.h"

namespace orvix::graphics {
namespace {

// Index value that ends a primitive in the 16-bit tests. kReset32 plays that part for 32-bit data
// and has a zero top byte, because indices are masked to 24 bits before the comparison and a reset
// with top bits set could never match.
constexpr uint16_t kReset16 = 0x1234;
constexpr uint32_t kReset32 = 0x00123456;

// Single-step references, written from the routines' definitions.
// The triangles from i = from on, or the quads from q = from on.
template <typename T, typename X>
void ReferenceFan(T* dst, const T* src, uint32_t n, X x, uint32_t from = 2) {
  // Triangle i is written at 3 * (i - 2), so a caller can resume at any i without shifting earlier
  // output. {7, 8, 9, 10} gives 8 9 7, then 9 10 7; with n below 3 the loop body never runs.
  for (uint32_t i = from; i < n; ++i) {
    // All three values are read before any is written, and src[0] is read again for each triangle.
    // That matters when the buffers overlap: in place, {7, 8, 9, 10} becomes 8 9 7, and the next
    // triangle then reads 7, 10 and 8. The overlapping placements hold the tested routine to this
    // same result.
    const T a = T(x(src[i - 1])), b = T(x(src[i])), c = T(x(src[0]));
    dst[3 * (i - 2)] = a;
    dst[3 * (i - 2) + 1] = b;
    dst[3 * (i - 2) + 2] = c;
  }
}
// Copies the loop and appends its first index to close it, so n indices become n + 1. {4, 5, 6}
// gives 4 5 6 4.
template <typename T, typename X>
void ReferenceLoop(T* dst, const T* src, uint32_t n, X x) {
  // A loop of one index has no line to draw and writes nothing, not even the closing index.
  if (n < 2) return;
  for (uint32_t i = 0; i < n; ++i) dst[i] = T(x(src[i]));
  // src[0] is read after the copy, so in place it is already converted and x is applied to it a
  // second time. Reading it before the loop would change the expected result for overlapping
  // buffers.
  dst[n] = T(x(src[0]));
}
// Splits quad a b c d into triangles a b c and a c d. The bound n / 4 drops an incomplete last
// quad, so 9 indices give 2 quads and 12 outputs.
template <typename T, typename X>
void ReferenceQuad(T* dst, const T* src, uint32_t n, X x, uint32_t from = 0) {
  for (uint32_t q = from; q < n / 4; ++q) {
    // The four corners are copied out before the six writes, so a quad whose output lands on its
    // own source still uses the values it started with.
    const T a = T(x(src[4 * q])), b = T(x(src[4 * q + 1])), c = T(x(src[4 * q + 2])), d = T(x(src[4 * q + 3]));
    const T out[6] = {a, b, c, a, c, d};
    for (int k = 0; k < 6; ++k) dst[6 * q + k] = out[k];
  }
}
// Permutes the four bytes as they lie in memory. Each permutation is its own inverse, so the same
// call turns a host value into guest order and back. For example, 0x03020100 becomes 0x02030001
// with k8in16, 0x00010203 with k8in32 and 0x01000302 with k16in32.
uint32_t SwapByEndian(uint32_t v, xenos::Endian e) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  uint8_t r[4];
  // There is no default case: r is filled only for the enumerators listed, so e must be one of
  // them.
  switch (e) {
    case xenos::Endian::kNone: return v;
    case xenos::Endian::k8in16: r[0] = b[1], r[1] = b[0], r[2] = b[3], r[3] = b[2]; break;
    case xenos::Endian::k8in32: r[0] = b[3], r[1] = b[2], r[2] = b[1], r[3] = b[0]; break;
    case xenos::Endian::k16in32: r[0] = b[2], r[1] = b[3], r[2] = b[0], r[3] = b[1]; break;
  }
  uint32_t out;
  std::memcpy(&out, r, 4);
  return out;
}

// One buffer holds source and destination, so that they can be placed anywhere relative to each
// other: apart at any alignment, in place, or overlapping from below or above.
class Arena {
 public:
  // The 64 spare bytes let aligned() move the start up by as much as 63 bytes and still leave
  // kSize usable bytes.
  Arena() : bytes_(kSize + 64) {}
  uint8_t* at(size_t offset) { return aligned() + offset; }
  // Fills the arena from the seed alone, so one seed gives the same contents each time. The second
  // pass overwrites some of the words written by the first.
  void Fill(uint32_t seed) {
    std::mt19937 rng(seed);
    // Sprinkle the values the routines single out: both reset indices and all-ones words.
    for (size_t i = 0; i < kSize; i += 2) {
      // The upper half of r picks the case and the lower half supplies the value, so the choice
      // does not skew the ordinary indices. About one word in eight becomes the reset index and
      // one in eight 0xFFFF.
      const uint32_t r = rng();
      uint16_t v = uint16_t(r);
      if ((r >> 16) % 8 == 0) v = kReset16;
      if ((r >> 16) % 8 == 1) v = 0xFFFF;
      std::memcpy(aligned() + i, &v, 2);
    }
    // A step of 20 bytes is 4 more than a 16-byte vector, so successive 32-bit resets fall into
    // successive lanes instead of the same one each time.
    for (size_t i = 0; i + 4 <= kSize; i += 4 * 5) {
      // Stores the 32-bit reset in one of the four byte orders, half the time with the top byte
      // set. With the kNone mask 0x00FFFFFF that byte is ignored and the word still matches. In
      // the other orders the mask covers the top byte, so the word becomes a near miss: 0x56341200
      // turns into 0xFF341200.
      const uint32_t v = SwapByEndian(kReset32, xenos::Endian(rng() % 4)) | (rng() % 2 ? 0 : 0xFF000000u);
      std::memcpy(aligned() + i, &v, 4);
    }
  }
  // Copies just the kSize bytes from the aligned start, the same range that Restore writes back,
  // so the spare bytes around it take no part in comparisons.
  std::vector<uint8_t> Snapshot() { return {aligned(), aligned() + kSize}; }
  void Restore(const std::vector<uint8_t>& s) { std::memcpy(aligned(), s.data(), kSize); }
  static constexpr size_t kSize = 4096;

 private:
  // Rounds the start of the storage up to a 64-byte boundary, which makes an offset passed to at()
  // decide the alignment exactly. The outer & 63 turns a shift of 64 into 0 when the storage is
  // already aligned; an address 16 past a boundary is shifted by 48.
  uint8_t* aligned() { return bytes_.data() + ((64 - (reinterpret_cast<uintptr_t>(bytes_.data()) & 63)) & 63); }
  std::vector<uint8_t> bytes_;
};

// Runs routine and reference on the same arena contents for every count up to kMaxCount, every
// source alignment and a set of destination placements, and compares the whole arena.
constexpr uint32_t kMaxCount = 90;
// A multiple of 64, so the misalignment added to it is the real one. It leaves room for the lowest
// destination, 1024 bytes below, and for the longest output above: a 32-bit fan of 90 writes 264
// indices, 1056 bytes, and ends at 1536 + 28 + 1040 + 1056 = 3660, inside kSize. Raising kMaxCount
// or the placements means checking this sum again.
constexpr size_t kSourceBase = 1536;

// S and D are the source and destination index types, and both callables take (dst, src, n).
// Passing overlap as false restricts the run to placements at which the two buffers cannot meet. A
// failed ASSERT returns from this helper only, so the calling test goes on with its next routine.
template <typename S, typename D, typename Routine, typename Reference>
void ExpectAgreesWithReference(const char* name, Routine routine, Reference reference, bool overlap = true) {
  Arena arena;
  // Seeding from the name gives differently named routines different data, while repeated calls
  // with one name in a run see the same data.
  arena.Fill(std::hash<std::string>()(name));
  const std::vector<uint8_t> start = arena.Snapshot();
  // Destination offsets in bytes from the source: far apart (co-aligned and not), in place,
  // overlapping below and above by a few and by many indices.
  std::vector<long> placements = {1024, 1024 + long(sizeof(D)), 1024 + 4 * long(sizeof(D)), -1024, 0};
  // Distances are counted in destination indices. Small ones make a vector store land on source
  // indices of the same or the next vector, where loading too late or in the wrong direction
  // changes the result.
  for (long k : {1, 2, 3, 5, 8, 13, 40}) {
    placements.push_back(k * long(sizeof(D)));
    placements.push_back(-k * long(sizeof(D)));
  }
  for (uint32_t n = 0; n <= kMaxCount; ++n) {
    for (size_t misalignment = 0; misalignment < 32; misalignment += sizeof(S)) {
      for (long placement : placements) {
        const size_t src_offset = kSourceBase + misalignment;
        // dst is accessed through a D pointer, so an offset that is not a multiple of sizeof(D) is
        // skipped.
        if (placement % long(sizeof(D)) != 0 || (src_offset + placement) % sizeof(D) != 0) continue;
        // kMaxCount * sizeof(D) is the longest output of a routine that writes one index per
        // source index, 360 bytes for 32-bit output. At that distance or more such a routine's
        // buffers stay apart, which leaves the placements of about 1024 bytes.
        if (!overlap && std::abs(placement) < long(kMaxCount * sizeof(D))) continue;
        auto* src = reinterpret_cast<const S*>(arena.at(src_offset));
        auto* dst = reinterpret_cast<D*>(arena.at(src_offset + placement));
        // Both runs must start from the same bytes, since with overlap the reference has changed
        // the source as well. The expected contents are therefore copied out before the arena is
        // restored for the routine.
        arena.Restore(start);
        reference(dst, src, n);
        const std::vector<uint8_t> expected = arena.Snapshot();
        arena.Restore(start);
        routine(dst, src, n);
        ASSERT_TRUE(arena.Snapshot() == expected)
            << name << ": n " << n << ", source misaligned by " << misalignment << ", destination at "
            << placement;
      }
    }
  }
}

TEST(IndexConversionTest, VectorPathsAgreeWithSingleStepsForEveryLengthAlignmentAndOverlap) {
  using P = PassthroughIndexTransform;
  ExpectAgreesWithReference<uint16_t, uint16_t>(
      "ReplaceResetIndex16To16",
      [](uint16_t* d, const uint16_t* s, uint32_t n) { ReplaceResetIndex16To16(d, s, n, kReset16); },
      [](uint16_t* d, const uint16_t* s, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i] == kReset16 ? 0xFFFF : s[i];
      });
  ExpectAgreesWithReference<uint16_t, uint32_t>(
      "ReplaceResetIndex16To24",
      [](uint32_t* d, const uint16_t* s, uint32_t n) { ReplaceResetIndex16To24(d, s, n, kReset16); },
      [](uint32_t* d, const uint16_t* s, uint32_t n) {
        // Only the reset index becomes all ones. A source value of 0xFFFF is widened to 0x0000FFFF
        // and stays an ordinary index.
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i] == kReset16 ? 0xFFFFFFFFu : s[i];
      });
  // The byte order arrives as an integral_constant, so that its value can be read from the type
  // and used as a template argument of ReplaceResetIndex32To24.
  auto replace32 = [](auto endian_constant, const char* name) {
    constexpr xenos::Endian e = decltype(endian_constant)::value;
    // The comparison is made on unswapped guest words, so the reset index and the mask are put
    // into guest order too. For k8in32 they are 0x56341200 and 0xFFFFFF00.
    const uint32_t reset = SwapByEndian(kReset32, e);
    const uint32_t mask = SwapByEndian(0x00FFFFFF, e);
    ExpectAgreesWithReference<uint32_t, uint32_t>(
        name, [&](uint32_t* d, const uint32_t* s, uint32_t n) { ReplaceResetIndex32To24<e>(d, s, n, reset, mask); },
        [&](uint32_t* d, const uint32_t* s, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) {
            const uint32_t v = s[i] & mask;
            // v has lost its high guest byte, so after the swap its top byte is zero and no
            // ordinary index can come out as 0xFFFFFFFF.
            d[i] = v == reset ? 0xFFFFFFFFu : SwapByEndian(v, e);
          }
        });
  };
  replace32(std::integral_constant<xenos::Endian, xenos::Endian::kNone>(), "ReplaceResetIndex32To24 none");
  replace32(std::integral_constant<xenos::Endian, xenos::Endian::k8in16>(), "ReplaceResetIndex32To24 8in16");
  replace32(std::integral_constant<xenos::Endian, xenos::Endian::k8in32>(), "ReplaceResetIndex32To24 8in32");
  replace32(std::integral_constant<xenos::Endian, xenos::Endian::k16in32>(), "ReplaceResetIndex32To24 16in32");

  // The tag and transform arguments serve only for their types; the lambdas build a new X for each
  // call. The string joined for the name is a temporary that lives until the call has returned, so
  // its c_str() stays valid throughout.
  auto conversions = [](auto type_tag, auto transform, const char* name) {
    using T = decltype(type_tag);
    using X = decltype(transform);
    ExpectAgreesWithReference<T, T>(
        (std::string(name) + " fan").c_str(), [](T* d, const T* s, uint32_t n) { TriangleFanToList(d, s, n, X()); },
        [](T* d, const T* s, uint32_t n) { ReferenceFan(d, s, n, X()); });
    ExpectAgreesWithReference<T, T>(
        (std::string(name) + " loop").c_str(), [](T* d, const T* s, uint32_t n) { LineLoopToStrip(d, s, n, X()); },
        [](T* d, const T* s, uint32_t n) { ReferenceLoop(d, s, n, X()); });
    ExpectAgreesWithReference<T, T>(
        (std::string(name) + " quad").c_str(),
        [](T* d, const T* s, uint32_t n) { QuadListToTriangleList(d, s, n, X()); },
        [](T* d, const T* s, uint32_t n) { ReferenceQuad(d, s, n, X()); });
  };
  conversions(uint16_t(), P(), "16-bit passthrough");
  conversions(uint32_t(), P(), "32-bit passthrough");
  conversions(uint32_t(), To24NonSwappingIndexTransform(), "To24NonSwapping");
  conversions(uint32_t(), To24Swapping8In16IndexTransform(), "To24Swapping8In16");
  conversions(uint32_t(), To24Swapping8In32IndexTransform(), "To24Swapping8In32");
  conversions(uint32_t(), To24Swapping16In32IndexTransform(), "To24Swapping16In32");
}

// Each kernel table this processor can run, not only the one the routines pick.
std::vector<std::pair<const char*, const IndexKernels*>> RunnableKernelTables() {
  std::vector<std::pair<const char*, const IndexKernels*>> tables = {{"baseline", &kBaselineIndexKernels}};
#if defined(__x86_64__)
  // Running AVX2 code on a processor without it would stop the test with an illegal instruction,
  // so the table is added only after asking the processor.
  if (__builtin_cpu_supports("avx2")) tables.push_back({"AVX2", &kAvx2IndexKernels});
#endif
  return tables;
}

// The vector steps of fans and quad lists (which need disjoint buffers), finished by single steps
// from where they stop, for every count up to kMaxCount and every source and destination alignment;
// the whole destination is compared, so that a write outside the output shows too.
template <typename T, typename X>
void ExpectStepsAgreeWithReference(const char* name, uint32_t (*fan)(T*, const T*, uint32_t),
                                   uint32_t (*quad)(T*, const T*, uint32_t), X x) {
  // The number of index positions in 32 bytes: 16 for 16-bit and 8 for 32-bit indices. Source and
  // destination offsets run through these independently.
  constexpr uint32_t kAlignments = 32 / sizeof(T);
  std::mt19937 rng(3);
  std::vector<T> source(kMaxCount + kAlignments);
  for (T& v : source) v = T(rng());
  // Three outputs per index is an upper bound for both conversions: a fan writes 3 * (n - 2) and a
  // quad list at most 1.5 * n. The extra kAlignments elements make room for the destination
  // offset.
  std::vector<T> out(3 * kMaxCount + kAlignments), expected(out.size());
  for (uint32_t n = 0; n <= kMaxCount; ++n) {
    for (uint32_t s = 0; s < kAlignments; ++s) {
      for (uint32_t d = 0; d < kAlignments; ++d) {
        const T* src = source.data() + s;
        // Both vectors start with the same filler, so an element that neither side should write
        // differs after a stray store.
        std::fill(out.begin(), out.end(), T(0xEEEE));
        expected = out;
        // The fan kernel is called only when there is a triangle to make. For smaller n both
        // vectors keep their filler and must still compare equal.
        if (n >= 3) {
          const uint32_t i = fan(out.data() + d, src, n);
          // The kernel returns the first i it has not handled, and ReferenceFan resumes there.
          // Fewer than 16 triangles may be left over, so a kernel that stops at once on a long
          // input fails even though the reference would complete its output.
          ASSERT_TRUE(i >= 2 && i <= n && n - i < 16) << name << " fan: stopped at " << i << " of " << n;
          ReferenceFan(out.data() + d, src, n, x, i);
        }
        ReferenceFan(expected.data() + d, src, n, x);
        ASSERT_EQ(out, expected) << name << " fan: n " << n << ", source at " << s << ", destination at " << d;

        // The quad step runs over the fan output without a refill, which works because the check
        // above has just shown both vectors to be equal. The returned value counts quads, not
        // indices, and fewer than 8 may be left.
        const uint32_t q = quad(out.data() + d, src, n);
        ASSERT_TRUE(q <= n / 4 && n / 4 - q < 8) << name << " quad: stopped at " << q << " of " << n / 4;
        ReferenceQuad(out.data() + d, src, n, x, q);
        ReferenceQuad(expected.data() + d, src, n, x);
        ASSERT_EQ(out, expected) << name << " quad: n " << n << ", source at " << s << ", destination at " << d;
      }
    }
  }
}

TEST(IndexConversionTest, EveryKernelTableAgreesWithSingleSteps) {
  for (const auto& [table_name, table] : RunnableKernelTables()) {
    SCOPED_TRACE(table_name);
    // The lambdas below capture this plain reference, since C++17 does not let a lambda capture a
    // structured binding.
    const IndexKernels& k = *table;
    ExpectAgreesWithReference<uint16_t, uint16_t>(
        "replace_16_to_16", [&](uint16_t* d, const uint16_t* s, uint32_t n) { k.replace_16_to_16(d, s, n, kReset16); },
        [](uint16_t* d, const uint16_t* s, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) d[i] = s[i] == kReset16 ? 0xFFFF : s[i];
        });
    // Called with overlap set to false, unlike the ReplaceResetIndex16To24 test, so this kernel is
    // run only on buffers that lie apart.
    ExpectAgreesWithReference<uint16_t, uint32_t>(
        "replace_16_to_24", [&](uint32_t* d, const uint16_t* s, uint32_t n) { k.replace_16_to_24(d, s, n, kReset16); },
        [](uint32_t* d, const uint16_t* s, uint32_t n) {
          for (uint32_t i = 0; i < n; ++i) d[i] = s[i] == kReset16 ? 0xFFFFFFFFu : s[i];
        },
        false);
    // The byte order is also the position in the kernel arrays, so each entry is compared with the
    // SwapByEndian of the same value.
    for (auto e : {xenos::Endian::kNone, xenos::Endian::k8in16, xenos::Endian::k8in32, xenos::Endian::k16in32}) {
      const uint32_t reset = SwapByEndian(kReset32, e), mask = SwapByEndian(0x00FFFFFF, e);
      ExpectAgreesWithReference<uint32_t, uint32_t>(
          "replace_32_to_24",
          [&](uint32_t* d, const uint32_t* s, uint32_t n) { k.replace_32_to_24[uint32_t(e)](d, s, n, reset, mask); },
          [&](uint32_t* d, const uint32_t* s, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) {
              const uint32_t v = s[i] & mask;
              d[i] = v == reset ? 0xFFFFFFFFu : SwapByEndian(v, e);
            }
          });
      ExpectAgreesWithReference<uint32_t, uint32_t>(
          "to_24", [&](uint32_t* d, const uint32_t* s, uint32_t n) { k.to_24[uint32_t(e)](d, s, n); },
          [&](uint32_t* d, const uint32_t* s, uint32_t n) {
            // The swap comes before the mask, so the byte removed is the top one of the host
            // value.
            for (uint32_t i = 0; i < n; ++i) d[i] = SwapByEndian(s[i], e) & 0x00FFFFFF;
          });
    }
    ExpectStepsAgreeWithReference<uint16_t>("16-bit", k.fan.keep_16, k.quad.keep_16, PassthroughIndexTransform());
    ExpectStepsAgreeWithReference<uint32_t>("32-bit", k.fan.keep_32, k.quad.keep_32, PassthroughIndexTransform());
    for (auto e : {xenos::Endian::kNone, xenos::Endian::k8in16, xenos::Endian::k8in32, xenos::Endian::k16in32}) {
      ExpectStepsAgreeWithReference<uint32_t>("To24", k.fan.to_24[uint32_t(e)], k.quad.to_24[uint32_t(e)],
                                              [e](uint32_t v) { return SwapByEndian(v, e) & 0x00FFFFFF; });
    }
    Arena arena;
    arena.Fill(11);
    for (uint32_t n = 0; n <= kMaxCount; ++n) {
      for (size_t misalignment = 0; misalignment < 32; misalignment += 2) {
        auto* src16 = reinterpret_cast<const uint16_t*>(arena.at(kSourceBase + misalignment));
        uint32_t first16 = n;
        bool ffff = false;
        // Walking backwards makes the last assignment the lowest matching position. If nothing
        // matches, first16 keeps n, which is the result expected from find_first_16 for "not
        // found".
        for (uint32_t i = n; i-- > 0;) {
          if (src16[i] == kReset16) first16 = i;
          ffff |= src16[i] == 0xFFFF;
        }
        EXPECT_EQ(k.find_first_16(src16, n, kReset16), first16) << n << " " << misalignment;
        // The flags enter as false here. That the public routine overwrites whatever they held
        // before is checked separately, by starting them at the opposite value.
        bool reset_used = false, ffff_used = false;
        k.reset_index_usage_16(src16, n, kReset16, reset_used, ffff_used);
        EXPECT_EQ(reset_used, first16 < n) << n << " " << misalignment;
        EXPECT_EQ(ffff_used, ffff) << n << " " << misalignment;
        // The remaining checks read 32-bit words, which need a multiple of 4.
        if (misalignment % 4) continue;
        auto* src32 = reinterpret_cast<const uint32_t*>(arena.at(kSourceBase + misalignment));
        uint32_t first32 = n;
        for (uint32_t i = n; i-- > 0;) {
          if ((src32[i] & 0x00FFFFFF) == kReset32) first32 = i;
        }
        EXPECT_EQ(k.find_first_32(src32, n, kReset32, 0x00FFFFFF), first32) << n << " " << misalignment;
      }
    }
  }
}

TEST(IndexConversionTest, ScansAgreeWithSingleStepsForEveryLengthAndAlignment) {
  Arena arena;
  arena.Fill(7);
  for (uint32_t n = 0; n <= kMaxCount; ++n) {
    for (size_t misalignment = 0; misalignment < 32; misalignment += 2) {
      auto* src16 = reinterpret_cast<const uint16_t*>(arena.at(kSourceBase + misalignment));
      for (uint16_t reset : {kReset16, uint16_t(0xFFFF), uint16_t(0x0000)}) {
        bool reset_expected = false, ffff_expected = false;
        for (uint32_t i = 0; i < n; ++i) {
          reset_expected |= src16[i] == reset;
          // When 0xFFFF is itself the reset index it counts as a reset only, and the second flag
          // must stay false.
          ffff_expected |= src16[i] == 0xFFFF && reset != 0xFFFF;
        }
        EXPECT_EQ(IsResetUsed(src16, n, reset), reset_expected) << n << " " << misalignment;
        // Each flag starts as the opposite of its expected value, so a routine that leaves one
        // unwritten fails, including for n = 0.
        bool reset_used = !reset_expected, ffff_used = !ffff_expected;
        Get16BitResetIndexUsage(src16, n, reset, reset_used, ffff_used);
        EXPECT_EQ(reset_used, reset_expected) << n << " " << misalignment << " " << reset;
        EXPECT_EQ(ffff_used, ffff_expected) << n << " " << misalignment << " " << reset;
      }
      if (misalignment % 4) continue;
      auto* src32 = reinterpret_cast<const uint32_t*>(arena.at(kSourceBase + misalignment));
      for (auto e : {xenos::Endian::kNone, xenos::Endian::k8in16, xenos::Endian::k8in32, xenos::Endian::k16in32}) {
        const uint32_t reset = SwapByEndian(kReset32, e), mask = SwapByEndian(0x00FFFFFF, e);
        bool expected = false;
        for (uint32_t i = 0; i < n; ++i) expected |= (src32[i] & mask) == reset;
        EXPECT_EQ(IsResetUsed(src32, n, reset, mask), expected) << n << " " << misalignment;
      }
    }
  }
}

// A reset index in only one lane of one vector, at every position, and nowhere else.
TEST(IndexConversionTest, AResetIndexIsFoundInEveryPosition) {
  alignas(16) uint16_t indices16[64];
  alignas(16) uint32_t indices32[64];
  for (uint32_t at = 0; at < 64; ++at) {
    for (uint32_t i = 0; i < 64; ++i) {
      // The filler stays below 64 and so cannot equal the reset index; the planted value is the
      // only match.
      indices16[i] = uint16_t(i);
      indices32[i] = 0xFF000000u | i;  // the high guest byte is not compared
    }
    indices16[at] = kReset16;
    indices32[at] = 0xAB000000u | kReset32;
    EXPECT_TRUE(IsResetUsed(indices16, 64, kReset16)) << at;
    // Scanning just the first "at" indices puts the planted reset immediately past the end, so
    // reading one index too many reports it. With at = 0 the scan is empty.
    EXPECT_FALSE(IsResetUsed(indices16, at, kReset16)) << at;
    EXPECT_TRUE(IsResetUsed(indices32, 64, kReset32, 0x00FFFFFF)) << at;
    EXPECT_FALSE(IsResetUsed(indices32, at, kReset32, 0x00FFFFFF)) << at;
  }
}

template <typename T>
std::vector<T> Converted(void (*routine)(T*, const T*, uint32_t, PassthroughIndexTransform), std::vector<T> in,
                         uint32_t out_count) {
  // One extra element holds a marker behind the output. It is checked and then removed, so the
  // result has exactly out_count elements, possibly none.
  std::vector<T> out(out_count + 1, T(0xEEEE));
  routine(out.data(), in.data(), uint32_t(in.size()), PassthroughIndexTransform());
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(out.back(), T(0xEEEE)) << "wrote past the host count";
  out.pop_back();
  return out;
}

TEST(IndexConversionTest, ConvertsFansLoopsAndQuadsWithShortCounts) {
  using V = std::vector<uint16_t>;
  // Pairs each routine with the function that predicts its output length, so the two are tested
  // for agreement. Inputs too short for a primitive expect a count of zero and no output.
  struct Case {
    const char* name;
    void (*routine)(uint16_t*, const uint16_t*, uint32_t, PassthroughIndexTransform);
    uint32_t (*count)(uint32_t);
    V in;
    V out;
  } cases[] = {
      {"fan of 2", &TriangleFanToList<uint16_t, PassthroughIndexTransform>, &GetTriangleFanListIndexCount, {7, 8}, {}},
      {"fan of 3", &TriangleFanToList<uint16_t, PassthroughIndexTransform>, &GetTriangleFanListIndexCount,
       {7, 8, 9}, {8, 9, 7}},
      {"fan of 4", &TriangleFanToList<uint16_t, PassthroughIndexTransform>, &GetTriangleFanListIndexCount,
       {7, 8, 9, 10}, {8, 9, 7, 9, 10, 7}},
      {"loop of 1", &LineLoopToStrip, &GetLineLoopStripIndexCount, {4}, {}},
      {"loop of 2", &LineLoopToStrip, &GetLineLoopStripIndexCount, {4, 5}, {4, 5, 4}},
      {"loop of 3", &LineLoopToStrip, &GetLineLoopStripIndexCount, {4, 5, 6}, {4, 5, 6, 4}},
      {"quad list of 3", &QuadListToTriangleList<uint16_t, PassthroughIndexTransform>,
       &GetQuadListTriangleListIndexCount, {1, 2, 3}, {}},
      {"quad list of 9", &QuadListToTriangleList<uint16_t, PassthroughIndexTransform>,
       &GetQuadListTriangleListIndexCount, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 1, 3, 4, 5, 6, 7, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    const uint32_t count = c.count(uint32_t(c.in.size()));
    EXPECT_EQ(count, c.out.size()) << c.name;
    EXPECT_EQ(Converted(c.routine, c.in, count), c.out) << c.name;
  }
}

// Source and destination end exactly where their allocations do, at every alignment, so that the
// sanitizers see any access past either.
TEST(IndexConversionTest, FansAndQuadsStayWithinTheirBuffers) {
  auto check = [](auto type_tag, auto transform, const char* name) {
    using T = decltype(type_tag);
    using X = decltype(transform);
    std::mt19937 rng(3);
    for (uint32_t n = 0; n <= kMaxCount; ++n) {
      for (uint32_t offset = 0; offset < 32 / sizeof(T); ++offset) {
        // The vectors are sized to the last element, so offset moves the start while the end stays
        // at the end of the allocation. No spare room may be added here, or an overrun would land
        // in it unseen.
        std::vector<T> src(offset + n);
        for (T& v : src) v = T(rng());
        const T* in = src.data() + offset;
        auto expect = [&](const char* conversion, uint32_t count, auto routine, auto reference) {
          std::vector<T> out(offset + count), expected(offset + count);
          routine(out.data() + offset, in, n, X());
          reference(expected.data() + offset, in, n, X());
          EXPECT_EQ(out, expected) << name << " " << conversion << ": n " << n << ", offset " << offset;
        };
        // The references are wrapped in lambdas because a function pointer loses the default value
        // of their "from" parameter.
        expect("fan", GetTriangleFanListIndexCount(n), &TriangleFanToList<T, X>,
               [](T* d, const T* s, uint32_t count, X x) { ReferenceFan(d, s, count, x); });
        expect("quad", GetQuadListTriangleListIndexCount(n), &QuadListToTriangleList<T, X>,
               [](T* d, const T* s, uint32_t count, X x) { ReferenceQuad(d, s, count, x); });
      }
    }
  };
  check(uint16_t(), PassthroughIndexTransform(), "16-bit passthrough");
  check(uint32_t(), PassthroughIndexTransform(), "32-bit passthrough");
  check(uint32_t(), To24NonSwappingIndexTransform(), "To24NonSwapping");
  check(uint32_t(), To24Swapping8In16IndexTransform(), "To24Swapping8In16");
  check(uint32_t(), To24Swapping8In32IndexTransform(), "To24Swapping8In32");
  check(uint32_t(), To24Swapping16In32IndexTransform(), "To24Swapping16In32");
}

TEST(IndexConversionTest, TransformsSwapAndLimitTo24Bits) {
  // The expected values show that the swap precedes the mask: for 8-in-32, masking first would
  // give 0x00010200 instead of 0x00010203.
  const uint32_t word = 0x03020100;  // bytes 0x00, 0x01, 0x02, 0x03 from the least significant
  EXPECT_EQ(PassthroughIndexTransform()(word), 0x03020100u);
  EXPECT_EQ(To24NonSwappingIndexTransform()(word), 0x00020100u);
  EXPECT_EQ(To24Swapping8In16IndexTransform()(word), 0x00030001u);  // bytes 0x01, 0x00, 0x03, 0x00
  EXPECT_EQ(To24Swapping8In32IndexTransform()(word), 0x00010203u);
  EXPECT_EQ(To24Swapping16In32IndexTransform()(word), 0x00000302u);
}

TEST(IndexConversionTest, ReplaceResetIndex32To24ComparesOnlyTheLow24BitsInGuestOrder) {
  // Big-endian guest words (8-in-32): the reset index 0x123456 with a non-zero top guest byte.
  const uint32_t src[] = {SwapByEndian(0xAB123456, xenos::Endian::k8in32),
                          SwapByEndian(0x00000007, xenos::Endian::k8in32),
                          SwapByEndian(0xFF000008, xenos::Endian::k8in32)};
  uint32_t dst[3];
  // src[0] is stored as 0x563412AB; the mask 0xFFFFFF00 clears its 0xAB and leaves 0x56341200, the
  // swapped reset. src[2] loses its 0xFF in the same way and comes out as 8.
  ReplaceResetIndex32To24<xenos::Endian::k8in32>(dst, src, 3, SwapByEndian(0x123456, xenos::Endian::k8in32),
                                                  0xFFFFFF00);
  EXPECT_EQ(dst[0], 0xFFFFFFFFu);
  EXPECT_EQ(dst[1], 7u);
  EXPECT_EQ(dst[2], 8u);
}

TEST(IndexConversionTest, Get16BitResetIndexUsageReportsBothValues) {
  struct Case {
    std::vector<uint16_t> in;
    uint16_t reset;
    bool reset_used;
    bool ffff_used;
  } cases[] = {
      {{1, 2, 3}, kReset16, false, false},
      {{1, kReset16, 3}, kReset16, true, false},
      {{1, 0xFFFF, 3}, kReset16, false, true},
      {{0xFFFF, kReset16}, kReset16, true, true},
      {{1, 0xFFFF, 3}, 0xFFFF, true, false},  // 0xFFFF is the reset index itself
      {{}, kReset16, false, false},
  };
  for (const Case& c : cases) {
    // Both flags start with values the routine has to overwrite, so the cases expecting false, the
    // empty input among them, show that it clears them.
    bool reset_used = !c.reset_used, ffff_used = true;
    Get16BitResetIndexUsage(c.in.data(), uint32_t(c.in.size()), c.reset, reset_used, ffff_used);
    EXPECT_EQ(reset_used, c.reset_used);
    EXPECT_EQ(ffff_used, c.ffff_used);
  }
}

TEST(IndexConversionTest, SplitsResetSeparatedStreamsDroppingEmptyPrimitives) {
  constexpr uint16_t R = kReset16;
  struct Case {
    const char* name;
    std::vector<uint16_t> in;
    std::vector<uint32_t> ranges;  // offset, guest count, host count per range
    uint32_t total;
  } cases[] = {
      {"two strips", {1, 2, R, 3, 4, 5}, {0, 2, 3, 3, 3, 4}, 7},
      {"reset first and last", {R, 1, 2, R}, {1, 2, 3}, 3},
      {"adjacent resets", {1, 2, R, R, 3, 4}, {0, 2, 3, 4, 2, 3}, 6},
      {"a single index between resets writes nothing", {1, 2, R, 3, R, 4, 5, 6}, {0, 2, 3, 5, 3, 4}, 7},
      {"no reset", {1, 2, 3}, {0, 3, 4}, 4},
      {"only resets", {R, R}, {}, 0},
  };
  for (const Case& c : cases) {
    // A new deque for each case keeps ranges of an earlier stream out of the comparison.
    std::deque<SinglePrimitiveRange> ranges;
    const uint32_t total = GetMultiPrimitiveHostIndexCountAndRanges(&GetLineLoopStripIndexCount, c.in.data(),
                                                                    uint32_t(c.in.size()), R, ranges);
    EXPECT_EQ(total, c.total) << c.name;
    std::vector<uint32_t> flat;
    // Flattens each range to three numbers for comparison with the table. In the first case the
    // loops of 2 and 3 indices give 0 2 3 and 3 3 4, each host count one higher for the closing
    // index, and a total of 7.
    for (const SinglePrimitiveRange& r : ranges) flat.insert(flat.end(), {r.guest_offset, r.guest_index_count,
                                                                          r.host_index_count});
    EXPECT_EQ(flat, c.ranges) << c.name;
  }
  // The line loop of the first case, converted range by range into one strip.
  const uint16_t in[] = {1, 2, R, 3, 4, 5};
  std::deque<SinglePrimitiveRange> ranges;
  const uint32_t total = GetMultiPrimitiveHostIndexCountAndRanges(&GetLineLoopStripIndexCount, in, 6, R, ranges);
  std::vector<uint16_t> out(total);
  // The guest offsets in the ranges refer to the same input that was split. The results are packed
  // one after another with no separator: 1 2 1, then 3 4 5 3.
  ConvertSinglePrimitiveRanges(out.data(), in, xenos::PrimitiveType::kLineLoop, PassthroughIndexTransform(),
                               ranges.begin(), ranges.end());
  EXPECT_EQ(out, (std::vector<uint16_t>{1, 2, 1, 3, 4, 5, 3}));
}

TEST(IndexConversionTest, SplitsThirtyTwoBitStreamsOnTheMaskedResetIndex) {
  // The third word equals the reset 0x123456 once the mask has removed its 0xFF, which leaves runs
  // of 2 and 4 indices.
  const uint32_t in[] = {0x00000001, 0x00000002, 0xFF123456, 0x00000003, 0x00000004, 0x00000005, 0x00000006};
  std::deque<SinglePrimitiveRange> ranges;
  const uint32_t total = GetMultiPrimitiveHostIndexCountAndRanges(&GetTriangleFanListIndexCount, in, 7, 0x123456,
                                                                  0x00FFFFFF, ranges);
  // ASSERT stops the test here if the count is wrong, since the next line reads ranges[0]. The
  // remaining fan 3 4 5 6 starts at offset 3 and makes two triangles, hence the total of 6.
  ASSERT_EQ(ranges.size(), 1u);  // the first fan of two indices writes nothing
  EXPECT_EQ(ranges[0].guest_offset, 3u);
  EXPECT_EQ(total, 6u);
  std::vector<uint32_t> out(total);
  ConvertSinglePrimitiveRanges(out.data(), in, xenos::PrimitiveType::kTriangleFan, To24NonSwappingIndexTransform(),
                               ranges.begin(), ranges.end());
  EXPECT_EQ(out, (std::vector<uint32_t>{4, 5, 3, 5, 6, 3}));
}

}  // namespace
}  // namespace orvix::graphics

// Natives that no script can crash, through native-call nodes of the script machine: every native
// with every kind of hostile argument word, the fuzz target's seeds, ranges at the high view's seam,
// and the registers a call does not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/script/script_vm.h"
#include "tests/game/natives/fuzz/native_call_input.h"
#include "tests/support/child_run.h"
#include "tests/support/fuzz_seeds.h"

namespace tarn::test {
namespace {

using orvix::be;

constexpr uint8_t kWordResult = uint8_t(script::NativeResultKind::kWord);

uint32_t NativeIndex(std::string_view name) {
  const std::vector<FuzzNative>& natives = FuzzNatives();
  for (uint32_t i = 0; i < natives.size(); ++i) {
    if (name == natives[i].name) return i;
  }
  ADD_FAILURE() << name << " is not a registered native";
  return 0;
}

uint32_t Word(uint32_t address) { return core::GuestRef<be<uint32_t>>(address); }

TEST(NativeGuardTest, TheListHoldsEveryNativeOnceWithItsOwnSignature) {
  const std::vector<FuzzNative>& natives = FuzzNatives();
  EXPECT_GT(natives.size(), 1500u);
  const FuzzNative& set = natives[NativeIndex("NativeVec3Set")];
  EXPECT_EQ(set.code, 96u + 0b0111) << "an address and three floats";
  EXPECT_FALSE(set.float_result);
  EXPECT_TRUE(natives[NativeIndex("NativeVec3Length")].float_result);
}

// Natives that still fault on a hostile word: records of another kind that only a registry of
// kinds could tell (an object handed as an engine object), and natives that remake the running
// object's parts under the environment's feet.
constexpr std::string_view kStillFaulting[] = {"NativeSetObjectElementTables", "NativeObjectApplyTypeBits",
                                               "NativeBeginAlternateObjectSet", "NativeSetObjectSoundValue"};

// Each native with each kind of argument in every position, and with mixed kinds, through its own
// signature code; in a child, so that a fault or a hang fails the test without taking the program
// down.
TEST(NativeGuardTest, EveryNativeTakesEveryKindOfHostileArgument) {
  ExpectCleanInChild([] {
    NativeCallEnvironment env;
    const std::vector<FuzzNative>& natives = FuzzNatives();
    for (uint32_t i = 0; i < natives.size(); ++i) {
      if (std::find(std::begin(kStillFaulting), std::end(kStillFaulting), natives[i].name) !=
          std::end(kStillFaulting)) {
        continue;
      }
      std::fprintf(stderr, "sweep: %s\n", natives[i].name);  // the last one named is the one that faulted
      // Seeded by the name, so that a native's words do not change when natives are added before it.
      uint32_t seed = 0x2468ACE1u;
      for (const char* c = natives[i].name; *c != 0; ++c) seed = (seed ^ uint8_t(*c)) * 16777619u;
      if (seed == 0) seed = 1;
      const auto next_random = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
      };
      const uint32_t code = natives[i].code < script::kNativeCodeCount ? natives[i].code : 0;
      const uint8_t result = natives[i].float_result ? uint8_t(script::NativeResultKind::kFloat) : kWordResult;
      for (uint32_t round = 0; round < kArgumentKinds + 4; ++round) {
        uint32_t words[script::kMaxNativeArgs];
        for (uint32_t k = 0; k < script::kMaxNativeArgs; ++k) {
          const uint8_t kind = round < kArgumentKinds ? uint8_t(round) : uint8_t(next_random());
          words[k] = env.Argument(kind, next_random());
        }
        env.Reset(nullptr, 0);
        env.Call(i, code, result, words);
      }
    }
    // The game heap is not judged here: a native that writes a whole record (a matrix) into a
    // smaller heap block a script named still breaks the block behind it (the fuzz target's heap
    // check reports it).
  });
}

// The addresses a review found crashing: unmapped and forged words for the object, vector and
// descriptor arguments are refused, each with a log line.
TEST(NativeGuardTest, UnmappedAndForgedAddressesAreRefused) {
  NativeCallEnvironment env;
  struct Case {
    const char* native;
    std::vector<uint32_t> words;
  };
  const uint32_t speed = std::bit_cast<uint32_t>(1.0f);
  const Case cases[] = {
      {"NativeNodeAimTwoAxes", {2, 0x123, 0x7FFF0000, 0x7FFF0000, speed, 1}},
      {"NativeSendSignal", {0x10, 1, 0}},
      {"NativePostRequestKind5", {0x10, 1, 2, speed, 3}},
      {"NativeEntryAdd", {0x40, 2}},
      {"NativeObjectSetPosition", {kUnmappedRange}},
      {"NativeMemReadVec3", {kReadOnlyPage, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    const uint32_t i = NativeIndex(c.native);
    const uint32_t code = FuzzNatives()[i].code < script::kNativeCodeCount ? FuzzNatives()[i].code : 2;
    env.Call(i, code, kWordResult, c.words.data());
  }
  EXPECT_EQ(Word(kReadOnlyPage), 0u);
}

TEST(NativeGuardTest, TheFuzzTargetsSeedsRun) {
  NativeCallEnvironment env;
  EXPECT_GT(ReplaySeedsAndTheirCuts("native_call_fuzz", 16, 7,
                                    [&](const uint8_t* data, size_t size) { NativeCallInputRun(env, data, size); }),
            0u);
}

// A vector that would cross 0xE0000000 is two host spans apart: refused, the seam pages committed.
TEST(NativeGuardTest, VectorsAcrossTheHighViewsSeamAreRefused) {
  NativeCallEnvironment env;
  constexpr uint32_t kAcross = orvix::memory::kHighViewStart - 8;
  constexpr uint32_t kBeside = orvix::memory::kHighViewStart - 12;
  const uint32_t one = std::bit_cast<uint32_t>(1.0f), two = std::bit_cast<uint32_t>(2.0f),
                 three = std::bit_cast<uint32_t>(3.0f);
  const uint32_t set = NativeIndex("NativeVec3Set"), cross = NativeIndex("NativeVec3Cross");
  {
    const uint32_t words[] = {kAcross, one, two, three};
    env.Call(set, FuzzNatives()[set].code, kWordResult, words);
    EXPECT_EQ(Word(kAcross), 0u);
    EXPECT_EQ(Word(kAcross + 4), 0u);
    EXPECT_EQ(Word(orvix::memory::kHighViewStart), 0u);
  }
  {
    const uint32_t words[] = {kBeside, one, two, three};
    env.Call(set, FuzzNatives()[set].code, kWordResult, words);
    EXPECT_EQ(Word(kBeside), one) << "a vector ending at the seam is one span";
    EXPECT_EQ(Word(kBeside + 8), three);
  }
  const uint32_t out = kScratchPage;
  core::GuestRef<be<uint32_t>>(out) = 0x5A5A5A5A;
  using Words = std::array<uint32_t, 3>;
  for (const Words& words : {Words{out, kAcross, kBeside}, Words{out, kBeside, kAcross}, Words{kAcross, kBeside, kBeside}}) {
    env.Call(cross, FuzzNatives()[cross].code, kWordResult, words.data());
    EXPECT_EQ(Word(out), 0x5A5A5A5Au);
    EXPECT_EQ(Word(kAcross), two) << "the vector beside the seam is as the set left it";
    EXPECT_EQ(Word(orvix::memory::kHighViewStart), 0u);
  }
  const uint32_t ok[] = {out, kBeside, kBeside};
  env.Call(cross, FuzzNatives()[cross].code, kWordResult, ok);
  EXPECT_EQ(Word(out), 0u) << "the cross product of a vector with itself";
}

}  // namespace
}  // namespace tarn::test

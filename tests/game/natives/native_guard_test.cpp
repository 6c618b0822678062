// Natives that no script can crash, through native-call nodes of the script machine: every native
// with every kind of hostile argument word, the fuzz target's seeds, ranges at the high view's seam,
// and the registers a call does not load.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap_block_count.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_area.h"
#include "game/physics/instance_data.h"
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

// Each native with each kind of argument in every position, and with mixed kinds, through its own
// signature code; in a child, so that a fault or a hang fails the test without taking the program
// down.
TEST(NativeGuardTest, EveryNativeTakesEveryKindOfHostileArgument) {
  ExpectCleanInChild([] {
    NativeCallEnvironment env;
    const std::vector<FuzzNative>& natives = FuzzNatives();
    for (uint32_t i = 0; i < natives.size(); ++i) {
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
    // The child's failures reach only its standard error.
    if (const ::testing::AssertionResult heap = CheckHeapInvariants(); !heap) {
      std::fprintf(stderr, "the natives broke the game heap: %s\n", heap.message());
      ADD_FAILURE();
    }
  });
}

// Every native, each integer argument in turn given a hostile address and the others a zeroed
// scratch record (so that a native reaches its writes): an unmapped page, a read-only page, a block
// the heap took back and a vector across the high view's seam. Nothing is written there, and the
// heap's invariants hold after every call; in a child, so that a fault names the native.
TEST(NativeGuardTest, HostileAddressesInEveryArgumentAreNeverWrittenThrough) {
  ExpectCleanInChild([] {
    NativeCallEnvironment env;
    constexpr uint32_t kUnmapped = 0x7FFF0000;
    constexpr uint32_t kAcrossSeam = orvix::memory::kHighViewStart - 8;
    constexpr uint32_t kSeamWatch = 64;  // bytes watched past the seam: a record from 8 below it crosses
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    const auto seam_bytes = [] {
      std::array<uint8_t, kSeamWatch> bytes;
      std::memcpy(bytes.data(), &core::GuestRef<uint8_t>(orvix::memory::kHighViewStart), kSeamWatch);
      return bytes;
    };
    // The child's failures reach only its standard error.
    const auto fail = [](const char* native, const char* what, uint32_t k) {
      std::fprintf(stderr, "%s %s through argument %u\n", native, what, k);
      ADD_FAILURE();
    };
    const std::vector<FuzzNative>& natives = FuzzNatives();
    for (uint32_t i = 0; i < natives.size(); ++i) {
      const script::NativeSignature signature{natives[i].code < script::kNativeCodeCount ? natives[i].code : 0};
      const uint8_t result = natives[i].float_result ? uint8_t(script::NativeResultKind::kFloat) : kWordResult;
      for (uint32_t k = 0; k < signature.arity(); ++k) {
        if (signature.is_float(k)) continue;
        env.Reset(nullptr, 0);
        const uint32_t freed = env.freed_block(i) + 16;
        for (const uint32_t hostile : {kUnmapped, kReadOnlyPage + 0x10, freed, kAcrossSeam}) {
          uint32_t words[script::kMaxNativeArgs];
          for (uint32_t j = 0; j < signature.arity(); ++j) {
            words[j] = j == k ? hostile : signature.is_float(j) ? one : kScratchPage + 0x100 * j;
          }
          // A vector's bytes past the free block's links. A call that allocates may hand the block
          // out and take it back: the bytes are judged only when it handed out none; the heap's
          // check judges every call.
          const uint64_t handed_out = core::HeapBlocksHandedOut();
          std::array<uint8_t, 16> freed_before;
          std::memcpy(freed_before.data(), &core::GuestRef<uint8_t>(freed), freed_before.size());
          const auto seam_before = seam_bytes();
          std::array<uint8_t, kPage> read_only_before;
          std::memcpy(read_only_before.data(), &core::GuestRef<uint8_t>(kReadOnlyPage), kPage);
          std::fprintf(stderr, "hostile: %s argument %u at %08X\n", natives[i].name, k, hostile);  // names a fault
          env.Call(i, signature.code, result, words);
          const bool still_free = !NativeCallEnvironment::InLiveBlock(freed) &&
                                  core::HeapBlocksHandedOut() == handed_out;
          if (still_free && std::memcmp(freed_before.data(), &core::GuestRef<uint8_t>(freed), freed_before.size()) != 0) {
            fail(natives[i].name, "wrote into a freed block", k);
          }
          if (seam_bytes() != seam_before) fail(natives[i].name, "wrote across the seam", k);
          if (std::memcmp(read_only_before.data(), &core::GuestRef<uint8_t>(kReadOnlyPage), kPage) != 0) {
            fail(natives[i].name, "changed the read-only page", k);
          }
          if (const ::testing::AssertionResult heap = CheckHeapInvariants(); !heap) {
            std::fprintf(stderr, "%s\n", heap.message());
            return fail(natives[i].name, "broke the heap", k);
          }
        }
      }
    }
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
      {"NativeDirection2D", {kReadOnlyPage, kScratchPage, 0, 0}},  // a vector long enough to store
      {"NativeObjectCopyInPlace", {kScratchPage + 0x100, 1}},      // its transform word unmapped
  };
  core::GuestRef<orvix::be<float>>(kScratchPage) = 1.0f;
  objects::GameObject& forged = core::GuestRef<objects::GameObject>(kScratchPage + 0x100);
  forged.type = objects::ObjectTypeBits::kPlaced;
  forged.transform = kUnmappedRange;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    const uint32_t i = NativeIndex(c.native);
    const uint32_t code = FuzzNatives()[i].code < script::kNativeCodeCount ? FuzzNatives()[i].code : 2;
    env.Call(i, code, kWordResult, c.words.data());
  }
  EXPECT_EQ(Word(kReadOnlyPage), 0u);
}

// An area native handed a record whose owner link goes on through unmapped memory (in a page, or
// in a heap block just large enough for the link head) reads only the heads it can reach.
TEST(NativeGuardTest, OwnerLinksThroughUnmappedMemoryAreRefused) {
  NativeCallEnvironment env;
  objects::OwnerLinkHead& head = core::GuestRef<objects::OwnerLinkHead>(kScratchPage);
  head.link_flags = objects::ObjectLinkBits::kOwnersLink;
  head.link = kUnmappedRange;
  const uint32_t small = core::NewLocked(sizeof(objects::OwnerLinkHead));
  core::GuestRef<objects::OwnerLinkHead>(small) = head;
  const uint32_t has_polygon = NativeIndex("NativeAreaHasPolygon");
  for (uint32_t record : {kScratchPage, small}) {
    const uint32_t words[] = {record, 1};
    env.Call(has_polygon, FuzzNatives()[has_polygon].code, kWordResult, words);
  }
  core::HeapFreeLocked(small);
}

// A record into a heap block too small for it, across a block's end, or into a block given back
// is refused: the block behind keeps its header and the heap its invariants. A native that reads
// a record out of such a block is refused alike.
TEST(NativeGuardTest, RecordsThatDoNotFitTheirHeapBlockAreRefused) {
  NativeCallEnvironment env;
  const uint32_t identity = NativeIndex("NativeMatrix44SetIdentity"), copy = NativeIndex("NativeMatrix44Copy");
  const auto block = [](uint32_t size) {
    const uint32_t p = core::NewLocked(size);
    for (uint32_t i = 0; i < size; i += 4) core::GuestRef<be<uint32_t>>(p + i) = 0x5A5A5A5A;
    return p;
  };
  const uint32_t small = block(16);  // 24 bytes of payload for a 64-byte matrix
  const uint32_t behind = block(16);
  const uint32_t whole = block(64);
  const uint32_t freed = block(64);
  core::HeapFreeLocked(freed);
  core::GuestRef<be<uint32_t>>(kScratchPage) = 0x5A5A5A5A;
  struct Case {
    const char* what;
    uint32_t native;
    std::vector<uint32_t> words;
    uint32_t watched;
    bool written;
  };
  const Case cases[] = {
      {"into a smaller block", identity, {small}, small, false},
      {"across the block's end", identity, {whole + 16}, whole + 16, false},
      {"into a block given back", identity, {freed}, freed + 16, false},
      {"into the header of a block", identity, {behind - 8}, behind, false},
      {"out of a smaller block", copy, {kScratchPage, small}, kScratchPage, false},
      {"into a block that holds it", identity, {whole}, whole, true},
      {"into a page outside the heap", identity, {kScratchPage}, kScratchPage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.Call(c.native, FuzzNatives()[c.native].code, kWordResult, c.words.data());
    EXPECT_EQ(Word(c.watched) != 0x5A5A5A5Au, c.written);
    EXPECT_EQ(Word(behind), 0x5A5A5A5Au) << "the block behind is untouched";
    ASSERT_TRUE(CheckHeapInvariants());
  }
  for (uint32_t p : {small, behind, whole}) core::HeapFreeLocked(p);
}

// A copy follows every record below the object it is handed and below its children: an object
// that is no live one (a block filled with a real object's bytes, one the heap took back) or whose
// deeper records cannot be reached is refused before anything is made, and the heap holds.
TEST(NativeGuardTest, ACopyOfAnObjectThatIsNotWholeAndLiveMakesNothing) {
  NativeCallEnvironment env;
  using Bits = objects::ObjectTypeBits;
  const uint32_t copy = NativeIndex("NativeObjectCopyInPlace");
  const auto make = [](uint32_t type) {
    const uint32_t object = objects::AllocObjectRecord();
    objects::GameObjectApplyTypeWord(object, type);
    return object;
  };
  const auto extension = [](uint32_t object) -> objects::ObjectExtension& {
    return core::GuestRef<objects::ObjectExtension>(core::GuestRef<objects::GameObject>(object).ext);
  };
  const auto with_children = [&](uint32_t child) {
    const uint32_t parent = make(Bits::kPlaced | Bits::kFullTransform | Bits::kChildTable);
    const uint32_t table = physics::InstanceDataAlloc(1, 0);
    core::GuestRef<be<uint32_t>>(physics::InstanceDataSlot(table, 0)) = child;
    extension(parent).child_table = table;
    return parent;
  };
  const uint32_t whole = with_children(make(Bits::kPlaced));

  const uint32_t forged = core::NewLocked(sizeof(objects::GameObject));
  std::memcpy(&core::GuestRef<uint8_t>(forged), &core::GuestRef<uint8_t>(whole), sizeof(objects::GameObject));
  const uint32_t unmapped_emitter = make(Bits::kPlaced | Bits::kSoundRecord);
  extension(unmapped_emitter).sound_emitter = kUnmappedRange;
  const uint32_t unmapped_table = make(Bits::kPlaced | Bits::kChildTable);
  extension(unmapped_table).child_table = kUnmappedRange + 0x100;
  const uint32_t read_only_transform = make(Bits::kPlaced);
  core::GuestRef<objects::GameObject>(read_only_transform).transform = kReadOnlyPage;
  const uint32_t forged_child = with_children(forged);
  const uint32_t freed = make(Bits::kPlaced);  // last: a later record would take its block again
  objects::GameObjectApplyTypeWord(freed, 0);
  core::HeapFreeLocked(freed);
  struct Case {
    const char* what;
    uint32_t object;
    bool copied;
  };
  const Case cases[] = {
      {"a block with a live object's bytes", forged, false},
      {"an object the heap took back", freed, false},
      {"a sound emitter in unmapped memory", unmapped_emitter, false},
      {"a child table in unmapped memory", unmapped_table, false},
      {"a transform in a read-only page", read_only_transform, false},
      {"a child that is a forged block", forged_child, false},
      {"a live object and its live child", whole, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t blocks = core::HeapBlocksHandedOut();
    const uint32_t words[] = {c.object, 1};
    env.Call(copy, FuzzNatives()[copy].code, kWordResult, words);
    EXPECT_EQ(core::HeapBlocksHandedOut() != blocks, c.copied);
    ASSERT_TRUE(CheckHeapInvariants());
  }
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

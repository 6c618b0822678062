// The object render-command natives through the VM's native-call path: the commands, sub bytes and
// payloads posted to the frame arena's command buffer, the clamped colours, the alpha's state bit,
// the layer texture's mode codes and reference, and a full buffer that takes nothing.
#include "game/natives/object_command_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/heap.h"
#include "game/core/heap_block_count.h"
#include "game/objects/frame_arena.h"
#include "game/render/frame_hooks.h"
#include "game/render/material_set.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_layer_table.h"
#include "game/render/resources/texture.h"
#include "game/render/material_record.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::MaterialCommand;
using orvix::be;

// Both limits lie inside the unit range and differ from 0 and 1, so a replaced colour cannot be
// mistaken for a passed one. All three constants are exact in binary, so narrowing the doubles to
// float loses nothing and payload words can be compared bit for bit.
constexpr double kLow = 0.125, kHigh = 0.875;
constexpr float kThreshold = 0.5f;

// Gives each test its own arena, a 512-byte command buffer and a zeroed object. The natives write
// commands at the arena's cursor and count references in the object's header; the tests read both
// back through Commands() and Count(). Because the cursor starts at 0 in a fresh arena, what
// Commands() returns is what the test's own calls posted.
class ObjectCommandNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    // The expected colours and the translucency mark rest on these guest words, two doubles and a
    // float, so they are planted before any native runs.
    At<be<double>>(0x8209AD40) = kLow;
    At<be<double>>(0x8209ADA0) = kHigh;
    At<be<float>>(0x8209AFB4) = kThreshold;
    // Both globals are kept because the fixture replaces the arena below and two tests put a table
    // of their own in the other. TearDown puts them back before the base fixture is torn down.
    saved_arena_ = *render::g_render_frame_arena;
    saved_table_ = *render::g_layer_table;
    arena_ = NewZeroed(sizeof(render::RenderFrameArena));
    buffer_ = NewZeroed(kBufferBytes);
    // The base is a guest address while the limit is a byte count. The cursor, left at 0 by the
    // zeroed block, is an offset from the base.
    Arena().command_base = buffer_;
    Arena().command_limit = kBufferBytes;
    *render::g_render_frame_arena = arena_;
    // The block runs 32 bytes past the start of the parameter block and is zeroed, so the
    // reference count begins at 0 and Count() equals the number of references the natives took.
    object_ = NewZeroed(render::kEngineObjectParamBlock + 32);
  }
  void TearDown() override {
    *render::g_render_frame_arena = saved_arena_;
    *render::g_layer_table = saved_table_;
    NativeTest::TearDown();
  }
  render::RenderFrameArena& Arena() { return At<render::RenderFrameArena>(arena_); }
  uint16_t Count() { return At<render::MaterialSet>(object_).count; }

  // A host copy of one command. The payload is kept as raw words, since a float comparison would
  // find 0 and -0 equal and a NaN unequal to itself.
  struct Posted {
    uint8_t kind, flags;
    uint32_t object;
    std::vector<uint32_t> words;
  };
  // Walks the buffer from offset 0 to the cursor and gathers every command posted so far, not just
  // the latest. It relies on the cursor having been moved by the natives alone.
  std::vector<Posted> Commands() {
    std::vector<Posted> out;
    for (uint32_t at = 0; at < Arena().command_cursor;) {
      const MaterialCommand& c = At<MaterialCommand>(buffer_ + at);
      Posted p{c.kind, c.flags, c.object, {}};
      // The payload is found through data_offset, which counts from the start of the buffer and
      // not from the command's header.
      for (uint32_t w = 0; w < c.data_size / 4u; ++w) p.words.push_back(At<be<uint32_t>>(buffer_ + c.data_offset + 4 * w));
      out.push_back(p);
      // The next header follows this payload. With a 12-byte header, a colour command of four
      // words takes 12 + 16 = 28 bytes, so the second command starts at offset 28. The header size
      // also keeps the walk moving when a payload is empty.
      at += uint32_t(sizeof(MaterialCommand)) + c.data_size;
    }
    return out;
  }
  static uint32_t F(float v) { return std::bit_cast<uint32_t>(v); }
  // The limits are doubles but the payload words hold floats, so the value is narrowed before its
  // bits are taken.
  static uint32_t F(double v) { return std::bit_cast<uint32_t>(float(v)); }

  static constexpr uint32_t kBufferBytes = 512;
  uint32_t arena_ = 0, buffer_ = 0, object_ = 0, saved_arena_ = 0, saved_table_ = 0;
};

// Posts one command of each kind, then compares them in posting order with a table. The payloads
// take 96 bytes and the headers 84, so all of them fit in the 512-byte buffer.
TEST_F(ObjectCommandNativesTest, EachNativePostsItsCommandPayloadAndOneReference) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Call(TARN_GUEST_ADDRESS(NativeSetObjectColourA), {object_, 0.5f, 2.0f, nan});
  // 1.0 is kept although it is above kHigh: the high value replaces only what is above 1, it is no
  // ceiling. -0.0 counts as at or below 0 and becomes kLow.
  Call(TARN_GUEST_ADDRESS(NativeSetObjectColourB), {object_, -1.0f, 1.0f, -0.0f});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectAlpha), {object_, 0.75f});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectVector), {object_, -3.0f, 4.0f, 9.0f});
  // Only the low byte of the index is posted: 0x105 becomes 5, widened to a full word in the
  // payload.
  Call(TARN_GUEST_ADDRESS(NativeSetObjectIndexedPair), {object_, 0x105u, 1.5f, 2.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectIndexedValue), {object_, 7u, 3.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectIndexedPairB), {object_, 2u, 4.5f, 5.5f});
  const std::vector<Posted> c = Commands();
  // The loop below indexes the want table by the number of commands found, so a wrong count has to
  // stop the test here.
  ASSERT_EQ(c.size(), 7u);
  struct Want {
    uint8_t kind, flags;
    std::vector<uint32_t> words;
  } want[] = {
      {0, 3, {F(0.5f), F(kHigh), F(kHigh), F(1.0f)}},  // above the unit and NaN: the high value
      {2, 2, {F(kLow), F(1.0f), F(kLow)}},             // at or below 0 (-0 too): the low value
      {1, 2, {F(1.0f), F(1.0f), F(1.0f), F(0.75f)}},
      {3, 1, {F(-3.0f), F(4.0f), F(9.0f), F(1.0f)}},  // unclamped
      {7, 0, {5u, F(1.5f), F(2.5f)}},                 // the index byte widened
      {8, 0, {7u, F(3.5f)}},
      {9, 0, {2u, F(4.5f), F(5.5f)}},
  };
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].kind, want[i].kind) << i;
    EXPECT_EQ(c[i].flags, want[i].flags) << i;
    EXPECT_EQ(c[i].object, object_) << i;
    // The second row lists three words only; its fourth, 1.0 as in the first colour command, is
    // added before the comparison.
    if (i == 1) want[i].words.push_back(F(1.0f));
    EXPECT_EQ(c[i].words, want[i].words) << i;
  }
  EXPECT_EQ(Count(), 7u) << "one reference per command";
}

// The mark needs an alpha strictly below the threshold. 0.5 is equal and NaN compares false, so
// neither sets the bit, while 0.25 does. The marking call comes last because the two checks for a
// clear bit need an object that is not yet marked.
TEST_F(ObjectCommandNativesTest, AnAlphaBelowTheThresholdMarksTheObject) {
  Call(TARN_GUEST_ADDRESS(NativeSetObjectAlpha), {object_, kThreshold});
  EXPECT_EQ(At<render::MaterialSet>(object_).flags_byte & kObjectTranslucent, 0u) << "equal: not below";
  Call(TARN_GUEST_ADDRESS(NativeSetObjectAlpha), {object_, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_EQ(At<render::MaterialSet>(object_).flags_byte & kObjectTranslucent, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetObjectAlpha), {object_, 0.25f});
  EXPECT_EQ(At<render::MaterialSet>(object_).flags_byte & kObjectTranslucent, kObjectTranslucent);
}

// Runs layers, modes and flags through one native and compares the returned word, the two payload
// words and the references taken on the layer's texture and on the object.
TEST_F(ObjectCommandNativesTest, TheLayerTextureTakesTheLayersReferenceAndItsModeCode) {
  const uint32_t table = NewZeroed(sizeof(render::RenderLayerTable));
  const uint32_t layers = NewZeroed(8);
  const uint32_t record = NewZeroed(sizeof(render::TextureRecord));
  // Slot 0 stays empty and slot 1 holds the record, so the layer number 1 in the cases is what
  // leads to a texture.
  At<be<uint32_t>>(layers + 4) = record;
  At<render::RenderLayerTable>(table).layers = {layers, 2, 2, {}};
  *render::g_layer_table = table;
  // A layer past the two slots, 2 or 255, still posts its command, with 0 as the texture word.
  // Flag 1 goes with the top bit of the second word; flag 2 does not set it. An unknown mode is
  // refused with result 0.
  struct Case {
    uint32_t layer, mode, flag, result, first, second;
  } cases[] = {
      {1, 3, 1, 1, record, 0x80000006u}, {1, 0, 2, 1, record, 0u}, {2, 1, 0, 1, 0, 1u}, {255, 2, 0, 1, 0, 2u},
      {1, 4, 0, 0, 0, 0},  // no mode: nothing
  };
  uint32_t posted = 0;
  for (const Case& k : cases) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetObjectLayerTexture), {object_, k.layer, k.mode, k.flag}), k.result);
    const std::vector<Posted> c = Commands();
    if (k.result == 0) {
      EXPECT_EQ(c.size(), posted);
      continue;
    }
    // The buffer is not emptied between cases, so the total must grow by one each time and the
    // last entry is the command just posted.
    ASSERT_EQ(c.size(), ++posted);
    EXPECT_EQ(c.back().kind, 6u);
    EXPECT_EQ(c.back().words, (std::vector<uint32_t>{k.first, k.second})) << k.layer << " " << k.mode;
  }
  // Two of the four posted commands named layer 1, so the texture gained two references, while the
  // object gained one for each of the four.
  EXPECT_EQ(At<render::TextureRecord>(record).ref_count, 2u);
  EXPECT_EQ(Count(), posted);
}

// Checks that room is tested against the whole command before anything is written or counted, then
// that a bad object address and a missing arena are refused as well.
TEST_F(ObjectCommandNativesTest, AFullBufferPostsNothingAndTakesNoReference) {
  const uint32_t table = NewZeroed(sizeof(render::RenderLayerTable));
  const uint32_t layers = NewZeroed(4);
  const uint32_t record = NewZeroed(sizeof(render::TextureRecord));
  At<be<uint32_t>>(layers) = record;
  At<render::RenderLayerTable>(table).layers = {layers, 1, 1, {}};
  *render::g_layer_table = table;
  // Starting at 492, colour A needs 12 + 16 = 28 bytes and the indexed pair 12 + 12 = 24, so both
  // are refused. The layer texture needs 12 + 8 = 20 and fits exactly, which moves the cursor to
  // 512.
  Arena().command_cursor = kBufferBytes - 20;  // room for a header and 8 bytes
  Call(TARN_GUEST_ADDRESS(NativeSetObjectColourA), {object_, 0.5f, 0.5f, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeSetObjectIndexedPair), {object_, 1u, 1.0f, 1.0f});
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetObjectLayerTexture), {object_, 0u, 0u, 0u}), 1u) << "8 bytes still fit";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetObjectLayerTexture), {object_, 0u, 0u, 0u}), 0u);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(At<render::TextureRecord>(record).ref_count, 1u);
  EXPECT_EQ(Arena().command_cursor, kBufferBytes);
  // The buffer gets its room back, so the refusals that follow come from the object address and
  // not from a full buffer.
  Arena().command_cursor = 0;
  // One address lies 16 bytes below the end of the 32-bit space, where adding a larger field
  // offset wraps round; the other lies close to zero.
  for (const uint32_t forged : {0xFFFFFFF0u, 0x10u}) {
    Call(TARN_GUEST_ADDRESS(NativeSetObjectAlpha), {forged, 0.0f});
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeSetObjectLayerTexture), {forged, 0u, 0u, 0u}), 0u);
  }
  EXPECT_EQ(Arena().command_cursor, 0u) << "a forged object takes no command";
  *render::g_render_frame_arena = 0;
  // The count is still 1, from the one texture command that fitted. TearDown restores the arena
  // pointer cleared above.
  Call(TARN_GUEST_ADDRESS(NativeSetObjectVector), {object_, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(Count(), 1u) << "no arena: nothing";
}

// Follows what a clone shares by reference (base set and resource), what it copies (flags and
// records) and which sources are refused. The reference counts are read before and after refusals,
// so a half-made clone would show.
TEST_F(ObjectCommandNativesTest, ACloneSharesTheBaseAndResourceAndCopiesTheRecords) {
  const uint32_t source = render::MaterialSetCreate(2);
  ASSERT_NE(source, 0u);
  // The first 16 bits of this block act as the resource's reference count. They start at 0 and are
  // 1 after the first clone.
  const uint32_t resource = NewZeroed(16);
  render::MaterialSet& s = At<render::MaterialSet>(source);
  s.resource = resource;
  s.flags_word = 0x3;
  s.flags_byte = 0x44;
  // The mark goes into the second record, so a copy of the first record alone would not pass.
  At<render::MaterialRecord>(render::MaterialSetRecord(source, 1)).options = 0xABCD0123;
  const uint32_t clone = Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {source});
  ASSERT_NE(clone, 0u);
  const render::MaterialSet& c = At<render::MaterialSet>(clone);
  EXPECT_EQ(c.record_count, 2);
  EXPECT_EQ(uint32_t(c.base_set), source) << "a source without base is the base";
  EXPECT_EQ(uint16_t(s.count), 1);
  EXPECT_EQ(uint32_t(c.resource), resource);
  EXPECT_EQ(uint16_t(At<be<uint16_t>>(resource)), 1);
  EXPECT_EQ(uint32_t(c.flags_word), 0x3u | render::MaterialSetFlags::kClone);
  EXPECT_EQ(c.flags_byte, 0x44);
  EXPECT_EQ(uint32_t(At<render::MaterialRecord>(render::MaterialSetRecord(clone, 1)).options), 0xABCD0123u);
  // The second clone refers to the source directly and not to the first clone, so bases do not
  // form a chain. The source's count rises to 2.
  const uint32_t second = Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {clone});
  ASSERT_NE(second, 0u);
  EXPECT_EQ(uint32_t(At<render::MaterialSet>(second).base_set), source) << "a clone of a clone shares the first base";
  EXPECT_EQ(uint16_t(s.count), 2);

  for (const uint32_t forged : {0u, 0x10u, 0xFFFFFFF0u}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {forged}), 0u) << forged;
  }
  const uint32_t bad_base = NewZeroed(render::kMaterialSetHeaderSize);
  At<render::MaterialSet>(bad_base).base_set = 0x10;
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {bad_base}), 0u) << "a base outside guest memory";
  // A block with a set's bytes whose record leads into unmapped memory, and a set the heap took
  // back, are no sets: refused before anything is read through them or made.
  const uint32_t set_bytes = render::kMaterialSetHeaderSize + uint32_t(sizeof(render::MaterialRecord));
  const uint32_t lookalike = NewZeroed(set_bytes);
  const uint32_t real = render::MaterialSetCreate(1);
  // The record is given an address that leads nowhere before its bytes are copied, so the
  // lookalike carries it too.
  At<render::MaterialRecord>(render::MaterialSetRecord(real, 0)).channels = 0x7FFF0000;
  orvix::console::GuestMemcpy(lookalike, real, set_bytes);
  const uint32_t freed = render::MaterialSetCreate(1);
  core::HeapFreeLocked(freed);
  // Read after the lookalike, the real set and the freed one were made, so a difference can only
  // come from the two clone calls below.
  const uint64_t blocks = core::HeapBlocksHandedOut();
  for (const uint32_t set : {lookalike, freed}) {
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {set}), 0u) << set;
  }
  EXPECT_EQ(core::HeapBlocksHandedOut(), blocks) << "nothing was made";
  At<render::MaterialRecord>(render::MaterialSetRecord(real, 0)).channels = 0;
  // The source is valid here, so the refusal comes from the lack of memory. The base's reference
  // must not be taken, or must be given back, when the copy cannot be made.
  ExhaustHeap();
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeCloneEngineObject), {source}), 0u);
  ReleaseHeap();
  EXPECT_EQ(uint16_t(s.count), 2) << "a failed copy takes no reference";
}

}  // namespace
}  // namespace tarn::natives

// What the render core and the object code change in a material: its binding and stage arrays,
// textures by kind, channel values, and the parameters of its two lists, with the element sizes
// the lists step by.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/math/curves/curve.h"
#include "game/render/material_pass_data.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/resources/texture_slot_links.h"
#include "game/scene/format_size.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using orvix::be;
using scene::MaterialChannel;
using scene::ParamElement;

class MaterialEditsTest : public test::MaterialTest {
 protected:
  // An all-zero record is a valid empty one: no bindings, stages, channels or parameter lists, so
  // the resize and set calls can start from it directly.
  uint32_t NewRecord() { return Zeroed(sizeof(MaterialRecord)); }
  MaterialRecord& R(uint32_t record) { return At<MaterialRecord>(record); }
  // The address is worked out from the record's current array on each call. A resize may move that
  // array, so a reference taken before one must not be used after it.
  MaterialStage& Stage(uint32_t record, uint32_t i) { return At<MaterialStage>(MaterialStageAddress(R(record).stages, i)); }
  // Texture slot entries chain stages by this guest address of the slot inside the stage, which
  // changes whenever the stage array moves.
  uint32_t SlotOf(uint32_t record, uint32_t i) {
    return MaterialStageAddress(R(record).stages, i) + uint32_t(offsetof(MaterialStage, slot));
  }
  uint32_t Floats(const std::vector<float>& values) {
    const uint32_t at = Zeroed(uint32_t(values.size()) * 4 + 4);
    for (size_t i = 0; i < values.size(); ++i) At<be<float>>(at + 4 * uint32_t(i)) = values[i];
    return at;
  }
  // A header is four bytes, in the order id, register, format, count. The list functions take its
  // guest address, so it is copied into guest memory first.
  uint32_t Header(ParamElement h) {
    const uint32_t at = Zeroed(sizeof(ParamElement));
    At<ParamElement>(at) = h;
    return at;
  }
  float Value(uint32_t element, uint32_t i) { return CurveAt(ParamElementCurve(element, i)); }
  // Follows the pointer kept in the record's list field, so the list must already exist: at least
  // one element has to have been added.
  const ParamElementList& List(uint32_t record, uint32_t list) {
    return At<ParamElementList>(GuestRef(MaterialParamListField(record, list)));
  }
  uint32_t GuestRef(uint32_t field) { return At<be<uint32_t>>(field); }
  // An animated curve whose value is always `value` (a flat wave with its own data block).
  void Animate(uint32_t curve, float value) {
    // The wave is a heap block of its own, and the curve record's last field points to it.
    // Whatever turns the curve into a constant or drops it has to let go of that block too.
    const uint32_t wave = Zeroed(sizeof(math::CurveWave));
    At<math::CurveWave>(wave) = {uint32_t(math::WaveShape::kSine), 0.0f, value, 0.0f, 1.0f};
    At<math::CurveRecord>(curve) = {uint8_t(math::CurveKind::kWave), 1, 0, 0, wave};
  }
  void Release(uint32_t record) {
    // Clearing comes first because it has to read the arrays and lists out of the record, which is
    // gone once its block is freed.
    MaterialRecordClear(record);
    core::HeapFreeLocked(record);
  }
};

TEST_F(MaterialEditsTest, BindingResizesKeepEntriesClearNewOnesAndForgetAFreedArray) {
  const uint32_t before = UsedBytes();
  const uint32_t record = NewRecord();
  MaterialBindingsResize(record, 2);
  ASSERT_NE(uint32_t(R(record).bindings), 0u);
  At<RenderStateBinding>(MaterialBindingAddress(R(record).bindings, 1)) = {0x40, 7};
  // Entry 1 was set to state 0x40 above. The counts try the same size, growth and shrinking in
  // turn; after shrinking to 1 that entry is gone, so the check moves to entry 0, which was never
  // set and still reads 0.
  for (const uint8_t n : {2, 5, 1}) {
    SCOPED_TRACE(n);
    MaterialBindingsResize(record, n);
    EXPECT_EQ(R(record).binding_count, n);
    const RenderStateBinding& b = At<RenderStateBinding>(MaterialBindingAddress(R(record).bindings, n == 1 ? 0 : 1));
    EXPECT_EQ(uint32_t(b.state), n == 1 ? 0u : 0x40u) << "entries are kept";
    if (n == 5) {
      for (uint32_t i = 2; i < 5; ++i) EXPECT_EQ(uint32_t(At<RenderStateBinding>(MaterialBindingAddress(R(record).bindings, i)).state), 0u);
    }
  }
  MaterialBindingsResize(record, 0);
  EXPECT_EQ(uint32_t(R(record).bindings), 0u) << "no walk reaches the freed block";
  EXPECT_EQ(R(record).binding_count, 0u);
  core::HeapFreeLocked(record);
  // The heap must be back at its starting level: a resize that moved the array without freeing the
  // old block would show up here.
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MaterialEditsTest, StagesThatMoveStayLinkedAndDroppedStagesGiveTheirTexturesBack) {
  NewSlots();
  const uint32_t record = NewRecord();
  MaterialStagesResize(record, 3);
  ASSERT_EQ(R(record).stage_count, 3u);
  std::vector<uint32_t> textures;
  std::vector<uint16_t> entries;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(uint32_t(Stage(record, i).slot.entry_index), kNoTextureSlotEntry) << "new stages are bound to nothing";
    // Each texture starts with a count of 2, so a stage that gives its texture back leaves 1, and
    // the count can be read without the texture being destroyed.
    textures.push_back(NewTexture(2));
    At<TextureSlot>(SlotOf(record, i)).own = textures.back();
    entries.push_back(TextureSlotEntryAlloc());
    TextureSlotTableLink(SlotEntryAddress(entries.back()), SlotOf(record, i), 1);
  }
  // The extra block is allocated after the stage array to take the room behind it, so growing to 4
  // has to move the stages. It is freed only after the resize, or the array could still expand
  // where it stands.
  const uint32_t hole = Zeroed(0x100);  // the array cannot grow in place
  MaterialStagesResize(record, 4);
  core::HeapFreeLocked(hole);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TextureSlotEntry& e = SlotEntry(entries[i]);
    // SlotOf is evaluated after the move and so gives the new address. An entry still holding the
    // old one would point into freed memory.
    EXPECT_EQ(uint32_t(e.bindings), SlotOf(record, i)) << "the entry chains the stage at its new address";
    EXPECT_EQ(uint32_t(e.use_count), 1u) << "and counts it once, so the entry stays";
    EXPECT_EQ(uint32_t(Stage(record, i).slot.entry_index), entries[i]);
  }
  EXPECT_EQ(uint32_t(Stage(record, 3).slot.own), 0u);
  // Shrinking from 4 to 1 drops stages 1 to 3. Stages 1 and 2 release their textures, from 2 to 1,
  // while stage 0 keeps its texture at 2 and its entry link.
  MaterialStagesResize(record, 1);
  EXPECT_EQ(R(record).stage_count, 1u);
  EXPECT_EQ(uint32_t(SlotEntry(entries[0]).bindings), SlotOf(record, 0)) << "stage 0 stays registered";
  EXPECT_EQ(Count(textures[1]), 1u) << "dropped stages give their textures back";
  EXPECT_EQ(Count(textures[2]), 1u);
  EXPECT_EQ(Count(textures[0]), 2u);
  Release(record);
}

TEST_F(MaterialEditsTest, TexturesGoToTheStageOfTheirKindAndMarkTheOptionWord) {
  NewSlots();
  const uint32_t record = NewRecord();
  const uint32_t plain = NewTexture(1), render = NewTexture(1);
  At<TextureRecord>(render).flags = TextureFlags::kRenderTexture;
  struct Case {
    uint32_t kind;
    bool render;
    uint32_t options_before, options_after;
  } cases[] = {
      {0, false, 0xFFFFFFFF, 0xFFFDFFFF},       // bits 16-17 := 1
      {1, true, 0x0, 0x40000},                  // bits 16-19 := 2 x 2
      {2, false, 0x0000C000 | 0xC0000, 0x30000},  // bit 0x20000 clear: 0xC0000 goes too
      {2, false, 0x20000 | 0xC0000 | 0xC000, 0xF0000},
      {3, false, 0x1234, 0x1234},
      {6, false, 0x0, 0x400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Emptying the array makes each case create its stage afresh; with a stage left over from the
    // same kind, the option word would not be touched.
    MaterialStagesResize(record, 0);
    R(record).options = c.options_before;
    const uint32_t texture = c.render ? render : plain;
    MaterialSetTexture(record, texture, c.kind, 3);
    ASSERT_EQ(R(record).stage_count, 1u);
    const MaterialStage& s = Stage(record, 0);
    EXPECT_EQ(s.sampler, kMaterialTextureKindSamplers[c.kind]);
    EXPECT_EQ(s.addressing, 3);
    const uint8_t level = c.render ? 2 : 1;
    // The level is written twice, from bit 5 and from bit 2: level 1 gives 0x20 | 0x04 = 0x24, and
    // level 2, used for render textures, gives 0x40 | 0x08 = 0x48.
    EXPECT_EQ(s.filter, uint8_t((level << 5) | (level << 2)));
    EXPECT_EQ(uint32_t(s.slot.resolved), texture);
    EXPECT_EQ(uint32_t(R(record).options), c.options_after);
  }
  // A kind whose stage exists changes only that stage.
  MaterialSetTexture(record, plain, 1, 2);
  ASSERT_EQ(R(record).stage_count, 2u);
  // The filter starts as 0x27, whose low two bits are 3. Setting a render texture replaces the
  // level fields and keeps those bits: 0x48 | 0x03 = 0x4B.
  Stage(record, 1).filter = 0x25 | 0x02;
  R(record).options = 0;
  MaterialSetTexture(record, render, 1, 4);
  EXPECT_EQ(R(record).stage_count, 2u);
  EXPECT_EQ(Stage(record, 1).addressing, 4);
  EXPECT_EQ(Stage(record, 1).filter, uint8_t((2 << 5) | (2 << 2) | 0x03)) << "bits 0-1 are kept";
  EXPECT_EQ(uint32_t(Stage(record, 1).slot.resolved), render);
  EXPECT_EQ(uint32_t(R(record).options), 0u) << "the option word is marked only for a new stage";
  EXPECT_EQ(MaterialFindStage(record, 1), MaterialStageAddress(R(record).stages, 1));
  EXPECT_EQ(MaterialFindStage(record, 4), 0u);
  EXPECT_EQ(MaterialFindStage(record, 7), 0u);
  Release(record);
}

// Channel entries exist for set channel bits only, channel 0's first: a setter finds its entry by
// position.
TEST_F(MaterialEditsTest, ChannelSettersAddressTheEntryByItsPositionAmongTheSetBits) {
  const uint32_t record = NewRecord();
  // Channel 1 is set while channel 0 is absent, so its entry sits at position 0. Using the channel
  // number as an index would read past the single entry. The high four bits of channel_info hold
  // the number of entries.
  MaterialSetChannelValue(record, 1, 0.5f);
  EXPECT_EQ(R(record).flags, MaterialRecordFlags::kChannel1);
  EXPECT_EQ(R(record).channel_info >> 4, 1) << "one entry";
  ASSERT_EQ(MaterialChannelEntry(record, 1), uint32_t(R(record).channels));
  EXPECT_EQ(MaterialChannelEntry(record, 0), 0u);
  EXPECT_EQ(At<MaterialChannel>(R(record).channels).groups, scene::MaterialChannelGroups::kSingle);
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(R(record).channels, scene::kChannelSingleCurve)), 0.5f);

  MaterialSetChannelPairA(record, 0, 2.0f, 3.0f);
  EXPECT_EQ(R(record).channel_info >> 4, 2);
  // Adding channel 0 put its entry in front, so both addresses are looked up again; the place
  // where channel 1 was found before now belongs to channel 0.
  const uint32_t first = MaterialChannelEntry(record, 0), second = MaterialChannelEntry(record, 1);
  EXPECT_EQ(first, MaterialChannelAddress(R(record).channels, 0));
  EXPECT_EQ(second, MaterialChannelAddress(R(record).channels, 1));
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(second, scene::kChannelSingleCurve)), 0.5f)
      << "channel 1's value moved up with its entry";
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(first, scene::kChannelPairACurve)), 2.0f);
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(first, scene::kChannelPairACurve + 1)), 3.0f);
  EXPECT_EQ(At<MaterialChannel>(first).groups, scene::MaterialChannelGroups::kPairA);
  EXPECT_EQ(uint32_t(R(record).options) & 0x300000, 0x300000u);

  // An animated curve becomes a constant; its data goes.
  Animate(scene::MaterialChannelCurve(first, scene::kChannelPairBCurve), 9.0f);
  MaterialSetChannelPairB(record, 0, 4.0f, 5.0f);
  EXPECT_EQ(At<math::CurveRecord>(scene::MaterialChannelCurve(first, scene::kChannelPairBCurve)).kind, 0);
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(first, scene::kChannelPairBCurve)), 4.0f);
  // Groups add up: setting pair B leaves the pair A bit and its values alone.
  EXPECT_EQ(At<MaterialChannel>(first).groups, scene::MaterialChannelGroups::kPairA | scene::MaterialChannelGroups::kPairB);

  // Pair B compares value 1 with one only; the rest turn off at zero.
  MaterialSetChannelPairB(record, 1, 1.0f, 7.0f);
  // Turning channel 1 off removes its whole entry, including the single value 0.5 set earlier. The
  // 7 does not matter, as only the first value is compared.
  EXPECT_EQ(R(record).flags, MaterialRecordFlags::kChannel0) << "value 1 of one turns channel 1 off";
  EXPECT_FLOAT_EQ(CurveAt(scene::MaterialChannelCurve(MaterialChannelEntry(record, 0), scene::kChannelPairACurve)), 2.0f)
      << "channel 0 keeps its values";
  MaterialSetChannelPairA(record, 0, 0.0f, 1.0f);
  EXPECT_EQ(R(record).flags, MaterialRecordFlags::kChannel0) << "pair A needs both values at zero";
  // A zero single value turns the whole channel off even though its pairs hold other values. It
  // was the last one, so the array goes and its pointer becomes zero.
  MaterialSetChannelValue(record, 0, 0.0f);
  EXPECT_EQ(R(record).flags, 0u);
  EXPECT_EQ(uint32_t(R(record).channels), 0u);

  orvix::test::LogCapture log;
  MaterialSetChannelValue(record, 2, 3.0f);
  MaterialSetChannelValue(record, 3, 3.0f);
  EXPECT_EQ(R(record).flags, 0u) << "channel 2 has no entry; others are no channels";
  EXPECT_EQ(uint32_t(R(record).channels), 0u);
  EXPECT_TRUE((log.Count("channel 2 has no entry") > 0));
  Release(record);
}

TEST_F(MaterialEditsTest, ElementSizesComeFromTheTypeOrTheVectorCount) {
  // The type is bits 2 to 4 of the format. Types 1 to 4 take 8 bytes per curve and ignore the
  // count; the others take 16 bytes per counted vector. So 0xE3 | 0x10 = 0xF3 is type 4, 32 bytes
  // whatever its count, while 0xE3 is type 0 and two vectors make 32.
  const struct Case {
    uint8_t format, count;
    uint32_t size;
  } cases[] = {
      {0x04, 9, 8},     {0x08, 0, 16},  {0x0C, 0, 24}, {0x10, 0, 32},  {0x00, 3, 48}, {0x14, 3, 48},
      {0x18, 1, 16},    {0x1C, 255, 4080}, {0x00, 0, 0}, {0xE3 | 0x10, 5, 32}, {0xE3, 2, 32},
  };
  const uint32_t header = Zeroed(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.format) << " " << int(c.count));
    At<ParamElement>(header) = {0x77, 0x66, c.format, c.count};
    EXPECT_EQ(scene::FormatSizeLookup(header), c.size);
  }
}

TEST_F(MaterialEditsTest, ParametersAreAppendedSetInPlaceConvertedAndRemoved) {
  const uint32_t record = NewRecord();
  EXPECT_EQ(FindElementAt20(record, 0), 0u) << "no list";
  EXPECT_EQ(FindElementAt24(record, 0), 0u);

  ElementListBuild(record, kVertexParamList, Header({5, 9, 0x0C, 0}), Floats({1, 2, 3}));  // three curves
  ElementListBuild(record, kVertexParamList, Header({6, 10, 0x00, 1}), Floats({4, 5, 6, 7}));
  ElementListBuild(record, kVertexParamList, Header({7, 11, 0x04, 0}), Floats({8}));
  EXPECT_EQ(List(record, kVertexParamList).item_count, 3u);
  // The list's own 4 bytes come first, then each element as a 4-byte header plus its payload: 24
  // for three curves, 16 for one vector and 8 for one curve, 64 in all.
  EXPECT_EQ(uint32_t(List(record, kVertexParamList).byte_size), 4u + 28 + 20 + 12);
  const uint32_t five = FindElementAt20(record, 5);
  ASSERT_NE(five, 0u);
  EXPECT_EQ(At<ParamElement>(five).reg, 9);
  EXPECT_FLOAT_EQ(Value(five, 2), 3.0f);

  // Set again: in place, and an animated curve keeps its animation.
  Animate(ParamElementCurve(five, 1), 40.0f);
  // The same id and type reuse the element, so its address stays the same. The 20 meant for the
  // animated curve is not stored, and the curve still reads 40.
  ElementListBuild(record, kVertexParamList, Header({5, 9, 0x0C, 0}), Floats({10, 20, 30}));
  EXPECT_EQ(List(record, kVertexParamList).item_count, 3u);
  EXPECT_EQ(FindElementAt20(record, 5), five);
  EXPECT_FLOAT_EQ(Value(five, 0), 10.0f);
  EXPECT_EQ(At<math::CurveRecord>(ParamElementCurve(five, 1)).kind, uint8_t(math::CurveKind::kWave));
  EXPECT_FLOAT_EQ(Value(five, 1), 40.0f);
  EXPECT_FLOAT_EQ(Value(five, 2), 30.0f);

  // Another type: converted keeping the values, then set.
  ElementChangeType(record, 5, 0, kVertexParamList, 0.0f);
  // The address in five is not reused: conversion changes the element's size from 28 to 20 bytes,
  // so it must be found again. The three curves 10, 40 and 30 become the first three floats of one
  // vector, the fourth is 0, and the register now comes from the slot map instead of the 9 given
  // at the start.
  const uint32_t vector = FindElementAt20(record, 5);
  ASSERT_NE(vector, 0u);
  EXPECT_EQ(scene::ElementType(At<ParamElement>(vector)), 0u);
  EXPECT_EQ(At<ParamElement>(vector).count, 1);
  EXPECT_EQ(At<ParamElement>(vector).reg, ParamSlotMap1(5));
  EXPECT_FLOAT_EQ(float(At<be<float>>(ParamElementPayload(vector) + 4)), 40.0f) << "the animated value at the time";
  EXPECT_FLOAT_EQ(float(At<be<float>>(ParamElementPayload(vector) + 12)), 0.0f);
  EXPECT_NE(FindElementAt20(record, 6), 0u) << "the others are still found";
  EXPECT_NE(FindElementAt20(record, 7), 0u);
  // Setting an id with a different type converts it first, so element 6 turns from one vector into
  // two curves and the list still holds three elements.
  ElementListBuild(record, kVertexParamList, Header({6, 10, 0x08, 0}), Floats({-1, -2}));
  const uint32_t six = FindElementAt20(record, 6);
  EXPECT_EQ(scene::ElementType(At<ParamElement>(six)), 2u);
  EXPECT_FLOAT_EQ(Value(six, 0), -1.0f);
  EXPECT_FLOAT_EQ(Value(six, 1), -2.0f);
  EXPECT_EQ(List(record, kVertexParamList).item_count, 3u);

  // Removing the first moves the others down.
  const uint32_t first = uint32_t(R(record).vertex_params) + 4;
  const uint8_t first_id = At<ParamElement>(first).id;
  // The next element starts after this one's 4-byte header and payload, which is how the list is
  // walked. The ids are read from the list because the conversions changed its order.
  const uint8_t second_id = At<ParamElement>(first + 4 + scene::FormatSizeLookup(first)).id;
  // Taken before the removal, which lowers the stored size by the removed element's header and
  // payload: 4 + 8 = 12.
  const uint32_t size = List(record, kVertexParamList).byte_size;
  ElementRemove(record, kVertexParamList, first_id);
  EXPECT_EQ(List(record, kVertexParamList).item_count, 2u);
  EXPECT_EQ(uint32_t(List(record, kVertexParamList).byte_size), size - 12) << "7 (one curve) is first now";
  EXPECT_EQ(FindElementAt20(record, first_id), 0u);
  EXPECT_EQ(FindElementAt20(record, second_id), uint32_t(R(record).vertex_params) + 4) << "the second moved down";
  for (const uint8_t id : {5, 6, 7}) {
    if (id != first_id) {
      EXPECT_NE(FindElementAt20(record, id), 0u) << int(id);
    }
  }
  EXPECT_EQ(FindElementAt24(record, 6), 0u) << "the pixel list is another";
  Release(record);
}

TEST_F(MaterialEditsTest, ParametersFromTemplatesTakeTheirListsRegisters) {
  const uint32_t record = NewRecord();
  MaterialSetParam24(record, kPixelParamWithOption, Floats({1, 2, 3, 4}));
  const uint32_t element = FindElementAt24(record, kParamTemplates[kPixelParamWithOption].id);
  ASSERT_NE(element, 0u);
  // The caller passes only a template index; the element's id comes from the template, and its
  // register from the map of the list it goes into, ParamSlotMap2 for pixel parameters and
  // ParamSlotMap1 for vertex ones.
  EXPECT_EQ(At<ParamElement>(element).reg, ParamSlotMap2(kPixelParamWithOption));
  EXPECT_FLOAT_EQ(Value(element, 3), 4.0f);
  EXPECT_EQ(uint32_t(R(record).options) & kPixelParamOptionBit, kPixelParamOptionBit);
  MaterialSetParam20(record, 0, Floats({1, 2, 3, 4}));
  const uint32_t vertex = FindElementAt20(record, 0);
  ASSERT_NE(vertex, 0u);
  EXPECT_EQ(At<ParamElement>(vertex).reg, ParamSlotMap1(0));
  EXPECT_FLOAT_EQ(float(At<be<float>>(ParamElementPayload(vertex) + 8)), 3.0f);
  orvix::test::LogCapture log;
  // The template count is the first index out of range; it is refused with a log line.
  MaterialSetParam20(record, kParamTemplateCount, Floats({1}));
  EXPECT_TRUE((log.Count("past the") > 0));
  Release(record);
}

// The list's size is 16 bits and its count 8: an append past either is refused.
TEST_F(MaterialEditsTest, AppendsPastTheListsLimitsAreRefused) {
  const uint32_t record = NewRecord();
  const uint32_t values = Zeroed(kParamElementPayloadLimit);
  // Each element takes 4 + 255 × 16 = 4,084 bytes, so sixteen of them and the list's own 4 bytes
  // make 65,348, still under the 16-bit limit of 65,535.
  for (uint32_t id = 0; id < 16; ++id) ElementListBuild(record, kPixelParamList, Header({uint8_t(id), 0, 0, 255}), values);
  EXPECT_EQ(List(record, kPixelParamList).item_count, 16u);
  orvix::test::LogCapture log;
  ElementListBuild(record, kPixelParamList, Header({16, 0, 0, 255}), values);
  EXPECT_EQ(List(record, kPixelParamList).item_count, 16u) << "65,348 bytes and 4,084 more do not fit";
  EXPECT_TRUE((log.Count("does not fit") > 0));
  EXPECT_EQ(FindElementAt24(record, 16), 0u);

  const uint32_t other = NewRecord();
  // These elements are small, 12 bytes each, so the list ends at 3,064 bytes and it is the 8-bit
  // count that stops id 255. Without the refusal the count would wrap from 255 to 0.
  for (uint32_t id = 0; id < 256; ++id) ElementListBuild(other, kVertexParamList, Header({uint8_t(id), 0, 0x04, 0}), Floats({1}));
  EXPECT_EQ(List(other, kVertexParamList).item_count, 255u) << "the 256th element is refused";
  EXPECT_EQ(uint32_t(List(other, kVertexParamList).byte_size), 4u + 255 * 12);
  Release(other);
  Release(record);
}

}  // namespace
}  // namespace tarn::render

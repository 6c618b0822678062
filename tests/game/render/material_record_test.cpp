// Material records: reading (channels, state 56, samplers, blocks), the channel changes, the copy
// and the clear, and the collector step.
#include "game/render/material_record.h"

#include <gtest/gtest.h>

#include <bit>

#include "game/core/heap_collector.h"
#include "game/math/curves/curve.h"
#include "game/render/device_shader_tables.h"
#include "game/render/material_param_block.h"
#include "game/render/resources/texture_slot_services.h"
#include "tests/game/render/material_test_support.h"
#include "tests/support/log_capture.h"

namespace tarn::render {
namespace {

using scene::MaterialChannel;
using tools::ChannelDesc;
using tools::MaterialRecordDesc;

// The five curves hold first, first + 1 and so on to first + 4, so one value tells both the
// channel and the curve it came from: curve 4 of Channel(20, 3) reads 24. The tests read the first
// byte back as stream_byte.
ChannelDesc Channel(float first, uint8_t byte) {
  ChannelDesc c;
  c.bytes[0] = byte;
  c.bytes[1] = uint8_t(byte + 1);
  for (int i = 0; i < 5; ++i) c.curves.push_back(tools::ConstantCurve(first + float(i)));
  return c;
}

class MaterialRecordTest : public test::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // Unit i gets the word 0x40 + i. A mapped sampler of unit 3 therefore reads 0x43, and a
    // sampler of 0 can only mean that no word of the table was used.
    for (uint32_t i = 0; i < kSamplerUnitCount; ++i) g_device_shader_tables->sampler_units[i] = 0x40 + i;
  }
  // Writes desc out as a stream and reads it into a zeroed record. The caller gives back what the
  // record holds with MaterialRecordClear; the record's own block stays allocated after that and
  // needs a free of its own where a test counts bytes.
  uint32_t Read(const MaterialRecordDesc& desc) {
    SetStream(tools::WriteMaterialRecord(desc));
    const uint32_t record = Zeroed(sizeof(MaterialRecord));
    MaterialRecordRead(record);
    return record;
  }
  MaterialRecord& R(uint32_t record) { return At<MaterialRecord>(record); }
  // The address is worked out from the record's channels field on every call, so the helper stays
  // right after a flag change or a collection has replaced the array. A reference kept across such
  // a step would not.
  const MaterialChannel& Ch(uint32_t record, uint32_t i) {
    return At<MaterialChannel>(MaterialChannelAddress(R(record).channels, i));
  }
  float CurveValue(uint32_t record, uint32_t channel, uint32_t curve) {
    return CurveAt(scene::MaterialChannelCurve(MaterialChannelAddress(R(record).channels, channel), curve));
  }
  const RenderStateBinding& State(uint32_t record, uint32_t i) {
    // A binding is a state and value pair of 8 bytes.
    return At<RenderStateBinding>(R(record).bindings + 8 * i);
  }
  const MaterialStage& Sampler(uint32_t record, uint32_t i) {
    return At<MaterialStage>(MaterialStageAddress(R(record).stages, i));
  }
};

TEST_F(MaterialRecordTest, ChannelsAreReadInTheirOrder) {
  struct Case {
    uint8_t flags;
    uint32_t channels;
    uint32_t material_bits;
  } cases[] = {{0x6, 2, 0x300000}, {0x4, 1, 0x200000}, {0x2, 1, 0x100000}, {0x0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.flags));
    MaterialRecordDesc desc;
    desc.flags = c.flags;
    // An option bit from the stream itself, to show that the channel bits are added to it and do
    // not replace it: flags 0x6 end as 0x300001.
    desc.material_flags = 0x1;
    for (uint32_t i = 0; i < c.channels; ++i) desc.channels.push_back(Channel(float(10 * i), uint8_t(2 * i + 1)));
    const uint32_t record = Read(desc);
    EXPECT_EQ(R(record).channel_info >> 4, c.channels);
    EXPECT_EQ(uint32_t(R(record).options), 0x1 | c.material_bits);
    for (uint32_t i = 0; i < c.channels; ++i) {
      EXPECT_EQ(Ch(record, i).stream_byte, 2 * i + 1);
      EXPECT_FLOAT_EQ(CurveValue(record, i, 4), float(10 * i + 4));
    }
    // The reader has to take exactly what was written; one channel too few or too many would show
    // here even where the values happen to agree.
    EXPECT_EQ(BytesLeft(), 0u);
    MaterialRecordClear(record);
  }
}

TEST_F(MaterialRecordTest, ChannelChangesKeepTheDataOfTheChannelThatStays) {
  MaterialRecordDesc both;
  both.flags = 0x6;
  both.channels = {Channel(0, 1), Channel(20, 3)};
  const uint32_t record = Read(both);
  // Dropping flag 0x2 removes the first channel, so the one with curves 20 to 24 moves down to
  // index 0.
  MaterialChannelsSetFlags(record, 0x4);
  EXPECT_EQ(R(record).channel_info >> 4, 1);
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 0), 20.0f) << "the former channel 1";
  EXPECT_EQ(Ch(record, 0).stream_byte, 3);

  // Bringing flag 0x2 back puts a new channel in front. Curve 3 is the telling one: it would read
  // 23 if copied from the channel that stayed and 3 if the dropped channel came back, while a new
  // channel has 1.
  MaterialChannelsSetFlags(record, 0x6);
  EXPECT_EQ(R(record).channel_info >> 4, 2);
  EXPECT_FLOAT_EQ(CurveValue(record, 1, 0), 20.0f) << "the bit-0x4 channel moves to channel 1";
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 3), 1.0f) << "channel 0 is a new channel, without channel 1's values";
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 0), 0.0f);
  EXPECT_EQ(Ch(record, 0).groups, 0);
  MaterialChannelsSetFlags(record, 0x0);
  EXPECT_EQ(uint32_t(R(record).channels), 0u);
  EXPECT_EQ(uint32_t(R(record).options) & 0x300000, 0u);
  MaterialChannelsSetFlags(record, 0x2);
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 3), 1.0f) << "a new channel's curves are zero, zero, zero, one, one";
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 2), 0.0f);
  MaterialRecordClear(record);
}

TEST_F(MaterialRecordTest, TheState56PairComesFirstAndNamesTheChannelInfo) {
  MaterialRecordDesc desc;
  // State 56 is given last and twice. Both pairs move to the front in their order, which leaves
  // state 10 at index 2, and the first of them counts: the low four bits of 0x37 are 7, where the
  // second pair would give 5.
  desc.states = {{10, 1}, {20, 2}, {56, 0x37}, {56, 0x05}};
  uint32_t record = Read(desc);
  EXPECT_EQ(State(record, 0).state, 56u);
  EXPECT_EQ(State(record, 0).value, 0x37u);
  EXPECT_EQ(State(record, 2).state, 10u);
  // The description leaves flag 0x10 out, so the reader has set it because of the pair.
  EXPECT_EQ(R(record).flags & 0x10, 0x10);
  EXPECT_EQ(R(record).channel_info & 0xF, 0x7);
  MaterialRecordClear(record);

  // With flag 0x10 the stream carries a value of its own for state 56. Its low four bits, 0xB, are
  // kept in place of the pair's 7.
  desc.flags = 0x10;
  desc.state56 = 0x2B;
  record = Read(desc);
  EXPECT_EQ(R(record).channel_info & 0xF, 0xB) << "the stored value wins over the pair's";
  EXPECT_EQ(State(record, 0).state, 56u);
  MaterialRecordClear(record);
}

TEST_F(MaterialRecordTest, SamplersMapTheirUnitsFiltersAndAddresses) {
  MaterialRecordDesc desc;
  desc.samplers = {{tools::kNoStreamId, 3, 9, 4, 5, 4}, {tools::kNoStreamId, 1, 2, 1, 2, 3}, {tools::kNoStreamId, 200, 0, 2, 1, 1}};
  // The capture has to be in place before the read, because the message about unit 200 is logged
  // while the record is being read.
  orvix::test::LogCapture log;
  const uint32_t record = Read(desc);
  const MaterialStage& a = Sampler(record, 0);
  EXPECT_EQ(a.sampler, 0x43);
  EXPECT_EQ(a.addressing, 9);
  EXPECT_EQ(a.extra, 3 << 4);
  // Two codes are packed into one value: 7 << 5 is 0xE0 and 6 << 2 is 0x18, together 0xF8.
  EXPECT_EQ(a.filter, (7 << 5) | (6 << 2)) << "filter 5 becomes code 7";
  EXPECT_EQ(Sampler(record, 1).filter, (1 << 5) | (2 << 2));
  EXPECT_EQ(Sampler(record, 2).sampler, 0) << "a unit past the table reads no word";
  EXPECT_EQ(log.Count("sampler unit 200 is past the table of 16"), 1u);
  EXPECT_EQ(a.slot.entry_index, kNoTextureSlotEntry);
  // The sampler with the bad unit is still read to its end, so whatever follows it in a stream
  // stays in step.
  EXPECT_EQ(BytesLeft(), 0u);
  MaterialRecordClear(record);
}

TEST_F(MaterialRecordTest, CopiesAreIndependentAndACopyOntoItselfChangesNothing) {
  // Taken before the texture, the stream and the records exist, so the comparison at the end
  // covers everything the test allocates.
  const uint32_t before = UsedBytes();
  const uint32_t texture = NewTexture(1);
  MaterialRecordDesc desc;
  desc.flags = 0x14;
  desc.state56 = 3;
  desc.material_flags = 0x42;
  desc.states = {{56, 3}, {60, 9}};
  desc.samplers = {{tools::kNoStreamId, 1, 1, 1, 1, 1}};
  desc.block1 = {{0, 0, 1, {1, 2, 3, 4}, {}}};
  desc.block2 = {{1, 1 << 2, 0, {}, {tools::ConstantCurve(8)}}};
  desc.channels = {Channel(5, 1)};
  const uint32_t source = Read(desc);
  MaterialStageSetTexture(MaterialStageAddress(R(source).stages, 0), texture);
  // One reference is the test's own and one is the stage's. The copy makes it three, and clearing
  // both records brings it back to one.
  EXPECT_EQ(Count(texture), 2u);
  const uint32_t copy = Zeroed(sizeof(MaterialRecord));
  MaterialRecordCopy(copy, source);
  EXPECT_EQ(R(copy).flags, 0x14);
  EXPECT_EQ(R(copy).channel_info, R(source).channel_info);
  EXPECT_EQ(uint32_t(R(copy).options), uint32_t(R(source).options));
  EXPECT_NE(uint32_t(R(copy).bindings), uint32_t(R(source).bindings));
  EXPECT_EQ(State(copy, 1).value, 9u);
  EXPECT_EQ(uint32_t(Sampler(copy, 0).slot.resolved), texture);
  EXPECT_EQ(Count(texture), 3u) << "the copy holds its own reference";
  EXPECT_NE(uint32_t(R(copy).pixel_params), uint32_t(R(source).pixel_params));
  // A 4-byte head and one 4-byte element come before the values, so the only curve of block 2
  // starts at offset 8.
  EXPECT_FLOAT_EQ(CurveAt(uint32_t(R(copy).pixel_params) + 8), 8.0f);
  EXPECT_FLOAT_EQ(CurveValue(copy, 0, 1), 6.0f);
  // These bytes include the addresses of the record's arrays. A copy onto itself that released or
  // allocated any of them anew would change an address or a count here.
  const std::vector<uint8_t> bytes(&At<uint8_t>(source), &At<uint8_t>(source) + sizeof(MaterialRecord));
  MaterialRecordCopy(source, source);
  EXPECT_EQ(std::vector<uint8_t>(&At<uint8_t>(source), &At<uint8_t>(source) + sizeof(MaterialRecord)), bytes);
  MaterialRecordClear(copy);
  MaterialRecordClear(source);
  EXPECT_EQ(R(source).flags, 0);
  EXPECT_EQ(Count(texture), 1u);
  // Clearing gives back the arrays and references but not the record blocks, which Read and Zeroed
  // allocated; without these frees the byte count could not return to its start.
  core::HeapFreeLocked(copy);
  core::HeapFreeLocked(source);
  core::HeapFreeLocked(texture);
  FreeStream();
  EXPECT_EQ(UsedBytes(), before);
}

TEST_F(MaterialRecordTest, ItemsWithoutABlockEndTheStream) {
  MaterialRecordDesc desc;
  desc.block1 = {{0, 0, 1, {1, 2, 3, 4}, {}}};
  // One item is announced with a block of size 0, so its data has no place to go and the read
  // stops there. Had the channel behind it been read, curve 4 would hold 1 + 4 = 5.
  desc.block1_size = 0;
  desc.flags = 0x2;
  desc.channels = {Channel(1, 1)};
  orvix::test::LogCapture log;
  const uint32_t record = Read(desc);
  EXPECT_EQ(uint32_t(R(record).vertex_params), 0u);
  EXPECT_EQ(log.Count("1 items of parameter block 1 come without a block"), 1u);
  EXPECT_FLOAT_EQ(CurveValue(record, 0, 4), 0.0f) << "nothing after them is read as a channel";
  MaterialRecordClear(record);
}

TEST_F(MaterialRecordTest, TheCollectorMovesEveryArrayCurveAndBindingTexture) {
  // Allocated first and freed just before the collection, so that there is free space below the
  // blocks of the test for the collector to move them into. That is why each new address is
  // expected to be lower.
  const uint32_t hole = core::NewLocked(0x4000);
  const uint32_t texture = NewTexture(1);
  MaterialRecordDesc desc;
  desc.flags = 0x2;
  desc.states = {{60, 1}};
  desc.samplers = {{tools::kNoStreamId, 1, 1, 1, 1, 1}};
  desc.block1 = {{0, 1 << 2, 0, {}, {tools::ConstantCurve(8)}}};
  desc.channels = {Channel(2, 1)};
  const uint32_t record = Read(desc);
  MaterialStageSetTexture(MaterialStageAddress(R(record).stages, 0), texture);
  core::HeapFreeLocked(hole);
  // A copy by value: the collection moves the record and rewrites its fields, and the old
  // addresses are needed for the comparison.
  const MaterialRecord old = R(record);
  uint32_t moved_record = record;
  // GcRelocatePointer answers 0 for a block that stays where it is, so the old address is then
  // kept. What the record holds is marked through its new address.
  SetRoots([&] {
    moved_record = core::GcRelocatePointer(record, 0);
    if (moved_record == 0) moved_record = record;
    GcMarkMaterialRecord(moved_record);
  });
  core::GcCollect();
  const MaterialRecord& r = R(moved_record);
  EXPECT_LT(uint32_t(r.bindings), uint32_t(old.bindings));
  EXPECT_LT(uint32_t(r.stages), uint32_t(old.stages));
  EXPECT_LT(uint32_t(r.vertex_params), uint32_t(old.vertex_params));
  EXPECT_LT(uint32_t(r.channels), uint32_t(old.channels));
  // This callback reaches the texture only through the record's stage. The move changes its
  // address but not its count, which is still the test's reference and the stage's.
  const uint32_t resolved = Sampler(moved_record, 0).slot.resolved;
  EXPECT_LT(resolved, texture);
  EXPECT_EQ(Count(resolved), 2u);
  EXPECT_FLOAT_EQ(CurveValue(moved_record, 0, 0), 2.0f);
}

}  // namespace
}  // namespace tarn::render

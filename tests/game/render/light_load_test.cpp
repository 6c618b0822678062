// The light load stream: the byte examples of formats 0 to 3 through TypedLoadDispatch, the range
// rules, the packed intensity and the load flag, curves through the registry, and records cut short
// or of an unknown format refused without a read outside their block.
#include "game/render/lights/light_load.h"

#include <gtest/gtest.h>

#include <bit>
#include <utility>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_block.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/math/curves/curve_resource.h"
#include "game/math/curves/curve.h"
#include "bridge/guest_function.h"
#include "game/math/ufloat16.h"
#include "game/objects/creation/game_object_load.h"
#include "game/render/lights/light_copy.h"
#include "game/render/lights/light_frame.h"
#include "game/render/lights/light_slots.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/object_light_links.h"
#include "game/render/object_lights.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "game/render/resources/cube_texture_set.h"
#include "game/scene/draw_key.h"
#include "game/scene/object_light_gathering.h"
#include "tests/support/child_run.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tests/support/log_capture.h"
#include "tools/light_records/light_record_writer.h"

namespace tarn::math {
namespace {
// Stands in the curve's own namespace so that the macro can be given the loader's unqualified
// name; the light tests register the resulting guest address.
uint32_t CurveLoadAddress() { return TARN_GUEST_ADDRESS(CurveResourceLoad); }
}  // namespace
}  // namespace tarn::math

namespace tarn::render {
namespace {

using Bytes = std::vector<uint8_t>;
using tools::LightRecordDesc;
using tools::WriteLightRecord;

// 19 bytes: type 1, format 0, then flag word 0x0800, state 5, colour 0x2040FF80, intensity 1 and
// the 16-bit ranges 12 and 1.
const Bytes kSphereFormat0 = {0x01, 0x00, 0x00, 0x08, 0x05, 0x80, 0xFF, 0x40, 0x20,
                              0x00, 0x00, 0x80, 0x3F, 0x00, 0x4A, 0x00, 0x3C};

constexpr uint32_t kCurveId = 0x100;
constexpr uint32_t kLinkId = 0x200;     // a blob of the game objects' kind
constexpr uint32_t kTextureId = 0x201;  // a blob of the cube texture sets' kind
constexpr uint32_t kPendingId = 0x300;  // a 20-byte block whose third word is kTextureId
// One word shorter than kPendingId's block, so 16 bytes in place of 20. Its third word is still
// kTextureId, so its size alone is what gets it refused.
constexpr uint32_t kShortPendingId = 0x301;
constexpr uint32_t kPendingLinkId = 0x302;  // a 20-byte block whose third word is kLinkId

// 53 bytes: type 2, format 6, then flag word 0, state 5, colour 0x2040FF80, intensity 1, far 12,
// near 1, inner 10, outer 20 and six zero range-pair floats.
const Bytes kConeFormat6 = [] {
  Bytes b = {0x02, 0x06, 0x00, 0x00, 0x05, 0x80, 0xFF, 0x40, 0x20, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x40, 0x41,
             0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x41};
  // The bytes listed above come to 29, header included; 24 zero bytes for the six floats make 53.
  b.resize(b.size() + 24, 0);
  return b;
}();

// Puts records into the resource directory as its current block and loads them through
// TypedLoadDispatch. An archive beside them supplies the curve, link, texture and pending ids that
// the records refer to.
class LightLoadTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    math::CurveWaveStaticInit();
    RegisterHandlers();
    const uint32_t loads = registry() + offsetof(core::ResourceRegistry, load_handlers);
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, math::kCurveResourceType, math::CurveLoadAddress()));
    // Game objects and cube texture sets are loaded as plain blobs here, which is enough to see
    // whether a light acquired them. Curves keep their real loader.
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, objects::kGameObjectLoadKind, test::BlobLoadAddress()));
    ASSERT_TRUE(core::ResourceHandlerRegister(loads, kCubeTextureSetType, test::BlobLoadAddress()));
    tools::DataArchiveWriter w;
    tools::MaterialStream table;
    table.U32(2).U16(2).F32(0).F32(1).F32(1).F32(10);  // a key table
    w.Add(kCurveId, math::kCurveResourceType, {}, table.bytes);
    const uint8_t blob[] = {1, 2, 3, 4};
    w.Add(kLinkId, objects::kGameObjectLoadKind, {}, blob);
    w.Add(kTextureId, kCubeTextureSetType, {}, blob);
    w.Add(kPendingId, test::kBlobType, {0, kTextureId, 0, 0}, {});
    w.Add(kShortPendingId, test::kBlobType, {0, kTextureId, 0}, {});
    w.Add(kPendingLinkId, test::kBlobType, {0, kLinkId, 0, 0}, {});
    ASSERT_TRUE(Open(w));
  }
  void TearDown() override {
    // The lights go first, while the registry and directory their resources came from are still
    // up; the base class takes those down last.
    for (uint32_t light : lights_) LoadedRecordFree(light);
    for (uint32_t block : blocks_) core::HeapFreeLocked(block);
    DataArchiveTest::TearDown();
  }
  // Opens ids and bytes as the directory's block and reads one record into a new light.
  uint32_t Load(const Bytes& bytes, const std::vector<uint32_t>& ids = {}) {
    // ids are the 32-bit words stored ahead of the record's bytes. The two are read through
    // separate cursors, so a test can cut one short and leave the other whole.
    const uint32_t block = test::DirectoryBlockPut(directory(), ids, bytes);
    EXPECT_NE(block, 0u);
    blocks_.push_back(block);
    // Each call makes a new light, and light_ refers to the latest. To load into an existing
    // light, tests put the block themselves and call TypedLoadDispatch.
    light_ = LoadedRecordCreate();
    EXPECT_NE(light_, 0u);
    lights_.push_back(light_);
    // A 0 is not by itself a failure: the format 0 example loads completely with it, and a cut
    // record gives 0 as well. Tests have to look at the fields and the bytes left too.
    result_ = TypedLoadDispatch(light_);
    return result_;
  }
  uint32_t Load(const LightRecordDesc& d) {
    const tools::MaterialStream s = WriteLightRecord(d);
    return Load(s.bytes, s.words);
  }
  uint32_t BytesLeft() { return core::LoadStream::Open().bytes_left(); }
  // The id cursor starts at the head of the block and moves 4 bytes per id, so 8 means two ids.
  // The result is in bytes and is right only while the last entry of blocks_ is the block that was
  // loaded.
  uint32_t IdsRead() { return uint32_t(directory().word_table) - uint32_t(blocks_.back()); }
  // Blobs are not game objects or texture sets: the test lets go of them itself.
  void DropBlobs(uint32_t light) {
    // Clearing the fields keeps LoadedRecordFree from releasing a blob as if it were a game object
    // or a texture set.
    LoadedRecord& r = At<LoadedRecord>(light);
    r.link_object = 0;
    if (r.render_set != 0) At<RenderSet>(r.render_set).texture_slot = 0;
  }
  // Counts from the start of the bytes and leaves out the ids, so the two header bytes are
  // included.
  uint32_t Consumed() { return uint32_t(directory().block_cursor) - uint32_t(directory().payload_start); }
  LoadedRecord& L() { return At<LoadedRecord>(light_); }
  uint16_t Packed(float value) {
    math::UFloat16 p;
    math::FloatToUFloat16(&p, value);
    return p.bits;
  }
  uint32_t light_ = 0;
  uint32_t result_ = 0;
  std::vector<uint32_t> lights_, blocks_;
};

TEST_F(LightLoadTest, TheFormat0ExampleLoadsASphereLight) {
  EXPECT_EQ(Load(kSphereFormat0), 0u);
  EXPECT_EQ(Consumed(), 17u) << "the header and 15 bytes";
  const LoadedRecord& r = L();
  EXPECT_EQ(r.type, 1);
  // The stored flag word is kept and kLoaded added to it.
  EXPECT_EQ(r.flags, 0x0800 | LightFlags::kLoaded);
  EXPECT_EQ(r.state, 5);
  // The stream is little-endian: the bytes 80 FF 40 20 give 0x2040FF80. From the top byte down
  // that is alpha 0x20, red 0x40, green 0xFF and blue 0x80.
  EXPECT_EQ(r.colour_word, 0x2040FF80u);
  EXPECT_EQ(r.intensity, 1.0f);
  // The half 0x4A00 has exponent 18 and half of the mantissa's range: 1.5 * 2^(18 - 15) = 12.
  EXPECT_EQ(r.far_range, 12.0f);
  EXPECT_EQ(r.near_range, 1.0f);
  EXPECT_EQ(r.extra_value, kExtraValueDefault) << "format 0 has no extra value";
  // This format stores no outer radius; it is derived from the far range.
  EXPECT_EQ(r.outer_radius, 12.0f * kOuterRadiusFactor);
  EXPECT_EQ(r.colour.r, float(0x40) * kLightColourByteScale);
  EXPECT_EQ(r.colour.g, float(0xFF) * kLightColourByteScale);
  EXPECT_EQ(r.colour.b, float(0x80) * kLightColourByteScale);
  EXPECT_EQ(r.colour.a, float(0x20) * kLightColourByteScale);
  EXPECT_EQ(r.current_colour.g, r.colour.g);
  EXPECT_EQ(r.packed_intensity, Packed(1.0f));
  EXPECT_EQ(r.pending_id, kNoLightId);
  EXPECT_EQ(r.render_set_id, kNoLightId);
  EXPECT_EQ(r.load_count, kLoadCountDefault);
}

TEST_F(LightLoadTest, FormatsAddTheirFieldsByTheFlagWord) {
  Bytes format1 = kSphereFormat0;
  // Turns the example into format 1 by its second byte alone. With flag 0x0800 the next four bytes
  // become the extra value, so the two halves are read as one float and full-size ranges have to
  // follow.
  format1[1] = 1;
  for (float f : {3.0f, 2.0f}) {
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    // Appends each float with its lowest byte first, as the stream stores them.
    for (int b = 0; b < 4; ++b) format1.push_back(uint8_t(bits >> (8 * b)));
  }
  EXPECT_EQ(Load(format1), 0u);
  // The halves lie as 00 4A 00 3C, which read as one little-endian word is 0x3C004A00.
  EXPECT_EQ(L().extra_value, std::bit_cast<float>(0x3C004A00u)) << "the four bytes after the intensity";
  EXPECT_EQ(L().far_range, 3.0f);
  EXPECT_EQ(L().near_range, 2.0f);
  EXPECT_EQ(BytesLeft(), 0u);

  LightRecordDesc cascades;
  cascades.type = 3;
  cascades.format = 2;
  cascades.flags = 0x4800;
  cascades.extra_value = 7;
  cascades.packed_level = 0x9400;
  cascades.far_range = 99;  // not written: type 3 has no ranges
  EXPECT_EQ(Load(cascades), 1u);
  EXPECT_EQ(L().extra_value, 7.0f);
  EXPECT_EQ(L().packed_level, 0x9400);
  EXPECT_EQ(L().loaded_packed_level, 0x9400);
  // The near range is 0, so the rules lift far to 0 plus the minimum span and then the outer
  // radius to one span above far. That explains the doubled span on the next line.
  EXPECT_EQ(L().far_range, kLightMinimumSpan) << "no ranges read; the range rules still apply";
  EXPECT_EQ(L().outer_radius, kLightMinimumSpan + kLightMinimumSpan);
  EXPECT_EQ(BytesLeft(), 0u);

  LightRecordDesc cone;
  cone.type = 2;
  cone.format = 2;
  cone.far_range = 8;
  cone.near_range = 2;
  cone.inner_angle = 0.5f;
  cone.outer_angle = 0.75f;
  EXPECT_EQ(Load(cone), 0u);
  EXPECT_TRUE(L().far_range == 8.0f && L().near_range == 2.0f && L().inner_angle == 0.5f && L().outer_angle == 0.75f);

  LightRecordDesc marker;
  marker.type = 4;
  marker.format = 1;
  marker.far_range = 4;
  marker.near_range = 1;
  EXPECT_EQ(Load(marker), 0u);
  EXPECT_EQ(L().far_range, 4.0f);
  EXPECT_EQ(L().render_set, 0u) << "formats 0 to 3 make no render set";
}

TEST_F(LightLoadTest, HalfFloatsHaveNoSubnormalsAndNoInfinities) {
  struct Case {
    // The largest exponent, 31, is treated like any other: 0x7C00 is 2^16 = 65536 and 0x7FFF is
    // 65536 * (1 + 1023/1024) = 131008. Exponent 0 gives zero and keeps the sign, whatever the
    // mantissa.
    uint16_t half;
    float value;
  } cases[] = {{0x3C00, 1.0f}, {0x4A00, 12.0f}, {0x7C00, 65536.0f}, {0x7FFF, 131008.0f},
               {0x0001, 0.0f}, {0x8200, -0.0f}, {0xC000, -2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half);
    // Bits are compared because -0.0 == 0.0 holds for floats, and a lost sign would go unnoticed.
    EXPECT_EQ(std::bit_cast<uint32_t>(LightHalfDecode(c.half)), std::bit_cast<uint32_t>(c.value));
  }
}

TEST_F(LightLoadTest, AlphaIsNeverScaledByTheIntensity) {
  LightRecordDesc d;
  // Only the alpha byte is set, and the intensity is 3, so a scaled alpha would come out at three
  // times the expected value.
  d.colour_word = 0xFF000000;
  d.intensity = 3.0f;
  Load(d);
  EXPECT_EQ(L().colour.r, 0.0f);
  EXPECT_EQ(L().colour.b, 0.0f);
  EXPECT_EQ(L().colour.a, 255.0f * kLightColourByteScale);
  d.colour_word = 0x00FF0000;
  Load(d);
  // The red byte with the same intensity is multiplied, which shows that the 3 did reach the
  // colour.
  EXPECT_EQ(L().colour.r, 255.0f * kLightColourByteScale * 3.0f);
}

TEST_F(LightLoadTest, TheRangeRulesMakeEachUpperValueExceedItsLowerOne) {
  LightRecordDesc d;
  d.format = 1;
  // The far range is below the near one; it becomes 5 plus the minimum span, and the outer radius
  // has to end up above that.
  d.near_range = 5;
  d.far_range = 3;
  Load(d);
  EXPECT_EQ(L().far_range, 5.0f + kLightMinimumSpan);
  EXPECT_GT(L().outer_radius, L().far_range);

  // A light made without a stream lets the test set pairs that no record here carries and then run
  // the final load step alone.
  const uint32_t light = LoadedRecordCreate();
  ASSERT_NE(light, 0u);
  lights_.push_back(light);
  LoadedRecord& r = At<LoadedRecord>(light);
  // The pairs cover the three cases: reversed, in order, and equal. Equal values are raised too,
  // because the upper one must be strictly greater.
  r.first_pair = {2, 1};
  r.second_pair = {1, 2};
  r.third_pair = {4, 4};
  r.inner_angle = 0.5f;
  // A NaN compares false with everything, so it passes through only as long as the rule asks
  // whether the upper value is too small, and not whether it is large enough.
  r.outer_angle = std::bit_cast<float>(0x7FC00000u);  // NaN: kept
  r.intensity = 2.5f;
  // Cleared so that the kLoaded found at the end can only have come from LoadedRecordFinishLoad.
  r.flags = 0;
  LoadedRecordFinishLoad(light);
  EXPECT_EQ(r.first_pair.high, 2.0f + kLightMinimumSpan);
  EXPECT_EQ(r.second_pair.high, 2.0f);
  EXPECT_EQ(r.third_pair.high, 4.0f + kLightMinimumSpan);
  EXPECT_TRUE(std::isnan(float(r.outer_angle)));
  EXPECT_EQ(r.packed_intensity, Packed(2.5f));
  EXPECT_EQ(r.flags, LightFlags::kLoaded);
}

TEST_F(LightLoadTest, Format3TakesItsCurveThroughTheRegistry) {
  LightRecordDesc d;
  d.format = 3;
  // The id 0xFFFFFFFF stands for no curve. It still occupies its word, and that word must be
  // consumed or later ids would be read from the wrong place.
  d.curve_id = 0xFFFFFFFF;
  EXPECT_EQ(Load(d), 1u);
  EXPECT_EQ(L().intensity_curve, 0u);
  // The ids end where the bytes begin, so a cursor that has reached payload_start has read them
  // all.
  EXPECT_EQ(directory().word_table, directory().payload_start) << "the id was read";

  d.curve_id = 0x999;  // unknown
  EXPECT_EQ(Load(d), 1u);
  EXPECT_EQ(L().intensity_curve, 0u);

  d.curve_id = kCurveId;
  EXPECT_EQ(Load(d), 1u);
  // The curve is there only after the registry has run its pending loads, so the field is read
  // afterwards.
  core::RegistryRunPending(registry());
  const uint32_t curve = L().intensity_curve;
  ASSERT_NE(curve, 0u);
  EXPECT_EQ(At<math::CurveResource>(curve).reference_count, 1);
  const uint32_t light = light_;
  const tools::MaterialStream again = WriteLightRecord(d);
  // Goes past Load on purpose, because that would create a new light; this has to overwrite one
  // that already holds a curve.
  blocks_.push_back(test::DirectoryBlockPut(directory(), again.words, again.bytes));
  EXPECT_EQ(TypedLoadDispatch(light), 1u) << "a reload into the same light";
  core::RegistryRunPending(registry());
  // The reload takes one reference and gives one back, so the count is 1; an earlier reference
  // left behind would make it 2.
  EXPECT_EQ(At<math::CurveResource>(At<LoadedRecord>(light).intensity_curve).reference_count, 1)
      << "the earlier reference was given back";
}

TEST_F(LightLoadTest, TheFormat6ConeExampleLoads) {
  EXPECT_EQ(Load(kConeFormat6, {0xFFFFFFFF, 0xFFFFFFFF}), 1u);
  EXPECT_EQ(Consumed(), 53u) << "the header and 51 bytes";
  // Two ids of 4 bytes, both 0xFFFFFFFF: one for the pending block and one for the curve.
  EXPECT_EQ(IdsRead(), 8u);
  const LoadedRecord& r = L();
  EXPECT_EQ(r.flags, LightFlags::kLoaded);
  EXPECT_EQ(r.state, 5);
  EXPECT_EQ(r.far_range, 12.0f);
  EXPECT_EQ(r.outer_radius, 12.0f * kOuterRadiusFactor);
  EXPECT_EQ(r.near_range, 1.0f);
  EXPECT_EQ(r.inner_angle, 10.0f);
  EXPECT_EQ(r.outer_angle, 20.0f);
  for (const RangePair* pair : {&r.first_pair, &r.second_pair, &r.third_pair}) {
    EXPECT_EQ(pair->low, 0.0f);
    // The record stores 0 and 0, and equal ends are raised to the minimum span above the low one.
    EXPECT_EQ(pair->high, kLightMinimumSpan) << "zero pairs after the range rules";
  }
  EXPECT_EQ(r.colour.g, 255.0f * kLightColourByteScale);
  EXPECT_EQ(r.pending_id, 0xFFFFFFFFu);
  EXPECT_EQ(r.intensity_curve, 0u);
}

TEST_F(LightLoadTest, Formats4To7DifferInOnePointEach) {
  LightRecordDesc d;
  d.format = 4;
  d.far_range = 6;
  d.near_range = 2;
  d.pending_id = 0x04030201;
  EXPECT_EQ(Load(d), 1u);
  EXPECT_EQ(L().outer_radius, 6.0f * kOuterRadiusFactor);
  // Format 4 carries no range pairs, so the first and third keep the defaults they were created
  // with; format 5 below is the first here to set them.
  EXPECT_EQ(L().first_pair.low, kRangeLowDefault);
  EXPECT_EQ(L().third_pair.high, kThirdHighDefault);
  EXPECT_EQ(L().load_count, kLoadCountDefault);
  EXPECT_EQ(L().pending_id, 0x04030201u);
  EXPECT_EQ(BytesLeft(), 0u);

  d.format = 5;
  d.range_pairs[0] = 3;
  d.range_pairs[1] = 4;
  // The two option words are each other's byte swap. Only 0x0001 may set the flag, so a test for
  // any non-zero word or a read in the wrong byte order would fail.
  for (const auto& [option, added] : {std::pair{uint16_t(0x0001), true}, {uint16_t(0x0100), false}}) {
    d.option_word = option;
    Load(d);
    EXPECT_EQ((L().flags & LightFlags::kOptionBit) != 0, added) << option;
    EXPECT_EQ(L().first_pair.low, 3.0f);
    EXPECT_EQ(L().first_pair.high, 4.0f);
  }

  d.format = 6;
  d.flags = 0x1234;
  Load(d);
  EXPECT_EQ(L().flags, 0x1234 | LightFlags::kLoaded);
  d.flags = LightFlags::kCascades;  // without 0x0800: no extra value, no packed level
  // A value the writer leaves out under these flags. If the loader expected it all the same, the
  // following fields would shift and the bytes left would not come out at 0.
  d.extra_value = 9;
  Load(d);
  EXPECT_EQ(L().extra_value, kExtraValueDefault);
  EXPECT_EQ(L().packed_level, 0);
  EXPECT_EQ(BytesLeft(), 0u);

  d.format = 7;
  d.flags = 0;
  d.type = 2;
  // Format 7 stores the outer radius itself: 40 is taken as it stands and not derived from the far
  // range as in format 4.
  d.outer_radius = 40;
  d.inner_angle = 1;
  d.outer_angle = 2;
  Load(d);
  EXPECT_EQ(L().outer_radius, 40.0f);
  EXPECT_EQ(L().outer_angle, 2.0f);
  EXPECT_EQ(BytesLeft(), 0u);
}

TEST_F(LightLoadTest, Type4LightsGetANewRenderSetWithTheirTenWords) {
  LightRecordDesc d;
  d.type = 4;
  d.format = 6;
  // Each word has its own value, so a word stored in the wrong field can be recognised.
  for (uint32_t i = 0; i < 10; ++i) d.parameters[i] = 0x100 + i;
  Load(d);
  const uint32_t set = L().render_set;
  ASSERT_NE(set, 0u);
  const RenderSet& p = At<RenderSet>(set);
  EXPECT_EQ(p.parameter1, 0x100u);
  EXPECT_EQ(p.parameter2, 0x101u);
  // The float fields receive the stream's bits unchanged. They are compared as bits, since small
  // integers such as 0x102 are tiny subnormal floats when read as numbers.
  EXPECT_EQ(std::bit_cast<uint32_t>(float(p.parameters4to7[0])), 0x102u);
  EXPECT_EQ(std::bit_cast<uint32_t>(float(p.parameters8to10[2])), 0x108u);
  EXPECT_EQ(p.texture_mask, 0x109u) << "parameter 3 comes last";

  const uint32_t light = light_;
  // Measures the heap in use after the first load. The summary record is itself a heap block, but
  // it is allocated for both measurements and cancels out.
  const uint32_t used = [&] {
    const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
    core::HeapSummary(summary);
    const uint32_t u = At<core::HeapSummaryRecord>(summary).used_bytes;
    core::HeapFreeLocked(summary);
    return u;
  }();
  const tools::MaterialStream again = WriteLightRecord(d);
  const uint32_t block = test::DirectoryBlockPut(directory(), again.words, again.bytes);
  blocks_.push_back(block);
  // Loads into the same light again, which must give its first render set back before it holds the
  // new one.
  EXPECT_EQ(TypedLoadDispatch(light), 1u);
  EXPECT_NE(At<LoadedRecord>(light).render_set, 0u);
  const uint32_t summary = core::NewLockedZeroed(sizeof(core::HeapSummaryRecord));
  core::HeapSummary(summary);
  // The block's full size is added, taken from its heap header and not from the record's length,
  // because used_bytes counts whole blocks.
  EXPECT_EQ(uint32_t(At<core::HeapSummaryRecord>(summary).used_bytes), used + uint32_t(core::Block(core::BlockOfPayload(block)).size()))
      << "the earlier set went back; only the new block was added";
  core::HeapFreeLocked(summary);
}

TEST_F(LightLoadTest, Formats8And9TakeALoadCountAndALinkOrADeferredTexture) {
  LightRecordDesc d;
  d.format = 8;
  d.far_range = 3;
  d.near_range = 1;
  d.link_id = kLinkId;
  // A stored load count of 0 is read as 256; other values such as 1 are taken as they are.
  for (const auto& [stored, read] : {std::pair{uint16_t(0), uint16_t(256)}, {uint16_t(1), uint16_t(1)}}) {
    d.load_count = stored;
    EXPECT_EQ(Load(d), 1u);
    EXPECT_EQ(L().load_count, read);
    EXPECT_EQ(BytesLeft(), 0u);
    // The link is requested during the load but arrives with the registry's pending run, so the
    // object is checked only after it.
    core::RegistryRunPending(registry());
    EXPECT_NE(L().link_object, 0u);
    EXPECT_NE(L().flags & LightFlags::kLinkAcquired, 0);
    // Has to happen before the next load or the teardown, because the linked object is just a
    // blob.
    DropBlobs(light_);
  }
  d.link_id = 0x999;
  Load(d);
  EXPECT_EQ(L().link_object, 0u);
  EXPECT_EQ(L().flags & LightFlags::kLinkAcquired, 0) << "an unknown link";

  d.format = 9;
  d.type = 4;
  d.link_id = kLinkId;
  // Format 9 has one more id. Without a resource there it takes its link as format 8 does; with
  // one, the render set's texture is requested and the link is left alone.
  d.set_resource_id = 0xFFFFFFFF;
  Load(d);
  core::RegistryRunPending(registry());
  EXPECT_NE(L().link_object, 0u) << "no resource id: as format 8";
  EXPECT_EQ(L().render_set_pending, 0);
  DropBlobs(light_);

  d.set_resource_id = kTextureId;
  Load(d);
  core::RegistryRunPending(registry());
  // Three ids of 4 bytes. The link id is consumed even though it is not used, which keeps the id
  // cursor in step.
  EXPECT_EQ(IdsRead(), 12u) << "the link id was read";
  EXPECT_EQ(L().link_object, 0u);
  EXPECT_EQ(L().render_set_pending, 1);
  EXPECT_EQ(L().render_set_id, uint32_t(kTextureId));
  ASSERT_NE(L().render_set, 0u);
  // The slot is filled by the pending run, while render_set_pending stays 1 and marks the light as
  // one whose texture came this way.
  EXPECT_NE(At<RenderSet>(L().render_set).texture_slot, 0u);
  EXPECT_EQ(L().flags & LightFlags::kLinkAcquired, 0);
  DropBlobs(light_);
}

TEST_F(LightLoadTest, APendingIdResolvesIntoTheRenderSetsTextureSlot) {
  LightRecordDesc d;
  d.type = 4;
  d.format = 6;
  d.pending_id = kPendingId;
  Load(d);
  ASSERT_NE(L().render_set, 0u);
  // Resolving reads another block through the same directory, so the position is noted here to
  // show that it is put back for whoever goes on reading the stream.
  const uint32_t cursor = directory().block_cursor;
  LoadedRecordResolvePending(light_);
  EXPECT_EQ(uint32_t(directory().block_cursor), cursor) << "the stream's cursor is kept";
  core::RegistryRunPending(registry());
  EXPECT_NE(At<RenderSet>(L().render_set).texture_slot, 0u);
  // The id is used up: a second call finds kNoLightId and has nothing left to resolve.
  EXPECT_EQ(L().pending_id, kNoLightId);
  DropBlobs(light_);

  // Each case breaks a single condition of the successful run above. The texture slot must stay
  // empty, and the pending id must be cleared all the same, so it is not tried again.
  struct Case {
    const char* name;
    uint32_t pending;
    uint16_t flags;
    uint8_t type;
  } cases[] = {
      {"a block of another size", kShortPendingId, 0, 4},
      {"an id the directory does not know", 0x999, 0, 4},
      {"a type-1 light", kPendingId, 0, 1},
      {"a light with its link", kPendingId, LightFlags::kLinkAcquired, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvix::test::LogCapture log;
    d.type = 4;
    d.pending_id = c.pending;
    Load(d);
    // Changed after the load, since only a type 4 record gets a render set, and the check below
    // needs one to look into.
    L().type = c.type;
    L().flags = c.flags;
    LoadedRecordResolvePending(light_);
    core::RegistryRunPending(registry());
    EXPECT_EQ(At<RenderSet>(L().render_set).texture_slot, 0u);
    EXPECT_EQ(L().pending_id, kNoLightId);
  }
}

// Ids of records of another kind are taken as none (logged, nothing built for them): a link that
// is no game object, and a render set's texture set, stored or pending, that is no cube texture set.
// Before, a texture set was released as a game object and a game object was handed the light.
TEST_F(LightLoadTest, IdsOfRecordsOfAnotherKindAreNotTakenAsLinksOrTextureSets) {
  // Runs in a child process, so a crash on a wrongly typed object shows up as a failure of this
  // test and does not end the whole run.
  tarn::test::ExpectCleanInChild([&] {
    orvix::test::LogCapture log;
    LightRecordDesc d;
    d.format = 8;
    // A cube texture set offered as a game object link. The next part does the reverse, with a
    // game object as the render set's texture.
    d.link_id = kTextureId;
    Load(d);
    core::RegistryRunPending(registry());
    EXPECT_EQ(L().link_object, 0u);
    EXPECT_EQ(L().flags & LightFlags::kLinkAcquired, 0);

    d.format = 9;
    d.type = 4;
    d.link_id = kNoLightId;
    d.set_resource_id = kLinkId;
    Load(d);
    core::RegistryRunPending(registry());
    ASSERT_NE(L().render_set, 0u);
    EXPECT_EQ(At<RenderSet>(L().render_set).texture_slot, 0u);

    LightRecordDesc pending;
    pending.type = 4;
    pending.format = 6;
    // The same mismatch one step removed: the pending block itself is valid, but the id in its
    // third word is the game object's.
    pending.pending_id = kPendingLinkId;
    Load(pending);
    LoadedRecordResolvePending(light_);
    core::RegistryRunPending(registry());
    EXPECT_EQ(At<RenderSet>(L().render_set).texture_slot, 0u);
    // One message for each of the three attempts: link, stored texture and pending texture.
    EXPECT_EQ(log.Count("not acquired"), 3u);
    for (const uint32_t id : {kLinkId, kTextureId}) {
      // The directory entries hold no object, so the kind was checked before anything was loaded,
      // not after.
      EXPECT_EQ(entry(uint32_t(core::DirectoryFindId(dir(), id))).object, 0u) << "not built for the light";
    }
  });
}

TEST_F(LightLoadTest, EveryCutRecordIsRefusedInsideItsBlock) {
  LightRecordDesc curve;
  curve.format = 3;
  curve.flags = 0x0800;
  curve.curve_id = kCurveId;
  LightRecordDesc cone;
  cone.type = 2;
  cone.format = 2;
  cone.flags = 0x4800;
  LightRecordDesc deferred;
  deferred.type = 4;
  deferred.format = 9;
  deferred.flags = 0x4800;
  deferred.set_resource_id = kTextureId;
  deferred.link_id = kLinkId;
  // Together these cover ranges as halves, a curve id, a cone with the optional fields, the range
  // pairs, and a render set with its deferred texture.
  const std::vector<tools::MaterialStream> examples = {{{}, kSphereFormat0},
                                                       WriteLightRecord(curve),
                                                       WriteLightRecord(cone),
                                                       {{0xFFFFFFFF, 0xFFFFFFFF}, kConeFormat6},
                                                       WriteLightRecord(deferred)};
  for (const tools::MaterialStream& s : examples) {
    // Tries every proper prefix of the record, starting with no bytes at all, while the ids stay
    // complete.
    for (size_t n = 0; n < s.bytes.size(); ++n) {
      SCOPED_TRACE(testing::Message() << s.bytes.size() << " bytes cut to " << n);
      orvix::test::LogCapture log;
      EXPECT_EQ(Load(Bytes(s.bytes.begin(), s.bytes.begin() + n), s.words), 0u);
      // A refused record uses up what is left of its block, so nothing after it is read from a
      // position in the middle of a record.
      EXPECT_EQ(BytesLeft(), 0u);
      EXPECT_EQ(L().intensity_curve, 0u);
      EXPECT_EQ(L().link_object, 0u);
      EXPECT_EQ(L().render_set_pending, 0) << "a cut record reaches no registry";
    }
    // The other way round: complete bytes with too few ids. Records without ids skip this loop.
    for (size_t n = 0; n < s.words.size(); ++n) {
      SCOPED_TRACE(testing::Message() << s.words.size() << " ids cut to " << n);
      orvix::test::LogCapture log;
      EXPECT_EQ(Load(s.bytes, std::vector<uint32_t>(s.words.begin(), s.words.begin() + n)), 0u);
      // Ids ahead of the cut were present, so the light may already hold a blob that it must not
      // release itself.
      DropBlobs(light_);
    }
  }
  orvix::test::LogCapture log;
  EXPECT_EQ(Load(WriteLightRecord(curve).bytes), 0u) << "the id is missing";
  EXPECT_EQ(L().intensity_curve, 0u);
}

TEST_F(LightLoadTest, FormatBytesAbove9EndTheBlocksStream) {
  // The counter is wider than a byte, because a uint8_t could never exceed 255 and the loop would
  // not end.
  for (uint32_t format = 10; format <= 255; ++format) {
    SCOPED_TRACE(format);
    orvix::test::LogCapture log;
    Bytes bytes = kSphereFormat0;
    bytes[1] = uint8_t(format);
    EXPECT_EQ(Load(bytes), 0u);
    // The type byte comes before the format byte, so it is already stored when the format is
    // refused.
    EXPECT_EQ(L().type, 1);
    // The record's own flag 0x0800 is missing here, so nothing after the header was taken over.
    EXPECT_EQ(L().flags, LightFlags::kLoaded) << "as created";
    EXPECT_EQ(L().pending_id, kNoLightId);
    EXPECT_EQ(BytesLeft(), 0u) << "nothing after it is read from the wrong position";
  }
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

// A light as the title's data holds it lights the scene entry it reaches: the scene's gather puts
// it in the renderer's list for the entry, and the lighting stages it from its slot's matrix (the
// world matrix table) with the fall-off and colour the frame update made of the loaded record.
TEST_F(LightLoadTest, ALoadedLightLightsTheSceneEntryItReaches) {
  *g_record_slot_table = {};
  *g_record_matrix_table = {};
  *g_record_slot_free_list = {};
  *g_lighting_off = 0;
  const auto identity = [&] {
    const uint32_t m = core::NewLocked(sizeof(math::Matrix44));
    EXPECT_NE(m, 0u);
    // Blocks made here join blocks_ and are freed in TearDown. From then on its last entry is no
    // longer the loaded record, so IdsRead would give a wrong result.
    blocks_.push_back(m);
    At<math::Matrix44>(m) = {};
    for (int k = 0; k < 4; ++k) At<math::Matrix44>(m).m[k][k] = 1.0f;
    return m;
  };
  const auto zeroed = [&](uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    blocks_.push_back(block);
    for (uint32_t i = 0; i < size; ++i) At<uint8_t>(block + i) = 0;
    return block;
  };
  ASSERT_EQ(Load(kSphereFormat0), 0u);  // channel 5, ranges 1 to 12
  const uint32_t matrix = identity();
  At<math::Matrix44>(matrix).m[3][0] = 3.0f;
  At<math::Matrix44>(matrix).m[3][1] = 4.0f;
  At<math::Matrix44>(matrix).m[3][2] = 5.0f;
  L().matrix = matrix;
  // The light has no curve, so this factor survives the frame update; the staged colours are
  // expected to be twice the loaded ones.
  L().intensity_factor = 2.0f;
  // The order matters: this call gives the light its slot, and LightsToViewSpace below writes the
  // matrix that belongs to that slot.
  LoadedRecordFrameUpdate(light_);
  ASSERT_NE(L().slot, kNoRecordSlot);
  // With an identity view the light keeps its own position, so (3, 4, 5) is what the staging
  // should show.
  LightsToViewSpace(identity());  // the slot's matrix: the light seen from the view

  const uint32_t renderer = zeroed(sizeof(SceneRenderer));
  *g_renderer = renderer;
  const uint32_t entry = zeroed(sizeof(scene::SceneEntry));
  scene::SceneEntry& e = At<scene::SceneEntry>(entry);
  // The light's state serves as a channel counted from 1, so channel 5 is bit 4, 0x10.
  e.light_mask = 1u << (L().state - 1);
  e.lights = zeroed(sizeof(LightLink));
  At<LightLink>(e.lights).light = light_;
  e.light_capacity = 1;
  e.light_count = 1;
  e.bounds = zeroed(6 * sizeof(float));
  // Taken as two corners, (2, 3, 4) and (4, 5, 6), these enclose the light's position (3, 4, 5).
  const float box[6] = {2, 3, 4, 4, 5, 6};
  for (int i = 0; i < 6; ++i) At<orvix::be<float>>(e.bounds + 4 * i) = box[i];
  // The draw key the draw list hands the batch draw as its pass light set.
  const uint32_t draw_key = zeroed(std::max(sizeof(scene::DrawKey), sizeof(PassLightSet)));
  // Collects the entry's lights into the renderer's list and records them in draw_key, which
  // ObjectLightsGather then reads as the pass light set; it has to run first.
  scene::GatherObjectLights(renderer, entry, draw_key);
  ASSERT_EQ(At<SceneRenderer>(renderer).light_count, 1);
  EXPECT_EQ(uint32_t(At<SceneRenderer>(renderer).light_list[0]), light_);

  const uint32_t shader_key = zeroed(8);
  ObjectLightsGather(0, entry, draw_key, identity(), shader_key, 0, 0);
  const LightStaging& st = *g_light_staging;
  ASSERT_EQ(uint32_t(st.count_a), 1u) << "one point light per vertex";
  EXPECT_EQ(uint32_t(st.count_b), 0u);
  const math::Matrix44& slot = At<math::Matrix44>(RecordSlotMatrix(L().slot));
  // Compared with the slot's matrix and not the light's own, because the staging reads the
  // view-space copy.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(float(st.point_pos_a[0].v[i]), float(slot.m[3][i])) << i;
  EXPECT_EQ(float(st.point_pos_a[0].v[0]), 3.0f);
  // The span of the squared ranges, 12² - 1² = 143. The quadratic slope is therefore -1/143, and
  // the staging holds it with both signs.
  const float span = 12.0f * 12.0f - 1.0f;
  EXPECT_FLOAT_EQ(st.point_atten_a[0].v[0], 1.0f / span);
  EXPECT_FLOAT_EQ(st.point_atten_a[0].v[1], -1.0f / span);
  EXPECT_EQ(float(st.point_atten_a[0].v[2]), -float(L().quadratic_falloff.a));
  // The constant term is 144 / 143, about 1.007; with the slope it gives exactly 1 at distance 1
  // and 0 at distance 12.
  EXPECT_EQ(float(st.point_atten_a[0].v[3]), float(L().quadratic_falloff.b));
  EXPECT_EQ(float(st.point_colour_a[0].v[0]), 2.0f * float(L().colour.r));
  EXPECT_EQ(float(st.point_colour_a[0].v[1]), 2.0f * float(L().colour.g));
  EXPECT_EQ(float(st.point_colour_a[0].v[2]), 2.0f * float(L().colour.b));
  // Alpha is staged without the factor 2.
  EXPECT_EQ(float(st.point_colour_a[0].v[3]), float(L().colour.a));
  // The top bits hold the nearest light's place counted from 1, so that 0 can mean there is none.
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(shader_key)) >> ShaderKeyBits::kNearestShift, 1u)
      << "the light is the entry's nearest";

  // An entry outside the light's channel does not have it for its nearest light.
  e.light_mask = uint16_t(~(1u << (L().state - 1)));
  // Only the entry's mask has changed. draw_key still lists the light, so the 0 expected next
  // comes from the channel test alone.
  ObjectLightsGather(0, entry, draw_key, identity(), shader_key, 0, 0);
  EXPECT_EQ(uint32_t(At<orvix::be<uint32_t>>(shader_key)) >> ShaderKeyBits::kNearestShift, 0u);
  *g_renderer = 0;
  // Freed here, while the slot tables in which the light holds a slot still exist. Emptying
  // lights_ keeps TearDown from freeing the same lights again.
  for (uint32_t light : lights_) LoadedRecordFree(light);
  lights_.clear();
  // Gives back the tables' storage; the globals are then cleared, so no later test finds addresses
  // from this heap in them.
  SlotTablesFree();
  *g_record_slot_table = {};
  *g_record_matrix_table = {};
  *g_record_slot_free_list = {};
}

}  // namespace
}  // namespace tarn::render

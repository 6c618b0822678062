// The engine's pixel formats and console codes, texture sizes, stored render-state values and the
// device layer's small tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_values.h"
#include "game/render/pixel_formats.h"
#include "game/render/present_parameters.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Pins the fixed values of the device layer: format ids against console codes in both directions,
// texture byte sizes, render-state conversions, register slots and present parameters. The two
// format maps are first compared with written tables and then chained, so that an error common to
// a map and its table shows up in the round trip. The pure conversions run as plain tests, while
// those that read or write guest records use the heap fixture.
TEST(PixelFormatsTest, EveryIdMapsToItsCodeAndTheIdsWithoutOneGiveMinusOne) {
  const uint32_t expected[] = {
      0x28280144, 0x28280143, 0x28280186, 0x18280186, 0x1828014F, 0x18280143, 0x1A200152, 0x1A200153,
      0x1A200153, 0x1A200154, 0x1A200154, kNoFormatCode, 0x04900102, 0x28000102, 0x1A20014B, 0x1A220158,
      0x2DA00196, 0x2D200196, 0x1A220197, 0x2D20AB4A, 0x2A200B86, 0x1A20AB86, 0x1A202BB6, kNoFormatCode,
      0x2DA2AB5E, 0x2DA2ABA4, 0x2D22AB9F, kNoFormatCode, 0x182801B6, 0x282800B7, 0x1A22AB60, 0x1A20015A,
      0x1A20005A, 0x2D200199, 0x1A22ABA6, 0x1A2201BF, 0x28280106, 0x1A200171, 0x1A20017C};
  // Ids start at 2, so id 2 reads expected[0] and id 40 reads expected[38]. Ids 13, 25 and 29 lie
  // inside the range but have no code.
  for (uint32_t id = 2; id <= 40; ++id) EXPECT_EQ(ToD3DFormat(id), expected[id - 2]) << "id " << id;
  for (uint32_t id : {0u, 1u, 41u, 255u, 0xFFFFFFFFu}) EXPECT_EQ(ToD3DFormat(id), kNoFormatCode) << "id " << id;
}

// The tiled and linear forms differ in bit 0x100, as 0x18280186 and 0x18280086 do, and both name
// id 5. The other bits still count: 0x182801B6 is id 30, but 0x1A2001B6 gives 0.
TEST(PixelFormatsTest, CodesNameTheirIdTiledOrLinearAndUnknownCodesGiveZero) {
  struct Case {
    uint32_t code, id;
  } cases[] = {
      {0x18280086, 5},  {0x18280186, 5},  {0x28280044, 2},  {0x28280144, 2},  {0x1A200053, 10},
      {0x1A200153, 10}, {0x1A200054, 12}, {0x1A200154, 12}, {0x2D20AA4A, 21}, {0x2D20AB4A, 21},
      {0x182800B6, 30}, {0x182801B6, 30}, {0x1A200071, 39}, {0x1A20017C, 40}, {0x28280106, 38},
      {0x04900102, 0},  // id 14's code is not mapped back
      {0x1A2201A1, 0},  {0x00000000, 0},  {0xFFFFFFFF, 0},  {0x1A2001B6, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FromD3DFormat(c.code), c.id) << std::hex << c.code;
}

TEST(PixelFormatsTest, TheTwoMapsAreNotInversesWhereIdsShareACode) {
  // 9/10 and 11/12 share their codes: the code names the second; every other mapped id comes back.
  for (uint32_t id = 2; id <= 40; ++id) {
    const uint32_t code = ToD3DFormat(id);
    // Ids 13, 25 and 29 have nothing to map back, and 14 gives a code for which FromD3DFormat
    // returns 0.
    if (code == kNoFormatCode || id == 14) continue;
    const uint32_t back = id == 9 ? 10 : id == 11 ? 12 : id;
    EXPECT_EQ(FromD3DFormat(code), back) << "id " << id;
  }
}

// Each level's sizes are rounded up before the bits are counted. One texel of id 5 is charged as
// 32 x 32 x 4 = 4096 bytes, and one of id 8 as 16384 texels of four bits, 8192 bytes.
TEST(PixelFormatsTest, TextureByteSizeAlignsEachLevelByItsLayoutClass) {
  struct Case {
    const char* name;
    uint32_t size1, size2, levels, id, bytes;
  } cases[] = {
      {"256 x 256 of id 5, three levels", 256, 256, 3, 5, 262144 + 65536 + 16384},
      {"1 x 1 of 4-bit id 8", 1, 1, 1, 8, 8192},
      {"1 x 1 of 32-bit id 5", 1, 1, 1, 5, 4096},
      {"16-bit id 2 aligns both sizes to 32", 33, 1, 1, 2, 4096},              // 64 x 32 x 2
      {"id 16 aligns its first size to 64", 65, 32, 1, 16, 8192},             // 128 x 32 x 2
      {"128-bit id 36", 32, 32, 1, 36, 16384},
      {"64-bit id 33, two levels", 64, 64, 2, 33, 32768 + 8192},
      {"the chain stops below 32", 64, 16, 5, 5, 8192},                         // 16 < 32: one level
      {"sizes are 16-bit", 0x10000 + 32, 32, 1, 5, 4096},
      {"levels are 8-bit", 32, 32, 0x101, 5, 4096},
  };
  // The 64 x 16 case is charged 64 x 32 x 4 = 8192: its first level counts although one side is
  // under 32, and no further level is added. Arguments lose their high bits first, so 0x10020 is
  // read as 32 and 0x101 levels as 1.
  for (const Case& c : cases) EXPECT_EQ(TextureByteSize(c.size1, c.size2, c.levels, c.id), c.bytes) << c.name;
}

// The kind picks the conversion, and a value outside it passes through, as 9 does for kind 0. For
// kind 72 the value 128 becomes its bit number 7, while 3, not a power of two, stays 3. Kind 84
// takes one off, but keeps 0 at 0 so that it does not wrap.
TEST(RenderStateValuesTest, StoredValuesBecomeTheDevicesAndOthersComeBackUnchanged) {
  struct Case {
    uint32_t value, kind, expected;
  } cases[] = {
      {1, 0, 0},    {2, 0, 4},     {8, 0, 7},    {9, 0, 9},        {2, 8, 0x25},   {3, 8, 0},
      {2, 12, 6},   {4, 12, 4},    {11, 28, 16}, {7, 32, 10},      {9, 40, 8},     {10, 44, 9},
      {0x7FFFFFFF, 28, 0x7FFFFFFF},            {0xFFFFFFFF, 32, 0xFFFFFFFF}, {0x80000000, 40, 0x80000000},
      {4, 36, 2},   {5, 36, 3},    {128, 72, 7}, {3, 72, 3},       {64, 80, 6},    {8, 84, 7},
      {0, 84, 0},   {3, 4, 3},     {3, 85, 3},   {3, 200, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderStateValueConvert(c.value, c.kind), c.expected) << c.value << " " << c.kind;
}

// The results match adding 15 less the truncated remainder whenever that remainder is not 0. For
// 1280 the remainder is 5, giving 1290. For -16 it is -1, giving 0 and not -15, so negative values
// off a multiple land one step higher than ordinary rounding up.
TEST(RenderStateValuesTest, RoundingToMultiplesOf15) {
  struct Case {
    int32_t n, expected;
  } cases[] = {{30, 30}, {0, 0}, {1, 15}, {14, 15}, {16, 30}, {31, 45}, {-15, -15}, {-16, 0}, {-31, -15}, {1280, 1290}};
  for (const Case& c : cases) EXPECT_EQ(RoundUpToMultipleOf15(15, c.n), c.expected) << c.n;
}

class DeviceTablesTest : public test::GameHeapTest {};

// The table lives in guest memory and has to be filled by the init call first. The list below has
// 32 values, so it must grow along with kDeviceRegisterSlotCount.
TEST_F(DeviceTablesTest, TheRegisterSlotTableHoldsItsValuesInIndexOrder) {
  DeviceRegisterSlotsInit();
  const uint32_t expected[] = {6,  111, 110, 106, 104, 106, 103, 119, 119, 54, 52, 114, 115, 113, 48, 110,
                               56, 4,   4,   0,   0,   0,   36,  30,  24,  18, 12, 11,  10,  9,   8,  118};
  for (uint32_t i = 0; i < kDeviceRegisterSlotCount; ++i) EXPECT_EQ(g_device_register_slots->slots[i], expected[i]);
}

}  // namespace
}  // namespace tarn::render

namespace tarn::render {
namespace {

class PresentParametersTest : public test::GameHeapTest {
 protected:
  uint32_t Zeroed(uint32_t size) { return core::NewLockedZeroed(size); }
};

// Requests 1 and 2 both end as multisample type 1 and stay in the device record. Request 3 is not
// taken: type, quality and the record's own request all go to 0, so later readers of the record
// see no multisampling.
TEST_F(PresentParametersTest, TheBackBufferIsAlways1280x720AndMultisamplingIsKeptOnlyWhenTaken) {
  struct Case {
    const char* name;
    uint32_t request, kept_request, type;
  } cases[] = {{"none asked", 0, 0, 0}, {"two samples", 1, 1, 1}, {"four samples", 2, 2, 1}, {"eight samples", 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t record = Zeroed(sizeof(DeviceRecord));
    const uint32_t parameters = Zeroed(sizeof(PresentParameters));
    At<DeviceRecord>(record).multisample_request = c.request;
    // Presetting 7 lets the test tell a quality that was left alone from one that was cleared.
    At<PresentParameters>(parameters).multisample_quality = 7;
    PresentParamsFill(record, parameters, 0, 1);
    const PresentParameters& p = At<PresentParameters>(parameters);
    EXPECT_EQ(p.back_buffer_width, 1280u);
    EXPECT_EQ(p.back_buffer_height, 720u);
    EXPECT_EQ(p.back_buffer_format, 0x28280106u);
    EXPECT_EQ(p.front_buffer_format, 0x28280106u);
    EXPECT_EQ(p.back_buffer_count, 0u);
    EXPECT_EQ(p.swap_effect, 1u);
    EXPECT_EQ(p.auto_depth_stencil, 0u);
    EXPECT_EQ(p.no_auto_back_buffer, 1u);
    EXPECT_EQ(p.no_auto_front_buffer, 1u);
    EXPECT_EQ(p.presentation_interval, 1u);
    EXPECT_EQ(p.auto_depth_stencil_format, 0x1A220197u);  // id 20, the first candidate
    EXPECT_EQ(p.multisample_type, c.type);
    // The quality is cleared only when something was asked for and refused. With no request, the 7
    // stays although the type is 0.
    EXPECT_EQ(p.multisample_quality, c.request == 0 || c.kept_request != 0 ? 7u : 0u);
    EXPECT_EQ(At<DeviceRecord>(record).multisample_request, c.kept_request);
    EXPECT_EQ(At<DeviceRecord>(record).gamma_value, 1.0f);
  }
}

// The chooser returns an engine id, not a console code, and 0 means that no depth format fits the
// colour format.
TEST_F(PresentParametersTest, FormatTestsFollowTheFormatsTheGpuRendersAndDepthTestsIn) {
  EXPECT_EQ(DepthFormatChoose(0, 1, 38, 1), 20u);
  EXPECT_EQ(DepthFormatChoose(0, 1, 8, 1), 0u);  // DXT1 takes no depth buffer
  struct Case {
    // The refused ids cover different reasons: 20 is a depth format, 8 is block-compressed, 13 has
    // no console code, and 0 and 41 are outside the id range.
    uint32_t id, supported;
  } cases[] = {{38, 1}, {5, 1}, {32, 1}, {33, 1}, {20, 0}, {8, 0}, {13, 0}, {0, 0}, {41, 0}};
  for (const Case& c : cases) EXPECT_EQ(RenderFormatSupported(0, c.id), c.supported) << c.id;
}

// The size is taken from the live texture's levels. The 64 x 64 DXT1 texture gives 2048 bytes,
// less than the 8192 that TextureByteSize charges for a single texel of the same id, so the two
// functions cannot replace each other.
TEST_F(PresentParametersTest, ATexturesMemoryIsTheSumOfItsLevels) {
  const uint32_t texture = orvix::console::GpuCreateTexture(256, 256, 1, 3, 0, ToD3DFormat(5), 0, 3);
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(TextureMemorySize(texture), 262144u + 65536u + 16384u);
  const uint32_t dxt = orvix::console::GpuCreateTexture(64, 64, 1, 1, 0, ToD3DFormat(8), 0, 3);
  EXPECT_EQ(TextureMemorySize(dxt), 64u * 64u / 2u);
  // An address that is not a texture gives 0.
  EXPECT_EQ(TextureMemorySize(0x1000), 0u);
  orvix::console::GpuResourceDecRef(texture);
  orvix::console::GpuResourceDecRef(dxt);
}

}  // namespace
}  // namespace tarn::render

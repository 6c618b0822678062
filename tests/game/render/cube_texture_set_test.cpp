// Cube texture sets written by the tool and loaded through the resource registry: the faces'
// texels in guest memory in both modes, the first face without a count, the average of the last
// texture, slots without data or with data that makes no texture, counts wider than their face,
// and a reload that gives back the textures it replaces.
#include "game/render/resources/cube_texture_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/loaded_record.h"
#include "orvix/console/graphics.h"
#include "tests/support/data_archive_fixture.h"
#include "tests/support/directory_block.h"
#include "tools/render_resources/render_resource_writer.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using tools::CubeTextureDataDesc;
using tools::UniformCubeFace;

constexpr uint32_t kSetId = 0x900;
constexpr uint32_t kEdge = 32;
constexpr uint32_t kUntouched = 0x1234;  // a slot's word that a set without data leaves

TEST(CubeHalfDecodeTest, FifteenBitFloats) {
  struct Case {
    uint16_t h;
    float value;
  };
  const Case cases[] = {{0x3C00, 24.0f}, {0x0800, 0.25f}, {0x4800, -0.25f}, {0, 0.0f}, {0x1C00, 1.5f}};
  for (const Case& c : cases) EXPECT_EQ(CubeHalfDecode(c.h), c.value) << std::hex << c.h;
}

CubeTextureDataDesc Plain(uint32_t base) {
  CubeTextureDataDesc d{.mode = 2, .levels = 1, .edge = kEdge, .faces = {}};
  for (uint32_t i = 0; i < kCubeFaceCount; ++i) d.faces.push_back(UniformCubeFace(kEdge, base + i));
  return d;
}

class CubeTextureSetTest : public tarn::test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    DeviceLockStaticInit();
    *g_gpu_memory_count = 0;
    const uint32_t handlers = registry() + uint32_t(offsetof(core::ResourceRegistry, load_handlers));
    ASSERT_TRUE(core::ResourceHandlerRegister(handlers, kCubeTextureSetType, TARN_GUEST_ADDRESS(TextureDataLoadFromStream)));
    target_ = core::NewLockedZeroed(sizeof(RenderSet));
    light_ = core::NewLockedZeroed(sizeof(LoadedRecord));
    At<LoadedRecord>(light_).render_set = target_;  // the handler argument: a light whose set is filled
  }
  RenderSet& Target() { return At<RenderSet>(target_); }
  // The texel at (x, y) of face i (data order) of the slot's texture.
  uint32_t Texel(uint32_t slot, uint32_t i, uint32_t x, uint32_t y) {
    const uint32_t texture = At<GpuResourceRecord>(Target().textures[slot]).surface;
    bridge::GuestStackFrame frame;
    auto locked = frame.Local<console::GpuLockedRect>();
    const uint32_t face = render::CubeFaceFromIndex(i);
    EXPECT_EQ(console::GpuCubeTextureLockRect(texture, face, 0, locked.address(), 0, 0), console::kGpuOk);
    const uint32_t v = At<orvix::be<uint32_t>>(locked->bits + y * locked->pitch + 4 * x);
    console::GpuCubeTextureUnlockRect(texture, face, 0);
    return v;
  }
  uint32_t target_ = 0;
  uint32_t light_ = 0;
};

TEST_F(CubeTextureSetTest, SlotsFillTheirFacesAndTheMask) {
  CubeTextureDataDesc packed{.mode = kCubeTexelModePacked, .levels = 1, .edge = kEdge, .faces = {}};
  for (uint32_t i = 0; i < kCubeFaceCount; ++i) packed.faces.push_back(UniformCubeFace(kEdge, {0x3C00, 0x0800, 0x4800, 0}));
  CubeTextureDataDesc small = Plain(0x500);
  small.edge = 16;
  CubeTextureDataDesc wide = Plain(0x700);
  wide.faces[1].n = 64;  // its rows are bounded by the face's 32
  const std::vector<uint8_t> plain_bytes = tools::WriteCubeTextureData(Plain(0x11000000));
  EXPECT_EQ(plain_bytes.size(), 12 + 6 * 32 * 32 * 4 + 5 * 4u) << "the first face has no count";
  tools::CubeTextureSetDesc set{.first_id = kSetId, .slots = {}, .sizes = {}};
  set.slots = {plain_bytes, {}, tools::WriteCubeTextureData(packed), tools::WriteCubeTextureData(small),
               tools::WriteCubeTextureData(wide)};
  Target().textures[1] = kUntouched;
  // Replaced by 0 (its data makes no texture), and given back.
  const uint32_t held = core::NewLockedZeroed(sizeof(GpuResourceRecord));
  At<GpuResourceRecord>(held).ref_count = 1;
  Target().textures[3] = held;
  tools::MaterialStream stream = tools::WriteCubeTextureSet(set);
  tools::DataArchiveWriter w;
  w.Add(kSetId, kCubeTextureSetType, std::span<const uint32_t>(stream.words), stream.bytes);
  ASSERT_TRUE(Open(w));
  const uint32_t slot = NewSlot();
  ASSERT_EQ(core::RegistryAcquireById(registry(), kSetId, core::RequestState::kAddReference, light_, slot), 1u);
  core::RegistryRunPending(registry());
  const uint32_t loaded = Slot(slot);
  ASSERT_NE(loaded, 0u);
  for (uint32_t k = 0; k < kCubeTextureSlots; ++k) {
    EXPECT_EQ(At<TextureSetRecord>(loaded).buffers[k], 0u);
    EXPECT_EQ(At<TextureSetRecord>(loaded).sizes[k], 0u);
  }
  EXPECT_EQ(Target().texture_mask, 0b10111u);
  EXPECT_EQ(Target().textures[1], kUntouched) << "a slot without data keeps its word";
  EXPECT_EQ(Target().textures[3], 0u);
  for (uint32_t i = 0; i < kCubeFaceCount; ++i) {
    EXPECT_EQ(Texel(0, i, 0, 0), 0x11000000u + i) << i;
    EXPECT_EQ(Texel(0, i, kEdge - 1, kEdge - 1), 0x11000000u + i) << i;
    EXPECT_EQ(Texel(4, i, kEdge - 1, kEdge - 1), 0x700u + i) << "after a count wider than its face: " << i;
  }
  // 24 squares past the limit to the full field; 0.25 and -0.25 square to 0.0625.
  const uint32_t packed_texel = 1023u << 22 | 127u << 11 | 127u;
  EXPECT_EQ(Texel(2, 3, 5, 7), packed_texel);
  // The average is the last texture's (the wide one of plain texels: its sums stay 0).
  EXPECT_EQ(float(Target().average[0]), 0.0f);
  const uint32_t counted = *g_gpu_memory_count;
  EXPECT_GT(counted, 0u);

  // The packed texture alone: its average weighs 24, 0.25 and -0.25.
  tools::CubeTextureSetDesc again{.first_id = kSetId, .slots = {}, .sizes = {}};
  again.slots = {plain_bytes, {}, tools::WriteCubeTextureData(packed)};
  const tools::MaterialStream again_stream = tools::WriteCubeTextureSet(again);
  ASSERT_NE(tarn::test::DirectoryBlockPut(directory(), again_stream.words, again_stream.bytes), 0u);
  const uint32_t second = core::NewLockedZeroed(sizeof(TextureSetRecord));
  EXPECT_EQ(TextureSetLoad(second, light_), 1u);
  EXPECT_NEAR(float(Target().average[3]), 0.25f * 0.587f + 24.0f * 0.299f - 0.25f * 0.114f, 1e-4f);
  EXPECT_EQ(*g_gpu_memory_count, counted) << "a reload gives back the textures it replaces";
  EXPECT_EQ(Target().texture_mask, 0b10111u) << "slots 3 and 4 keep what they held";
  for (uint32_t k : {0u, 2u, 4u}) GpuResourceRelease(Target().textures[k]);
  EXPECT_EQ(*g_gpu_memory_count, 0u);
  At<TextureSetRecord>(second).ref_count = 1;
  TextureSetRelease(second);
}

TEST_F(CubeTextureSetTest, BlocksThatCannotBeReadMakeNothingOrStopAtTheirEnd) {
  tools::CubeTextureSetDesc absent{.first_id = 0x999, .slots = {}, .sizes = {}};  // not in the archive
  tools::CubeTextureSetDesc oversized{.first_id = kSetId + 1, .slots = {}, .sizes = {}};
  oversized.slots = {tools::WriteCubeTextureData(Plain(1))};
  oversized.sizes = {0x100000};
  tools::CubeTextureSetDesc no_target{.first_id = kSetId + 2, .slots = {}, .sizes = {}};
  no_target.slots = {tools::WriteCubeTextureData(Plain(1))};
  tools::DataArchiveWriter w;
  const tools::MaterialStream a = tools::WriteCubeTextureSet(absent), b = tools::WriteCubeTextureSet(oversized),
                              c = tools::WriteCubeTextureSet(no_target);
  w.Add(kSetId, kCubeTextureSetType, std::span<const uint32_t>(a.words), a.bytes);
  w.Add(kSetId + 1, kCubeTextureSetType, std::span<const uint32_t>(b.words), b.bytes);
  w.Add(kSetId + 2, kCubeTextureSetType, std::span<const uint32_t>(c.words), c.bytes);
  ASSERT_TRUE(Open(w));
  auto load = [&](uint32_t id, uint32_t object) {
    const uint32_t slot = NewSlot();
    core::RegistryAcquireById(registry(), id, core::RequestState::kAddReference, object, slot);
    core::RegistryRunPending(registry());
    return Slot(slot);
  };
  EXPECT_EQ(load(kSetId, light_), 0u) << "a first id that names no entry";
  EXPECT_NE(load(kSetId + 1, light_), 0u);
  EXPECT_EQ(Target().textures[0], 0u) << "a slot past the block makes nothing";
  EXPECT_NE(load(kSetId + 2, 0), 0u) << "no target: the data is read and nothing is stored";
  EXPECT_EQ(*g_gpu_memory_count, 0u);
}

}  // namespace
}  // namespace tarn::render

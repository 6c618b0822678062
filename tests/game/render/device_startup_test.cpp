// The device's start-up on the console graphics library (a ring on a GPU that reads it at once),
// the render-target stack over the started record, and the record's release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_lock.h"
#include "game/render/device_record.h"
#include "game/render/device_release.h"
#include "game/render/device_values.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/device_startup.h"
#include "game/render/gpu_buffer.h"
#include "game/render/gpu_resource.h"
#include "game/render/render_target.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/tiling_rects.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"
#include "tests/game/guest_kernel_fixture.h"
#include "tests/support/instant_gpu.h"

namespace tarn::render {
namespace {

namespace console = orvix::console;
using core::GuestRef;

constexpr uint32_t kArgbSurface = 0x28280186;  // 8_8_8_8

class DeviceStartupTest : public tarn::test::GuestKernelTest {
 protected:
  // A fatal assertion in the base set-up returns only from that function, so the check is needed
  // to stop here before guest memory is used. The GPU is built over that memory and therefore
  // comes after it.
  void SetUp() override {
    GuestKernelTest::SetUp();
    if (HasFatalFailure()) return;
    DeviceLockStaticInit();
    gpu_ = std::make_unique<orvix::test::InstantGpu>(memory());
    summary_ = core::NewLocked(sizeof(core::HeapSummaryRecord));
    ASSERT_NE(summary_, 0u);
  }
  // The GPU goes first because it was built over the guest memory that the base fixture looks
  // after. After a set-up that stopped early the pointer is still null, and resetting it does
  // nothing.
  void TearDown() override {
    gpu_.reset();
    GuestKernelTest::TearDown();
  }

  // Returns a copy, since the next call overwrites the one guest record that all summaries share.
  // That record is allocated in SetUp, so its own bytes count equally in a before and an after
  // figure.
  core::HeapSummaryRecord Summary() {
    core::HeapSummary(summary_);
    return GuestRef<core::HeapSummaryRecord>(summary_);
  }
  // Follows the global pointer on each call, so it may be used only between the record's creation
  // and Release, which sets the pointer to 0.
  DeviceRecord& Record() { return GuestRef<DeviceRecord>(*g_device_record_pointer); }
  uint32_t Device() { return Record().device; }
  // Finds the entry by byte offset from the start of the record, with no check on n. Callers keep
  // n below kSavedRenderTargetCount.
  RenderTargetRecord& Entry(uint32_t n) {
    return GuestRef<RenderTargetRecord>(*g_device_record_pointer + offsetof(DeviceRecord, render_targets) +
                                        n * kRenderTargetRecordSize);
  }
  uint16_t Refs(uint32_t resource) { return GuestRef<GpuResourceRecord>(resource).ref_count; }
  // The library surface bound as render target 0 (the query's reference given back).
  uint32_t BoundColour() {
    const uint32_t surface = console::GpuGetRenderTarget(Device(), 0);
    if (surface != 0) console::GpuResourceDecRef(surface);
    return surface;
  }
  // Gives the library surface behind a resource record, which is the form that BoundColour
  // returns, so the two can be compared.
  uint32_t Surface(uint32_t resource) { return GuestRef<GpuResourceRecord>(resource).surface; }
  // A description of a 64 x 64 colour surface of its own (one reference), no depth, viewport mode.
  uint32_t Description() {
    // The parameter block is needed only for the creation call and is freed straight after it, so
    // that it does not show up in later heap figures.
    const uint32_t parameters = core::NewLockedZeroed(sizeof(console::GpuSurfaceParameters));
    const uint32_t surface = console::GpuCreateSurface(64, 64, kArgbSurface, 0, parameters);
    core::HeapFreeLocked(parameters);
    const uint32_t resource = SurfaceRecordCreate(surface, 64 * 64 * 4);
    // This single reference belongs to the description. The stack adds its own on a push, so the
    // test that made the description must release this one before freeing the block.
    GuestRef<GpuResourceRecord>(resource).ref_count = 1;
    const uint32_t description = core::NewLockedZeroed(sizeof(RenderTargetRecord));
    RenderTargetRecord& d = GuestRef<RenderTargetRecord>(description);
    d.colour_surface = resource;
    d.viewport_width = 64;
    d.viewport_height = 64;
    return description;
  }
  // The heap bytes the registered resources' creation and release keep (their graphs' objects).
  uint32_t RegisteredResourcesKept() {
    // Creates and releases the registered resources once without a device, to learn how many heap
    // bytes such a round leaves in use. The start-up test adds this figure to its baseline, as its
    // own round leaves the same amount again.
    const uint32_t before = Summary().used_bytes;
    DeviceRegisteredResourcesCreate();
    // The slots are emptied as they are released, so that no address of a released resource stays
    // behind for a later creation or release to find.
    for (auto& slot : g_registered_resource_slots->slots) {
      if (slot != 0) RegisteredResourceRelease(slot);
      slot = 0;
    }
    return Summary().used_bytes - before;
  }
  void Release() {
    RenderTargetStackRelease();
    *g_device_record_pointer = 0;
  }
  // Takes every block of physical memory it can, largest first.
  std::vector<uint32_t> TakePhysical() {
    // The sizes go 16 MiB, 1 MiB, 64 KiB, 4 KiB, each repeated until the allocator returns 0. The
    // last round leaves not even one 4 KiB block to be had.
    std::vector<uint32_t> taken;
    for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
      while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
    }
    return taken;
  }
  // Emptying the list as well lets the same vector be filled again without freeing a block twice.
  static void GiveBack(std::vector<uint32_t>& taken) {
    for (uint32_t block : taken) console::GuestPhysicalFree(block);
    taken.clear();
  }
  // The bytes of physical memory that can still be had, in 4 KiB pages.
  uint64_t PhysicalFree() {
    // Measures by taking everything and giving it back. Sizes are halved from 16 MiB to 4 KiB, so
    // a free run of 24 KiB is counted as 16 + 8 if its alignment allows. Must not run while
    // another caller relies on memory being exhausted, because blocks it finds are freed again.
    std::vector<uint32_t> taken;
    uint64_t bytes = 0;
    for (uint32_t size = 0x1000000; size >= 0x1000; size /= 2) {
      while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) {
        taken.push_back(block);
        bytes += size;
      }
    }
    GiveBack(taken);
    return bytes;
  }

  std::unique_ptr<orvix::test::InstantGpu> gpu_;
  uint32_t summary_ = 0;
};

TEST_F(DeviceStartupTest, StartupFillsTheRecordAndReleaseGivesEverythingBack) {
  // Measured before the baselines below, because this round itself leaves heap bytes in use that
  // must not be counted as the start-up's.
  const uint32_t kept = RegisteredResourcesKept();
  const core::HeapSummaryRecord before = Summary();
  const uint32_t gpu_memory = *g_gpu_memory_count;
  const uint64_t physical = PhysicalFree();
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  DeviceRecord& d = Record();
  EXPECT_NE(d.device, 0u);
  EXPECT_EQ(gpu_->rings(), 1u);
  EXPECT_EQ(d.started, 1);
  EXPECT_EQ(float(d.max_point_size), 256.0f);
  const PresentParameters& pp = GuestRef<PresentParameters>(d.present_parameters);
  EXPECT_EQ(pp.back_buffer_width, kBackBufferWidth);  // whatever DeviceInit was given
  EXPECT_EQ(pp.back_buffer_height, kBackBufferHeight);
  // Each front texture must have exactly one reference, the record's, or the release at the end
  // would leave its memory taken.
  for (uint32_t front : {uint32_t(d.front_textures[0]), uint32_t(d.front_textures[1])}) {
    ASSERT_NE(front, 0u);
    EXPECT_EQ(GuestRef<TextureRecord>(front).ref_count, 1);
    EXPECT_NE(GuestRef<TextureRecord>(front).texture, 0u);
  }
  // The screen target is the stack's base entry, bound, with a reference of its own on each surface.
  const uint32_t colour = ScreenTarget(d).colour_surface, depth = ScreenTarget(d).depth_surface;
  ASSERT_NE(colour, 0u);
  ASSERT_NE(depth, 0u);
  EXPECT_EQ(d.render_target_count, 1u);
  EXPECT_EQ(Entry(0).colour_surface, colour);
  EXPECT_EQ(Entry(0).depth_surface, depth);
  // One reference is the screen target's and the other the stack's base entry's. Both have to be
  // dropped before the surface can go.
  EXPECT_EQ(Refs(colour), 2);
  EXPECT_EQ(Refs(depth), 2);
  EXPECT_EQ(Entry(0).viewport_x, 0);
  EXPECT_EQ(Entry(0).viewport_y, 0);
  EXPECT_EQ(Entry(0).viewport_width, kBackBufferWidth);
  EXPECT_EQ(Entry(0).viewport_height, kBackBufferHeight);
  EXPECT_EQ(BoundColour(), Surface(colour));
  for (auto& t : d.render_textures_a) EXPECT_NE(t, 0u);
  for (auto& t : d.render_textures_b) EXPECT_NE(t, 0u);
  for (uint32_t t : {uint32_t(d.ramp_texture), uint32_t(d.small_texture), uint32_t(d.noise_textures[0]),
                     uint32_t(d.noise_textures[1])}) {
    EXPECT_NE(t, 0u);
  }
  // The built-in shaders, each with one reference, and the two declarations.
  for (uint32_t shader : {uint32_t(d.builtin_shader_b), uint32_t(d.builtin_shader_a), uint32_t(d.fade_shader_b),
                          uint32_t(d.fade_shader_a)}) {
    ASSERT_NE(shader, 0u);
    EXPECT_EQ(GuestRef<GpuBufferRecord>(shader).ref_count, 1);
  }
  EXPECT_NE(d.fade_state_object, 0u);
  EXPECT_NE(d.vertex_declaration_a, 0u);
  EXPECT_NE(d.quad_declaration, 0u);
  // Defaults, read back from the library.
  const uint32_t defaults[] = {2, 31, 28, 27, 14, 15, 13, 9, 7, 5, 3, 2, 1, 0};
  // The loop runs to the game's own count, so the list above must hold at least that many values.
  for (uint32_t i = 0; i < kRenderStateDefaultCount; ++i) EXPECT_EQ(g_render_state_defaults->values[i], defaults[i]);
  for (uint32_t s = 0; s < kSamplerSlotCount; ++s) {
    EXPECT_EQ(g_sampler_map->sampler[s], s);
    EXPECT_EQ(console::GpuGetSamplerState(d.device, s, 444), 2u) << s;
  }
  // Slots 2 and 15 are checked because the start-up gives them different addressing and filtering,
  // which a loop setting all slots alike would miss.
  EXPECT_EQ(console::GpuGetSamplerState(d.device, 2, console::sampler_state::kAddressU), 2u);
  EXPECT_EQ(console::GpuGetSamplerState(d.device, 2, console::sampler_state::kMinFilter), 1u);
  EXPECT_EQ(console::GpuGetSamplerState(d.device, 15, console::sampler_state::kAddressU), 6u);  // the library has border addressing
  EXPECT_EQ(console::GpuGetSamplerState(d.device, 15, console::sampler_state::kMagFilter), 0u);
  EXPECT_EQ(console::GpuGetRenderState(d.device, 104), 4u);
  EXPECT_EQ(console::GpuGetRenderState(d.device, 344), 182u);
  EXPECT_EQ(*g_vertex_shader_profile_id, 5u);  // the library reports shader model 3.0
  EXPECT_EQ(*g_pixel_shader_profile_id, 13u);
  EXPECT_GT(*g_gpu_memory_count, gpu_memory);

  // Kept in a local because Release clears the record pointer, after which Device() can no longer
  // be used.
  const uint32_t device = d.device;
  EXPECT_LT(PhysicalFree(), physical);
  Release();
  EXPECT_EQ(*g_gpu_memory_count, gpu_memory);
  EXPECT_EQ(PhysicalFree(), physical) << "the ring, the textures and the device all given back";
  const core::HeapSummaryRecord after = Summary();
  // The heap does not return exactly to the baseline: the registered resources' creation and
  // release leave kept bytes behind, as measured at the top.
  EXPECT_EQ(after.used_bytes, before.used_bytes + kept);
  EXPECT_EQ(console::GpuRingWriteIndex(device), 0u);  // the device is gone
}

TEST_F(DeviceStartupTest, AHeightOf480RemakesTheFrontTexturesAtTheBackBuffersSize) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t record = *g_device_record_pointer;
  DeviceRecord& d = Record();
  // The screen's surfaces fill most of EDRAM: the base entry lets go of its references first.
  for (auto* surface : {&Entry(0).colour_surface, &Entry(0).depth_surface}) {
    GpuResourceRelease(*surface);
    *surface = 0;
  }
  // A remade texture could be told from a kept one only by its address, so the address is noted
  // before the buffers are created again.
  const uint32_t kept_front = d.front_textures[1];
  DisplayBuffersCreate(record);  // the same size: the front textures stay
  EXPECT_EQ(d.front_textures[1], kept_front);
  EXPECT_NE(ScreenTarget(d).colour_surface, 0u);
  // The back buffer's height is what matters here: at 480 the call puts the standard size back
  // into the parameters and makes the front textures at that size instead of 640 x 480.
  PresentParameters& pp = GuestRef<PresentParameters>(d.present_parameters);
  pp.back_buffer_width = 640;
  pp.back_buffer_height = 480;
  DisplayBuffersCreate(record);
  EXPECT_EQ(pp.back_buffer_width, kBackBufferWidth);
  EXPECT_EQ(pp.back_buffer_height, kBackBufferHeight);
  for (uint32_t k = 0; k < kFrontTextureCount; ++k) {
    const TextureRecord& t = GuestRef<TextureRecord>(d.front_textures[k]);
    EXPECT_EQ(t.ref_count, 1);
    EXPECT_EQ(t.width, kBackBufferWidth);
    EXPECT_EQ(t.height, kBackBufferHeight);
  }
  EXPECT_NE(ScreenTarget(d).colour_surface, 0u);
  EXPECT_EQ(ScreenTarget(d).width, kBackBufferWidth);
  Release();
}

// The display set-up splits the screen into the strips its surfaces need: one for the plain
// 1280 x 720 colour and depth pair, three when four samples take 5,760 tiles.
TEST_F(DeviceStartupTest, TheDisplaySetUpComputesTheScreensTilingStrips) {
  // A stale count that the start-up has to overwrite. Without it, a count left over from earlier
  // could pass for a computed one.
  g_screen_tiling->strip_count = 0xEE;
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t record = *g_device_record_pointer;
  DeviceRecord& d = Record();
  const auto strips = [] {
    std::vector<std::vector<uint32_t>> out;
    // The count is clamped to the array, so a wrong or stale value such as 0xEE fails the
    // comparison instead of reading past the last strip.
    for (uint32_t i = 0; i < std::min<uint32_t>(g_screen_tiling->strip_count, kMaxTilingStrips); ++i) {
      const TilingRect& r = g_screen_tiling->strips[i];
      out.push_back({r.left, r.top, r.right, r.bottom});
    }
    return out;
  };
  EXPECT_EQ(strips(), (std::vector<std::vector<uint32_t>>{{0, 0, 1280, 720}})) << "the start-up's";

  for (auto* surface : {&Entry(0).colour_surface, &Entry(0).depth_surface}) {
    GpuResourceRelease(*surface);
    *surface = 0;
  }
  d.multisample_request = 2;
  DisplayBuffersCreate(record);
  // The strips must meet without gaps and end at the screen's edge: 448 + 448 + 384 = 1280, so the
  // last one is narrower.
  EXPECT_EQ(strips(), (std::vector<std::vector<uint32_t>>{{0, 0, 448, 720}, {448, 0, 896, 720}, {896, 0, 1280, 720}}));
  d.multisample_request = 0;
  Release();
}

TEST_F(DeviceStartupTest, ShaderProfilesFollowTheCapabilities) {
  struct Case {
    uint32_t vs, ps;
    int32_t slots;
    uint32_t vertex_id, pixel_id;
  };
  // For pixel shader 2.0 the slot count decides: 128 slots give id 10, while 129 give 12. For 2.1
  // and 2.2 the minor version decides, as 2.2 gets 12 even with 96 slots. The last row must stay
  // last, since the check after the loop expects its ids, 5 and 13, to be still in place.
  const Case cases[] = {
      {0xFFFE0101, 0xFFFF0104, 0, 1, 9},    {0xFFFE0200, 0xFFFF0101, 0, 3, 7},   {0xFFFE0201, 0xFFFF0201, 128, 4, 11},
      {0xFFFE0300, 0xFFFF0202, 96, 5, 12},  {0xFFFE0300, 0xFFFF0200, 128, 5, 10}, {0xFFFE0300, 0xFFFF0200, 129, 5, 12},
      {0xFFFE0300, 0xFFFF0205, 512, 5, 12}, {0xFFFE0300, 0xFFFF0300, 0, 5, 13},
  };
  const uint32_t caps = core::NewLockedZeroed(sizeof(console::GpuDeviceCaps));
  ASSERT_NE(caps, 0u);
  auto& c = GuestRef<console::GpuDeviceCaps>(caps);
  for (const Case& k : cases) {
    c.vertex_shader_version = k.vs;
    c.pixel_shader_version = k.ps;
    c.pixel_shader_instruction_slots = k.slots;
    ShaderProfilesChoose(caps);
    EXPECT_EQ(*g_vertex_shader_profile_id, k.vertex_id) << std::hex << k.vs;
    EXPECT_EQ(*g_pixel_shader_profile_id, k.pixel_id) << std::hex << k.ps << " " << std::dec << k.slots;
  }
  // A major version without a profile leaves both ids as they were.
  c.vertex_shader_version = 0xFFFE0400;
  // Major version 0 for pixels and 4 for vertices are both unknown, so the ids 5 and 13 from the
  // table's last row must survive the call.
  c.pixel_shader_version = 0xFFFF0000;
  ShaderProfilesChoose(caps);
  EXPECT_EQ(*g_vertex_shader_profile_id, 5u);
  EXPECT_EQ(*g_pixel_shader_profile_id, 13u);
  core::HeapFreeLocked(caps);
}

TEST_F(DeviceStartupTest, WithoutPhysicalMemoryNoDeviceIsMadeAndNothingIsKept) {
  const core::HeapSummaryRecord before = Summary();
  std::vector<uint32_t> taken;
  for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
    while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
  }
  // The record is made by hand so that DeviceStartup can be called directly and its own result
  // code seen. DeviceRecordCreate reports a failure only as 0.
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  ASSERT_NE(record, 0u);
  *g_device_record_pointer = record;
  EXPECT_EQ(DeviceStartup(record), kDeviceStartupNoDevice);
  EXPECT_EQ(GuestRef<DeviceRecord>(record).device, 0u);
  EXPECT_EQ(gpu_->rings(), 0u);
  for (uint32_t block : taken) console::GuestPhysicalFree(block);
  taken.clear();
  // The record has no device at this point, so this also shows that the release copes with a
  // start-up that stopped at its first step.
  Release();
  const core::HeapSummaryRecord after = Summary();
  EXPECT_EQ(after.used_bytes, before.used_bytes);

  // DeviceRecordCreate reports the failure and forgets the record.
  for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
    while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken.push_back(block);
  }
  // Here the caller has nothing to release: the heap must be back at the baseline without a call
  // to Release.
  EXPECT_EQ(render::DeviceRecordCreate(), 0u);
  EXPECT_EQ(*g_device_record_pointer, 0u);
  for (uint32_t block : taken) console::GuestPhysicalFree(block);
  EXPECT_EQ(Summary().used_bytes, before.used_bytes);
}

TEST_F(DeviceStartupTest, WithoutRoomForTheRecordNothingIsStarted) {
  std::vector<uint32_t> blocks;
  // Fills the heap down to 4 KiB blocks, so smaller gaps may remain. The test holds only while
  // DeviceRecord needs more room than such a gap offers.
  for (uint32_t size = 0x100000; size >= 0x1000; size /= 4) {
    while (const uint32_t block = core::NewLocked(size)) blocks.push_back(block);
  }
  *g_device_record_pointer = 0x1234;
  EXPECT_EQ(render::DeviceRecordCreate(), 0u);
  // The pointer held 0x1234 before the call, so reading 0 shows that a failed creation clears it
  // and does not merely leave it alone.
  EXPECT_EQ(*g_device_record_pointer, 0u);
  EXPECT_EQ(gpu_->rings(), 0u);
  for (uint32_t block : blocks) core::HeapFreeLocked(block);
}

// The library's setter of state 408, which the start-up calls after the display's buffers and
// before the render and start-up textures, takes every block of physical memory left first.
struct PhysicalThief {
  // The replacement has the plain signature of a recompiled function and no argument for test
  // data, so the original setter and the list are passed through statics.
  static inline RecompiledFunction setter = nullptr;
  static inline std::vector<uint32_t>* taken = nullptr;
  static void Steal(PPCContext& ctx, uint8_t* base) {
    // Acts only while a list is set and still empty, so the memory is taken at the first call and
    // later calls just pass through.
    if (taken != nullptr && taken->empty()) {
      for (uint32_t size = 0x1000000; size >= 0x1000; size /= 16) {
        while (const uint32_t block = console::GuestPhysicalAlloc(size, 0xFFFFFFFF, 0, 0)) taken->push_back(block);
      }
    }
    // The original still runs, so the state is set as usual and the lack of memory is the only
    // thing that differs.
    setter(ctx, base);
  }
};

TEST_F(DeviceStartupTest, AStartupTextureThatCannotBeMadeGivesOneAndTheReleaseTakesAllBack) {
  const uint32_t out = core::NewLockedZeroed(4);
  // A throwaway device, made only to read the address of the setter from its table.
  ASSERT_EQ(console::GpuCreateDevice(0, 1, 0, 1, 0, out), console::kGpuOk);
  const uint32_t probe = GuestRef<orvix::be<uint32_t>>(out);
  // State numbers are byte offsets into a table of 4-byte entries, so state 408 is entry 102.
  const uint32_t setter = GuestRef<console::GpuDevice>(probe).set_state[408 / 4];
  console::GpuDeviceRelease(probe);
  core::HeapFreeLocked(out);
  // The original has to be looked up before the replacement is registered under the same address,
  // or Steal would end up calling itself.
  PhysicalThief::setter = table_.Lookup(setter);
  ASSERT_NE(PhysicalThief::setter, nullptr);
  table_.RegisterFunction(setter, &PhysicalThief::Steal);

  // The baselines come after the probe device and its block are gone, so they hold nothing of the
  // probe.
  const core::HeapSummaryRecord before = Summary();
  const uint32_t gpu_memory = *g_gpu_memory_count;
  const uint64_t physical = PhysicalFree();
  std::vector<uint32_t> taken;
  PhysicalThief::taken = &taken;
  const uint32_t record = core::NewLockedZeroed(sizeof(DeviceRecord));
  ASSERT_NE(record, 0u);
  *g_device_record_pointer = record;
  EXPECT_EQ(DeviceStartup(record), kDeviceStartupNoTexture);
  // The list is a local of this test and the statics outlive it, so the pointer is cleared and the
  // original setter registered again before anything else runs.
  PhysicalThief::taken = nullptr;
  table_.RegisterFunction(setter, PhysicalThief::setter);
  EXPECT_FALSE(taken.empty()) << "the memory ran out during the start-up";
  // Together these show where the start-up stopped: the device exists, while the ramp texture and
  // the shaders that come after it do not.
  EXPECT_NE(Record().device, 0u);
  EXPECT_EQ(Record().ramp_texture, 0u);
  EXPECT_EQ(Record().builtin_shader_a, 0u) << "the start-up stopped at the texture";
  // The stolen blocks must go back before the final measurement, which would otherwise count them
  // as lost by the start-up.
  GiveBack(taken);
  Release();
  EXPECT_EQ(*g_gpu_memory_count, gpu_memory);
  EXPECT_EQ(Summary().used_bytes, before.used_bytes);
  EXPECT_EQ(PhysicalFree(), physical);
}

TEST_F(DeviceStartupTest, PushAndRestoreKeepReferencesAndBindTheEntryBelow) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t screen = ScreenTarget(Record()).colour_surface;
  const uint32_t target = Description();
  const RenderTargetRecord& t = GuestRef<RenderTargetRecord>(target);
  ASSERT_NE(t.colour_surface, 0u);
  const uint16_t refs = Refs(t.colour_surface);

  RenderTargetSet(0, target, 1);  // deferred: pushed, referenced, not bound
  EXPECT_EQ(Record().render_target_count, 2u);
  EXPECT_EQ(Refs(t.colour_surface), refs + 1);
  EXPECT_EQ(BoundColour(), Surface(screen));
  RenderTargetRestore();
  EXPECT_EQ(Record().render_target_count, 1u);
  EXPECT_EQ(Refs(t.colour_surface), refs);

  RenderTargetSet(0, target, 0);
  EXPECT_EQ(BoundColour(), Surface(t.colour_surface));
  RenderTargetRestore();
  EXPECT_EQ(BoundColour(), Surface(screen));
  EXPECT_EQ(Refs(t.colour_surface), refs);

  // The base entry is never popped.
  RenderTargetRestore();
  EXPECT_EQ(Record().render_target_count, 1u);
  EXPECT_EQ(Entry(0).colour_surface, screen);
  EXPECT_EQ(Refs(screen), 2);

  // A full stack takes no more.
  for (uint32_t i = 1; i < kSavedRenderTargetCount; ++i) RenderTargetSet(0, target, 1);
  EXPECT_EQ(Record().render_target_count, kSavedRenderTargetCount);
  RenderTargetSet(0, target, 1);
  EXPECT_EQ(Record().render_target_count, kSavedRenderTargetCount);
  // The stack had room for kSavedRenderTargetCount - 1 pushes above the base, each adding one
  // reference. The refused push must add none, or no restore would ever take it off.
  EXPECT_EQ(Refs(t.colour_surface), refs + kSavedRenderTargetCount - 1);
  EXPECT_EQ(Record().vertex_declarations, 0u);  // the field after the stack is untouched
  for (uint32_t i = 1; i < kSavedRenderTargetCount; ++i) RenderTargetRestore();
  EXPECT_EQ(Refs(t.colour_surface), refs);
  // The description's own reference goes first: t lives inside the target block and must not be
  // read once that is freed.
  GpuResourceRelease(t.colour_surface);
  core::HeapFreeLocked(target);
  Release();
}

TEST_F(DeviceStartupTest, TextureTargetBeginPushesPlainTexturesAndBindsCubesItself) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t render_texture = Record().render_textures_a[0];
  RenderTexture& rt = GuestRef<RenderTexture>(render_texture);
  const uint32_t texture = rt.texture;
  std::vector<core::StepOrderEntry> calls;
  // The log writes into this local vector, so it has to be uninstalled before the test ends.
  core::StepOrderLogInstall(&calls);

  // A render texture without a texture must leave the stack as it is. The value is put back below
  // because the record still owns that texture.
  rt.texture = 0;
  TextureTargetBegin(render_texture, 1);
  EXPECT_EQ(Record().render_target_count, 1u);
  rt.texture = texture;

  // The render textures' set-up gave their targets surfaces of their own.
  const uint32_t own_colour = GuestRef<RenderTargetRecord>(GuestRef<TextureRecord>(texture).render_target).colour_surface;
  ASSERT_NE(own_colour, 0u);
  TextureTargetBegin(render_texture, 0);
  EXPECT_EQ(Record().render_target_count, 2u);
  EXPECT_EQ(BoundColour(), Surface(own_colour));
  RenderTargetRestore();
  EXPECT_EQ(BoundColour(), Surface(ScreenTarget(Record()).colour_surface));

  // A plain texture is marked as a cube just for this call, to reach the other path without making
  // a real cube. The mark is removed at once so that the release sees the texture as it was
  // created.
  GuestRef<TextureRecord>(texture).cube = 1;
  TextureTargetBegin(render_texture, 1);
  GuestRef<TextureRecord>(texture).cube = 0;
  EXPECT_EQ(Record().render_target_count, 1u);
  // A single entry also shows that the plain texture's begin above did not go through this step.
  EXPECT_EQ(calls, (std::vector<core::StepOrderEntry>{{"SetupRenderTarget", {texture, 1, 0}}}));
  EXPECT_EQ(BoundColour(), Surface(own_colour)) << "a marked record without the tiled extension binds its target";
  core::StepOrderLogInstall(nullptr);
  // The cube path pushed nothing, so RenderTargetRestore has no entry to take off. The screen's
  // base entry is bound again directly.
  RttSetRenderTarget(*g_device_record_pointer, *g_device_record_pointer + offsetof(DeviceRecord, render_targets));
  Release();
}

TEST_F(DeviceStartupTest, ReleaseLeavesOtherOwnersTheirFrontTextureAndEmptySlots) {
  ASSERT_EQ(render::DeviceRecordCreate(), 1u);
  const uint32_t front = Record().front_textures[0];
  // Stands for a second owner, so the record's release must take off one reference and leave the
  // texture alive.
  GuestRef<TextureRecord>(front).ref_count = 2;
  const uint32_t record = *g_device_record_pointer;
  EXPECT_EQ(DeviceSlotsRelease(record), 1u);
  for (auto& t : Record().render_textures_a) EXPECT_EQ(t, 0u);
  for (auto& t : Record().render_textures_b) EXPECT_EQ(t, 0u);
  // The second call meets slots already set to 0 and must pass over them. Dropping the front
  // texture again here would take the other owner's reference.
  EXPECT_EQ(DeviceSlotsRelease(record), 1u);
  Release();
  EXPECT_EQ(GuestRef<TextureRecord>(front).ref_count, 1);
  EXPECT_NE(GuestRef<TextureRecord>(front).texture, 0u);
  // Gives back the second owner's reference, which is the last one.
  FrontBufferRecordRelease(front);
}

}  // namespace
}  // namespace tarn::render

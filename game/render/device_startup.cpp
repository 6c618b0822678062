/*
 * Brings the graphics device up and fills the device record with what rendering needs from the
 * first frame. DeviceInit runs DeviceStartup, which reads the capabilities, creates the device and
 * its command ring, makes the display buffers, sets default states and then creates textures,
 * declarations and shaders. DeviceInit finally puts the screen target at the bottom of the
 * render-target stack. The library takes its input by guest address, so shader texts, vertex
 * layouts and ring parameters sit in one guest block that Data fills on first use. A failed step
 * returns a status and leaves what was made in the record for the caller to release.
 */
#include "game/render/device_startup.h"

#include <cstring>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/builtin_shaders.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "game/render/device_values.h"
#include "game/render/edram.h"
#include "game/render/gpu_resource.h"
#include "game/render/pixel_formats.h"
#include "game/render/render_target_stack.h"
#include "game/render/render_target_surfaces.h"
#include "game/render/render_texture.h"
#include "game/render/resources/texture.h"
#include "game/render/shader_records.h"
#include "game/render/texture_gpu.h"
#include "game/render/tiling_rects.h"
#include "game/render/vertex_elements.h"
#include "orvix/console/gpu_resources.h"
#include "orvix/console/graphics.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<TilingRecord> g_screen_tiling{"render.screen_tiling"};

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

constexpr uint32_t kTextSize = 384;
constexpr uint32_t kDeclarationAElements = 4;
constexpr uint32_t kDeclarationBElements = 3;

// The image's read-only data that the start-up hands to the library, and the ring's parameters.
struct DeviceStartupData {
  // Set once Data has filled the texts and declarations. The ring is not covered by it:
  // CommandRingConfigure writes that for each start-up.
  uint8_t written;
  char colour_quad_vertex[kTextSize];  // text A: position only
  char colour_quad_pixel[kTextSize];   // text B: exports constant 0, the colour the fade sets
  console::GpuVertexElement declaration_a[kDeclarationAElements];
  console::GpuVertexElement declaration_b[kDeclarationBElements];
  console::CommandRingParameters ring;
};
bridge::PlacedGuestGlobal<DeviceStartupData> g_device_startup_data{"render.device_startup_data"};

constexpr std::string_view kColourQuadVertex =
    "shader vertex\nregisters 4\ninput 0x0003 0 0\n"
    "code 0x00012001 0x00002200 0x00000000 0x00001000 0x00260688 0x00000000\n"
    "code 0xC80F803E 0x00000000 0xC2010100\n";
constexpr std::string_view kColourQuadPixel =
    "shader pixel\nregisters 2\nconstant 0 0 0 0 1\n"
    "code 0x00001001 0x00002200 0x00000000 0xC80F8000 0x00000000 0x02000000\n";


// Device states the start-up sets through the device's tables (state offsets), and their values.
constexpr uint32_t kStartupStateA = console::render_state::kAlphaFunc, kStartupStateAValue = 4;
constexpr uint32_t kStartupStateB = 344, kStartupStateBValue = 182;
constexpr uint32_t kSamplerAddressU = console::sampler_state::kAddressU;
constexpr uint32_t kSamplerAddressV = console::sampler_state::kAddressV;
constexpr uint32_t kSamplerBorderColour = console::sampler_state::kBorderColor;
constexpr uint32_t kSamplerMagFilter = console::sampler_state::kMagFilter;
constexpr uint32_t kSamplerMinFilter = console::sampler_state::kMinFilter;
constexpr uint32_t kSamplerMipFilter = console::sampler_state::kMipFilter;
constexpr uint32_t kSamplerState444 = console::kGpuSamplerStateLast;
// The value 2 of kClampToEdge is also what SamplerDefaults passes for the mip filters and for
// kSamplerState444, so a change here reaches those states too.
constexpr uint32_t kClampToEdge = 2, kBorderAddress = 6, kBorderColourWhite = 0xFFFFFFFF;
// Logical slots, turned into sampler numbers through g_sampler_map before use.
constexpr uint32_t kRampSampler = 2, kBorderSampler = 15;

constexpr uint32_t kRenderStateDefaultValues[kRenderStateDefaultCount] = {2, 31, 28, 27, 14, 15, 13, 9, 7, 5, 3, 2, 1, 0};

// The start-up textures: one level, linear 8_8_8_8.
constexpr uint32_t kStartupTextureFormat = 0x18280086;
constexpr uint32_t kStartupTextureUsage = 1;
struct StartupTexture {
  uint32_t width, height;
  // Byte offset of the record's field that receives the texture. The last table row adds 4 to
  // reach the second noise texture: 280 + 4 = 284.
  size_t field;
};
constexpr StartupTexture kStartupTextures[] = {{256, 16, offsetof(DeviceRecord, ramp_texture)},
                                               {16, 16, offsetof(DeviceRecord, small_texture)},
                                               {64, 64, offsetof(DeviceRecord, noise_textures)},
                                               {64, 64, offsetof(DeviceRecord, noise_textures) + 4}};

// The front buffers' engine format ids, slot 0 then 1, and their creation words.
constexpr uint32_t kFrontTextureIds[kFrontTextureCount] = {38, 5};
constexpr uint32_t kFrontTexturePool = 159, kFrontTextureOwner = 257;
constexpr uint32_t kScreenColourId = 4;
constexpr uint32_t kDisplayHeightToReplace = 480;
constexpr uint32_t kShaderSplitVertex = 42, kShaderSplitPixel = 86;

console::GpuVertexElement Element(uint16_t offset, uint32_t type, uint8_t usage, uint8_t index) {
  return VertexElement(0, offset, type, usage, index);
}

template <size_t N>
void Put(char (&field)[N], std::string_view text) {
  // Clearing the whole field and copying at most N - 1 bytes keeps a terminating zero in place.
  // With fields of 384 bytes, a text longer than 383 would be cut without notice.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

DeviceStartupData& Data() {
  DeviceStartupData& t = *g_device_startup_data;
  if (t.written) return t;
  Put(t.colour_quad_vertex, kColourQuadVertex);
  Put(t.colour_quad_pixel, kColourQuadPixel);
  // Each offset is the sum of the sizes before it: four floats take 16 bytes, the first pair of
  // texture coordinates ends at 24 and the second at 32. The end element must stay last, as it is
  // what closes the list.
  t.declaration_a[0] = Element(0, kElementFloat4, kUsagePosition, 0);
  t.declaration_a[1] = Element(16, kElementFloat2, kUsageTexCoord, 0);
  t.declaration_a[2] = Element(24, kElementFloat2, kUsageTexCoord, 1);
  t.declaration_a[3] = VertexElementEnd();
  // Three floats take 12 bytes, so the colour starts at 12 and a vertex is 16 bytes long.
  t.declaration_b[0] = Element(0, kElementFloat3, kUsagePosition, 0);
  t.declaration_b[1] = Element(12, kElementColour, kUsageColour, 0);
  t.declaration_b[2] = VertexElementEnd();
  t.written = 1;
  return t;
}

template <typename T>
uint32_t DataAddress(const T& field) {
  // Turns a host reference into a guest address: the field's distance from the start of the block,
  // added to the block's guest address. It holds only for fields inside DeviceStartupData; for
  // anything else the distance means nothing.
  return g_device_startup_data.address() +
         uint32_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(g_device_startup_data.get()));
}

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

void CommandRingBlocksFreeOf(console::CommandRingParameters& p) {
  // Shared by a refused ring and by the release of the device. The zeroed addresses make a
  // repeated call harmless.
  for (be<uint32_t>* block : {&p.primary, &p.secondary}) {
    if (*block != 0) console::GuestPhysicalFree(*block);
    *block = 0;
  }
}

// The ring's two blocks, configured only for a device that was made; blocks no ring took are given
// back. False without a device.
bool CommandRingConfigure(uint32_t device) {
  console::CommandRingParameters& p = Data().ring;
  // This forgets earlier block addresses without freeing them, so the blocks of a previous ring
  // must have been dealt with by the release of its device before this runs.
  p = {};
  p.primary_size = kRingPrimaryBytes;
  p.primary = console::GuestPhysicalAlloc(kRingPrimaryBytes, 0xFFFFFFFF, 0, 0x404);
  p.secondary_size = kRingSecondaryBytes;
  p.secondary = console::GuestPhysicalAlloc(kRingSecondaryBytes, 0xFFFFFFFF, 0, 0x20000404);
  if (device != 0 && console::GpuConfigureCommandRing(device, DataAddress(p)) == console::kGpuOk) return true;
  if (device != 0) ORVIX_LOG_ERROR(core::CoreLog(), "DeviceStartup: the device {:#010x} took no ring", device);
  CommandRingBlocksFreeOf(p);
  // A device that refuses the ring still gives true: the refusal is logged, the blocks are freed
  // and the start-up goes on. Only a missing device gives false.
  return device != 0;
}

void SamplerDefaults(uint32_t device, const console::GpuDeviceCaps& caps) {
  // This loop passes the numbers 0 to 15 straight to the device; the two special samplers below go
  // through the map instead and override the general defaults.
  for (uint32_t s = 0; s < kSamplerSlotCount; ++s) DeviceSamplerStateSet(device, s, kSamplerState444, kClampToEdge);
  const uint32_t ramp = g_sampler_map->sampler[kRampSampler];
  DeviceSamplerStateSet(device, ramp, kSamplerAddressU, kClampToEdge);
  DeviceSamplerStateSet(device, ramp, kSamplerAddressV, kClampToEdge);
  DeviceSamplerStateSet(device, ramp, kSamplerMinFilter, 1);
  DeviceSamplerStateSet(device, ramp, kSamplerMagFilter, 1);
  DeviceSamplerStateSet(device, ramp, kSamplerMipFilter, kClampToEdge);
  const uint32_t border = g_sampler_map->sampler[kBorderSampler];
  DeviceSamplerStateSet(device, border, kSamplerMinFilter, 0);
  DeviceSamplerStateSet(device, border, kSamplerMagFilter, 0);
  DeviceSamplerStateSet(device, border, kSamplerMipFilter, kClampToEdge);
  // Border addressing depends on a capability bit. Without it the sampler clamps to the edge, and
  // no border colour is set because none would be sampled.
  if (caps.texture_address_caps & console::kGpuCapsBorderAddressing) {
    DeviceSamplerStateSet(device, border, kSamplerAddressU, kBorderAddress);
    DeviceSamplerStateSet(device, border, kSamplerAddressV, kBorderAddress);
    DeviceSamplerStateSet(device, border, kSamplerBorderColour, kBorderColourWhite);
  } else {
    DeviceSamplerStateSet(device, border, kSamplerAddressU, kClampToEdge);
    DeviceSamplerStateSet(device, border, kSamplerAddressV, kClampToEdge);
  }
}

uint32_t AddReference(uint32_t texture) {
  TextureRecord& t = GuestRef<TextureRecord>(texture);
  t.ref_count = uint16_t(t.ref_count + 1);
  return texture;
}

}  // namespace

void CommandRingBlocksFree() { CommandRingBlocksFreeOf(Data().ring); }

void ShaderProfilesChoose(uint32_t capabilities) {
  const console::GpuDeviceCaps& caps = GuestRef<console::GpuDeviceCaps>(capabilities);
  const uint32_t vs = caps.vertex_shader_version, ps = caps.pixel_shader_version;
  // The major version is in bits 8 to 15 and the minor in bits 0 to 7; the bits above are ignored.
  // A vertex version of 0xFFFE0300 gives major 3, minor 0 and so profile 5. A major version other
  // than 1, 2 or 3 leaves the profile id as it was.
  const uint32_t vs_major = (vs >> 8) & 0xFF, vs_minor = vs & 0xFF;
  const uint32_t ps_major = (ps >> 8) & 0xFF, ps_minor = ps & 0xFF;
  if (vs_major == 1) *g_vertex_shader_profile_id = 1u;
  if (vs_major == 2) *g_vertex_shader_profile_id = vs_minor != 0 ? 4u : 3u;
  if (vs_major == 3) *g_vertex_shader_profile_id = 5u;
  if (ps_major == 1) *g_pixel_shader_profile_id = ps_minor == 4 ? 9u : 7u;
  if (ps_major == 2) {
    // The instruction slots are tested before the minor version. A 2.0 device with 512 slots gets
    // 12; with 96 slots it gets 10, and minor versions 1 and 2 then give 11 and 12.
    const int32_t slots = caps.pixel_shader_instruction_slots;
    *g_pixel_shader_profile_id = slots > 128 ? 12u : ps_minor == 1 ? 11u : ps_minor == 2 ? 12u : 10u;
  }
  if (ps_major == 3) *g_pixel_shader_profile_id = 13u;
}

// Makes the front textures and the screen's surfaces to match the presentation parameters. It can
// run again on a record that already has them: the surfaces are always remade, the front textures
// only when the size is replaced or a slot is empty.
void DisplayBuffersCreate(uint32_t device_record) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  PresentParameters& pp = GuestRef<PresentParameters>(d.present_parameters);
  // Decided before the height is overwritten, because the front texture loop further down still
  // needs the answer.
  const bool size_changed = pp.back_buffer_height == kDisplayHeightToReplace;
  if (size_changed) {
    pp.back_buffer_width = kBackBufferWidth;
    pp.back_buffer_height = kBackBufferHeight;
  }
  // Cleared as they go, so that a failed creation below leaves nothing to release twice.
  RenderTargetRecord& screen = ScreenTarget(d);
  for (be<uint32_t>* surface : {&screen.depth_surface, &screen.colour_surface}) {
    if (*surface != 0) GpuResourceRelease(*surface);
    *surface = 0;
  }
  for (uint32_t k = 0; k < kFrontTextureCount; ++k) {
    be<uint32_t>& slot = d.front_textures[k];
    if (size_changed && slot != 0) {
      FrontBufferRecordRelease(slot);
      slot = 0;
    }
    // A texture that is kept needs nothing more; only an empty slot gets a new record.
    if (slot != 0) continue;
    const uint32_t texture = core::NewLockedZeroed(kPlainTextureRecordSize);
    // Without room the slot stays 0, which the release skips, and the other slot is still tried.
    if (texture == 0) continue;
    slot = texture;
    // The inner cast brings the big-endian word into host order as 32 bits, the outer one then
    // narrows it to the 16 bits the texture takes.
    TextureCreateGpu(texture, uint16_t(uint32_t(pp.back_buffer_width)), uint16_t(uint32_t(pp.back_buffer_height)), 1,
                     kFrontTextureIds[k], 0, kFrontTexturePool, kFrontTextureOwner, 0);
    // Counts the slot's reference in the record, the one FrontTextureRelease drops at the end.
    AddReference(texture);
  }
  // The screen target (mode 0) takes its size from its own words: the display's.
  screen.width = uint32_t(pp.back_buffer_width);
  screen.height = uint32_t(pp.back_buffer_height);
  const uint32_t depth_format = FromD3DFormat(pp.auto_depth_stencil_format);
  // The strips are those of the surfaces made below: the same formats and multisample request.
  TilingRectsCompute(g_screen_tiling.address(), screen.width, screen.height, kScreenColourId, depth_format,
                     d.multisample_request);
  RenderTargetSurfacesCreate(device_record, Field(device_record, offsetof(DeviceRecord, screen_target)), kScreenColourId,
                             depth_format, kRenderTextureKind, 0, 0);
}

// The display size comes from kBackBufferWidth and kBackBufferHeight; the four unnamed arguments
// are not read. On failure nothing is undone here: whatever was already made stays in its fields,
// and DeviceRecordCreate hands the record to RenderTargetStackRelease.
uint32_t DeviceStartup(uint32_t device_record, uint32_t, uint32_t, uint32_t, uint32_t) {
  DeviceRecord& d = GuestRef<DeviceRecord>(device_record);
  d.deferred_release = {};
  EdramListsReset(device_record);
  d.started = 1;
  // A block already in the field is used again, so a repeated start-up on the same record does not
  // allocate a second one.
  if (d.capability_record == 0) d.capability_record = core::NewLocked(kCapabilityRecordSize);
  if (console::GpuGetDeviceCaps(0, 1, d.capability_record) != console::kGpuOk) return kDeviceStartupNoDevice;
  const console::GpuDeviceCaps& caps = GuestRef<console::GpuDeviceCaps>(d.capability_record);
  d.max_point_size = float(caps.max_point_size);
  if (d.present_parameters == 0) d.present_parameters = core::NewLocked(sizeof(PresentParameters));
  if (d.present_parameters == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceStartup: no room for the presentation parameters");
    return kDeviceStartupNoDevice;
  }
  PresentParameters& pp = GuestRef<PresentParameters>(d.present_parameters);
  // A reused block still carries the values of the run before, so it is wiped before it is filled.
  pp = {};
  pp.back_buffer_width = kBackBufferWidth;
  pp.back_buffer_height = kBackBufferHeight;
  // Set before DisplayBuffersCreate runs, since the tiling strips are computed from it.
  d.multisample_request = 0;
  PresentParamsFill(device_record, d.present_parameters, 0, 1);
  // The library writes the new device straight into the record, through the guest address of its
  // device field.
  const uint32_t created = console::GpuCreateDevice(0, 1, 0, 1, d.present_parameters, Field(device_record, offsetof(DeviceRecord, device)));
  // The field counts only when the creation succeeded; otherwise 0 stands for no device in the
  // ring set-up below.
  const uint32_t device = created == console::kGpuOk ? uint32_t(d.device) : 0;
  // Called even when there is no device: it then frees the ring blocks again and returns false,
  // which makes this the one exit for a failed creation.
  if (!CommandRingConfigure(device)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "DeviceStartup: no device ({:#010x})", created);
    return kDeviceStartupNoDevice;
  }
  DisplayBuffersCreate(device_record);
  DeviceStateSet(device, kStartupStateA, kStartupStateAValue);
  DeviceRegisterSlotsInit();
  for (uint32_t i = 0; i < kRenderStateDefaultCount; ++i) g_render_state_defaults->values[i] = kRenderStateDefaultValues[i];
  // Each logical slot starts out as the sampler of the same number. This has to come before
  // SamplerDefaults, which looks up slots 2 and 15 in the map.
  for (uint32_t s = 0; s < kSamplerSlotCount; ++s) g_sampler_map->sampler[s] = s;
  SamplerDefaults(device, caps);
  DeviceStateSet(device, kStartupStateB, kStartupStateBValue);
  DeviceStartupData& data = Data();
  d.vertex_declaration_a = console::GpuCreateVertexDeclaration(DataAddress(data.declaration_a));
  ShaderProfilesChoose(d.capability_record);
  DeviceStateToggle408(device_record, 0);
  RenderTexturesCreate(device_record, kBackBufferWidth, kBackBufferHeight);
  d.word576 = 0;
  for (const StartupTexture& t : kStartupTextures) {
    const uint32_t texture = console::GpuCreateTexture(t.width, t.height, 1, 1, 0, kStartupTextureFormat,
                                                       kStartupTextureUsage, console::kGpuTexture2D);
    // Stored before the check. When the third texture fails, the first two are already in their
    // fields for StartupObjectsRelease to find, and the failed field holds 0, which it skips.
    GuestRef<be<uint32_t>>(Field(device_record, t.field)) = texture;
    if (texture == 0) return kDeviceStartupNoTexture;
  }
  // The textures are new and nothing has been written into them yet, so both flags start at 0.
  d.noise_textures_filled = 0;
  d.ramp_texture_filled = 0;
  DeviceRegisteredResourcesCreate();
  DeviceBuiltinShadersCreate(device_record);
  console::GpuSetShaderRegisterSplit(device, 0, kShaderSplitVertex, kShaderSplitPixel);
  // The field with the letter b takes the vertex half and the one with a the pixel half, the
  // reverse of the build functions' letters. DeviceRecordRelease relies on this pairing.
  d.fade_shader_b = BuiltinShaderCompile(DataAddress(data.colour_quad_vertex), GpuBufferBuildA);
  d.fade_shader_a = BuiltinShaderCompile(DataAddress(data.colour_quad_pixel), GpuBufferBuildB);
  d.fade_state_object = console::GpuCreateVertexDeclaration(DataAddress(data.declaration_b));
  return kDeviceStartupOk;
}

uint32_t DeviceInit(uint32_t device_record, uint32_t, uint32_t, uint32_t, uint32_t) {
  const uint32_t status = DeviceStartup(device_record, 0, 640, 480, 0);
  if (status != kDeviceStartupOk) return status;
  // From here the record comes from the global pointer and not from the argument, so a caller must
  // publish the record before calling.
  const uint32_t record = *g_device_record_pointer;
  DeviceRecord& d = GuestRef<DeviceRecord>(record);
  // The base entry: the screen target with a reference on each surface and the display's viewport.
  const uint32_t base = Field(record, offsetof(DeviceRecord, render_targets));
  RenderTargetRecord& entry = GuestRef<RenderTargetRecord>(base);
  // The copy stops at 172 bytes, just short of the viewport: behind the screen target lie the
  // EDRAM list words, not a viewport. That is why the four viewport fields are filled in
  // separately below.
  std::memcpy(&entry, &ScreenTarget(d), kScreenTargetBytes);
  for (uint32_t surface : {uint32_t(entry.colour_surface), uint32_t(entry.depth_surface)}) {
    if (surface == 0) continue;
    GpuResourceRecord& r = GuestRef<GpuResourceRecord>(surface);
    // The copied entry names the same surfaces as the screen target, so each gets one more
    // reference. Without it, releasing both holders would drop one reference too many.
    r.ref_count = uint16_t(r.ref_count + 1);
  }
  const PresentParameters& pp = GuestRef<PresentParameters>(d.present_parameters);
  entry.viewport_x = 0;
  entry.viewport_y = 0;
  entry.viewport_width = uint16_t(uint32_t(pp.back_buffer_width));
  entry.viewport_height = uint16_t(uint32_t(pp.back_buffer_height));
  d.render_target_count = 0;
  // Bound as entry 0 while the count is still 0. Only afterwards does the count become 1, which
  // makes the screen target the base entry that later saved targets go on top of.
  RttSetRenderTarget(record, base, 0);
  d.render_target_count = 1;
  return kDeviceStartupOk;
}

}  // namespace tarn::render

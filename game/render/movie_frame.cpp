/*
 * Draws decoded movie frames by sampling their Y, Cr and Cb planes on one quad and converting them
 * to RGB in a pixel shader. MovieFrameTexturesCreate makes the plane textures and writes their
 * memory addresses and pitches into the frame set's description. MovieShadersCreate compiles the
 * shaders from texts that are first copied into guest memory, and it must have succeeded before a
 * frame is drawn, because the draw binds the slots untested. MovieDraw then runs the movie's draw
 * step and either clears the target or draws the current buffer, handing the device's pixel
 * constants back afterwards.
 */
#include "game/render/movie_frame.h"

#include <array>
#include <cstring>

#include "bink_probe.h"
#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_state.h"
#include "game/render/movie_object.h"
#include "game/render/movie_playback.h"
#include "orvix/console/graphics.h"
#include "orvix/console/heaps.h"
#include "orvix/console/shader_library.h"

namespace tarn::render {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;
namespace video = orvix::video;

bridge::PlacedGuestGlobal<MovieShaders> g_movie_shaders{"render.movie_shaders"};
bridge::PlacedGuestGlobal<MovieConversionTable> g_movie_conversion_table{"render.movie_conversion_table"};
bridge::PlacedGuestGlobal<be<uint32_t>> g_movie_device{"render.movie_device"};

namespace {

constexpr float kUnit = 1.0f;  // U1
constexpr uint32_t kPlaneLevels = 1;
constexpr uint32_t kPlaneUsage = 4;
constexpr uint32_t kAnyPhysicalAddress = 0xFFFFFFFF;
constexpr uint32_t kPlaneProtect = 4;
constexpr uint32_t kClearAll = 15;
constexpr uint32_t kSamplerClamp = 2;
constexpr uint32_t kSamplerLinear = 1;
constexpr uint32_t kMovieSamplers = 4;
constexpr uint32_t kConversionRegisters = 4;  // pixel c0 to c3
constexpr uint32_t kOutOfMemory = 0x8007000E;

// Full-range BT.601: rgb = Y c0 + Cr c1 + Cb c2 + c3, the planes' samples in 0..1.
constexpr float kConversion[4][4] = {
    {1.0f, 1.0f, 1.0f, 0.0f},
    {1.402f, -0.714136f, 0.0f, 0.0f},
    {0.0f, -0.344136f, 1.772f, 0.0f},
    {-0.701f, 0.529136f, -0.886f, 0.0f},
};

// Room for one text with its ending zero; a longer text would be cut when it is copied.
constexpr uint32_t kTextBytes = 1280;
constexpr char kEntryName[] = "main";
constexpr char kVertexProfile[] = "vs_3_0";
constexpr char kPixelProfile[] = "ps_3_0";
// The order is that of g_movie_shaders->slots: the same index picks the text, the profile and the
// slot, so the vertex text must stay at kMovieVertexShader.
constexpr const char* kShaderTexts[kMovieShaderCount] = {
    // The frame: Y, Cr and Cb on samplers 0 to 2, converted by c0 to c3.
    "sampler2D plane_y : register(s0);\nsampler2D plane_cr : register(s1);\nsampler2D plane_cb : register(s2);\n"
    "float4 weight_y : register(c0);\nfloat4 weight_cr : register(c1);\nfloat4 weight_cb : register(c2);\n"
    "float4 offset : register(c3);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  float y = tex2D(plane_y, uv).x;\n  float cr = tex2D(plane_cr, uv).x;\n  float cb = tex2D(plane_cb, uv).x;\n"
    "  float3 rgb = weight_y.xyz * y + weight_cr.xyz * cr + weight_cb.xyz * cb + offset.xyz;\n"
    "  return float4(saturate(rgb), offset.w);\n}\n",
    // The same with the A plane on sampler 3 as the alpha.
    "sampler2D plane_y : register(s0);\nsampler2D plane_cr : register(s1);\nsampler2D plane_cb : register(s2);\n"
    "sampler2D plane_a : register(s3);\n"
    "float4 weight_y : register(c0);\nfloat4 weight_cr : register(c1);\nfloat4 weight_cb : register(c2);\n"
    "float4 offset : register(c3);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 {\n"
    "  float y = tex2D(plane_y, uv).x;\n  float cr = tex2D(plane_cr, uv).x;\n  float cb = tex2D(plane_cb, uv).x;\n"
    "  float3 rgb = weight_y.xyz * y + weight_cr.xyz * cr + weight_cb.xyz * cb + offset.xyz;\n"
    "  return float4(saturate(rgb), tex2D(plane_a, uv).x * offset.w);\n}\n",
    // The quad spans the frame: its texture coordinates place it on the target, top row first.
    "struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
    "Out main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
    "  Out o;\n  o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);\n  o.uv = uv;\n  return o;\n}\n",
};

// The game's data: the texts, the entry name and the profiles.
struct MovieShaderSources {
  // Not 0 once the block is filled, so the copying is done a single time.
  uint8_t written;
  char entry[sizeof(kEntryName)];
  char vertex_profile[sizeof(kVertexProfile)];
  char pixel_profile[sizeof(kPixelProfile)];
  char texts[kMovieShaderCount][kTextBytes];
};
bridge::PlacedGuestGlobal<MovieShaderSources> g_movie_shader_sources{"render.movie_shader_sources"};

// Turns a host pointer into the guest address that the shader compiler is given, by its offset in
// the block. The field must lie inside g_movie_shader_sources.
uint32_t SourceAddress(const void* field) {
  return g_movie_shader_sources.address() +
         uint32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(g_movie_shader_sources.get()));
}

// Fills the texts and the conversion table on the first call and just returns the block
// afterwards. Both MovieShadersCreate and MovieFrameDraw call it, so either may come first.
MovieShaderSources& Sources() {
  MovieShaderSources& s = *g_movie_shader_sources;
  if (s.written) return s;
  std::memcpy(s.entry, kEntryName, sizeof(kEntryName));
  std::memcpy(s.vertex_profile, kVertexProfile, sizeof(kVertexProfile));
  std::memcpy(s.pixel_profile, kPixelProfile, sizeof(kPixelProfile));
  for (uint32_t i = 0; i < kMovieShaderCount; ++i) {
    static_assert(kTextBytes > 1000);
    std::strncpy(s.texts[i], kShaderTexts[i], kTextBytes - 1);
  }
  // Each row is one register. The last takes off what neutral chroma adds: red -0.701 is -1.402 x
  // 0.5 and green 0.529136 is (0.714136 + 0.344136) x 0.5, so Cr = Cb = 0.5 leaves rgb = Y.
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) g_movie_conversion_table->vectors[r][c] = kConversion[r][c];
  }
  // Set last, after everything it vouches for is in place.
  s.written = 1;
  return s;
}

MovieFrameSet& Set(uint32_t frame_set) { return GuestRef<MovieFrameSet>(frame_set); }

// The stored count is signed: -1 or 0 gives no buffers, and a count above kMaxFrameBuffers is cut
// to it, so walks stay inside the arrays.
uint32_t BufferCount(const MovieFrameSet& s) {
  const int32_t count = s.description.count;
  return count <= 0 ? 0u : std::min<uint32_t>(uint32_t(count), video::kMaxFrameBuffers);
}

// The address of a field of the frame set.
template <typename Field>
uint32_t FieldAddress(uint32_t frame_set, const Field& field) {
  return core::GuestFieldAddress<MovieFrameSet>(frame_set, field);
}

// The buffer's first word is the address of its function table, with 4 bytes to a slot: slot 3 is
// read at table + 12.
uint32_t ShaderSlot(uint32_t buffer, uint32_t slot) {
  return GuestRef<be<uint32_t>>(GuestRef<be<uint32_t>>(buffer) + 4 * slot);
}

}  // namespace

// Makes the header, then the memory behind it. The three result slots are written only after both
// exist, so a failure leaves them as they were and returns 0.
uint32_t MoviePlaneTextureCreate(uint32_t width, uint32_t height, uint32_t format, uint32_t header_slot,
                                 uint32_t plane_buffer, uint32_t plane_pitch, uint32_t size_slot) {
  const uint32_t header = console::GuestOperatorNew(console::kGpuTextureHeaderSize);
  if (header == 0) return 0;
  const uint32_t bytes = console::GpuInitTextureHeader(width, height, kPlaneLevels, kPlaneUsage, format, 0, 0, 0,
                                                       kAnyPhysicalAddress, header);
  // Rounded up to whole alignment steps: one byte more than a step takes two steps. The sum is
  // done in 64 bits so that a size close to 4 GB is refused by the test below instead of wrapping
  // to a small one.
  const uint64_t raised = (uint64_t(bytes) + kMoviePlaneAlignment - 1) / kMoviePlaneAlignment * kMoviePlaneAlignment;
  const uint32_t memory = bytes != 0 && raised <= UINT32_MAX
                              ? console::GuestPhysicalAlloc(uint32_t(raised), kAnyPhysicalAddress, kMoviePlaneAlignment,
                                                            kPlaneProtect)
                              : 0;
  if (memory == 0) {
    // No slot holds the header yet, so it would be lost if it were not freed here.
    console::GuestOperatorDelete(header);
    return 0;
  }
  console::GpuInitTextureHeaderB(header, memory);
  GuestRef<be<uint32_t>>(header_slot) = header;
  GuestRef<be<uint32_t>>(plane_buffer) = memory;
  GuestRef<be<uint32_t>>(size_slot) = uint32_t(raised);
  bridge::GuestStackFrame frame;
  auto locked = frame.Local<console::GpuLockedRect>();
  // The lock serves only to learn the pitch that the texture layout uses; whoever writes the plane
  // must step its rows by it.
  console::GpuTextureLockRect(header, 0, locked.address(), 0, 0);
  GuestRef<be<uint32_t>>(plane_pitch) = uint32_t(locked->pitch);
  console::GpuTextureUnlockRect(header, 0);
  return 1;
}

uint32_t MovieFrameTexturesCreate(uint32_t frame_set) {
  MovieFrameSet& s = Set(frame_set);
  const uint32_t count = BufferCount(s);
  for (uint32_t b = 0; b < count; ++b) {
    MovieFrameTextures& t = s.textures[b];
    for (be<uint32_t>& h : t.headers) h = 0u;
    for (uint32_t p = 0; p < video::kPlaneCount; ++p) {
      video::VideoPlaneRecord& r = s.description.planes[b][p];
      // A plane not marked for allocation keeps a header of 0, which tells the release and the
      // draw that no texture was made. Only the A plane also has its size cleared.
      if (r.allocate == 0) {
        if (p == video::kPlaneA) t.sizes[p] = 0u;
        continue;
      }
      // Cr and Cb have their own dimensions; Y and A share the other pair.
      const bool chroma = p == video::kPlaneCr || p == video::kPlaneCb;
      const uint32_t width = chroma ? s.description.crcb_width : s.description.ya_width;
      const uint32_t height = chroma ? s.description.crcb_height : s.description.ya_height;
      if (MoviePlaneTextureCreate(width, height, kMoviePlaneFormat, FieldAddress(frame_set, t.headers[p]),
                                  FieldAddress(frame_set, r.buffer), FieldAddress(frame_set, r.pitch),
                                  FieldAddress(frame_set, t.sizes[p])) == 0) {
        ORVIX_LOG_WARN(core::CoreLog(), "MovieFrameTexturesCreate: plane {} of buffer {} ({}x{}) was not made", p, b,
                       width, height);
        // The set is all or nothing: planes already made are given back before the failure is
        // reported.
        MovieFrameTexturesRelease(frame_set);
        return 0;
      }
    }
  }
  return 1;
}

// The header tells whether a plane was made here. A plane without one is passed over and its
// buffer address is not touched. Header and address are zeroed once freed, so a second call finds
// nothing to do.
void MovieFrameTexturesRelease(uint32_t frame_set) {
  MovieFrameSet& s = Set(frame_set);
  const uint32_t count = BufferCount(s);
  for (uint32_t b = 0; b < count; ++b) {
    for (uint32_t p = 0; p < video::kPlaneCount; ++p) {
      be<uint32_t>& header = s.textures[b].headers[p];
      if (header == 0) continue;
      console::GuestPhysicalFreeBehindGpu(s.description.planes[b][p].buffer);
      console::GuestOperatorDelete(header);
      header = 0u;
      s.description.planes[b][p].buffer = 0u;
    }
  }
}

void MovieFrameBufferWaitIdle(uint32_t frame_set) {
  const MovieFrameSet& s = Set(frame_set);
  const uint32_t count = BufferCount(s);
  // The buffer after the current one, going round: with 2 buffers, current 0 gives 1 and current 1
  // gives 0. The range test stands first, so no record beyond the count is read; a buffer without
  // a Y texture also falls back to 0.
  uint32_t next = uint32_t(s.description.current) + 1;
  if (next >= count || s.textures[next].headers[video::kPlaneY] == 0) next = 0;
  const uint32_t header = count != 0 ? uint32_t(s.textures[next].headers[video::kPlaneY]) : 0u;
  if (header == 0) return;
  // A lock of the plane waits, bounded, until the GPU has read what was sent before it.
  bridge::GuestStackFrame frame;
  auto locked = frame.Local<console::GpuLockedRect>();
  // A failed lock is only logged, and there is no unlock because nothing was locked.
  if (console::GpuTextureLockRect(header, 0, locked.address(), 0, 0) != console::kGpuOk) {
    ORVIX_LOG_WARN(core::CoreLog(), "MovieClose: the GPU may still read frame buffer {}", next);
    return;
  }
  console::GpuTextureUnlockRect(header, 0);
}

void MovieFramePlanesFlush(uint32_t frame_set) {
  // The host's memory is the GPU's view too: no cache line waits to be written back.
  (void)frame_set;
}

void MovieFrameDraw(uint32_t device, uint32_t frame_set, uint32_t width, uint32_t height) {
  Sources();  // the conversion table is the game's data
  const MovieFrameSet& s = Set(frame_set);
  // Clamping keeps the linear filter from mixing in the opposite edge at the frame's border.
  // Sampler 3, where the alpha shader reads its plane, is set up too although no texture is bound
  // to it here.
  for (uint32_t sampler = 0; sampler < kMovieSamplers; ++sampler) {
    DeviceSamplerStateSet(device, sampler, console::sampler_state::kAddressU, kSamplerClamp);
    DeviceSamplerStateSet(device, sampler, console::sampler_state::kAddressV, kSamplerClamp);
    DeviceSamplerStateSet(device, sampler, console::sampler_state::kAddressW, kSamplerClamp);
    DeviceSamplerStateSet(device, sampler, console::sampler_state::kMagFilter, kSamplerLinear);
    DeviceSamplerStateSet(device, sampler, console::sampler_state::kMinFilter, kSamplerLinear);
  }
  // Kept within the array whatever the description says.
  const uint32_t current = std::min<uint32_t>(s.description.current, video::kMaxFrameBuffers - 1);
  const MovieFrameTextures& t = s.textures[current];
  // The sampler numbers must match registers s0 to s2 in the pixel shader texts: Y, Cr, Cb.
  console::GpuSetTexture(device, 0, t.headers[video::kPlaneY]);
  console::GpuSetTexture(device, 1, t.headers[video::kPlaneCr]);
  console::GpuSetTexture(device, 2, t.headers[video::kPlaneCb]);
  // The frame replaces what is on the target: no blending, no alpha, stencil or depth test may
  // drop or mix its pixels.
  DeviceStateSet(device, console::render_state::kAlphaBlendEnable, 0);
  DeviceStateSet(device, console::render_state::kAlphaTestEnable, 0);
  DeviceStateSet(device, console::render_state::kStencilEnable, 0);
  DeviceStateSet(device, console::render_state::kSeparateAlphaBlendEnable, 0);
  DeviceStateSet(device, console::render_state::kZEnable, 0);
  // Both faces: the scene's passes leave whatever cull mode they drew with (the occlusion pass's
  // boxes cull back faces), and the quad's winding is not the scene's.
  DeviceStateSet(device, console::render_state::kCullMode, kMovieQuadCull);
  // The scene's draws read c0 to c3 without always writing them (a material without its colour
  // parameter leaves c0, the effect quads take their fill from c3): the quad's constants are the
  // movie's alone, and what the device held there comes back after it.
  bridge::GuestStackFrame frame;
  auto held = frame.Local<std::array<std::array<be<uint32_t>, 4>, kConversionRegisters>>();
  const console::GpuDevice& d = GuestRef<console::GpuDevice>(device);
  // The words are copied as they are stored, without turning them into numbers. They must be saved
  // before the movie's constants are set below.
  for (uint32_t r = 0; r < kConversionRegisters; ++r) {
    for (uint32_t c = 0; c < 4; ++c) (*held)[r][c] = d.constants[console::kGpuPixelConstantFirst + r][c];
  }
  // The shader returns this component as alpha, and Sources fills it with 0; it is set to one here
  // to make the frame opaque.
  g_movie_conversion_table->vectors[3][3] = kUnit;
  console::GpuSetPixelShaderConstants(device, 0, g_movie_conversion_table.address(), kConversionRegisters);
  console::GpuSetFvf(device, kMovieQuadVertexFormat);
  console::GpuBindShaderB(device, g_movie_shaders->slots[kMovieVertexShader]);
  console::GpuBindShaderA(device, g_movie_shaders->slots[kMoviePixelShader]);
  DeviceStateSet(device, console::render_state::kZWriteEnable, 0);
  const float w = float(width), h = float(height), l0 = kMovieLevelMax;
  // The vertex shader places the corners by their texture coordinates alone: (0, 0) goes to (-1,
  // 1) and (1, 1) to (1, -1). The width and height in the positions therefore do not change what
  // is covered.
  auto quad = frame.Local<std::array<MovieQuadVertex, kMovieQuadVertices>>();
  (*quad)[0] = {l0, l0, l0, l0, l0};
  (*quad)[1] = {w, l0, l0, kUnit, l0};
  (*quad)[2] = {l0, h, l0, l0, kUnit};
  (*quad)[3] = {w, h, l0, kUnit, kUnit};
  console::GpuDrawUserData(device, kMovieQuadPrimitive, kMovieQuadVertices, quad.address(), sizeof(MovieQuadVertex));
  // Unbinds the planes, so that the device does not go on pointing at textures that
  // MovieFrameTexturesRelease may free.
  for (uint32_t sampler = 0; sampler < 3; ++sampler) console::GpuSetTexture(device, sampler, 0);
  // Of the render states changed above only the depth test is switched back on. Blending, culling
  // and depth writing stay as the movie left them, so later draws must set what they need.
  DeviceStateSet(device, console::render_state::kZEnable, 1);
  console::GpuSetPixelShaderConstants(device, 0, held.address(), kConversionRegisters);
}

void MovieDraw(uint32_t movie) {
  // The draw step takes its argument in a guest register, so the movie's address is passed in r3.
  orvix::ppc::Register r3{};
  r3.u64 = movie;
  TarnBinkDraw(r3);
  const MovieObject& m = GuestRef<MovieObject>(movie);
  const uint32_t device = *g_movie_device;
  // Tested after the draw step has run. Without a ready frame the target is cleared and no plane
  // is read.
  if (m.frame_ready == 0) {
    console::GpuClear(device, 0, 0, kClearAll, 0, kUnit, 0, 0);
    return;
  }
  MovieFramePlanesFlush(m.frame_set);
  const video::VideoMovie& c = GuestRef<video::VideoMovie>(m.codec);
  MovieFrameDraw(device, m.frame_set, c.width, c.height);
}
TARN_GUEST_FUNCTION(MovieDraw);

uint32_t MovieShadersCreate() {
  MovieShaderSources& src = Sources();
  for (uint32_t i = 0; i < kMovieShaderCount; ++i) {
    be<uint32_t>& slot = g_movie_shaders->slots[i];
    // A shader that exists is kept, so calling this again builds only what is missing.
    if (slot != 0) continue;
    const bool vertex = i == kMovieVertexShader;
    bridge::GuestStackFrame frame;
    auto code = frame.Local<be<uint32_t>>();
    const uint32_t text = SourceAddress(src.texts[i]);
    const uint32_t status = console::ShaderLibCompileEntryB(
        text, uint32_t(std::strlen(src.texts[i])), 0, SourceAddress(src.entry),
        SourceAddress(vertex ? src.vertex_profile : src.pixel_profile), 0, code.address(), 0);
    const uint32_t buffer = *code;
    if (status != console::kShaderLibOk || buffer == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MovieShadersCreate: shader {} does not compile ({:#010x})", i, status);
      // A failed compile may still hand out a buffer, which has to be released as well.
      if (buffer != 0) bridge::GuestInvoke<uint32_t>(ShaderSlot(buffer, console::kShaderBufferSlotRelease), buffer);
      // One failure releases every shader, so the slots never stay half filled after a return of
      // 0.
      MovieShadersRelease();
      return 0;
    }
    const uint32_t data = bridge::GuestInvoke<uint32_t>(ShaderSlot(buffer, console::kShaderBufferSlotData), buffer);
    const uint32_t shader = vertex ? console::GpuCreateShaderB(data) : console::GpuCreateShaderA(data);
    slot = shader;
    // Released only after the shader has been created, since data belongs to this buffer, and
    // before the test so that both outcomes free it.
    bridge::GuestInvoke<uint32_t>(ShaderSlot(buffer, console::kShaderBufferSlotRelease), buffer);
    if (shader == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MovieShadersCreate: shader {} was not made ({:#010x})", i, kOutOfMemory);
      MovieShadersRelease();
      return 0;
    }
  }
  return 1;
}

// Vertex and pixel shaders go back through different calls, chosen by slot index. A zeroed slot
// makes a repeated release harmless and lets MovieShadersCreate build that shader again.
void MovieShadersRelease() {
  for (uint32_t i = 0; i < kMovieShaderCount; ++i) {
    be<uint32_t>& slot = g_movie_shaders->slots[i];
    if (slot == 0) continue;
    if (i == kMovieVertexShader) {
      console::GpuShaderReleaseB(slot);
    } else {
      console::GpuShaderReleaseA(slot);
    }
    slot = 0u;
  }
}

}  // namespace tarn::render

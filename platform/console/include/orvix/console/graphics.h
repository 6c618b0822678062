// The console graphics library: the device object the game holds and the library routines it
// calls. Every GPU command it makes is PM4 written into the GPU plug-in's ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::system {
class IGraphicsSystem;
}

namespace orvix::console {

// State offsets are four times the state's number; the tables hold one guest routine per state.
inline constexpr uint32_t kGpuStateOffsetLimit = 464;  // the last state offset
inline constexpr uint32_t kGpuStateCount = kGpuStateOffsetLimit / 4 + 1;
inline constexpr uint32_t kGpuSamplerStateFirst = 388;  // these take (device, sampler, value)
inline constexpr uint32_t kGpuSamplerStateLast = 444;
inline constexpr uint32_t kGpuConstantRegisterCount = 512;  // vertex 0-255, pixel n at 256 + n
inline constexpr uint32_t kGpuPixelConstantFirst = 256;

// Library fields inside the device object (at its start).
struct GpuDeviceLibraryFields {
  be<uint32_t> magic;         // kGpuDeviceMagic while the device lives
  be<uint32_t> owner_thread;  // guest thread id of the owner, 0 for none
};
inline constexpr uint32_t kGpuDeviceMagic = 0x47505544;  // "GPUD"

// The device object (the game's Direct3D device). The fields the game reads or writes directly are
// named; the rest belongs to the library.
struct GpuDevice {
  GpuDeviceLibraryFields library;
  uint8_t library8[8];
  // Bit 63 - g marks constant group g (registers 4g to 4g + 3) changed; the first mask covers
  // registers 0-255, the second 256-511. The library sends every marked group before a draw.
  be<uint64_t> constant_dirty[2];
  uint8_t library32[64];
  be<uint32_t> set_state[kGpuStateCount];  // routine of state s at entry s / 4: (device, value)
  be<uint32_t> get_state[kGpuStateCount];  // (device, s) -> the state's value
  uint8_t library1032[888];
  be<uint32_t> constants[kGpuConstantRegisterCount][4];  // the constant shadow: x, y, z, w per register
};
static_assert(offsetof(GpuDevice, constant_dirty) == 16);
static_assert(offsetof(GpuDevice, set_state) == 96 && offsetof(GpuDevice, get_state) == 564);
static_assert(offsetof(GpuDevice, constants) == 1920);
static_assert(sizeof(GpuDeviceLibraryFields) == 8);

// What GpuGetDeviceCaps writes: 304 bytes, of which these fields are set; the rest is 0.
struct GpuDeviceCaps {
  uint8_t pad0[60];
  be<uint32_t> texture_caps;  // kGpuTextureCapsCubePow2 and others
  uint8_t pad64[12];
  be<uint32_t> texture_address_caps;  // kGpuCapsBorderAddressing and others
  uint8_t pad80[72];
  be<uint32_t> sampler_count;  // top byte: the pixel samplers a caller may unbind
  uint8_t pad156[20];
  be<float> max_point_size;
  uint8_t pad180[16];
  be<uint32_t> vertex_shader_version;  // 0xFFFE0000 | major << 8 | minor
  uint8_t pad200[4];
  be<uint32_t> pixel_shader_version;  // 0xFFFF0000 | major << 8 | minor
  uint8_t pad208[72];
  be<int32_t> pixel_shader_instruction_slots;
  uint8_t pad284[20];
};
static_assert(offsetof(GpuDeviceCaps, texture_caps) == 60 && offsetof(GpuDeviceCaps, texture_address_caps) == 76);
static_assert(offsetof(GpuDeviceCaps, sampler_count) == 152 && offsetof(GpuDeviceCaps, max_point_size) == 176);
static_assert(offsetof(GpuDeviceCaps, vertex_shader_version) == 196);
static_assert(offsetof(GpuDeviceCaps, pixel_shader_version) == 204);
static_assert(offsetof(GpuDeviceCaps, pixel_shader_instruction_slots) == 280);
static_assert(sizeof(GpuDeviceCaps) == 304);
inline constexpr uint32_t kGpuCapsBorderAddressing = 0x8;
// Cube textures need power-of-two edges (this library takes any edge, so it never sets it).
inline constexpr uint32_t kGpuTextureCapsCubePow2 = 1u << 17;

// The two blocks of physical memory GpuConfigureCommandRing takes over: the primary ring, and the
// data block that inline vertex data is written to.
struct CommandRingParameters {
  be<uint32_t> flags;
  be<uint32_t> primary_size;
  be<uint32_t> primary;  // physical memory (a GuestPhysicalAlloc address)
  be<uint32_t> secondary_size;
  be<uint32_t> secondary;
  be<uint32_t> segment_count;
};
static_assert(sizeof(CommandRingParameters) == 24);
static_assert(offsetof(CommandRingParameters, secondary) == 16);

// Results of the device calls.
inline constexpr uint32_t kGpuOk = 0;
inline constexpr uint32_t kGpuInvalidCall = 0x8876086C;
inline constexpr uint32_t kGpuOutOfVideoMemory = 0x8876017C;

// Physical memory: size bytes at an alignment-aligned physical address (alignment 0: 4 KiB; the
// large-page protection bit 0x20000000: 64 KiB) whose last byte is at most highest (taken as a
// physical address). Returns the address in the first physical view, or 0 (logged).
uint32_t GuestPhysicalAlloc(uint32_t size, uint32_t highest, uint32_t alignment, uint32_t protect);
// Gives back a block from GuestPhysicalAlloc; anything else is logged and ignored.
void GuestPhysicalFree(uint32_t address);
// Gives back a block from GuestPhysicalAlloc that commands already sent may name (a texture's
// levels): once the GPU of every device has passed them, at once when no device has a ring. While
// the library's lock cannot be had the block is kept (logged): the GPU may still read it.
void GuestPhysicalFreeBehindGpu(uint32_t address);
// The bytes the system holds for a block from GuestPhysicalAlloc (its size rounded up to its
// pages), 0 for anything else.
uint32_t GuestPhysicalSize(uint32_t address);

// Writes the 304-byte capability record at caps; kGpuInvalidCall for a record outside memory.
uint32_t GpuGetDeviceCaps(uint32_t adapter, uint32_t device_type, uint32_t caps);
// Creates the device object in physical memory and stores its address at out_device.
uint32_t GpuCreateDevice(uint32_t adapter, uint32_t device_type, uint32_t window, uint32_t flags,
                         uint32_t present_parameters, uint32_t out_device);
// Takes the two blocks of the parameters at parameters: the first becomes the GPU's primary ring.
uint32_t GpuConfigureCommandRing(uint32_t device, uint32_t parameters);
// Releases the device once the GPU has read its ring: its bound shaders, declaration and surfaces
// lose the device's references, and its own memory goes back; the ring's blocks stay the caller's.
// kGpuInvalidCall (logged) for no device, or when the GPU did not read the ring in time (kept).
uint32_t GpuDeviceRelease(uint32_t device);

// The GPU the library configures; null (the default) takes the active runtime's.
void GpuUseGraphicsSystem(system::IGraphicsSystem* graphics_system);

// Called on each round of a wait for ring room or a fence; the port installs its hook (null: none).
using GpuRingWaitHook = void (*)();
void GpuSetRingWaitHook(GpuRingWaitHook hook);

// The state at offset s (a multiple of 4 up to kGpuStateOffsetLimit, the sampler states excepted)
// and its value; the registers it feeds go out before the next draw, when they changed.
uint32_t GpuSetRenderState(uint32_t device, uint32_t state, uint32_t value);
uint32_t GpuGetRenderState(uint32_t device, uint32_t state);

// Pixel-shader constant registers first to first + count - 1 (0-255).
void GpuSetPixelShaderConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count);

// Draws count vertices from first without indices; primitive is the GPU's primitive code.
uint32_t GpuDrawVertices(uint32_t device, uint32_t primitive, uint32_t first, uint32_t count);

// Binds stream (0-15) to the vertex buffer from offset (a multiple of 4 within it) with stride
// bytes per vertex, or unbinds it with buffer 0. A stream's vertex fetch constant goes out before
// the next draw when it changed; stream s is vertex fetch constant 95 - s.
uint32_t GpuSetStreamSource(uint32_t device, uint32_t stream, uint32_t vertex_buffer, uint32_t offset,
                            uint32_t stride);

// One element of a vertex declaration; a list ends with an element of stream kGpuDeclarationEnd.
struct GpuVertexElement {
  be<uint16_t> stream;
  be<uint16_t> offset;
  be<uint32_t> type;
  uint8_t method;
  uint8_t usage;
  uint8_t usage_index;
  uint8_t pad;
};
static_assert(sizeof(GpuVertexElement) == 12 && offsetof(GpuVertexElement, usage) == 9);
inline constexpr uint16_t kGpuDeclarationEnd = 255;
inline constexpr uint32_t kGpuMaxDeclarationElements = 64;  // the end marker not counted

// A vertex declaration: its references and its elements (the end marker not kept).
struct GpuVertexDeclaration {
  be<uint32_t> ref_count;
  be<uint32_t> type;  // kGpuVertexDeclarationType
  be<uint32_t> element_count;
  GpuVertexElement elements[1];  // element_count of them
};
static_assert(offsetof(GpuVertexDeclaration, elements) == 12);
inline constexpr uint32_t kGpuVertexDeclarationType = 3;

// A declaration holding one reference, from the elements at elements up to the end marker; 0
// (logged) for a list without its end within kGpuMaxDeclarationElements, outside memory, or with
// a stream past 15.
uint32_t GpuCreateVertexDeclaration(uint32_t elements);
// Drops one reference; the last frees it. The references left, 0 for anything not a declaration.
uint32_t GpuVertexDeclarationRelease(uint32_t declaration);
// Binds the vertex declaration (0: none); the device holds a reference while it is bound.
uint32_t GpuBindStateObject(uint32_t device, uint32_t declaration);
// The declaration bound on the device (no reference added), 0 for none or no device.
uint32_t GpuGetStateObject(uint32_t device);
// Binds a declaration made from a flexible vertex format: a float3 (0x002) or float4 (0x004)
// position, then a normal (0x010), a diffuse (0x040) and a specular colour (0x080), then bits 8-11
// float2 coordinate sets, packed on stream 0 in that order. kGpuInvalidCall (logged, nothing bound)
// for other bits or no position.
uint32_t GpuSetFvf(uint32_t device, uint32_t fvf);

// Draws count vertices of stride bytes each from data, copied into the data ring (block 2 of the
// ring parameters) and read there through stream 0's fetch constant. Refused (logged) without a
// data ring, or when the vertices are more than it holds.
uint32_t GpuDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride);

// Binds the index buffer (a GpuCreateIndexBuffer resource of 16-bit indices), or none with 0.
uint32_t GpuSetIndices(uint32_t device, uint32_t index_buffer);
// Draws count indices of the bound index buffer from first_index, each added to base_vertex.
uint32_t GpuDrawVerticesAlt(uint32_t device, uint32_t primitive, uint32_t base_vertex, uint32_t first_index,
                            uint32_t count);

// Publishes what the library wrote to the ring so far.
void GpuKickOff(uint32_t device);
// The ring index the library writes its next word at (0 without a ring).
uint32_t GpuRingWriteIndex(uint32_t device);

// The calling thread becomes the device's owner, and stops being it (after a memory barrier).
void GpuAcquireThreadOwnership(uint32_t device);
void GpuReleaseThreadOwnership(uint32_t device);

// Copies the 1,536-byte ramp (three 512-byte channel tables, red first); when it differs from the
// device's current ramp, stores and applies it.
void GpuSetGammaRamp(uint32_t device, uint32_t flags, uint32_t ramp);

// Writes count vertex-shader constant registers from first, from the data at data.
void GpuSetVertexShaderConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count);

// --- shaders -------------------------------------------------------------------------------------

// The compiled code GpuCreateShaderA/B take (tools/microcode writes it): this header, input_count
// GpuShaderInput, constant_count GpuShaderConstant, then microcode_words big-endian words.
struct GpuShaderCode {
  be<uint32_t> magic;  // kGpuShaderCodeMagic
  be<uint32_t> type;   // kGpuShaderTypeVertex or kGpuShaderTypePixel
  be<uint32_t> register_count;  // temporary registers the program uses, 1 to kGpuShaderMaxRegisters
  be<uint32_t> microcode_words;
  be<uint32_t> input_count;
  be<uint32_t> constant_count;
  // Pixel programs: 1 + the register the pixel's position and face arrive in (below
  // kGpuShaderParameterRegisterBound and the register count); 0 none.
  be<uint32_t> parameters;
};
static_assert(sizeof(GpuShaderCode) == 28);
inline constexpr uint32_t kGpuShaderCodeMagic = 0x53484443;  // "SHDC"
inline constexpr uint32_t kGpuShaderTypeVertex = 0;
inline constexpr uint32_t kGpuShaderTypePixel = 1;
inline constexpr uint32_t kGpuShaderMaxRegisters = 64;
inline constexpr uint32_t kGpuShaderMaxMicrocodeWords = 3 * 4096;  // the instruction store
inline constexpr uint32_t kGpuShaderMaxInputs = 32;
inline constexpr uint32_t kGpuShaderMaxConstants = 256;
inline constexpr uint32_t kGpuShaderParameterRegisterBound = 16;  // the interpolators' registers

// A vertex fetch of a vertex program: the library points it at the bound declaration's element of
// the same usage and usage index (its stream, offset, format and the stream's stride).
struct GpuShaderInput {
  be<uint16_t> fetch_word;  // the fetch instruction's first microcode word
  uint8_t usage;
  uint8_t usage_index;
};
static_assert(sizeof(GpuShaderInput) == 4);

// A float constant the program carries: written to the shadow when the shader is bound.
struct GpuShaderConstant {
  be<uint32_t> register_index;  // of the shader's own stage, 0-255
  be<uint32_t> value[4];
};
static_assert(sizeof(GpuShaderConstant) == 20 && offsetof(GpuShaderConstant, value) == 4);

// Shader objects of the pixel (A) and vertex (B) kind from compiled code at code; 0 (logged) for
// code that is outside memory, of the other kind, or inconsistent, or whose constant table (when
// one follows it, as after an HLSL compile) is damaged or gives defaults past the stage's int
// registers.
uint32_t GpuCreateShaderA(uint32_t code);
uint32_t GpuCreateShaderB(uint32_t code);
// The compiled code of the shader: with buffer 0 its size in bytes goes to the word at size;
// otherwise the code is copied to buffer when the word at size holds at least that many bytes.
uint32_t GpuShaderGetFunctionA(uint32_t shader, uint32_t buffer, uint32_t size);
uint32_t GpuShaderGetFunctionB(uint32_t shader, uint32_t buffer, uint32_t size);
// Drops the game's reference; the object goes once no device binds it and the GPU is done with it.
// The references left.
uint32_t GpuShaderReleaseA(uint32_t shader);
uint32_t GpuShaderReleaseB(uint32_t shader);

// Binds the pixel (A) or vertex (B) shader, 0 for none, and copies its constants to the shadow
// and the defaults of its constant table (the counts of loops of literal counts) to its stage's
// loop constants. Without a pixel shader draws write depth only.
uint32_t GpuBindShaderA(uint32_t device, uint32_t shader);
uint32_t GpuBindShaderB(uint32_t device, uint32_t shader);
// Divides the shader processor's registers between vertex and pixel programs; 0 and 0 select the
// even split. Counts that do not fit the registers together are refused (logged).
void GpuSetShaderRegisterSplit(uint32_t device, uint32_t flags, uint32_t vertex_registers, uint32_t pixel_registers);

// Boolean constants first to first + count - 1 (0-127) of the vertex (A) or pixel (B) stage, one
// word each at values: any non-zero word is true. They go out before the next draw when changed.
void GpuSetIntConstantsA(uint32_t device, uint32_t first, uint32_t values, uint32_t count);
void GpuSetIntConstantsB(uint32_t device, uint32_t first, uint32_t values, uint32_t count);
// Integer constants first to first + count - 1 (0-15) of the vertex (A) or pixel (B) stage: four
// big-endian integers each at values (count, start, step and one not read), kept as one of the
// GPU's loop constants (vertex 0-15, pixel 16-31), a byte each. They go out before the next draw when changed.
void GpuSetLoopConstantsA(uint32_t device, uint32_t first, uint32_t values, uint32_t count);
void GpuSetLoopConstantsB(uint32_t device, uint32_t first, uint32_t values, uint32_t count);

// --- textures ----------------------------------------------------------------------------------

// A texture of levels levels (0: down to 1 x 1) from width x height (x depth: 1 for type 3, 6 for a
// cube, type 5, the slices of a volume, type 4) in the format code format (bits 0-5 the GPU's
// format, 6-7 its endian swap, 8 tiled, 9-16 the component signs, 18-29 the swizzle); its levels
// are laid out in physical memory as the GPU reads them. 0 (logged) for anything else.
uint32_t GpuCreateTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                          uint32_t format, uint32_t pool, uint32_t type);

// The locked-rectangle record GpuTextureLockRect fills.
struct GpuLockedRect {
  be<uint32_t> pitch;  // bytes from one row of blocks to the next
  be<uint32_t> bits;   // the first byte of the rectangle
};
static_assert(sizeof(GpuLockedRect) == 8);
// A rectangle of texels: left and top in, right and bottom out.
struct GpuRect {
  be<int32_t> left;
  be<int32_t> top;
  be<int32_t> right;
  be<int32_t> bottom;
};
static_assert(sizeof(GpuRect) == 16);

// Locks level (face 0 of a cube, every slice of a volume) for the CPU, after the GPU has read what
// was sent before, and fills the record at locked_out; rect 0 is the whole level. Tiled levels are
// given as stored, and a rectangle of one only from its corner. kGpuInvalidCall (logged) for a
// level locked already, a rectangle outside it or a record outside memory.
uint32_t GpuTextureLockRect(uint32_t texture, uint32_t level, uint32_t locked_out, uint32_t rect, uint32_t flags);
uint32_t GpuTextureUnlockRect(uint32_t texture, uint32_t level);
// The same for face (0 to 5) of a cube texture's level; the faces of a level share its lock.
uint32_t GpuCubeTextureLockRect(uint32_t texture, uint32_t face, uint32_t level, uint32_t locked_out, uint32_t rect,
                                uint32_t flags);
uint32_t GpuCubeTextureUnlockRect(uint32_t texture, uint32_t face, uint32_t level);

// Binds texture (0 unbinds) to sampler (0-19): its fetch constant, with the sampler's states
// folded in, goes out before the next draw when it changed. Sampler n is texture fetch constant n.
uint32_t GpuSetTexture(uint32_t device, uint32_t sampler, uint32_t texture);

// --- Surfaces, render targets, clears and resolves ---------------------------------------------

// A colour or depth surface in EDRAM: a resource (type kGpuResourceSurface, no physical memory,
// size the bytes of its tiles, format its format code) with its size and placement.
struct GpuSurface {
  be<uint32_t> ref_count;
  be<uint32_t> type;
  be<uint32_t> base_address;  // 0: EDRAM is not guest memory
  be<uint32_t> size;
  be<uint32_t> usage;
  be<uint32_t> format;
  be<uint32_t> pool;
  be<uint32_t> width;        // +28
  be<uint32_t> height;       // +32
  be<uint32_t> multisample;  // +36: 0 none, 1 two samples, 2 four
  be<uint32_t> edram_offset;  // +40: bytes from the start of EDRAM (first tile x 5120)
  be<uint32_t> edram_tiles;   // +44
};
static_assert(offsetof(GpuSurface, width) == 28 && offsetof(GpuSurface, edram_offset) == 40);
static_assert(sizeof(GpuSurface) == 48);

// The parameter block of GpuCreateSurface.
struct GpuSurfaceParameters {
  be<uint32_t> edram_base;  // in 5120-byte tiles
  be<uint32_t> word4;
  be<uint32_t> word8;
};
static_assert(sizeof(GpuSurfaceParameters) == 12);

// What GpuSurfaceGetDesc and GpuTextureGetLevelDesc write.
struct GpuSurfaceDesc {
  be<uint32_t> format;
  be<uint32_t> type;
  be<uint32_t> usage;
  be<uint32_t> pool;
  be<uint32_t> multisample;
  be<uint32_t> multisample_quality;
  be<uint32_t> width;   // +24
  be<uint32_t> height;  // +28
};
static_assert(offsetof(GpuSurfaceDesc, width) == 24 && sizeof(GpuSurfaceDesc) == 32);

inline constexpr uint32_t kEdramTileBytes = 5120;
inline constexpr uint32_t kEdramTiles = 2048;

// A width x height surface (sizes 1 to 8192) in the colour or depth format code, at the EDRAM
// tile of the parameter block, holding one reference; 0 (logged) when it would not fit in EDRAM
// or the format is no render-target format.
uint32_t GpuCreateSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multisample,
                          uint32_t parameters);
// Writes the surface's description at desc; kGpuInvalidCall (logged) for anything else.
uint32_t GpuSurfaceGetDesc(uint32_t surface, uint32_t desc);
// Writes level's description of a texture (or texture header) at desc; kGpuInvalidCall otherwise.
uint32_t GpuTextureGetLevelDesc(uint32_t texture, uint32_t level, uint32_t desc);

// Binds the colour surface of render target index (only 0; 0 unbinds) and the depth surface;
// each holds a reference while bound. The surface registers go out at once.
uint32_t GpuSetRenderTargetEntry(uint32_t device, uint32_t index, uint32_t surface);
uint32_t GpuSetDepthStencilSurface(uint32_t device, uint32_t surface);
// The bound surfaces, each with a reference added for the caller; 0 when none.
uint32_t GpuGetRenderTarget(uint32_t device, uint32_t index);
uint32_t GpuGetDepthStencilSurface(uint32_t device);

struct GpuViewport {
  be<uint32_t> x;
  be<uint32_t> y;
  be<uint32_t> width;
  be<uint32_t> height;
  be<float> min_z;
  be<float> max_z;
};
static_assert(sizeof(GpuViewport) == 24);
// Sets the viewport transform and the scissor to the rectangle; sizes of 0 or above 8192 are refused.
uint32_t GpuSetViewport(uint32_t device, uint32_t viewport);

inline constexpr uint32_t kGpuClearTarget = 0x1;
inline constexpr uint32_t kGpuClearZBuffer = 0x10;
inline constexpr uint32_t kGpuClearStencil = 0x20;
// Clears the bound surfaces as flags say (count rectangles at rects are not supported: 0, 0),
// colour as ARGB: the values go to the clear registers and a resolve that copies nothing clears EDRAM.
uint32_t GpuClear(uint32_t device, uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float depth,
                  uint32_t stencil, uint32_t unused);

// Resolve flags.
inline constexpr uint32_t kGpuResolveDepth = 0x4;           // copy the depth surface
inline constexpr uint32_t kGpuResolveClearTarget = 0x100;   // clear colour afterwards
inline constexpr uint32_t kGpuResolveClearDepth = 0x200;    // clear depth afterwards
inline constexpr uint32_t kGpuResolveExponentMask = 0xFC000000;  // colour exponent bias, signed 6 bits

struct GpuPoint {
  be<int32_t> x;
  be<int32_t> y;
};
static_assert(sizeof(GpuPoint) == 8);
// Copies the bound colour (or, with kGpuResolveDepth, depth) surface into level 0 of texture (0:
// no copy, clears only) and clears as flags say, with clear_colour (four floats, RGBA) and depth.
uint32_t GpuResolve(uint32_t device, uint32_t flags, uint32_t rect, uint32_t texture, uint32_t clear_colour,
                    uint32_t unused, uint32_t word6, uint32_t word7, float depth);
// The same for the rectangle at rect (0: the bound target's size), copied to the point at point (0:
// the rectangle's own corner) of level and slice.
uint32_t GpuResolveWorker(uint32_t device, uint32_t flags, uint32_t rect, uint32_t texture, uint32_t point,
                          uint32_t level, uint32_t slice, uint32_t clear_colour, float depth, uint32_t word9,
                          uint32_t word10);

// The render-target set-up with clear: from mode kGpuSetupClearMode on, the bound colour target
// and depth surface are cleared to clear_colour (four floats, RGBA) and depth. The settings block
// (kGpuSetupClearBlockBytes) belongs to the library and must lie in memory. count and the stencil
// word are not read. kGpuInvalidCall (logged) for a lower mode, a block outside memory or nothing
// bound.
inline constexpr uint32_t kGpuSetupClearMode = 2;
inline constexpr uint32_t kGpuSetupClearBlockBytes = 160;
uint32_t GpuRenderTargetSetupClear(uint32_t device, uint32_t count, uint32_t mode, uint32_t block, uint32_t clear_colour,
                                   float depth, uint32_t stencil);

// Selects the tiles of a tiled pass that the commands after it apply to: 3 << 2i selects tile i
// (the GPU's bin mask); 0 ends the selection (kGpuAllTileBins). kGpuInvalidCall (logged) without a
// device or its ring.
inline constexpr uint64_t kGpuAllTileBins = 0xFFFFFFFF;
uint32_t GpuSetPredication(uint32_t device, uint32_t mask);

// The display mode: the console's video output and the format the front buffer is shown in.
struct GpuDisplayMode {
  be<uint32_t> width;
  be<uint32_t> height;
  be<uint32_t> refresh_rate;  // Hz
  be<uint32_t> format;        // kGpuDisplayFormat
};
static_assert(sizeof(GpuDisplayMode) == 16);
inline constexpr uint32_t kGpuDisplayFormat = 0x18280086;  // 8_8_8_8, linear
// Writes the display mode at mode (swap_chain is not read); kGpuInvalidCall (logged) otherwise.
uint32_t GpuGetDisplayMode(uint32_t device, uint32_t swap_chain, uint32_t mode);

// --- present ------------------------------------------------------------------------------------

// Shows texture (a live texture or header) on the display: its fetch constant goes to fetch
// constant 0 and the swap packet after it. The swap hooks run first, even for a call that is then
// refused (logged, kGpuInvalidCall: no device, no ring or no texture). flags is not read. After
// GpuSyncToPresentInterval the swap first waits for the present interval's vertical blanks since
// the last swap. Before that it holds the caller until the GPU has read up to the swap
// kGpuFramesInFlight - 1 before this one: however slow the GPU, the game is never more than that
// many frames ahead of it. That wait is bounded (two seconds; a title being ended leaves it): a GPU
// that has not got there by then has the swap refused (logged, kGpuInvalidCall) with none of its
// words written.
uint32_t GpuSwap(uint32_t device, uint32_t texture, uint32_t flags);
inline constexpr uint32_t kGpuFramesInFlight = 2;
// The vertical blanks a synchronised swap waits for (0: none; the present-interval hook may lower
// it); 1 until set. Also makes the library count the GPU's vertical blanks.
void GpuSetPresentInterval(uint32_t device, uint32_t interval);
// Makes the next GpuSwap wait for the present interval. The wait is bounded by
// kGpuSwapWaitLimitMs, and none is made while no vertical blank has ever been counted.
void GpuSyncToPresentInterval(uint32_t device);
inline constexpr uint32_t kGpuSwapWaitLimitMs = 100;
// The interrupt callback the library installs: counts the GPU's vertical blanks (source 0).
void GpuVerticalBlankInterrupt(uint32_t source, uint32_t user_data);
// Vertical blanks counted since start.
uint64_t GpuVerticalBlankCount();

// Keeps texture on screen across the hand-over to another program (the kernel's persisted display).
uint32_t GpuAllocateRing(uint32_t device, uint32_t texture, uint32_t flags);

// Render state offsets (the library's numbering) of the states that feed registers or probes.
namespace render_state {
inline constexpr uint32_t kZEnable = 40;
inline constexpr uint32_t kZFunc = 44;
inline constexpr uint32_t kZWriteEnable = 48;
inline constexpr uint32_t kCullMode = 56;
inline constexpr uint32_t kAlphaBlendEnable = 60;
inline constexpr uint32_t kSeparateAlphaBlendEnable = 64;
inline constexpr uint32_t kSrcBlend = 72;
inline constexpr uint32_t kDestBlend = 76;
inline constexpr uint32_t kBlendOp = 80;
inline constexpr uint32_t kSrcBlendAlpha = 84;
inline constexpr uint32_t kDestBlendAlpha = 88;
inline constexpr uint32_t kBlendOpAlpha = 92;
inline constexpr uint32_t kAlphaTestEnable = 96;
inline constexpr uint32_t kAlphaRef = 100;
inline constexpr uint32_t kAlphaFunc = 104;
inline constexpr uint32_t kStencilEnable = 108;
inline constexpr uint32_t kStencilFail = 116;
inline constexpr uint32_t kStencilZFail = 120;
inline constexpr uint32_t kStencilPass = 124;
inline constexpr uint32_t kStencilFunc = 128;
inline constexpr uint32_t kStencilRef = 132;
inline constexpr uint32_t kStencilMask = 136;
inline constexpr uint32_t kStencilWriteMask = 140;
// Polygon offset, floats: the slope scale (of the largest depth step a pixel makes) and the constant
// bias (of the depth range), added to every face's depth.
inline constexpr uint32_t kSlopeScaleDepthBias = 204;
inline constexpr uint32_t kDepthBias = 208;
inline constexpr uint32_t kColorWriteEnable = 212;
}  // namespace render_state

// Sampler state offsets 388-444 of a sampler, folded into its fetch constant.
namespace sampler_state {
inline constexpr uint32_t kAddressU = 388;   // clamp mode 0-7 (0 wrap, 2 clamp to edge, 6 border)
inline constexpr uint32_t kAddressV = 392;
inline constexpr uint32_t kAddressW = 396;
inline constexpr uint32_t kBorderColor = 400;  // 0-3
inline constexpr uint32_t kMagFilter = 404;   // 0 point, 1 linear
inline constexpr uint32_t kMinFilter = 408;
inline constexpr uint32_t kMipFilter = 412;   // 0 point, 1 linear, 2 the base level only
inline constexpr uint32_t kAnisotropy = 416;  // the GPU's anisotropy code 0-7
inline constexpr uint32_t kLodBias = 420;     // a float
inline constexpr uint32_t kMaxMipLevel = 424;  // the most detailed level sampled
inline constexpr uint32_t kMinMipLevel = 428;  // the least detailed level sampled (0: the last)
inline constexpr uint32_t kExpAdjust = 432;   // results scaled by 2 to this signed power
}  // namespace sampler_state
// The sampler's state at offset state (388-444, a multiple of 4); the states 436-444 are kept and
// read back and feed nothing.
uint32_t GpuSetSamplerState(uint32_t device, uint32_t sampler, uint32_t state, uint32_t value);
uint32_t GpuGetSamplerState(uint32_t device, uint32_t sampler, uint32_t state);

// --- inline draws --------------------------------------------------------------------------------

// Takes room in the data ring for vertex_count vertices of stride bytes and returns the guest
// address the caller writes them to; GpuCommandPointerRestore draws them. Vertices that the data
// ring cannot hold get a scratch area that the restore drops without drawing (logged); 0 for a
// call that is no device's, and (logged) for more vertex bytes than physical memory holds.
uint32_t GpuDrawIndexed(uint32_t device, uint32_t primitive, uint32_t vertex_count, uint32_t stride);
// The same for an indexed draw: room for index_count 16-bit indices (big-endian, as the game
// writes them) and vertex_count vertices of stride bytes, their addresses stored at the words
// indices_out and vertices_out; GpuCommandPointerRestore draws the indices over the vertices.
// base_vertex and flags are not read (the game passes 0). kGpuOk; a refused draw (or one the data
// ring cannot hold) gets scratch areas that the restore drops without drawing (logged). A call that
// is no device's, or out words outside memory, store nothing, and a size that no scratch area
// holds stores 0: kGpuInvalidCall.
uint32_t GpuDrawIndexedAlt(uint32_t device, uint32_t primitive, uint32_t base_vertex, uint32_t vertex_count,
                           uint32_t index_count, uint32_t flags, uint32_t stride, uint32_t indices_out,
                           uint32_t vertices_out);
void GpuCommandPointerRestore(uint32_t device);

// --- queries -------------------------------------------------------------------------------------

inline constexpr uint32_t kGpuQueryOcclusion = 9;
inline constexpr uint32_t kGpuQueryMaxTiles = 16;
inline constexpr uint32_t kGpuQueryBegin = 2;
inline constexpr uint32_t kGpuQueryEnd = 1;
inline constexpr uint32_t kGpuQueryFlush = 1;
inline constexpr uint32_t kGpuQueryNotReady = 1;
// What the GPU reads and writes of one tile: it counts into word 0 once it finds the end marker in
// word 2.
struct GpuQuerySampleRecord {
  be<uint32_t> words[8];
};
static_assert(sizeof(GpuQuerySampleRecord) == 32);
// The query object, in physical memory.
struct GpuQuery {
  be<uint32_t> magic;
  be<uint32_t> kind;
  be<uint32_t> count;    // tiles, one record each
  be<uint32_t> device;
  be<uint32_t> phase;    // idle, begun or ended
  be<uint32_t> fence;    // what the end's fence writes
  be<uint32_t> arrived;  // the GPU writes the fence here
  be<uint32_t> pad;
  GpuQuerySampleRecord records[kGpuQueryMaxTiles];
};
static_assert(offsetof(GpuQuery, arrived) == 24 && offsetof(GpuQuery, records) == 32);

// An occlusion query (kind 9) counting over count tiles (1-16); 0 (logged) for anything else.
uint32_t GpuCreateQuery(uint32_t device, uint32_t kind, uint32_t count);
// kGpuQueryBegin starts counting, kGpuQueryEnd ends it.
uint32_t GpuQueryIssue(uint32_t query, uint32_t flags);
// kGpuOk with the samples passed (a be u32 at out, when size is at least 4), kGpuQueryNotReady
// while the GPU has not ended it, kGpuInvalidCall for a query never ended or not a query.
uint32_t GpuQueryGetData(uint32_t query, uint32_t out, uint32_t size, uint32_t flags);
// Frees the query once the GPU is done with it.
void GpuQueryRelease(uint32_t query);

// --- buffer locks --------------------------------------------------------------------------------

// The guest address of bytes offset to offset + size (size 0: to the end) of the vertex buffer,
// after the GPU has read what was sent before; 0 (logged) for a range outside it, a buffer locked
// already or not a vertex buffer.
uint32_t GpuVertexBufferLock(uint32_t buffer, uint32_t offset, uint32_t size, uint32_t flags);
void GpuVertexBufferUnlock(uint32_t buffer);
// The same for index buffers.
uint32_t GpuIndexBufferLock(uint32_t buffer, uint32_t offset, uint32_t size, uint32_t flags);
void GpuIndexBufferUnlock(uint32_t buffer);
// Returns once the GPU has passed the fence of everything sent that uses the resource (a texture
// or buffer): kGpuOk, or kGpuInvalidCall (logged) when the ring's bounded wait runs out.
uint32_t GpuBlockOnFence(uint32_t resource);

// Texture images, levels and tiling ------------------------------------------------------------

// A texture header: a texture described in memory of the caller's (at most kGpuTextureHeaderSize
// bytes, wherever the caller keeps it), over physical memory attached with GpuInitTextureHeaderB.
// The library's texture routines take it wherever they take a texture.
struct GpuTextureHeader {
  be<uint32_t> magic;  // kGpuTextureHeaderMagic
  be<uint32_t> format;
  be<uint16_t> width;
  be<uint16_t> height;
  uint8_t levels;
  uint8_t kind;  // kGpuTexture2D
  be<uint16_t> locked_levels;  // bit l: level l is locked
  be<uint32_t> base_address;   // the attached memory (first physical view), 0 before
  be<uint32_t> size;           // bytes the levels need
  be<uint32_t> usage;
  be<uint32_t> pool;
};
static_assert(offsetof(GpuTextureHeader, levels) == 12 && offsetof(GpuTextureHeader, base_address) == 16);
static_assert(sizeof(GpuTextureHeader) == 32);
inline constexpr uint32_t kGpuTextureHeaderSize = 40;  // what callers allocate for one
static_assert(sizeof(GpuTextureHeader) <= kGpuTextureHeaderSize);
inline constexpr uint32_t kGpuTextureHeaderMagic = 0x54584844;  // "TXHD"

// Describes a width x height texture of levels levels (0: the whole chain) in the format code at
// header (0: none) and returns the bytes its levels need in physical memory; 0 (logged) for a
// texture the library cannot make. The offsets and the address limit are not read.
uint32_t GpuInitTextureHeader(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                              uint32_t pool, uint32_t base_offset, uint32_t mip_offset, uint32_t limit,
                              uint32_t header);
// Attaches the physical memory at memory (a GuestPhysicalAlloc block at least as large as the
// header's size) to the header; refused (logged) otherwise.
void GpuInitTextureHeaderB(uint32_t header, uint32_t memory);

// What GpuSurfaceDescribe writes. The level's bytes as the game stores them are width x height x
// depth (packed rows of blocks); 4 x size bytes hold the level as the texture stores it and in the
// linear layout, pitch bytes apart.
struct GpuSurfaceDescription {
  be<uint32_t> format;  // the texture's format code
  be<uint32_t> width;   // bytes of one packed row of blocks
  be<uint32_t> height;  // rows of blocks
  be<uint32_t> depth;   // slices
  be<uint32_t> size;    // 4-byte units
  be<uint32_t> pitch;   // bytes from one row of blocks to the next where the level is stored
  be<uint32_t> texel_width;
  be<uint32_t> texel_height;
};
static_assert(sizeof(GpuSurfaceDescription) == 32);

// The surface of level of a texture or header; 0 (logged) for a level it does not have.
uint32_t GpuTextureGetSurfaceLevel(uint32_t texture, uint32_t level);
// Writes the description of a level surface at description; kGpuInvalidCall (logged) for anything
// else.
uint32_t GpuSurfaceDescribe(uint32_t surface, uint32_t description);
// Copies rows rows of row_bytes packed bytes from source to dest, dest_pitch bytes apart (in place
// too: dest may be source); refused
// (logged) when a range leaves memory or the pitch is shorter than a row.
uint32_t GpuSurfaceCopyLinear(uint32_t dest, uint32_t dest_pitch, uint32_t source, uint32_t row_bytes, uint32_t rows);
// Copies the whole source level surface into the dest one of the same format: byte for byte when
// the two levels have one size, point-sampled (filter 1) for a linear format of whole-byte texels
// otherwise. Rectangles, palettes and a colour key are not taken: kGpuInvalidCall (logged) for
// them, for other surfaces and for levels that cannot be copied so.
uint32_t GpuLoadSurfaceFromSurface(uint32_t dest, uint32_t dest_palette, uint32_t dest_rect, uint32_t source,
                                   uint32_t source_palette, uint32_t source_rect, uint32_t filter, uint32_t colour_key);
// Writes the level that description describes from its linear layout at source (pitch bytes per
// row of blocks) into the tiled layout at dest, as the GPU reads tiled textures. format is the low
// six bits of the format code; level and single_level do not change the layout (no level is
// packed into a tail). Refused (logged) for a block size the tiles do not take or memory outside.
uint32_t GpuSurfaceTile(uint32_t description, uint32_t level, uint32_t format, uint32_t single_level, uint32_t dest,
                        uint32_t source);

// Format checks: kGpuOk when the device takes the format for the use, kGpuNotAvailable otherwise.
// The adapter, device type and adapter format are not read.
inline constexpr uint32_t kGpuNotAvailable = 0x8876086A;
inline constexpr uint32_t kGpuUseTexture = 0;
inline constexpr uint32_t kGpuUseRenderTarget = 1;
inline constexpr uint32_t kGpuUseDepthStencil = 2;
uint32_t GpuCheckFormatSupport(uint32_t adapter, uint32_t device_type, uint32_t adapter_format, uint32_t use,
                               uint32_t resource_type, uint32_t format);
// A depth format that can serve with the render-target format.
uint32_t GpuCheckDepthStencilMatch(uint32_t adapter, uint32_t device_type, uint32_t adapter_format,
                                   uint32_t render_target_format, uint32_t depth_format);
// Multisampling of type (0 none, 1 two samples, 2 four) for a render-target format; quality_out (a
// guest word, or 0) receives 1, the one quality level.
uint32_t GpuCheckMultiSampleType(uint32_t adapter, uint32_t device_type, uint32_t format, uint32_t windowed,
                                 uint32_t type, uint32_t quality_out);

// The levels of a texture or header, 0 for anything else.
uint32_t GpuTextureGetLevelCount(uint32_t texture);

}  // namespace orvix::console

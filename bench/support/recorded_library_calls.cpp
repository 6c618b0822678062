/*
 * Catches calls into the graphics library as they are made, lets them run, and can make them again
 * later from the list it kept. The linker sends each wrapped entry to a function here, which goes
 * through one shared helper that records the call if a recording is under way and then runs the
 * real entry. Two globals tie this together: where the record goes, and how deep in wrapped
 * entries the program is. Data that a call reads from memory is copied for the constant and user
 * data calls, while buffers, shaders and textures are kept as the plain values passed. The replay
 * turns each record back into a call with its arguments in the same order.
 */
#include "support/recorded_library_calls.h"

#include <cstring>
#include <type_traits>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/device_state.h"
#include "orvix/console/graphics.h"

namespace tarn::bench {
namespace {

using Kind = LibraryCall::Kind;
// The constant entries count in registers, so their data is this many bytes times the count: 4
// registers make a copy of 64 bytes.
constexpr uint32_t kRegisterBytes = 16;

// Points at a local of RecordLibraryCalls, so it is set only while that function runs its side.
// While it is null the wrappers just pass calls through and copy nothing.
std::vector<LibraryCall>* g_record = nullptr;  // the record being made, or null
// A plain counter without synchronisation, like the pointer above, so the wrapped entries are to
// be called from one thread.
int g_depth = 0;  // wrapped entries under way: a call inside one is the library's own

// A copy of the bytes at data that lives to the program's end (0 for none).
uint32_t Copy(uint32_t data, uint32_t bytes) {
  // Covers a null pointer and a count of zero alike, so neither allocates nor reads memory; the
  // recorded call then carries 0 as its data.
  if (data == 0 || bytes == 0) return 0;
  // The record needs bytes of its own because the caller may reuse its buffer before the replay,
  // and they must be in guest memory because the replayed entries take a guest address.
  const uint32_t copy = core::NewLockedZeroed(bytes);
  if (copy != 0) std::memcpy(&core::GuestRef<uint8_t>(copy), &core::GuestRef<uint8_t>(data), bytes);
  return copy;
}

// Runs the wrapped entry, the call (made by describe) recorded first when it comes from outside
// the library.
template <typename Describe, typename Real>
auto Entered(Describe&& describe, Real&& real) {
  // The description is built before the real entry runs, so the data is copied as the caller
  // passed it. It is a callable rather than a finished record so that its copies are made only
  // when the call is really kept.
  if (g_record != nullptr && g_depth == 0) g_record->push_back(describe());
  // Raised only around the real entry. If that entry calls another wrapped one, the inner call
  // finds a depth of 1 and runs unrecorded; otherwise the replay would make it twice, once by
  // itself and once inside the outer call.
  ++g_depth;
  // A void result cannot be held in a variable, so that case has its own branch; the other must
  // hold the result in order to lower the depth before returning it.
  if constexpr (std::is_void_v<decltype(real())>) {
    real();
    --g_depth;
  } else {
    const auto result = real();
    --g_depth;
    return result;
  }
}

}  // namespace

// The entries as the linker's --wrap names them: __real_ the library's, __wrap_ these.
namespace wrapped {
// These labels replace the names the compiler would give the functions, so nothing checks the
// strings against the library's declarations. Each must follow its entry's namespace, name and
// parameters: in the first, 17 is the length of GpuSetRenderState and jjj its three unsigned ints.
// The return type is not part of such a name, so a change there has to be carried over by hand.
// The --wrap option redirects only undefined references, so a call from the object file that
// defines an entry does not come through here.
#define TARN_REAL(symbol) __asm__("__real_" symbol)
#define TARN_WRAP(symbol) __asm__("__wrap_" symbol)
uint32_t RealState(uint32_t, uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console17GpuSetRenderStateEjjj");
uint32_t WrapState(uint32_t device, uint32_t s, uint32_t value) TARN_WRAP("_ZN5orvix7console17GpuSetRenderStateEjjj");
uint32_t RealSamplerState(uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console18GpuSetSamplerStateEjjjj");
uint32_t WrapSamplerState(uint32_t device, uint32_t sampler, uint32_t s, uint32_t value)
    TARN_WRAP("_ZN5orvix7console18GpuSetSamplerStateEjjjj");
void RealShadowWrite(uint32_t, uint32_t, uint32_t) TARN_REAL("_ZN4tarn6render19ConstantShadowWriteEjjj");
void WrapShadowWrite(uint32_t device, uint32_t reg, uint32_t data)
    TARN_WRAP("_ZN4tarn6render19ConstantShadowWriteEjjj");
void RealCached(uint32_t, uint32_t, uint32_t, uint32_t) TARN_REAL("_ZN4tarn6render20SetVsConstantsCachedEjjjj");
void WrapCached(uint32_t record, uint32_t first, uint32_t data, uint32_t count)
    TARN_WRAP("_ZN4tarn6render20SetVsConstantsCachedEjjjj");
void RealVertexConstants(uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console27GpuSetVertexShaderConstantsEjjjj");
void WrapVertexConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count)
    TARN_WRAP("_ZN5orvix7console27GpuSetVertexShaderConstantsEjjjj");
void RealPixelConstants(uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console26GpuSetPixelShaderConstantsEjjjj");
void WrapPixelConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count)
    TARN_WRAP("_ZN5orvix7console26GpuSetPixelShaderConstantsEjjjj");
// The pixel shader goes with GpuBindShaderA and the vertex shader with GpuBindShaderB; the
// replay's switch must keep the same pairing.
uint32_t RealPixelShader(uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console14GpuBindShaderAEjj");
uint32_t WrapPixelShader(uint32_t device, uint32_t shader) TARN_WRAP("_ZN5orvix7console14GpuBindShaderAEjj");
uint32_t RealVertexShader(uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console14GpuBindShaderBEjj");
uint32_t WrapVertexShader(uint32_t device, uint32_t shader) TARN_WRAP("_ZN5orvix7console14GpuBindShaderBEjj");
uint32_t RealStream(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console18GpuSetStreamSourceEjjjjj");
uint32_t WrapStream(uint32_t device, uint32_t stream, uint32_t buffer, uint32_t offset, uint32_t stride)
    TARN_WRAP("_ZN5orvix7console18GpuSetStreamSourceEjjjjj");
uint32_t RealIndices(uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console13GpuSetIndicesEjj");
uint32_t WrapIndices(uint32_t device, uint32_t buffer) TARN_WRAP("_ZN5orvix7console13GpuSetIndicesEjj");
uint32_t RealDeclaration(uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console18GpuBindStateObjectEjj");
uint32_t WrapDeclaration(uint32_t device, uint32_t declaration) TARN_WRAP("_ZN5orvix7console18GpuBindStateObjectEjj");
uint32_t RealTexture(uint32_t, uint32_t, uint32_t) TARN_REAL("_ZN5orvix7console13GpuSetTextureEjjj");
uint32_t WrapTexture(uint32_t device, uint32_t sampler, uint32_t texture)
    TARN_WRAP("_ZN5orvix7console13GpuSetTextureEjjj");
uint32_t RealDrawIndexed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console18GpuDrawVerticesAltEjjjjj");
uint32_t WrapDrawIndexed(uint32_t device, uint32_t primitive, uint32_t base, uint32_t first, uint32_t count)
    TARN_WRAP("_ZN5orvix7console18GpuDrawVerticesAltEjjjjj");
uint32_t RealDrawUserData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console15GpuDrawUserDataEjjjjj");
uint32_t WrapDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride)
    TARN_WRAP("_ZN5orvix7console15GpuDrawUserDataEjjjjj");
uint32_t RealClear(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t)
    TARN_REAL("_ZN5orvix7console8GpuClearEjjjjjfjj");
uint32_t WrapClear(uint32_t device, uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float depth,
                   uint32_t stencil, uint32_t unused) TARN_WRAP("_ZN5orvix7console8GpuClearEjjjjjfjj");
#undef TARN_REAL
#undef TARN_WRAP

uint32_t WrapState(uint32_t device, uint32_t s, uint32_t value) {
  // After the kind and the device, the arguments fill the fields a, b, c and on in the entry's own
  // order, and MakeLibraryCalls reads them back by position. A change of order here needs the same
  // change there.
  return Entered([&] { return LibraryCall{Kind::kState, device, s, value}; },
                 [&] { return RealState(device, s, value); });
}
uint32_t WrapSamplerState(uint32_t device, uint32_t sampler, uint32_t s, uint32_t value) {
  return Entered([&] { return LibraryCall{Kind::kSamplerState, device, sampler, s, value}; },
                 [&] { return RealSamplerState(device, sampler, s, value); });
}
void WrapShadowWrite(uint32_t device, uint32_t reg, uint32_t data) {
  Entered([&] { return LibraryCall{Kind::kShadowWrite, device, reg, Copy(data, kRegisterBytes)}; },
          [&] { RealShadowWrite(device, reg, data); });
}
// One register goes into the shadow, more as a block: the call made of it is recorded.
void WrapCached(uint32_t record, uint32_t first, uint32_t data, uint32_t count) {
  // There is no kind for this entry: it is stored as one of the two calls below, so the replay
  // goes straight to that call and not through SetVsConstantsCached.
  Entered(
      [&] {
        // The entry takes a device record while the replayed calls take a device, so the device is
        // looked up now; a null record gives device 0 instead of being read.
        const uint32_t device = record != 0 ? uint32_t(core::GuestRef<render::DeviceRecord>(record).device) : 0;
        if (count == 1) return LibraryCall{Kind::kShadowWrite, device, first, Copy(data, kRegisterBytes)};
        // Any count but 1 comes here: 3 registers copy 48 bytes, and 0 records a call with no data
        // and a count of 0.
        return LibraryCall{Kind::kVertexConstants, device, first, Copy(data, kRegisterBytes * count), count};
      },
      [&] { RealCached(record, first, data, count); });
}
void WrapVertexConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count) {
  Entered([&] { return LibraryCall{Kind::kVertexConstants, device, first, Copy(data, kRegisterBytes * count), count}; },
          [&] { RealVertexConstants(device, first, data, count); });
}
void WrapPixelConstants(uint32_t device, uint32_t first, uint32_t data, uint32_t count) {
  Entered([&] { return LibraryCall{Kind::kPixelConstants, device, first, Copy(data, kRegisterBytes * count), count}; },
          [&] { RealPixelConstants(device, first, data, count); });
}
uint32_t WrapPixelShader(uint32_t device, uint32_t shader) {
  return Entered([&] { return LibraryCall{Kind::kPixelShader, device, shader}; },
                 [&] { return RealPixelShader(device, shader); });
}
uint32_t WrapVertexShader(uint32_t device, uint32_t shader) {
  return Entered([&] { return LibraryCall{Kind::kVertexShader, device, shader}; },
                 [&] { return RealVertexShader(device, shader); });
}
uint32_t WrapStream(uint32_t device, uint32_t stream, uint32_t buffer, uint32_t offset, uint32_t stride) {
  // Only the buffer's value is kept, not its contents, so the buffer must still hold its vertices
  // when the call is replayed. The same goes for index buffers, shaders, declarations and
  // textures.
  return Entered([&] { return LibraryCall{Kind::kStream, device, stream, buffer, offset, stride}; },
                 [&] { return RealStream(device, stream, buffer, offset, stride); });
}
uint32_t WrapIndices(uint32_t device, uint32_t buffer) {
  return Entered([&] { return LibraryCall{Kind::kIndices, device, buffer}; },
                 [&] { return RealIndices(device, buffer); });
}
uint32_t WrapDeclaration(uint32_t device, uint32_t declaration) {
  return Entered([&] { return LibraryCall{Kind::kDeclaration, device, declaration}; },
                 [&] { return RealDeclaration(device, declaration); });
}
uint32_t WrapTexture(uint32_t device, uint32_t sampler, uint32_t texture) {
  return Entered([&] { return LibraryCall{Kind::kTexture, device, sampler, texture}; },
                 [&] { return RealTexture(device, sampler, texture); });
}
uint32_t WrapDrawIndexed(uint32_t device, uint32_t primitive, uint32_t base, uint32_t first, uint32_t count) {
  return Entered([&] { return LibraryCall{Kind::kDrawIndexed, device, primitive, base, first, count}; },
                 [&] { return RealDrawIndexed(device, primitive, base, first, count); });
}
uint32_t WrapDrawUserData(uint32_t device, uint32_t primitive, uint32_t count, uint32_t data, uint32_t stride) {
  return Entered(
      [&] { return LibraryCall{Kind::kDrawUserData, device, primitive, count, Copy(data, count * stride), stride}; },
      [&] { return RealDrawUserData(device, primitive, count, data, stride); });
}
uint32_t WrapClear(uint32_t device, uint32_t count, uint32_t rects, uint32_t flags, uint32_t colour, float depth,
                   uint32_t stencil, uint32_t unused) {
  return Entered(
      [&] {
        // The braces fill a to f with the integer arguments, which puts stencil in e and unused in
        // f. The depth is a float with a field of its own and is set apart; rects is kept as the
        // address passed.
        LibraryCall call{Kind::kClear, device, count, rects, flags, colour, stencil, unused};
        call.depth = depth;
        return call;
      },
      [&] { return RealClear(device, count, rects, flags, colour, depth, stencil, unused); });
}
}  // namespace wrapped

// The side really runs, with all its effects on the device; recording only adds the list. One
// recording at a time: the pointer goes back to null at the end, not to an earlier record, so a
// side must not start a recording itself.
std::vector<LibraryCall> RecordLibraryCalls(const std::function<void()>& side) {
  std::vector<LibraryCall> record;
  g_record = &record;
  side();
  g_record = nullptr;
  return record;
}

// The list is only read and the copied data is never released here, so the same record can be
// replayed any number of times. Calls to wrapped entries from here pass through the wrappers too,
// and are not recorded as long as no recording is under way.
void MakeLibraryCalls(const std::vector<LibraryCall>& calls) {
  namespace console = orvix::console;
  for (const LibraryCall& c : calls) {
    switch (c.kind) {
      // The two state kinds are replayed through the render layer's setters, not through the
      // console entries they were caught at.
      case Kind::kState: render::DeviceStateSet(c.device, c.a, c.b); break;
      case Kind::kSamplerState: render::DeviceSamplerStateSet(c.device, c.a, c.b, c.c); break;
      case Kind::kShadowWrite: render::ConstantShadowWrite(c.device, c.a, c.b); break;
      case Kind::kVertexConstants: console::GpuSetVertexShaderConstants(c.device, c.a, c.b, c.c); break;
      case Kind::kPixelConstants: console::GpuSetPixelShaderConstants(c.device, c.a, c.b, c.c); break;
      case Kind::kVertexShader: console::GpuBindShaderB(c.device, c.a); break;
      case Kind::kPixelShader: console::GpuBindShaderA(c.device, c.a); break;
      case Kind::kStream: console::GpuSetStreamSource(c.device, c.a, c.b, c.c, c.d); break;
      case Kind::kIndices: console::GpuSetIndices(c.device, c.a); break;
      case Kind::kDeclaration: console::GpuBindStateObject(c.device, c.a); break;
      case Kind::kTexture: console::GpuSetTexture(c.device, c.a, c.b); break;
      case Kind::kDrawIndexed: console::GpuDrawVerticesAlt(c.device, c.a, c.b, c.c, c.d); break;
      case Kind::kDrawUserData: console::GpuDrawUserData(c.device, c.a, c.b, c.c, c.d); break;
      // The depth goes back between colour and stencil, where the entry expects it, although it is
      // stored outside the run of a to f.
      case Kind::kClear: console::GpuClear(c.device, c.a, c.b, c.c, c.d, c.depth, c.e, c.f); break;
    }
  }
}

}  // namespace tarn::bench

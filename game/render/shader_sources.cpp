/*
 * Turns shader source text into reference-counted wrapper records and shares them by kind and id.
 * Both public loaders hand a Variant to Load, which looks in the engine's container first; on a
 * miss it compiles the text, builds a record, takes the caller's reference and registers the
 * record under the key it searched with. The key and the compiler's output words share one heap
 * block, which Load frees on every return after the allocation succeeds.
 */
#include "game/render/shader_sources.h"

#include <cstring>
#include <string_view>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_registration.h"
#include "game/render/gpu_buffer.h"
#include "game/render/render_engine.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/shader_library.h"

namespace tarn::render {
namespace {

using core::GuestRef;
using orvix::be;

constexpr uint32_t kShaderProfileA = 14;
constexpr uint32_t kShaderProfileB = 3;
constexpr uint32_t kCompileFlagsA = 0x40000;
constexpr uint32_t kCompileFlagsB = 0;
constexpr uint32_t kEntryNameSize = 16;

// The compiler's argument b of each kind: the entry names of the image's read-only data.
struct ShaderSourceTexts {
  char entry_a[kEntryNameSize];
  char entry_b[kEntryNameSize];
};
bridge::PlacedGuestGlobal<ShaderSourceTexts> g_shader_source_texts{"render.shader_source_texts"};

struct Variant {
  uint32_t kind;
  uint32_t profile;
  uint32_t flags;
  uint32_t (*build)(uint32_t, uint32_t, uint32_t);
  char (ShaderSourceTexts::*entry)[kEntryNameSize];
};
// The letters cross: GpuBufferBuildB makes the kind-A record and GpuBufferBuildA the kind-B one,
// so pairing them by letter would wrap pixel code as a vertex shader.
constexpr Variant kVariantA{kContainerKindShaderA, kShaderProfileA, kCompileFlagsA, GpuBufferBuildB,
                            &ShaderSourceTexts::entry_a};
constexpr Variant kVariantB{kContainerKindShaderB, kShaderProfileB, kCompileFlagsB, GpuBufferBuildA,
                            &ShaderSourceTexts::entry_b};

// Fills both names on first use, then turns the chosen member's host offset into a guest address:
// entry_a gives the global's own address, entry_b that address plus 16.
uint32_t EntryName(const Variant& v) {
  ShaderSourceTexts& t = *g_shader_source_texts;
  if (t.entry_a[0] == 0) {
    std::strcpy(t.entry_a, "main_ps");
    std::strcpy(t.entry_b, "main_vs");
  }
  return g_shader_source_texts.address() +
         uint32_t(reinterpret_cast<const char*>(&(t.*v.entry)) - reinterpret_cast<const char*>(&t));
}

void ReleaseObject(uint32_t object) {
  if (object != 0) CompiledCodeRelease(object);  // the same slot of every library buffer
}

void AddReference(uint32_t wrapper) {
  GpuBufferRecord& r = GuestRef<GpuBufferRecord>(wrapper);
  r.ref_count = uint16_t(r.ref_count + 1);
}

uint32_t Load(const Variant& v, uint32_t ignored, uint32_t source, uint32_t out, uint32_t shader_id) {
  const uint32_t engine = *g_engine;
  // The key, the code and error words, the error code: one block for the call's out-places.
  const uint32_t block = core::NewLocked(kContainerKeySize + 12);
  if (block == 0) return 0;
  ContainerKey& key = GuestRef<ContainerKey>(block);
  // Clears the fields not set below, so the lookup does not depend on what the block held before.
  key = ContainerKey{};
  key.kind = v.kind;
  key.word0 = shader_id;
  key.origin = 1;
  const uint32_t entry = engine != 0 ? cache::ContainerFindEntry(engine, block, 0) : 0;
  // An entry without an object counts as a miss, so the text is compiled again. A hit returns
  // before source is read.
  if (entry != 0 && GuestRef<ShaderEntry>(entry).object != 0u) {
    const uint32_t wrapper = GuestRef<ShaderEntry>(entry).object;
    GuestRef<be<uint32_t>>(out) = wrapper;
    AddReference(wrapper);
    core::HeapFreeLocked(block);
    return 1;
  }
  GuestRef<be<uint32_t>>(out) = 0u;
  const std::optional<std::string> text = orvix::console::ReadGuestText(source, orvix::console::kShaderTextBound);
  const uint32_t length = text ? uint32_t(text->size()) : 0;
  const uint32_t code_out = block + kContainerKeySize;
  const uint32_t errors_out = code_out + 4;
  const uint32_t error_code = errors_out + 4;
  GuestRef<be<uint32_t>>(code_out) = 0u;
  GuestRef<be<uint32_t>>(errors_out) = 0u;
  GuestRef<be<int32_t>>(error_code) = 0;
  const uint32_t code = ShaderCompileChecked(ignored, source, length, v.profile, 0, EntryName(v), error_code,
                                             errors_out, v.flags);
  const uint32_t errors = GuestRef<be<uint32_t>>(errors_out);
  // Fails here when both are set. An error code without an error buffer goes on to the build,
  // which gives 0 if there is no compiled code.
  if (GuestRef<be<int32_t>>(error_code) != 0 && errors != 0) {
    ReleaseObject(errors);
    ReleaseObject(code);
    core::HeapFreeLocked(block);
    return 0;
  }
  // Neither code nor an error: nothing to wrap, nothing to keep.
  const uint32_t wrapper = v.build(code, 0, 0);
  // The build has already released code, so releasing it here would be a second release. An error
  // buffer can be present even with error code 0.
  ReleaseObject(errors);
  if (wrapper == 0) {
    core::HeapFreeLocked(block);
    return 0;
  }
  GuestRef<be<uint32_t>>(out) = wrapper;
  // The build returns a record with no references; this one belongs to the caller.
  AddReference(wrapper);
  cache::ShaderRegister(0, block, wrapper);
  core::HeapFreeLocked(block);
  return 1;
}

}  // namespace

uint32_t ShaderSourceLoadA(uint32_t ignored, uint32_t source, uint32_t out, uint32_t shader_id) {
  return Load(kVariantA, ignored, source, out, shader_id);
}

uint32_t ShaderSourceLoadB(uint32_t ignored, uint32_t source, uint32_t out, uint32_t shader_id) {
  return Load(kVariantB, ignored, source, out, shader_id);
}

}  // namespace tarn::render

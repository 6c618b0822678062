/*
 * Turns a material graph and a draw key into the compiled shader pair of one variant entry.
 * ProgramSetBuild refreshes the graph's colours, looks for a usable pair in the shared program
 * directory, and otherwise generates texts into a heap buffer, compiles the slot named by the kind
 * word and stores the pair through SharedStore or OwnStore. A text that does not compile sends it
 * once through the fallback material's graph. Scratch values live in a guest stack frame because
 * the functions it calls take guest addresses. The macro texts, the compile mode and the graph's
 * build_lock are state shared between builds.
 */
#include "game/render/materials/program_build.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/object_directory.h"
#include "game/render/cache/container_directory.h"
#include "game/render/cache/container_registration.h"
#include "game/render/device_record.h"
#include "game/render/engine_object.h"
#include "game/render/gpu_buffer.h"
#include "game/render/materials/graph_variants.h"
#include "game/render/materials/program_cache.h"
#include "game/render/present_parameters.h"
#include "game/render/render_engine.h"
#include "game/render/resources/registered_resource.h"
#include "game/render/shader_compile.h"
#include "game/render/shader_records.h"
#include "game/render/shadergen/shader_source.h"
#include "game/render/shadergen/variant_builders.h"
#include "game/render/shared_shader_tables.h"
#include "game/types/class_call.h"
#include "orvix/console/formatted_text.h"
#include "orvix/console/shader_library.h"

namespace tarn::render {

// Non-zero skips the directory lookup, so each pair built goes through OwnStore.
bridge::PlacedGuestGlobal<uint8_t> g_shared_programs_off{"render.shared_programs_off"};
// A registered resource whose graph 0 supplies the substitute texts; 0 means there is no fallback.
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_fallback_program_owner{"render.fallback_program_owner"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_compile_mode{"render.compile_mode"};

namespace {

using core::GuestRef;
using orvix::be;
namespace console = orvix::console;

// The longest text, MATERIAL_NO_FLOAT_TARGET, takes 24 characters and a NUL.
constexpr uint32_t kTextSize = 32;
// The most macros a build defines; the macro array has one element more for the closing null pair.
constexpr uint32_t kMacroCount = 3;
// The low 16 bits of a kind word are the text slot; ProgramSetFind puts the lighting kind above
// them with kKindWordShift.
constexpr uint32_t kSlotMask = 0xFFFF;

// The image's texts of the build: the macros and the two entry names.
struct ProgramBuildTexts {
  // 0 until Texts has filled the other fields; set after them.
  uint8_t written;
  char light_macro[kTextSize];
  char level_macro[kTextSize];
  char format_macro[kTextSize];
  char macro_value[kTextSize];
  char level_value[kTextSize];
  char vertex_entry[kTextSize];
  char pixel_entry[kTextSize];
};
bridge::PlacedGuestGlobal<ProgramBuildTexts> g_program_build_texts{"render.program_build_texts"};
// The value of the level macro: a string of the image that the device layer points at.
bridge::PlacedGuestGlobal<be<uint32_t>> g_level_macro_value{"render.level_macro_value"};

// Requires text to be at most kTextSize - 1 characters, since the NUL goes right after it.
void Put(char (&field)[kTextSize], std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
}

// Fills the block on first use. The texts stay in guest memory because the macro list and the
// compiler take them by guest address. The level macro's pointer is set in the same step, so Texts
// must run before that pointer is read.
ProgramBuildTexts& Texts() {
  ProgramBuildTexts& t = *g_program_build_texts;
  if (t.written == 0) {
    Put(t.light_macro, "MATERIAL_PIXEL_LIGHTS");
    Put(t.level_macro, "MATERIAL_LEVEL");
    Put(t.format_macro, "MATERIAL_NO_FLOAT_TARGET");
    Put(t.macro_value, "1");
    Put(t.level_value, "3");
    Put(t.vertex_entry, "main");
    Put(t.pixel_entry, "main");
    t.written = 1;
    *g_level_macro_value = g_program_build_texts.address() + uint32_t(offsetof(ProgramBuildTexts, level_value));
  }
  return t;
}
// Turns a host reference into a guest address by its distance from the start of the block, so
// field must lie inside g_program_build_texts. For example, light_macro[0] follows the one-byte
// written flag and gives the block's address + 1.
uint32_t TextAddress(const char& field) {
  return g_program_build_texts.address() + uint32_t(&field - reinterpret_cast<const char*>(g_program_build_texts.get()));
}

bool PairComplete(uint32_t pair) {
  if (pair == 0) return false;
  const BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  return p.shader_b != 0u && p.shader_a != 0u;
}

MaterialGraph& Set(uint32_t set) { return GuestRef<MaterialGraph>(set); }

// The set's colour parameter of a colour source's class, or -1.
int32_t ColourIndex(uint32_t id) {
  // Class 70 gives 0, 72 gives 2, and 69 or 73 gives -1.
  return id >= kColourSourceFirstClass && id < kColourSourceFirstClass + kGraphColourCount
             ? int32_t(id - kColourSourceFirstClass)
             : -1;
}

// The definition's environment object: the root's link-15 source, or 0.
uint32_t EnvironmentObject(uint32_t set) {
  const uint32_t root = Set(set).root;
  if (root == 0) return 0;
  const types::TypeDescriptor& d = types::Descriptor(root);
  // A root may have fewer links than the fixed link number needs, so the count is checked before
  // the array is indexed.
  if (d.inputs == 0u || d.input_count <= kRootLink15) return 0;
  return GuestRef<types::DefinitionInput>(d.inputs + kRootLink15 * uint32_t(sizeof(types::DefinitionInput))).source;
}

}  // namespace

// macros needs room for kMacroCount + 1 elements. The level macro is always written and the other
// two depend on the key and the device, so n keeps the list dense: with neither of them it is the
// level macro and the null pair.
void ProgramBuildMacros(uint32_t macros, uint32_t key) {
  const ProgramBuildTexts& t = Texts();
  console::ShaderDefine* m = &GuestRef<console::ShaderDefine>(macros);
  uint32_t n = 0;
  if ((uint32_t(GuestRef<DrawStateRecord>(key).flag_word) & DrawKeyBits::kBLightMacro) != 0) {
    m[n++] = {TextAddress(t.light_macro[0]), TextAddress(t.macro_value[0])};
  }
  // Read through the global, not from level_value, so that a string pointed to there after Texts
  // ran is the one used.
  m[n++] = {TextAddress(t.level_macro[0]), uint32_t(*g_level_macro_value)};
  if (RenderFormatSupported(*g_device_record_pointer, kMacroFormat) == 0) {
    m[n++] = {TextAddress(t.format_macro[0]), TextAddress(t.macro_value[0])};
  }
  m[n] = {0u, 0u};
}

namespace {

void OptionsFill(GenerationOptions& o) {
  // The value-initialisation zeroes the further words, which nothing below sets.
  o = GenerationOptions{};
  o.count = 4u;
  o.kinds[0] = kStreamKindNormal;
  o.kinds[1] = kStreamKindColour;
  o.kinds[2] = 16u;
  o.kinds[3] = 16u;
}

// The build buffer, its headers, trailing word and the first byte of every text cleared; 0 when
// the heap has no room.
uint32_t BuildBufferNew() {
  // The caller owns the block and gives it back with HeapFreeLockedIfSet on each way out.
  const uint32_t buffer = core::NewLocked(sizeof(ShaderSourceSet));
  if (buffer == 0) return 0;
  ShaderSourceSet& b = GuestRef<ShaderSourceSet>(buffer);
  b.header[0] = 0u;
  b.header[1] = 0u;
  b.temporary_node = 0u;
  // A slot that the generator leaves alone then reads as an empty text instead of as old heap
  // contents.
  for (uint32_t s = 0; s < kVariantSlotCount; ++s) b.vertex[s][0] = b.pixel[s][0] = 0;
  return buffer;
}

// One text's length up to its NUL inside its slot; false when the slot holds no NUL.
bool TextLength(uint32_t text, uint32_t& length) {
  const char* p = &GuestRef<char>(text);
  // The search stops at the slot's end, so an unterminated text cannot run on into the next slot.
  const void* end = std::memchr(p, 0, kSectionSize);
  if (end == nullptr) return false;
  length = uint32_t(static_cast<const char*>(end) - p);
  return true;
}

// Compiles one text; its blob, or 0 with the compiler's message logged and released.
uint32_t Compile(uint32_t text, uint32_t level, uint32_t macros, uint32_t entry, uint32_t error) {
  uint32_t length = 0;
  if (!TextLength(text, length)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Program build: a text of the build buffer has no end");
    return 0;
  }
  *g_compile_mode = kCompileModeBuild;
  // One error cell serves all compiles of a build. Without this reset, a message released after an
  // earlier failure would be logged and released again.
  GuestRef<be<uint32_t>>(error) = 0u;
  const uint32_t blob =
      ShaderCompileChecked(*g_device_record_pointer, text, length, level, macros, entry, 0, error, 0);
  if (blob == 0) {
    if (const uint32_t e = GuestRef<be<uint32_t>>(error); e != 0) {
      const std::string message = console::ReadGuestText(CompiledCodeData(e), 512).value_or("?");
      ORVIX_LOG_ERROR(core::CoreLog(), "Program build: {}", message);
      CompiledCodeRelease(e);
    }
  }
  return blob;
}

// Holds the two compiled blobs until they are released or handed to shader records. Release copes
// with one missing blob and zeroes both, so calling it again does nothing.
struct Blobs {
  uint32_t vertex = 0, pixel = 0;
  bool Complete() const { return vertex != 0 && pixel != 0; }
  void Release() {
    for (uint32_t* b : {&vertex, &pixel}) {
      if (*b != 0) CompiledCodeRelease(*b);
      *b = 0;
    }
  }
};

// Compiles both texts of the slot, the vertex text first.
Blobs CompileBoth(uint32_t buffer, uint32_t slot, uint32_t key, uint32_t macros, uint32_t error) {
  const ProgramBuildTexts& t = Texts();
  const uint32_t vertex_level =
      (uint32_t(GuestRef<DrawStateRecord>(key).flag_word) & DrawKeyBits::kBOption3) != 0 ? kVertexLevelOption3
                                                                                          : kVertexLevelDefault;
  Blobs b;
  b.vertex = Compile(VertexTextAddress(buffer, slot), vertex_level, macros, TextAddress(t.vertex_entry[0]), error);
  // The pixel text is compiled even when the vertex text failed, so the messages of both reach the
  // log; the caller tests Complete.
  b.pixel = Compile(PixelTextAddress(buffer, slot), uint32_t(uint32_t(*g_pixel_shader_profile_id)), macros,
                    TextAddress(t.pixel_entry[0]), error);
  return b;
}

// Makes the entry hold pair, with one reference of its own.
void EntryPairSet(uint32_t entry, uint32_t pair) {
  VariantEntry& e = GuestRef<VariantEntry>(entry);
  // The entry already holds its reference to this pair; going on would count it twice.
  if (e.pair == pair) return;
  BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  // The new reference is taken before the old pair is released. pair must not be 0 here, which
  // both callers check.
  p.ref_count = uint16_t(p.ref_count + 1);
  if (const uint32_t old = GuestRef<VariantEntry>(entry).pair; old != 0) BufferPairRelease(old);
  GuestRef<VariantEntry>(entry).pair = pair;
}

// The shared cache's programs of identity from the two blobs (released here); the record is
// replaced when there was one, registered otherwise, and carries the set's registry key.
void SharedStore(uint32_t set, uint32_t entry, uint32_t identity, bool replace, bool store, Blobs& b) {
  // Addresses and sizes point into the blobs, so the blobs may be released only after the cache
  // call below.
  const uint32_t vcode = CompiledCodeData(b.vertex), vsize = CompiledCodeSize(b.vertex);
  const uint32_t pcode = CompiledCodeData(b.pixel), psize = CompiledCodeSize(b.pixel);
  const uint32_t registry_key = Set(set).stamp;
  uint32_t pair = 0;
  if (replace) {
    pair = cache::ProgramReplace(0, identity, vcode, vsize, pcode, psize, registry_key);
  } else {
    pair = cache::ProgramRegister(0, identity, vcode, vsize, pcode, psize, store ? 1 : 0);
    if (const uint32_t engine = *g_engine; pair != 0 && engine != 0) {
      // ProgramRegister is not given the stamp, so the new record is looked up again to receive
      // it. Without it, the comparison with the graph's stamp in ProgramSetBuild would not
      // recognise the record as current.
      if (const uint32_t record = cache::ProgramFindEntry(engine, identity, 0); record != 0) {
        GuestRef<ProgramEntry>(record).carried = registry_key;
      }
    }
  }
  b.Release();
  // With no pair the entry keeps what it had, and the final PairComplete test in ProgramSetBuild
  // decides the result.
  if (pair != 0) EntryPairSet(entry, pair);
}

// The entry's own programs from the two blobs (taken by the shader records).
void OwnStore(uint32_t entry, Blobs& b) {
  uint32_t pair = GuestRef<VariantEntry>(entry).pair;
  if (pair == 0) {
    pair = BufferPairCreate();
    if (pair == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "Program build: no room for a program pair");
      b.Release();
      return;
    }
    // This first reference belongs to the entry.
    GuestRef<BufferPairRecord>(pair).ref_count = 1;
    GuestRef<VariantEntry>(entry).pair = pair;
  }
  BufferPairRecord& p = GuestRef<BufferPairRecord>(pair);
  // The vertex shader sits in shader_b and goes with the A functions, the pixel shader in shader_a
  // with the B functions. Keep these pairings when changing either side.
  if (p.shader_b != 0u) GpuBufferReleaseRefA(p.shader_b);
  if (p.shader_a != 0u) GpuBufferReleaseRefB(p.shader_a);
  const uint32_t vertex = GpuBufferBuildA(b.vertex, 0xA0, 0x401);
  const uint32_t pixel = GpuBufferBuildB(b.pixel, 0xA0, 0x401);
  // The shader records have taken the blobs; clearing the handles keeps a later Release from
  // freeing them.
  b.vertex = b.pixel = 0;
  // The pair's own reference on each shader. A shader that could not be made stays 0, which leaves
  // the pair incomplete, so a later bind builds it again.
  for (const uint32_t r : {vertex, pixel}) {
    if (r != 0) GuestRef<GpuBufferRecord>(r).ref_count = uint16_t(GuestRef<GpuBufferRecord>(r).ref_count + 1);
  }
  BufferPairRecord& q = GuestRef<BufferPairRecord>(pair);
  q.shader_b = vertex;
  q.shader_a = pixel;
}

// Flushes the shared records of the set's owner's registration (a stale record was built for an
// earlier one).
void OwnerFlush(uint32_t set, int32_t index) {
  const uint32_t directory = *core::g_object_directory;
  const uint32_t owner = Set(set).owner;
  if (directory == 0) return;
  // -1 means that the caller does not know the element, so it is searched for by owner.
  if (index == -1) index = owner != 0 ? core::DirectoryFindObject(directory, owner) : -1;
  if (index == -1) return;
  const core::IdRegistryEntry* e = core::DirectoryEntry(directory, uint32_t(index));
  if (e != nullptr && e->id != 0xFFFFFFFFu) cache::ProgramsReleaseByKind(0, e->id);
}

}  // namespace

void ProgramSetUpdateParams(uint32_t set) {
  const uint32_t owner = Set(set).owner;
  // The four graphs share one owner header word. Only graph 0 may write the environment bits, or
  // the graph refreshed last would decide them.
  if (owner != 0 && set == MaterialGraphAddress(owner, 0)) {
    const uint32_t environment = EnvironmentObject(set);
    uint32_t flags = GuestRef<RegisteredResource>(owner).header_word;
    // All three bits are cleared first, so a removed or changed environment leaves none behind.
    // Class 89 then gives 0x3000, class 90 gives 0x5000 and any other source 0x1000.
    flags &= ~(OwnerFlagBits::kEnvironment | OwnerFlagBits::kEnvironment89 | OwnerFlagBits::kEnvironment90);
    if (environment != 0) {
      flags |= OwnerFlagBits::kEnvironment;
      const uint32_t id = types::ClassIdOf(environment);
      if (id == kEnvironmentClassA) flags |= OwnerFlagBits::kEnvironment89;
      if (id == kEnvironmentClassB) flags |= OwnerFlagBits::kEnvironment90;
    }
    GuestRef<RegisteredResource>(owner).header_word = flags;
  }
  const uint32_t nodes = Set(set).nodes;
  const uint32_t count = nodes != 0 ? uint32_t(Set(set).node_count) : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t source = GuestRef<be<uint32_t>>(nodes + 4 * i);
    if (source == 0) continue;
    const int32_t c = ColourIndex(types::ClassIdOf(source));
    if (c < 0) continue;
    const ColourSourceNode& n = GuestRef<ColourSourceNode>(source);
    // When several nodes share a class, the last in the list wins; a colour without a node keeps
    // its earlier value.
    be<float>* out = Set(set).colours[c];
    // Intensity scales the three colour components only: colour 0.5 at intensity 2 is stored as
    // 1.0, while the fourth value is copied as it is.
    for (uint32_t k = 0; k < 3; ++k) out[k] = float(n.colour[k]) * float(n.intensity);
    out[3] = float(n.fourth);
  }
}
TARN_GUEST_FUNCTION(ProgramSetUpdateParams);

uint8_t ProgramSetBuild(uint32_t set, uint32_t key, uint32_t pass, uint32_t, int32_t index, uint32_t entry,
                        uint32_t kind) {
  // Done before any early return, so colours and owner bits are refreshed even when a shared pair
  // is reused or the build fails.
  ProgramSetUpdateParams(set);
  bridge::GuestStackFrame frame;
  auto kind_local = frame.Local<be<uint32_t>>();
  auto identity = frame.Local<ContainerKey>();
  auto second = frame.Local<be<uint32_t>>();
  auto options = frame.Local<GenerationOptions>();
  auto macros = frame.Local<std::array<console::ShaderDefine, kMacroCount + 1>>();
  auto error = frame.Local<be<uint32_t>>();
  // Without an entry, the kind argument is ignored and replaced by the one ProgramSetFind derives
  // from the key. A caller that passes an entry must pass its matching kind word.
  if (entry == 0) {
    *kind_local = kind;
    entry = ProgramSetFind(set, key, pass, kind_local.address());
    kind = *kind_local;
    if (entry == 0) return 0;
  }
  const uint32_t slot = kind & kSlotMask;
  // slot indexes the text arrays of the build buffer, so a bad kind word must stop here.
  if (slot >= kVariantSlotCount) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Program build: kind word {:#010x} names slot {} of {}", kind, slot,
                    kVariantSlotCount);
    return 0;
  }

  const uint32_t engine = *g_engine;
  bool shared = *g_shared_programs_off == 0 && engine != 0;
  bool store = shared;
  *second = pass;
  // Without a variant key there is no identity to share under, so the build goes on with programs
  // owned by the entry.
  if (shared && GraphVariantKeyBuild(set, identity.address(), key, second.address(), index) == 0) shared = false;
  bool replace = false;
  if (shared) {
    if (const uint32_t record = cache::ProgramFindEntry(engine, identity.address(), 0); record != 0) {
      // Set even when the record's pair is incomplete, so that SharedStore replaces the record
      // instead of registering a second one.
      replace = true;
      const uint32_t pair = GuestRef<ProgramEntry>(record).object;
      if (PairComplete(pair)) {
        // Equal stamps mean that the programs were built for this state of the graph, so the pair
        // is taken over without generating or compiling.
        if (GuestRef<ProgramEntry>(record).carried == Set(set).stamp) {
          EntryPairSet(entry, pair);
          Set(set).build_lock = 0;
          return 1;
        }
        OwnerFlush(set, index);
      }
    }
  }

  const uint32_t buffer = BuildBufferNew();
  if (buffer == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "Program build: no room for the build buffer");
    return 0;
  }
  ProgramBuildMacros(macros.address(), key);
  OptionsFill(*options);
  // The cell is passed by address to the key builder and to the generator, so pass is written into
  // it again before each run.
  auto generate = [&](uint32_t from) {
    *second = pass;
    return MaterialShaderSetGenerate(from, buffer, options.address(), key, second.address()) != 0;
  };
  // build_lock is left as it was, so a failure to generate does not itself stop later attempts,
  // unlike a failure to compile.
  if (!generate(set)) {
    HeapFreeLockedIfSet(buffer);
    return 0;
  }
  Blobs blobs = CompileBoth(buffer, slot, key, macros.address(), error.address());
  bool failed = !blobs.Complete();
  if (failed) {
    blobs.Release();
    store = false;
    if (const uint32_t fallback = *g_fallback_program_owner; fallback != 0) {
      failed = false;
      // The fallback's programs must not be stored under this graph's identity, where a later
      // lookup would take them for its own. They go to this entry alone.
      shared = false;
      if (!generate(MaterialGraphAddress(fallback, 0))) {
        HeapFreeLockedIfSet(buffer);
        return 0;
      }
      // The same slot, key and macros are used, so the fallback is compiled for the draw state
      // that was asked for.
      blobs = CompileBoth(buffer, slot, key, macros.address(), error.address());
      failed = !blobs.Complete();
      if (failed) blobs.Release();
    }
  }
  // 1 makes ProgramSetBind and PrebuildOne stop trying this graph's unbuilt variants, which avoids
  // a costly compile at each draw. The lock covers the whole graph, not just this entry.
  Set(set).build_lock = failed ? 1 : 0;
  if (!failed) {
    if (shared) {
      SharedStore(set, entry, identity.address(), replace, store, blobs);
    } else {
      OwnStore(entry, blobs);
    }
  }
  HeapFreeLockedIfSet(buffer);
  // Compiling is not enough: the pair or one of its shaders may not have been made, and then the
  // result is 0 although build_lock is 0.
  return !failed && PairComplete(GuestRef<VariantEntry>(entry).pair) ? 1 : 0;
}

}  // namespace tarn::render

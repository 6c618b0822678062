#include "game/render/shadergen/shader_source.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/materials/material_graph.h"
#include "game/render/materials/material_graph_records.h"
#include "game/render/materials/program_cache.h"
#include "game/render/object_lights.h"
#include "game/render/pass_registers.h"
#include "game/scene/vertex_registers.h"
#include "game/types/class_call.h"
#include "game/types/definition_object.h"
#include "game/types/describe_texts.h"
#include "game/types/scratch_text_pool.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"

namespace tarn::render {
namespace {

using types::AppendText;
using types::CallSlot;
using types::GuestText;

bool Readable(uint32_t address, uint32_t size, uint32_t protection) {
  return uint64_t(address) + size <= (uint64_t(1) << 32) && core::GuestRangeAccessible(address, size, protection);
}

// The record of the root's input link k, or 0 when the root has no such link.
uint32_t RootLink(uint32_t root, uint32_t k) {
  const types::TypeDescriptor& d = types::Descriptor(root);
  if (d.inputs == 0 || k >= d.input_count) return 0;
  return d.inputs + k * uint32_t(sizeof(types::DefinitionInput));
}
uint32_t SourceOf(uint32_t link) {
  return link == 0 ? 0 : uint32_t(core::GuestRef<types::DefinitionInput>(link).source);
}

// The material graph's root node; the generated root stands in for it without a readable graph.
uint32_t MaterialRootOf(uint32_t graph, uint32_t root) {
  if (!Readable(graph, sizeof(MaterialGraph), orvix::memory::kProtectRead)) return root;
  const uint32_t material_root = core::GuestRef<MaterialGraph>(graph).root;
  return material_root != 0 ? material_root : root;
}

void ClearEmitted(uint32_t node) {
  if (node != 0) CallSlot(node, types::kSlotClearPending);
}

// Flags A, B and C from the draw state's flag word and flag byte.
void DrawStateFlags(ShaderGenContext& c, uint32_t draw_state) {
  if (draw_state == 0) return;
  const DrawStateRecord& s = core::GuestRef<DrawStateRecord>(draw_state);
  const uint32_t w = s.flag_word;
  if (w & 0x18) c.state_flags_a |= kStateAFog;
  if (w & 0xE0) c.state_flags_b |= kStateBSkinned;
  if (w & (1u << 10)) c.state_flags_b |= 0x02;
  if (s.flag_byte & 0x20) c.state_flags_c |= 0x20;
  if (w & (1u << 15)) c.state_flags_c |= kStateCPacked;
  if (w & (1u << 14)) c.state_flags_c |= kStateCCoordinates;
}

void SecondStateFlags(ShaderGenContext& c, uint32_t w) {
  if (w & 0x04) c.state_flags_b |= 0x20;
  if (w & 0x10) c.state_flags_b |= 0x80;
  c.state_word = (uint32_t(c.state_word) & 0x3FFFFFFFu) | (((w >> 5) & 3u) << 30);
  c.second_state = w;
}

// The stream kinds of the caller's list; a list longer than a context can take counts as empty.
uint32_t StreamCount(uint32_t streams) {
  if (streams == 0) return 0;
  if (!Readable(streams, 4, orvix::memory::kProtectRead)) return 0;
  const uint32_t n = core::GuestRef<VertexStreamList>(streams).count;
  if (n > kMaxVertexStreams || !Readable(streams, 4 + 4 * n, orvix::memory::kProtectRead)) {
    ORVIX_LOG_ERROR(types::TypesLog(),
                    "Shader source: the vertex stream list {:#010x} counts {} streams; none are used", streams, n);
    return 0;
  }
  return n;
}
uint32_t StreamKind(uint32_t streams, uint32_t i) { return core::GuestRef<VertexStreamList>(streams).kinds[i]; }

template <typename Each>
void ForUsedCoordinates(const ShaderGenContext& c, Each each) {
  for (uint32_t j = 0; j < kSlotCount; ++j) {
    if (c.coordinate_used[j] != 0) each(j);
  }
}

// The first stage's texture (its sampler declared by the graph's nodes) reaches the pixel program at
// the mesh's first coordinates through an interpolator of its own, the last one, when the graph
// samples that stage and leaves it free.
// coordinate0_declared: whether the vertex text took the first coordinates in when its sections
// were written (a node may mark them used later, while it emits).
constexpr uint32_t kLitCoordinateRow = kInterpolatorRows - 1;
bool LitTextureUsed(const ShaderGenContext& c, bool coordinate0_declared) {
  if (c.slot_declared[0] == 0 || !coordinate0_declared) return false;
  for (uint32_t k = 0; k < kRowComponents; ++k) {
    if (c.occupancy[kLitCoordinateRow][k] != 0) return false;
  }
  return true;
}

// A part on a node and a skinned element share a program (one transform class): the vertex is
// moved by its palette slots, weighted, the node matrix being the first slot. A packed vertex
// carries no blend elements and takes the first slot alone.
void SkinnedVertexPosition(uint32_t inputs, uint32_t body, const ShaderGenContext& c) {
  if (c.state_flags_c & kStateCPacked) {
    AppendText<types::kTextGenBodyNode>(body);
    return;
  }
  // A draw with blend targets declares the indices' element as its extra weights.
  if (c.state_flags_b & kStateBSkinned) {
    AppendText<types::kTextGenBodySkinSlotsShared>(body);
  } else {
    AppendText<types::kTextGenInputSkinSlots>(inputs);
  }
  constexpr uint32_t kLastSlot = scene::kSkinPaletteSlots - 1;
  AppendText<types::kTextGenBodySkinSlots>(body, kLastSlot, kLastSlot);
  AppendText<types::kTextGenBodySkinNormal>(body);
  AppendText<types::kTextGenBodySkinPosition>(body);
}

// Where the vertex stands before the matrices: a quantised vertex decoded, a part on a node or a
// skinned element moved by its palette (its normal too); a mesh without normals reads zeros.
void LitVertexPosition(uint32_t inputs, uint32_t body, const ShaderGenContext& c, bool normal_stream) {
  if (!normal_stream) AppendText<types::kTextGenBodyNoNormal>(body);
  AppendText<types::kTextGenBodySurface>(body);
  AppendText<types::kTextGenBodyDequant>(body);
  if (c.state_flags_a & kStateAFog) SkinnedVertexPosition(inputs, body, c);
}

// The vertex's light: the gathered lights by their falloff and the cosine to the view-space normal.
void LitVertexLights(uint32_t globals, uint32_t body) {
  AppendText<types::kTextGenLightGlobals>(globals);
  AppendText<types::kTextGenBodyViewNormal>(body);
  AppendText<types::kTextGenBodyLights>(body);
  AppendText<types::kTextGenBodyLightsB>(body);
}

void LitTextureSections(uint32_t context, const ShaderGenContext& c, bool coordinate0_declared) {
  if (!LitTextureUsed(c, coordinate0_declared)) return;
  AppendText<types::kTextGenLitOutput>(SectionAddress(context, 1));
  AppendText<types::kTextGenBodyLitCoordinate>(SectionAddress(context, 3));
  AppendText<types::kTextGenLitInput>(SectionAddress(context, 6));
  AppendText<types::kTextGenPixelLitTexture>(SectionAddress(context, 7));
}

// The shadowing light of a light set that lets one shadow the object: the gathering sends its
// colour to the pixel program in place of the vertex's lights, which takes it by the shadow map,
// in the object's own cascade when the batch draw chose one. Kept in the context's state word,
// below its two bits.
constexpr uint32_t kSunLit = 0x1;
constexpr uint32_t kSunCascadeChosen = 0x2;
// How far (in the map's depth, 0 to 1 over the cascade's range) a pixel may lie past the nearest
// caster and still be lit.
constexpr double kSunShadowMargin = 0.0005;

uint32_t SunStateOf(uint32_t draw_state) {
  if (draw_state == 0) return 0;
  switch (ProgramLightingKind(draw_state)) {
    case kLightingKindShadowed: return kSunLit;
    case kLightingKindShadowedCascade: return kSunLit | kSunCascadeChosen;
    default: return 0;
  }
}

// The view-space position and normal reach the pixel program through interpolators of their own.
void SunVertexSections(uint32_t context, const ShaderGenContext& c) {
  if ((c.state_word & kSunLit) == 0) return;
  AppendText<types::kTextGenSunOutput>(SectionAddress(context, 1));
  AppendText<types::kTextGenBodySun>(SectionAddress(context, 3));
}

void SunPixelSections(uint32_t context, const ShaderGenContext& c, bool textured) {
  if ((c.state_word & kSunLit) == 0) return;
  const uint32_t body = SectionAddress(context, 7);
  AppendText<types::kTextGenSunGlobals>(SectionAddress(context, 5), kShadowPairRegister, kCascadeConstantRegister,
                                        kShadowSamplerSlot);
  AppendText<types::kTextGenSunInput>(SectionAddress(context, 6));
  AppendText<types::kTextGenPixelSunLight>(body);
  if (c.state_word & kSunCascadeChosen) {
    AppendText<types::kTextGenPixelSunChosen>(body);
  } else {
    AppendText<types::kTextGenPixelSunSearch>(body);
    AppendText<types::kTextGenPixelSunSearchB>(body);
  }
  AppendText<types::kTextGenPixelSunShadow>(body, kSunShadowMargin);
  if (textured) {
    AppendText<types::kTextGenPixelSunTexel>(body);
  } else {
    AppendText<types::kTextGenPixelSunPlain>(body);
  }
}

// Writes the vertex sections; true when they take the first texture coordinates in.
bool VertexSections(uint32_t context, ShaderGenContext& c) {
  const uint32_t s0 = SectionAddress(context, 0), s1 = SectionAddress(context, 1);
  const uint32_t s2 = SectionAddress(context, 2), s3 = SectionAddress(context, 3);
  const bool packed = (c.state_flags_c & kStateCPacked) != 0;
  const uint32_t streams = c.vertex_streams;
  const uint32_t stream_count = StreamCount(streams);
  bool normal_stream = false;

  types::PrintText<types::kTextGenVertexGlobals>(s0, kSectionSize);
  if (c.state_flags_a & kStateAFog) {
    AppendText<types::kTextGenGlobalsA>(s0, scene::kSkinPaletteSlots * scene::kMatrixRows3, scene::kVsRegSkinMatrices);
  }
  if (packed) {
    AppendText<types::kTextGenGlobalsB>(s0);
    ForUsedCoordinates(c, [&](uint32_t j) { AppendText<types::kTextGenGlobalsCoordinate>(s0, j, j); });
  }
  types::PrintText<types::kTextGenVertexOutputs>(s1, kSectionSize);

  types::PrintText<types::kTextGenVertexInputs>(s2, kSectionSize);
  if (packed) {
    AppendText<types::kTextGenInputPacked>(s2);
  } else {
    for (uint32_t i = 0; i < stream_count; ++i) {
      const uint32_t kind = StreamKind(streams, i);
      normal_stream |= kind == kStreamKindNormal;
      if (kind == kStreamKindNormal) AppendText<types::kTextGenInputStream1>(s2);
      if (kind == kStreamKindColour) AppendText<types::kTextGenInputStream2>(s2);
    }
    ForUsedCoordinates(c, [&](uint32_t j) { AppendText<types::kTextGenInputCoordinate>(s2, j, j); });
    AppendText<types::kTextGenInputsEnd>(s2);
  }

  types::PrintText<types::kTextGenVertexBody>(s3, kSectionSize);
  if (packed) {
    AppendText<types::kTextGenBodyPacked>(s3);
    for (uint32_t i = 0; i < stream_count; ++i) {
      const uint32_t kind = StreamKind(streams, i);
      normal_stream |= kind == kStreamKindNormal;
      if (kind == kStreamKindNormal) AppendText<types::kTextGenBodyStream1>(s3);
      if (kind == kStreamKindColour) AppendText<types::kTextGenBodyStream2>(s3);
    }
    ForUsedCoordinates(c, [&](uint32_t j) { AppendText<types::kTextGenBodyUnpack>(s3, j, j, j); });
    AppendText<types::kTextGenBodyPackedEnd>(s3);
  }
  LitVertexPosition(s2, s3, c, normal_stream);
  AppendText<types::kTextGenBodyA>(s3);
  AppendText<types::kTextGenBodyB>(s3);
  ForUsedCoordinates(c, [&](uint32_t j) { AppendText<types::kTextGenBodyCoordinate>(s3, j); });
  LitVertexLights(s0, s3);
  AppendText<types::kTextGenBodyC>(s3);
  if (c.state_flags_a & kStateAFog) {
    if (c.state_flags_a & kStateAFogFar) {
      AppendText<types::kTextGenBodyD1>(s3, uint32_t(64));
    } else {
      AppendText<types::kTextGenBodyD2>(s3, uint32_t(0));
    }
  }
  if (c.state_flags_b & kStateBSkinned) {
    AppendText<types::kTextGenInputExtra>(s2);
    AppendText<types::kTextGenBodyExtra>(s3);
  }
  const uint32_t link15 = c.link15_node;
  if (link15 != 0) {
    const uint32_t record = CallSlot<uint32_t>(link15, types::kSlotGetTypeRecord);
    if (record != 0 && uint32_t(core::GuestRef<types::TypeRecord>(record).class_id) == kLink15DirectClass) {
      if (c.state_flags_a & kStateAFog) {
        AppendText<types::kTextGenBodyLink15A>(s3, uint32_t(128));
      } else {
        AppendText<types::kTextGenBodyLink15B>(s3, uint32_t(0));
      }
    } else {
      if ((c.emitter_flags & kOnceNamedInputList) == 0) {
        AppendText<types::kTextGenInputLink15>(s2);
        c.emitter_flags |= kOnceNamedInputList;
      }
      AppendText<types::kTextGenBodyLink15C>(s3);
    }
  }
  if (c.state_flags_a & kStateAFog) {
    AppendText<types::kTextGenInputF>(s2);
    AppendText<types::kTextGenBodyF1>(s3);
  } else {
    AppendText<types::kTextGenBodyF2>(s3);
  }
  AppendText<types::kTextGenBodyG>(s3);
  if (link15 != 0) AppendText<types::kTextGenBodyH>(s3);
  AppendText<types::kTextGenBodyI>(s3);
  return c.coordinate_used[0] != 0;
}

// A joined text of this length fits a buffer of the section size, NUL included.
bool TextFits(int32_t length) { return length >= 0 && uint32_t(length) < kSectionSize; }

// A list section ends in its last entry: a final ",\n" becomes "\n".
void TrimList(uint32_t section) {
  char* s = &core::GuestRef<char>(section);
  size_t n = 0;
  while (n < kSectionSize && s[n] != 0) ++n;
  if (n > 2 && n < kSectionSize && s[n - 2] == ',') {
    s[n - 2] = '\n';
    s[n - 1] = 0;
  }
}

// A context with every field cleared and its sections empty: each section is a text read up to its
// end mark, so its first byte stands for the clearing of its 128 KB.
uint32_t NewGeneratorContext() {
  const uint32_t context = core::NewLocked(sizeof(ShaderGenContext));
  if (context == 0) return 0;
  constexpr uint32_t kSectionsStart = offsetof(ShaderGenContext, sections);
  constexpr uint32_t kSectionsEnd = kSectionsStart + kSectionCount * kSectionSize;
  orvix::console::GuestMemset(context, 0, kSectionsStart);
  orvix::console::GuestMemset(context + kSectionsEnd, 0, sizeof(ShaderGenContext) - kSectionsEnd);
  for (uint32_t k = 0; k < kSectionCount; ++k) core::GuestRef<char>(SectionAddress(context, k)) = 0;
  return context;
}

}  // namespace

void DeclareInterpolators(uint32_t occupancy, uint32_t context) {
  static constexpr types::DescribeText kTypeNames[kRowComponents] = {types::kTextTypeName1, types::kTextTypeName2,
                                                                     types::kTextTypeName3, types::kTextTypeName4};
  const auto& used = core::GuestRef<uint8_t[kInterpolatorRows][kRowComponents]>(occupancy);
  for (uint32_t r = 0; r < kInterpolatorRows; ++r) {
    uint32_t width = 0;
    for (uint32_t k = 0; k < kRowComponents; ++k) width += used[r][k] != 0 ? 1 : 0;
    if (width == 0) continue;
    const GuestText type{types::DescribeTextAddress(kTypeNames[width - 1])};
    AppendText<types::kTextGenOutputInterpolator>(SectionAddress(context, 1), type, r, r);
    AppendText<types::kTextGenInputInterpolator>(SectionAddress(context, 6), type, r, r);
  }
}

uint8_t ShaderSourceAssemble(uint32_t context, uint32_t root, uint32_t vertex_out, uint32_t pixel_out,
                             uint32_t first_node, uint32_t second_node, uint32_t link13, uint32_t link14,
                             uint32_t link16) {
  const types::ScratchScope scope;
  if (!scope.ok()) return 0;
  ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  const bool coordinate0_declared = VertexSections(context, c);
  SunVertexSections(context, c);

  types::PrintText<types::kTextGenPixelGlobals>(SectionAddress(context, 5), kSectionSize);
  types::PrintText<types::kTextGenPixelB>(SectionAddress(context, 4), kSectionSize);
  types::PrintText<types::kTextGenPixelInputs>(SectionAddress(context, 6), kSectionSize);
  types::PrintText<types::kTextGenPixelBody>(SectionAddress(context, 7), kSectionSize);

  if (first_node != 0) CallSlot<uint32_t>(first_node, types::kSlotDescribe, context);
  if (second_node != 0) CallSlot<uint32_t>(second_node, types::kSlotDescribe, context);
  for (const uint32_t node : {SourceOf(link13), uint32_t(c.link15_node)}) {
    if (node == 0) continue;
    ClearEmitted(node);
    CallSlot<uint8_t>(node, types::kSlotEmitSecondPass, context);
  }
  ClearEmitted(SourceOf(link14));
  ClearEmitted(SourceOf(link16));
  c.link13_record = link13;
  c.link14_record = link14;
  c.link16_record = link16;

  if (c.optional_once_1 == 0) {
    c.optional_once_1 = 1;
    AppendText<types::kTextGenPixelOnceA>(SectionAddress(context, 5));
  }
  if (c.optional_once_2 == 0) {
    c.optional_once_2 = 1;
    AppendText<types::kTextGenPixelOnceB>(SectionAddress(context, 5));
  }

  ClearEmitted(root);
  ClearEmitted(c.extra_node);
  bool ok = CallSlot<uint8_t>(root, types::kSlotEmitFirstPass, context) != 0;
  if (ok) ok = CallSlot<uint8_t>(root, types::kSlotEmitSecondPass, context) != 0;
  if (!ok) {
    ORVIX_LOG_WARN(types::TypesLog(), "Shader source: a node of the graph rooted at {:#010x} failed to emit", root);
    return 0;
  }
  if (const uint32_t extra = c.extra_node; extra != 0) CallSlot<uint8_t>(extra, types::kSlotEmitSecondPass, context);
  LitTextureSections(context, c, coordinate0_declared);
  SunPixelSections(context, c, LitTextureUsed(c, coordinate0_declared));
  AppendText<types::kTextGenPixelEnd>(SectionAddress(context, 7));
  DeclareInterpolators(OccupancyAddress(context), context);
  TrimList(SectionAddress(context, 2));
  TrimList(SectionAddress(context, 6));

  // Joined into scratch texts first: a text that does not fit fails the run and leaves both
  // outputs as they were, instead of handing the compiler a cut program.
  auto section = [&](uint32_t k) { return GuestText{SectionAddress(context, k)}; };
  const uint32_t vertex = types::ScratchBufferNext(*types::g_scratch_text_pool_pointer);
  const uint32_t pixel = types::ScratchBufferNext(*types::g_scratch_text_pool_pointer);
  const int32_t vertex_length =
      types::PrintText<types::kTextGenVertex>(vertex, kSectionSize, section(0), section(1), section(2), section(3));
  const int32_t pixel_length =
      types::PrintText<types::kTextGenPixel>(pixel, kSectionSize, section(5), section(4), section(6), section(7));
  if (!TextFits(vertex_length) || !TextFits(pixel_length) || types::ScratchTextPoolFailed()) {
    ORVIX_LOG_ERROR(types::TypesLog(),
                    "Shader source: the vertex text ({} bytes) or the pixel text ({} bytes) of the graph rooted at "
                    "{:#010x} does not fit its {} bytes",
                    vertex_length, pixel_length, root, kSectionSize);
    return 0;
  }
  orvix::console::GuestMemcpy(vertex_out, vertex, uint32_t(vertex_length) + 1);
  orvix::console::GuestMemcpy(pixel_out, pixel, uint32_t(pixel_length) + 1);
  return 1;
}

uint8_t ShaderSourceGenerate(uint32_t graph, uint32_t draw_state, uint32_t root, uint32_t streams, uint32_t vertex_out,
                             uint32_t pixel_out, uint32_t first_node, uint32_t second_node, uint32_t extra_node,
                             uint32_t second_state) {
  using orvix::memory::kProtectRead;
  using orvix::memory::kProtectReadWrite;
  if (root == 0 || !Readable(second_state, 4, kProtectRead) ||
      (draw_state != 0 && !Readable(draw_state, sizeof(DrawStateRecord), kProtectRead)) ||
      !Readable(vertex_out, kSectionSize, kProtectReadWrite) || !Readable(pixel_out, kSectionSize, kProtectReadWrite)) {
    ORVIX_LOG_ERROR(types::TypesLog(),
                    "Shader source: root {:#010x}, state {:#010x} or the output texts are not usable", root,
                    second_state);
    return 0;
  }
  const uint32_t context = NewGeneratorContext();
  if (context == 0) {
    ORVIX_LOG_ERROR(types::TypesLog(), "Shader source: no room for a generator context");
    return 0;
  }
  if (!types::ScratchTextPoolCreate()) {
    core::HeapFreeLocked(context);
    return 0;
  }
  ShaderGenContext& c = core::GuestRef<ShaderGenContext>(context);
  DrawStateFlags(c, draw_state);
  SecondStateFlags(c, core::GuestRef<be<uint32_t>>(second_state));
  c.state_word = uint32_t(c.state_word) | SunStateOf(draw_state);
  c.extra_node = extra_node;
  c.vertex_streams = streams;
  c.material_graph = graph;
  // Links 13 to 16 are the material's own: the root generated is often a variant root over it.
  const uint32_t material_root = MaterialRootOf(graph, root);
  c.link15_node = SourceOf(RootLink(material_root, kRootLink15));

  CallSlot(root, types::kSlotClearUseMarks);
  CallSlot(root, types::kSlotPropagateComponentUse, context, uint32_t(0x0F));
  ClearEmitted(root);
  MaterialGraphMarkUsage(graph, context, root);
  if (c.state_flags_c & kStateCCoordinates) {
    c.coordinate_used[1] = 1;
    if (c.state_flags_c & kStateCPacked) c.coordinate_used[2] = 1;
  }
  ClearEmitted(root);
  ClearEmitted(SourceOf(RootLink(material_root, kRootLinkA)));
  ClearEmitted(c.link15_node);

  const uint8_t result =
      ShaderSourceAssemble(context, root, vertex_out, pixel_out, first_node, second_node,
                           RootLink(material_root, kRootLinkA), RootLink(material_root, kRootLinkB),
                           RootLink(material_root, kRootLinkC));
  types::ScratchTextPoolDestroy();
  core::HeapFreeLocked(context);
  return result;
}

}  // namespace tarn::render

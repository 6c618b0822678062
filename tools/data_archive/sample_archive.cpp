#include "tools/data_archive/sample_archive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game/core/short_array.h"
#include "game/objects/creation/sound_descriptors.h"
#include "game/objects/sound_records.h"
#include "game/render/effects/batch_source.h"
#include "game/render/material_set.h"
#include "game/render/resources/registered_resource.h"
#include "game/sound/sound_requests.h"
#include "game/script/script_arithmetic.h"
#include "game/script/value_type.h"
#include "tools/data_archive/data_archive_writer.h"
#include "tools/data_archive/sample_interface.h"
#include "tools/data_archive/tour_world.h"
#include "tools/data_archive/sample_textures.h"
#include "tools/data_archive/world_blocks.h"
#include "tools/area_data/area_data_writer.h"
#include "tools/character_records/character_record_writer.h"
#include "tools/anim_records/anim_record_writer.h"
#include "tools/level_records/anim_sequence_records.h"
#include "tools/level_records/game_object_writer.h"
#include "tools/level_records/level_record_writer.h"
#include "tools/level_records/param_record_writer.h"
#include "tools/light_records/light_record_writer.h"
#include "tools/material_graph/material_graph_writer.h"
#include "tools/material_stream/material_stream_writer.h"
#include "tools/mesh_stream/mesh_resource_writer.h"
#include "tools/mesh_stream/mesh_stream_writer.h"
#include "tools/mesh_stream/sample_scenery.h"
#include "tools/movie_container/movie_writer.h"
#include "tools/particle_data/effect_template_writer.h"
#include "tools/physics_meshes/material_entry_writer.h"
#include "tools/script_asm/script_assembler.h"
#include "tools/script_classes/script_class_writer.h"
#include "tools/sound_data/sample_loop_data.h"
#include "tools/sound_data/sample_multi_track_data.h"
#include "tools/sound_data/sample_resident_data.h"
#include "tools/sound_data/sample_sound_data.h"
#include "tools/sound_records/sound_record_writer.h"
#include "tools/track_sets/track_set_writer.h"

namespace tarn::tools {

namespace {

// The start world's block is padded to this: the archive must not be smaller than the smallest one
// the reader takes.
inline constexpr uint32_t kSampleWorldBytes = 256;
inline constexpr uint32_t kControllerWordB = 0;  // the record's word from the block's word table
inline constexpr uint32_t kFirstMeshSetId = 0x00006101;
inline constexpr uint32_t kSampleGroundMeshSetId = 0x00006103;
inline constexpr uint32_t kSampleSkyMeshSetId = 0x00006104;

// Type bits of the game objects the world places.
inline constexpr uint32_t kPlaced = 0x1, kFullTransform = 0x2, kRenderObject = 0x8, kBoundsBox = 0x200;
inline constexpr uint32_t kLoadedRecord = 0x4000, kComponentSet = 0x1000, kEffectTree = 0x20000;
inline constexpr uint32_t kAreaAgent = 0x40000, kAnimated = 0x10;
inline constexpr uint32_t kPhysicsBody = 0x80, kShapeList = 0x800, kSoundRecord = 0x800000;
inline constexpr uint32_t kStoredLocalBox = 0x20000000;  // the stored box, about the object's position
// The scenery takes lights: it is on the render list (kAttachable) and keeps the objects whose
// boxes meet its own (kObjectArray), which links a light whose box meets it.
inline constexpr uint32_t kAttachable = 0x8000, kObjectArray = 0x80000;
// Bit 31 of an agent's second parameter word: the area kind mask and the flags follow.
inline constexpr uint32_t kAgentWithKinds = 0x80000000;
// A stored render object's format and level, and its light mask (stored with its high byte inverted:
// 0x00FF gives all sixteen groups, so every light reaches it).
inline constexpr uint32_t kEngineFormat = 1;
inline constexpr uint16_t kEngineLevel = 1;
inline constexpr uint16_t kEngineLightMask = 0x00FF;
// The render object takes the main light, the casting sun, and its shadow: the sun's pass marks the
// cascade each lies in, and its draws look the shadow map up.
constexpr uint32_t EngineFlags(bool sun_casts) { return sun_casts ? 0x1000 : 0; }
// The light's type (a sphere: range only) and its colour word (white).
inline constexpr uint8_t kSphereLight = 1, kSunLight = 3, kBatchLight = 4;
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
// The light's ready bit: a game object takes only a typed record that has it. A light links only
// objects of its group (1 to 16).
inline constexpr uint16_t kLightReady = 0x0001, kLightOwnsLists = 0x0800, kLightCascades = 0x4000;
inline constexpr uint8_t kSampleLightGroup = 1;
// The material's one sampler: texture unit 0, wrapped, linear filters.
inline constexpr uint8_t kSamplerWrap = 1, kSamplerLinear = 1;

void PutLe32(std::vector<uint8_t>& bytes, uint32_t word) {
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(word >> (8 * i)));
}

void Add(DataArchiveWriter& w, uint32_t id, uint16_t type, const MaterialStream& s) {
  w.Add(id, type, std::span<const uint32_t>(s.words), s.bytes);
}

// A placed matrix: identity, translated to (x, y, z).
std::vector<float> Translation(float x, float y, float z) {
  std::vector<float> m(16, 0.0f);
  for (const size_t diagonal : {0, 5, 10, 15}) m[diagonal] = 1.0f;
  m[12] = x;
  m[13] = y;
  m[14] = z;
  return m;
}

std::vector<uint8_t> TextureTexels() {
  std::vector<uint8_t> t(size_t(kSampleTextureSize) * kSampleTextureSize * 8);
  for (size_t i = 0; i < t.size(); ++i) t[i] = uint8_t(0x40 + (i * 13) % 0x80);
  return t;
}

// The graph of every level of the sample's resource: the material root over the first stage's
// texture at the mesh's first coordinates (input 4), a colour source (input 5, the ambient colour
// that the batch draw sets) and a normal source (input 15, its x splatted). The generated programs
// light that texture by the lights gathered for the object.
MaterialGraphDesc SampleMaterialGraph() {
  constexpr uint32_t kRootClass = 39, kColourSourceClass = 70, kNormalSourceClass = 91;
  constexpr uint32_t kSamplerClass = 29, kCoordinateClass = 5;
  constexpr uint32_t kTextureInput = 4, kColourInput = 5, kNormalInput = 15;
  constexpr uint32_t kSwizzleSplatX = 4, kSwizzlePair = 2;
  MaterialGraphDesc g;
  g.root = 1;
  std::vector<GraphLinkDesc> links(kNormalInput + 1);
  links[kTextureInput] = {.source = 2};
  links[kColourInput] = {.source = 4};
  links[kNormalInput] = {.source = 5, .swizzle = kSwizzleSplatX};
  g.nodes = {GraphNode(kRootClass, links), GraphNode(kSamplerClass, {{.source = 3, .swizzle = kSwizzlePair}}),
             GraphNode(kCoordinateClass), GraphNode(kColourSourceClass), GraphNode(kNormalSourceClass)};
  return g;
}
void AddMaterialResource(DataArchiveWriter& w) {
  RegisteredResourceDesc resource;
  for (MaterialGraphDesc& g : resource.graphs) g = SampleMaterialGraph();
  Add(w, kSampleMaterialResourceId, render::kRegisteredResourceType, WriteRegisteredResource(resource));
}

// A material set of one record that samples the texture through texture unit 0, wrapped, drawn
// through the sample's registered resource.
void AddMaterialSet(DataArchiveWriter& w, uint32_t id, uint32_t texture_id) {
  MaterialRecordDesc record;
  record.samplers = {{.texture_id = texture_id, .unit = 0, .sampler_byte = 0, .address = kSamplerWrap,
                      .filter1 = kSamplerLinear, .filter2 = kSamplerLinear}};
  MaterialSetDesc materials;
  materials.flags_byte = render::MaterialSetStreamFlags::kResourceId;
  materials.resource_id = kSampleMaterialResourceId;
  materials.records = {record};
  Add(w, id, kMaterialSetTypeCode, WriteMaterialSet(materials));
}
void AddTexture(DataArchiveWriter& w, uint32_t id, SampleTexture texture) {
  Add(w, id, kTextureTypeCode,
      WriteTextureEntry({.width = SampleTextureSide(texture), .height = SampleTextureSide(texture), .level_count = 1,
                         .format = kSampleTexelFormat, .data = SampleTextureTexels(texture)}));
}
// A mesh resource and the mesh set of its one part, drawn with the material set.
void AddMesh(DataArchiveWriter& w, uint32_t set_id, uint32_t resource_id, const MeshResourceDesc& mesh,
             uint32_t material_set_id) {
  Add(w, resource_id, kMeshResourceTypeCode, WriteMeshResource(mesh));
  MeshSetDesc set;
  set.count = 1;
  set.parts = {{.resource_id = resource_id, .element_ids = {material_set_id}}};
  Add(w, set_id, kMeshSetTypeCode, WriteMeshSet(set));
}

// The textures, the material sets that sample them, and per mesh its resource and mesh set.
// The crates' texture is the archive's first texture record.
void AddSceneryResources(DataArchiveWriter& w) {
  for (const auto& [id, texture] : {std::pair{kSampleWoodTextureId, SampleTexture::kWood},
                                    {kSampleStoneTextureId, SampleTexture::kStone},
                                    {kSampleGroundTextureId, SampleTexture::kGround},
                                    {kSampleSkyTextureId, SampleTexture::kSky},
                                    {kSampleSparkTextureId, SampleTexture::kSpark}}) {
    AddTexture(w, id, texture);
  }
  Add(w, kSampleTextureId, kTextureTypeCode,
      WriteTextureEntry({.width = kSampleTextureSize, .height = kSampleTextureSize, .level_count = 1,
                         .format = kSampleTextureFormat, .data = TextureTexels()}));
  AddMaterialResource(w);
  AddMaterialSet(w, kSampleMaterialSetId, kSampleWoodTextureId);
  // The same material for the animated object's turning crate: a set of its own.
  AddMaterialSet(w, kSampleTurnedCrateMaterialSetId, kSampleWoodTextureId);
  AddMaterialSet(w, kSampleStoneMaterialSetId, kSampleStoneTextureId);
  AddMaterialSet(w, kSampleGroundMaterialSetId, kSampleGroundTextureId);
  AddMaterialSet(w, kSampleSkyMaterialSetId, kSampleSkyTextureId);
  AddMaterialSet(w, kSampleSparkMaterialSetId, kSampleSparkTextureId);
  const std::vector<MeshResourceDesc> meshes = SampleSceneryMeshes();
  for (uint32_t m = 0; m < meshes.size(); ++m) {
    AddMesh(w, SampleMeshSetId(m), SampleMeshResourceId(m), meshes[m],
            m == 0 ? kSampleMaterialSetId : kSampleStoneMaterialSetId);
  }
  AddMesh(w, kSampleGroundMeshSetId, kSampleGroundMeshId, SampleGroundMesh(), kSampleGroundMaterialSetId);
  AddMesh(w, kSampleSkyMeshSetId, kSampleSkyMeshId, SampleSkyMesh(), kSampleSkyMaterialSetId);
  Add(w, kSampleScreenMeshId, kMeshResourceTypeCode, WriteMeshResource(SampleScreenMesh()));
}

// The lighting record of an object with a mesh, lit at its place, its light cube the colour given.
LightingRecordDesc ObjectLighting(float x, float y, float z, const float (&cube)[3] = kSampleObjectLightCube) {
  LightingRecordDesc l{.flags = kSampleObjectLightFlags, .colour = kSampleObjectLightColour,
                       .range = kSampleObjectLightRange, .light_param = kSampleObjectLightParam,
                       .intensity = kSampleObjectLightIntensity, .lit_point = {x, y, z}};
  for (auto& v : l.vectors) std::copy_n(cube, 3, v.begin());
  return l;
}

GameObjectDesc SceneryObject(const SceneryPlacement& p, bool sun_casts) {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kRenderObject | kBoundsBox | kAttachable | kObjectArray;
  d.transform = Translation(p.x, p.y, 0.0f);
  d.engine = {.format = kEngineFormat, .flags = EngineFlags(sun_casts), .level = kEngineLevel,
              .light_mask = kEngineLightMask, .id = SampleMeshSetId(p.mesh)};
  d.box = {p.x, p.y, 0.0f, p.x + kSceneryObjectSize, p.y + kSceneryObjectSize, kSceneryObjectSize};
  d.lighting = ObjectLighting(p.x, p.y, 0.0f);
  return d;
}

// An object that draws a mesh set where it stands and takes lights as the scenery does: the ground
// and the sky. Its box is its mesh's, moved to where it stands.
GameObjectDesc MeshObject(uint32_t mesh_set_id, const MeshResourceDesc& mesh, const float (&at)[3],
                          const float (&cube)[3], bool sun_casts) {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kRenderObject | kBoundsBox | kAttachable | kObjectArray;
  d.transform = Translation(at[0], at[1], at[2]);
  d.engine = {.format = kEngineFormat, .flags = EngineFlags(sun_casts), .level = kEngineLevel,
              .light_mask = kEngineLightMask, .id = mesh_set_id};
  for (int k = 0; k < 6; ++k) d.box[k] = mesh.box[k] + at[k % 3];
  d.lighting = ObjectLighting(at[0], at[1], at[2], cube);
  return d;
}

// A placed light whose box is its far reach: the bounds manager links the objects whose boxes meet
// it. One that owns its lists is of format 1, which carries its shadow's depth bias.
GameObjectDesc PlacedLightObject(uint8_t type, float far_range, float near_range, const float (&c)[3],
                                 uint16_t flags = kLightReady, float intensity = 1.0f) {
  LightRecordDesc light;
  light.type = type;
  light.format = (flags & kLightOwnsLists) != 0 ? 1 : 0;
  light.extra_value = kSampleSunDepthBias;
  light.flags = flags;
  light.intensity = intensity;
  light.state = kSampleLightGroup;
  light.colour_word = kWhite;
  light.far_range = far_range;
  light.near_range = near_range;
  const MaterialStream record = WriteLightRecord(light);
  // The game object's typed block holds the record's bytes only: a light of this format has no ids.
  if (!record.words.empty()) throw std::logic_error("a sample light names ids");
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kLoadedRecord | kBoundsBox;
  const float r = far_range;
  d.transform = Translation(c[0], c[1], c[2]);
  d.box = {c[0] - r, c[1] - r, c[2] - r, c[0] + r, c[1] + r, c[2] + r};
  d.typed_record = record.bytes;
  return d;
}

GameObjectDesc LightObject() {
  return PlacedLightObject(kSphereLight, kSampleLightFarRange, kSampleLightNearRange, kSampleLightPosition, kLightReady,
                           kSampleLightIntensity);
}

// The sun: a light of no range with shadow cascades, travelling along its matrix's second row. A
// light of its kind lights every object the world places that takes lights. It owns its lists, so
// that each scene makes it its final pass, gives it the scene's objects as casters and draws its
// cascades.
GameObjectDesc SunObject(bool casts) {
  GameObjectDesc d = PlacedLightObject(kSunLight, 1.0f, 1.0f, kSampleSunPosition,
                                       casts ? kLightReady | kLightOwnsLists | kLightCascades : kLightReady);
  const float (&f)[3] = kSampleSunDirection;
  const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  const float y[3] = {f[0] / length, f[1] / length, f[2] / length};
  // x across the light, level (y × up), and z completing the frame (x × y).
  const float across = std::sqrt(y[0] * y[0] + y[1] * y[1]);
  const float x[3] = {y[1] / across, -y[0] / across, 0.0f};
  const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  for (int k = 0; k < 3; ++k) d.transform[k] = x[k], d.transform[4 + k] = y[k], d.transform[8 + k] = z[k];
  return d;
}

// The batch light: a light of type 4 that the renderer takes as its loaded record for the batch
// draws. Its box is small, so that it reaches no object as a light of theirs.
GameObjectDesc BatchLightObject() {
  return PlacedLightObject(kBatchLight, kSampleBatchLightRange, kSampleBatchLightRange, kSampleBatchLightPosition);
}

using script::VmSlot;
using ScriptType = script::ScriptValueType;
constexpr uint16_t kDeferredStateChange = 0x0100;

// Operands of the assembler's nodes: an assignment names its right side's type over its own.
constexpr uint16_t AssignTypes(ScriptType left, ScriptType right) { return uint16_t(uint16_t(right) << 8 | uint16_t(left)); }

void CountTick(ScriptAssembler& a) {
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
  a.Node(VmSlot::kMemberAddress, kSampleScriptCounterOffset, uint8_t(ScriptType::kInt32));
  a.Node(VmSlot::kConst, 1, uint8_t(ScriptType::kInt16));
}
// member[offset] = the native's result (its arguments follow as nodes).
void StoreResult(ScriptAssembler& a, uint16_t offset, std::string_view native) {
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAssign));
  a.Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kInt32));
  a.NativeCall(native, true);
}
void MemberWord(ScriptAssembler& a, uint16_t offset) { a.Node(VmSlot::kMember, offset, uint8_t(ScriptType::kInt32)); }
void WordConst(ScriptAssembler& a, uint32_t value) {
  a.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kInt32));
  a.Word(value);
}
void FloatConst(ScriptAssembler& a, float value) {
  a.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kFloat));
  a.Float(value);
}
// member[offset] = the vector constant.
void VectorAssign(ScriptAssembler& a, uint16_t offset, const float (&value)[3]) {
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kVector, ScriptType::kVector), uint8_t(script::AssignOperator::kAssign));
  a.Node(VmSlot::kMemberAddress, offset, uint8_t(ScriptType::kVector));
  a.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kVector));
  for (const float c : value) a.Float(c);
}
std::vector<uint8_t> Assembled(const ScriptAssembler& a) {
  std::string error;
  const std::optional<std::vector<uint8_t>> code = a.Finish(&error);
  if (!code) throw std::logic_error("the sample script does not assemble: " + error);
  return *code;
}

// One component of the class, one thread from state 0.
void GiveScript(GameObjectDesc& d, uint32_t class_id) {
  d.type |= kComponentSet;
  const MaterialStream set = WriteComponentSet({.classes = {class_id}, .entries = {{.component = 0, .state = 0}}});
  d.script_block = set.bytes;
  d.script_ids = set.words;
}

// The save's name as the save natives take it, a wide text in new cells (which they release).
void SaveName(ScriptAssembler& a) {
  a.NativeCall("NativeTextToWide", true);
  a.ConstString(kSampleSaveName);
}

// The save written and read back, as a title's save menu does it with the blocking forms: what the
// save carries is set, the save written, the memory word changed, the save found and loaded.
void SaveFlow(ScriptAssembler& a) {
  constexpr uint32_t kLoadProgressBlock = 1;
  a.NativeCall("NativeMemWriteWord", false);
  WordConst(a, uint32_t(kSampleSaveMemoryOffset));
  WordConst(a, kSampleSaveMemoryValue);
  a.NativeCall("NativeSaveOp11", false);  // the current words' word 0
  WordConst(a, 0);
  WordConst(a, kSampleSaveWord);
  StoreResult(a, kSampleScriptSaveWriteOffset, "NativeSaveUseText15");
  SaveName(a);
  WordConst(a, 0);
  WordConst(a, 0);
  a.NativeCall("NativeMemWriteWord", false);
  WordConst(a, uint32_t(kSampleSaveMemoryOffset));
  WordConst(a, 0);
  StoreResult(a, kSampleScriptSaveIndexOffset, "NativeSaveUseText12");
  SaveName(a);
  StoreResult(a, kSampleScriptSaveLoadOffset, "NativeSaveOp13");
  MemberWord(a, kSampleScriptSaveIndexOffset);
  WordConst(a, 0);
  WordConst(a, 0);
  WordConst(a, kLoadProgressBlock);
  StoreResult(a, kSampleScriptSaveReadOffset, "NativeMemReadWord");
  WordConst(a, uint32_t(kSampleSaveMemoryOffset));
}

// member[offset] = value; member[offset] = the address of member[target].
void StoreWord(ScriptAssembler& a, uint32_t offset, uint32_t value) {
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAssign));
  a.Node(VmSlot::kMemberAddress, uint16_t(offset), uint8_t(ScriptType::kInt32));
  WordConst(a, value);
}
void StoreAddress(ScriptAssembler& a, uint32_t offset, uint16_t target) {
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAssign));
  a.Node(VmSlot::kMemberAddress, uint16_t(offset), uint8_t(ScriptType::kInt32));
  a.Node(VmSlot::kMemberAddress, target, uint8_t(ScriptType::kInt32));
}

// A sound's records in the script's data, linked by their addresses there, then the start of the
// list's first emitter.
constexpr bool SoundLayoutFits(SampleScriptSound sound) {
  const SampleScriptSoundLayout l = SampleScriptSoundAt(sound);
  return l.handle + 4u <= l.record && l.record + sizeof(objects::SoundRecord44) <= l.emitter &&
         l.emitter + sizeof(objects::SoundDescriptor) <= l.list &&
         l.list + sizeof(objects::StreamRecord168) <= l.item && l.item + 4u <= l.handle + uint32_t(kSampleScriptSoundBytes);
}
static_assert(SoundLayoutFits(SampleScriptSound::kTone) && SoundLayoutFits(SampleScriptSound::kStream) &&
              SoundLayoutFits(SampleScriptSound::kLayer) && SoundLayoutFits(SampleScriptSound::kSequence) &&
              SoundLayoutFits(SampleScriptSound::kPlaylist) && SoundLayoutFits(SampleScriptSound::kPositional) &&
              SoundLayoutFits(SampleScriptSound::kMultiTrack) && SoundLayoutFits(SampleScriptSound::kLoop));
static_assert(kSampleScriptSoundsOffset >= kSampleScriptSaveReadOffset + 4);
static_assert(SampleScriptSoundAt(SampleScriptSound::kLoop).handle + kSampleScriptSoundBytes <=
              kSampleScriptListOffset);
void SoundStart(ScriptAssembler& a, SampleScriptSound sound, uint32_t definition) {
  const SampleScriptSoundLayout l = SampleScriptSoundAt(sound);
  const auto store_word = [&](uint32_t offset, uint32_t value) { StoreWord(a, offset, value); };
  const auto store_address = [&](uint32_t offset, uint16_t target) { StoreAddress(a, offset, target); };
  store_word(l.record + offsetof(sound::SoundRequestDesc, sound_id), definition);
  store_address(l.emitter + offsetof(objects::SoundDescriptor, main_sound), l.record);
  const uint32_t items = l.list + offsetof(objects::StreamRecord168, items);
  store_address(items + offsetof(core::ShortArray, data), l.item);
  static_assert(offsetof(core::ShortArray, count) == offsetof(core::ShortArray, capacity) + 2);
  store_word(items + offsetof(core::ShortArray, capacity), 0x00010001u);  // capacity 1, count 1
  store_address(l.item, l.emitter);
  StoreResult(a, l.handle, "NativeStartListEmitterSound");
  WordConst(a, 0);  // the list's emitter 0
  a.Node(VmSlot::kMemberAddress, l.list, uint8_t(ScriptType::kInt32));
  WordConst(a, kSampleSoundChannel);
  WordConst(a, sound == SampleScriptSound::kPositional ? 0 : 1);  // detached: placed nowhere
}

// The menu: the list box's rows written and its first selected, then the screen's current control
// picked (its preferred control), which the keys move from there.
void MenuStart(ScriptAssembler& a) {
  StoreResult(a, kSampleScriptListOffset, "NativeFindChildByCode");
  MemberWord(a, kSampleScriptScreenOffset);
  WordConst(a, kSampleInterfaceListId);
  for (const char* row : kSampleListRows) {
    a.NativeCall("NativeListSetItemText", false);
    MemberWord(a, kSampleScriptListOffset);
    a.ConstString(row);
  }
  a.NativeCall("NativeListSelect", false);
  MemberWord(a, kSampleScriptListOffset);
  WordConst(a, 0);
  WordConst(a, 1);  // scrolled into view
  a.NativeCall("NativeContainerUpdateCurrent", false);
  MemberWord(a, kSampleScriptScreenOffset);
}

// The sample's field of view and near and far distances for a view of the world's members, whose
// index view() pushes.
template <typename View>
void ViewLensSet(ScriptAssembler& a, View&& view) {
  a.NativeCall("NativeViewSetFov", false);
  view();
  FloatConst(a, kSampleViewFov);
  a.NativeCall("NativeViewSetNearFar", false);
  view();
  FloatConst(a, kSampleViewNear);
  FloatConst(a, kSampleViewFar);
}

// State 0: the start. The position word, the HUD (the page loaded by its number, its screen on the
// interface's layers, the caption's text, the menu), the view, then state 1 from the next tick on.
std::vector<uint8_t> StartFunction() {
  ScriptAssembler a;
  a.FunctionHead(0);
  CountTick(a);
  VectorAssign(a, kSampleScriptPositionOffset, kSampleScriptedStart);

  StoreResult(a, kSampleScriptPageKeyOffset, "NativeContainerCreateNamed");
  WordConst(a, kSampleInterfacePageNumber);
  StoreResult(a, kSampleScriptScreenOffset, "NativeFindElementByCode");
  WordConst(a, kSampleInterfaceScreenId);
  MemberWord(a, kSampleScriptPageKeyOffset);
  a.NativeCall("NativeRegisterNamedBoth", false);
  MemberWord(a, kSampleScriptScreenOffset);
  WordConst(a, 1);  // tagged
  WordConst(a, 0);
  StoreResult(a, kSampleScriptCaptionOffset, "NativeFindChildByCode");
  MemberWord(a, kSampleScriptScreenOffset);
  WordConst(a, kSampleInterfaceCaptionId);
  a.NativeCall("NativeLabelSetText", false);
  MemberWord(a, kSampleScriptCaptionOffset);
  a.ConstString(kSampleHudText);
  MenuStart(a);

  ViewLensSet(a, [&] { WordConst(a, 0); });  // the world's first member's view

  SaveFlow(a);
  SoundStart(a, SampleScriptSound::kTone, SamplePackageToneDefinitionId(true));
  SoundStart(a, SampleScriptSound::kStream, SamplePackageStreamDefinitionId());
  SoundStart(a, SampleScriptSound::kLayer, SampleLayerDefinitionId());
  SoundStart(a, SampleScriptSound::kSequence, SampleSequenceDefinitionId());
  SoundStart(a, SampleScriptSound::kPlaylist, SamplePlaylistDefinitionId());
  SoundStart(a, SampleScriptSound::kPositional, SamplePositionalDefinitionId());
  SoundStart(a, SampleScriptSound::kLoop, SampleLoopDefinitionId());
  a.Node(VmSlot::kGotoState, kDeferredStateChange | 1);
  return Assembled(a);
}

// What body emits, run only in the tick whose count is tick.
template <typename Body>
void AtTick(ScriptAssembler& a, uint32_t tick, Body&& body) {
  const ScriptAssembler::Label later = a.NewLabel();
  a.Branch(VmSlot::kJumpIfFalse, later);
  a.Node(VmSlot::kBinary, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::BinaryOperator::kEqual));
  MemberWord(a, kSampleScriptCounterOffset);
  WordConst(a, tick);
  body();
  a.Bind(later);
}
// The sound's stop, without a fade, on the handle its start kept.
void SoundStop(ScriptAssembler& a, SampleScriptSound sound) {
  a.NativeCall("NativeStopSound", false);
  MemberWord(a, SampleScriptSoundAt(sound).handle);
  FloatConst(a, 0.0f);  // no fade
  WordConst(a, 0);
}

// State 1, every tick: position.x += step, the object moved there, the effect spawn queued; then
// state 1 again at the next tick. At tick kSampleMultiTrackStartTick it starts the multi-track
// sound: the start's streams have all been opened by then, and a fifth opened with them would
// pass the manager's limit of four. At tick kSampleLoopStopTick it stops the looped sound, and at
// tick kSamplePositionalStopTick, once the object is past the listener, the positional source.
std::vector<uint8_t> FrameFunction() {
  ScriptAssembler a;
  a.FunctionHead(0);
  CountTick(a);
  AtTick(a, kSampleMultiTrackStartTick, [&] { SoundStart(a, SampleScriptSound::kMultiTrack, SampleMultiTrackDefinitionId()); });
  AtTick(a, kSampleLoopStopTick, [&] { SoundStop(a, SampleScriptSound::kLoop); });
  AtTick(a, kSamplePositionalStopTick, [&] { SoundStop(a, SampleScriptSound::kPositional); });
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kFloat, ScriptType::kFloat), uint8_t(script::AssignOperator::kAdd));
  a.Node(VmSlot::kMemberAddress, kSampleScriptPositionOffset, uint8_t(ScriptType::kFloat));
  FloatConst(a, kSampleScriptedStep);
  a.NativeCall("NativeObjectSetPosition", false);
  a.Node(VmSlot::kMemberAddress, kSampleScriptPositionOffset, uint8_t(ScriptType::kVector));
  a.NativeCall("NativeQueueEffectSpawn", false);
  WordConst(a, kSampleSpawnKind);
  WordConst(a, kSampleSpawnCount);
  WordConst(a, 0);
  WordConst(a, 0);  // no scale vector
  WordConst(a, 0);  // no parameter vector
  a.Node(VmSlot::kGotoState, kDeferredStateChange | 1);
  return Assembled(a);
}

// The script class, its functions, and the object that carries it (one component, one thread).
void AddScriptClass(DataArchiveWriter& w) {
  Add(w, kSampleScriptTickFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(StartFunction()));
  Add(w, kSampleScriptFrameFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(FrameFunction()));
  ScriptClassDesc c;
  c.data_size = kSampleScriptDataBytes;
  c.slots_a = {kSampleScriptTickFunctionId, kSampleScriptFrameFunctionId};
  Add(w, kSampleScriptClassId, kScriptClassTypeCode, WriteScriptClass(c));
}
// It carries the crate's mesh, so that its script's moves show, and the ambient area, which it
// carries past the listener.
GameObjectDesc ScriptedObject() {
  const float x = kSampleScriptedStart[0], y = kSampleScriptedStart[1], z = kSampleScriptedStart[2];
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kRenderObject | kBoundsBox | kShapeList | kSoundRecord;
  d.physics_side_id = kSampleAmbientShapeListId;
  d.sound_ids = {kNoStreamId, kSampleAmbientParamsId};
  d.bound_flag = kSampleAmbientKind;
  d.transform = Translation(x, y, z);
  d.engine = {.format = kEngineFormat, .flags = 0, .level = kEngineLevel, .light_mask = kEngineLightMask,
              .id = SampleMeshSetId(0)};
  d.box = {x, y, z, x + kSceneryObjectSize, y + kSceneryObjectSize, z + kSceneryObjectSize};
  d.lighting = ObjectLighting(x, y, z);
  GiveScript(d, kSampleScriptClassId);
  return d;
}

// The effect template (the newest stored version, the defaults but for its particle count, its
// rate and lifetime, its update distance, past the camera's (a distance of 0 would update it
// only in the frame before its first view distance is known), and its particles' material set,
// the scenery's: a template with nothing to draw keeps no particles) and the object whose batch
// binding names it.
void AddEffect(DataArchiveWriter& w) {
  EffectTemplateDesc t;
  t.version = 21;
  t.render_object_id = kSampleSparkMaterialSetId;
  t.words[offsetof(render::BatchSource, stored_slot_count)] = uint32_t(kSampleEffectSlotCount);
  t.words[offsetof(render::BatchSource, burst_min)] = kSampleEffectRate;
  t.words[offsetof(render::BatchSource, burst_max)] = kSampleEffectRate;
  t.words[offsetof(render::BatchSource, duration_min)] = std::bit_cast<uint32_t>(kSampleEffectLifetime);
  t.words[offsetof(render::BatchSource, duration_max)] = std::bit_cast<uint32_t>(kSampleEffectLifetime);
  t.words[offsetof(render::BatchSource, update_distance_sq)] =
      std::bit_cast<uint32_t>(kSampleEffectUpdateDistance * kSampleEffectUpdateDistance);
  // Each pair of arrays is the range a slot picks its value from; keys at the start and end of
  // its life. Warm sparks that rise, fading out.
  const auto keys = [](std::array<float, 5> first, std::array<float, 5> last) {
    return std::vector<ParticleKeyDesc>{{first, 0.0f, 0}, {last, 1.0f, 0}};
  };
  const auto vec4 = KeyArrayOf(1, 4, keys(kSampleEffectColour, kSampleEffectColour));
  const auto vec2 = KeyArrayOf(3, 2, keys({kSampleEffectSize, kSampleEffectSize}, {kSampleEffectSize, kSampleEffectSize}));
  const auto fade = KeyArrayOf(4, 1, keys({1.0f}, {0.0f}));
  const auto full = KeyArrayOf(4, 1, keys({1.0f}, {1.0f}));
  const auto rise = KeyArrayOf(2, 3, keys({0.0f, 0.0f, kSampleEffectRise}, {0.0f, 0.0f, kSampleEffectRise}));
  for (const size_t a : {offsetof(render::BatchSource, array196), offsetof(render::BatchSource, array228)}) t.tracks[uint32_t(a)] = vec4;
  for (const size_t a : {offsetof(render::BatchSource, array156), offsetof(render::BatchSource, array172)}) t.tracks[uint32_t(a)] = vec2;
  for (const size_t a : {offsetof(render::BatchSource, array212), offsetof(render::BatchSource, array244)}) t.tracks[uint32_t(a)] = full;
  for (const size_t a : {offsetof(render::BatchSource, array260), offsetof(render::BatchSource, array276)}) t.tracks[uint32_t(a)] = fade;
  for (const size_t a : {offsetof(render::BatchSource, array312), offsetof(render::BatchSource, array328)}) t.tracks[uint32_t(a)] = rise;
  AddEffectTemplate(w, kSampleEffectTemplateId, t);
}
GameObjectDesc EffectObject() {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kEffectTree;
  d.transform = Translation(kSampleEffectPosition[0], kSampleEffectPosition[1], kSampleEffectPosition[2]);
  d.mesh_id = kSampleEffectTemplateId;
  return d;
}

// A state that holds: it goes to itself at the next tick.
std::vector<uint8_t> HoldFunction(uint16_t state) {
  ScriptAssembler a;
  a.FunctionHead(0);
  a.Node(VmSlot::kGotoState, kDeferredStateChange | state);
  return Assembled(a);
}

// The corner view's class: state 0 makes the view and queues its passes, state 1 holds.
std::vector<uint8_t> CornerStartFunction() {
  ScriptAssembler a;
  a.FunctionHead(0);
  StoreResult(a, kSampleCornerSlotOffset, "NativeCreateView");
  for (const float f : kSampleCornerRect) FloatConst(a, f);
  WordConst(a, 0);  // no group
  WordConst(a, 0);
  a.NativeCall("NativeViewAttachCurrentObject", false);
  MemberWord(a, kSampleCornerSlotOffset);
  ViewLensSet(a, [&] { MemberWord(a, kSampleCornerSlotOffset); });
  // What the view draws is what its map pass queued for it before its draw.
  a.NativeCall("NativeQueueViewTarget", false);
  MemberWord(a, kSampleCornerSlotOffset);
  WordConst(a, kSampleCornerMapOption);
  a.NativeCall("NativeQueueViewDraw", false);
  MemberWord(a, kSampleCornerSlotOffset);
  WordConst(a, kSampleCornerDrawFlags);
  // The world is heard from where the corner camera stands, which the scripted object passes.
  a.NativeCall("NativeAddSoundObjectBinding", false);
  a.Node(VmSlot::kGotoState, kDeferredStateChange | 1);
  return Assembled(a);
}
// The sun's class: state 0 sets its light's cascade periods, state 1 holds.
std::vector<uint8_t> SunStartFunction() {
  ScriptAssembler a;
  a.FunctionHead(0);
  a.NativeCall("NativeSetRecordBytes", false);
  for (const uint8_t period : kSampleSunCascadePeriods) WordConst(a, period);
  a.Node(VmSlot::kGotoState, kDeferredStateChange | 1);
  return Assembled(a);
}
void AddSunClass(DataArchiveWriter& w) {
  Add(w, kSampleSunStartFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(SunStartFunction()));
  Add(w, kSampleSunHoldFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(HoldFunction(1)));
  ScriptClassDesc c;
  c.slots_a = {kSampleSunStartFunctionId, kSampleSunHoldFunctionId};
  Add(w, kSampleSunClassId, kScriptClassTypeCode, WriteScriptClass(c));
}

void AddCornerView(DataArchiveWriter& w) {
  Add(w, kSampleCornerStartFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(CornerStartFunction()));
  Add(w, kSampleCornerHoldFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(HoldFunction(1)));
  ScriptClassDesc c;
  c.data_size = kSampleCornerDataBytes;
  c.slots_a = {kSampleCornerStartFunctionId, kSampleCornerHoldFunctionId};
  Add(w, kSampleCornerClassId, kScriptClassTypeCode, WriteScriptClass(c));
}
// The camera the corner view follows: its matrix's rows the view's axes (across, forward, up),
// forward pitched down.
GameObjectDesc CornerCameraObject() {
  const float (&p)[3] = kSampleCornerCameraPosition;
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform;
  d.transform = Translation(p[0], p[1], p[2]);
  const float c = std::cos(kSampleCornerCameraPitch), s = std::sin(kSampleCornerCameraPitch);
  d.transform[5] = c, d.transform[6] = -s;
  d.transform[9] = s, d.transform[10] = c;
  GiveScript(d, kSampleCornerClassId);
  return d;
}

// A conditional state change: to state `then` when the binary comparison that `operands` pushes
// (operator op over operands of type `type`) holds, else to state `otherwise`.
template <typename Operands>
void GotoStateIf(ScriptAssembler& a, script::BinaryOperator op, ScriptType type, Operands&& operands, uint16_t then,
                 uint16_t otherwise) {
  const ScriptAssembler::Label no = a.NewLabel();
  a.Branch(VmSlot::kJumpIfFalse, no);
  a.Node(VmSlot::kBinary, AssignTypes(type, type), uint8_t(op));
  operands();
  a.Node(VmSlot::kGotoState, kDeferredStateChange | then);
  a.Bind(no);
  a.Node(VmSlot::kGotoState, kDeferredStateChange | otherwise);
}

// A character's start: its update distance, then its sequence's first clip played from its start.
void PlayFirstClip(ScriptAssembler& a) {
  a.NativeCall("NativeAnimHolderSetFactor", false);
  FloatConst(a, kSampleAnimUpdateDistance);
  a.NativeCall("NativeAnimPlayChain", false);
  WordConst(a, kSampleAnimClipIndex);
  FloatConst(a, 0.0f);
}

// State 1: on to the walk once the search has found a route; waits while it searches.
std::vector<uint8_t> AgentWaitFunction() {
  constexpr uint32_t kRouteFound = 1;
  ScriptAssembler a;
  a.FunctionHead(0);
  GotoStateIf(a, script::BinaryOperator::kEqual, ScriptType::kInt32, [&] {
    a.NativeCall("NativeGetAgentQueryResult", true);
    WordConst(a, kRouteFound);
  }, 2, 1);
  return Assembled(a);
}

// State 2: one even step from the route's start towards its goal each frame, the object moved
// there; after the last step, state 3.
std::vector<uint8_t> AgentWalkFunction() {
  float step[3];
  for (int i = 0; i < 3; ++i) step[i] = (kSampleAgentGoal[i] - kSampleAgentPosition[i]) / float(kSampleAgentWalkSteps);
  ScriptAssembler a;
  a.FunctionHead(0);
  const ScriptAssembler::Label arrived = a.NewLabel();
  a.Branch(VmSlot::kJumpIfFalse, arrived);
  a.Node(VmSlot::kBinary, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::BinaryOperator::kLess));
  MemberWord(a, kSampleAgentStepsTakenOffset);
  WordConst(a, kSampleAgentWalkSteps);
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
  a.Node(VmSlot::kMemberAddress, kSampleAgentStepsTakenOffset, uint8_t(ScriptType::kInt32));
  a.Node(VmSlot::kConst, 1, uint8_t(ScriptType::kInt16));
  a.Node(VmSlot::kAssign, AssignTypes(ScriptType::kVector, ScriptType::kVector), uint8_t(script::AssignOperator::kAdd));
  a.Node(VmSlot::kMemberAddress, kSampleAgentRouteStartOffset, uint8_t(ScriptType::kVector));
  a.Node(VmSlot::kConst, 0, uint8_t(ScriptType::kVector));
  for (const float c : step) a.Float(c);
  a.NativeCall("NativeObjectSetPosition", false);
  a.Node(VmSlot::kMemberAddress, kSampleAgentRouteStartOffset, uint8_t(ScriptType::kVector));
  a.Node(VmSlot::kGotoState, kDeferredStateChange | 2);
  a.Bind(arrived);
  a.Node(VmSlot::kGotoState, kDeferredStateChange | kSampleAgentArrivedState);
  return Assembled(a);
}

// The agent's class: state 0 asks for the route, state 1 waits for it, state 2 walks it, state 3
// holds.
void AddAgentClass(DataArchiveWriter& w) {
  ScriptAssembler start;
  start.FunctionHead(0);
  PlayFirstClip(start);
  VectorAssign(start, kSampleAgentRouteStartOffset, kSampleAgentPosition);
  VectorAssign(start, kSampleAgentRouteGoalOffset, kSampleAgentGoal);
  start.NativeCall("NativePostSegmentQuery", false);
  WordConst(start, 0);
  start.Node(VmSlot::kMemberAddress, kSampleAgentRouteStartOffset, uint8_t(ScriptType::kVector));
  start.Node(VmSlot::kMemberAddress, kSampleAgentRouteGoalOffset, uint8_t(ScriptType::kVector));
  WordConst(start, 0);  // no route options
  FloatConst(start, 0.0f);
  start.Node(VmSlot::kGotoState, kDeferredStateChange | 1);
  Add(w, kSampleAgentStartFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(Assembled(start)));
  Add(w, kSampleAgentWaitFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(AgentWaitFunction()));
  Add(w, kSampleAgentWalkFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(AgentWalkFunction()));
  Add(w, kSampleAgentHoldFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(HoldFunction(kSampleAgentArrivedState)));
  ScriptClassDesc c;
  c.data_size = kSampleAgentDataBytes;
  c.slots_a = {kSampleAgentStartFunctionId, kSampleAgentWaitFunctionId, kSampleAgentWalkFunctionId,
               kSampleAgentHoldFunctionId};
  Add(w, kSampleAgentClassId, kScriptClassTypeCode, WriteScriptClass(c));
}

// The walker's box: its legs' and torso's width, and the torso's height over the hips.
inline constexpr float kWalkerHalfWidth = 0.35f, kWalkerTorsoHeight = 1.0f;

// An agent of the sample radius for the sample kinds of area, drawn as the walker.
GameObjectDesc AgentObject() {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kAreaAgent | kAnimated | kRenderObject | kBoundsBox;
  GiveScript(d, kSampleAgentClassId);
  const float x = kSampleAgentPosition[0], y = kSampleAgentPosition[1], z = kSampleAgentPosition[2];
  d.transform = Translation(x, y, z);
  d.agent_bits = std::bit_cast<uint32_t>(kSampleAgentRadius) | kAgentWithKinds;
  d.agent_kind = kSampleAgentAreaKinds;
  d.engine = {.format = kEngineFormat, .flags = 0, .level = kEngineLevel, .light_mask = kEngineLightMask,
              .id = kSampleWalkerMeshSetId};
  constexpr float h = kWalkerHalfWidth;
  d.box = {x - h, y - h, z, x + h, y + h, z + kSampleWalkerLegLength + kWalkerTorsoHeight};
  d.lighting = ObjectLighting(x, y, z);
  d.anim_id = kSampleWalkerSequenceId;
  return d;
}

// A rotation about the unit axis by angle (radians), as x, y, z, w.
TrackQuat TurnAbout(const float (&axis)[3], float angle) {
  const float s = std::sin(0.5f * angle);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(0.5f * angle)};
}
TrackQuat TurnAboutZ(float angle) { return TurnAbout({0.0f, 0.0f, 1.0f}, angle); }

constexpr uint8_t kNoParent = 0xFF, kRootIndex = 0;
constexpr uint8_t kBoneTrack = 2;              // a track of a node of the skeleton
constexpr uint8_t kPartTrack = 8;              // a track of a mesh part
constexpr uint32_t kRotationChannel = 0x16;    // a rotation (quaternion) channel
constexpr uint32_t kTranslationChannel = 0x11;  // a translation channel
constexpr uint8_t kNoSharedPartSlot = 0xFF;    // a part whose pose is its own, not copied to another's

// A skeleton node of the given parent (kNoParent for the root) at a rest offset from it; its rest
// pose in model space is that offset (the skeletons here have no turned rest nodes).
MeshNodeDesc SkeletonNode(uint32_t id, uint8_t parent, const float (&at)[3]) {
  MeshNodeDesc n;
  n.id = id;
  n.bytes = {parent, 0, 0, 0};
  for (int k = 0; k < 3; ++k) n.words[k] = std::bit_cast<uint32_t>(at[k]);
  for (const size_t diagonal : {0, 5, 10, 15}) n.matrix_a[diagonal] = n.matrix_b[diagonal] = 1.0f;
  for (int k = 0; k < 3; ++k) {
    n.matrix_a[12 + k] = at[k];
    n.matrix_b[12 + k] = -at[k];
  }
  return n;
}

// An animation sequence of one part whose one step plays the clip over and over in every section.
void AddLoopedSequence(DataArchiveWriter& w, uint32_t sequence_id, uint32_t part_id, uint32_t clip_id) {
  AnimSequencePartDesc part;
  part.mask0 = part.mask1 = 0xFFFFFFFF;
  // The step leads back to itself: the clip plays again when it ends, its repeat count of times.
  part.steps = {{.clip_id = clip_id, .repeat = kSampleClipRepeat, .step_byte = kSampleClipFramesPerSecond, .next = 0}};
  Add(w, part_id, kAnimSequencePartTypeCode, WriteAnimSequencePart(part));
  Add(w, sequence_id, kAnimSequenceTypeCode, WriteAnimSequence({.part_ids = {part_id}}));
}

// The walker: the hips at its feet's middle and a leg on each side of them, across the route, at the
// hips' height; its torso above the hips, on the root. Each leg is skinned on a palette of the hips
// and its own node: its foot and sides follow the leg's node, its top is weighted between the two,
// so that it bends where it meets the torso. The walk clip swings the legs' nodes opposite ways
// about the axis across the route, a stride each way and back over the clip.
void AddWalker(DataArchiveWriter& w) {
  const float dx = kSampleAgentGoal[0] - kSampleAgentPosition[0], dy = kSampleAgentGoal[1] - kSampleAgentPosition[1];
  const float length = std::hypot(dx, dy);
  const float across[3] = {-dy / length, dx / length, 0.0f};
  constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
  float hips[2][3];
  for (uint32_t leg = 0; leg < 2; ++leg) {
    const std::array<float, 3> hip = SampleWalkerHip(leg);
    std::copy(hip.begin(), hip.end(), hips[leg]);
  }
  NodeTableDesc skeleton;
  skeleton.nodes = {SkeletonNode(kSampleWalkerHipsNodeId, kNoParent, kOrigin),
                    SkeletonNode(kSampleWalkerLegNodeIds[0], kRootIndex, hips[0]),
                    SkeletonNode(kSampleWalkerLegNodeIds[1], kRootIndex, hips[1])};
  Add(w, kSampleWalkerSkeletonId, kNodeTableTypeCode, WriteNodeTable(skeleton));

  constexpr float h = kWalkerHalfWidth, top = kSampleWalkerLegLength;
  MeshResourceDesc torso = SampleBoxMesh({-h, -h, top, h, h, top + kWalkerTorsoHeight});
  torso.first_word = kSampleWalkerTorsoMeshId;
  Add(w, kSampleWalkerTorsoMeshId, kMeshResourceTypeCode, WriteMeshResource(torso));
  MeshSetDesc set;
  set.count = 3;
  set.parts = {{.resource_id = kSampleWalkerTorsoMeshId, .element_ids = {kSampleStoneMaterialSetId}}};
  set.node_table_id = kSampleWalkerSkeletonId;
  TrackSetDesc clip;
  clip.header_value = kSampleWalkClipFrames;
  constexpr float kFullCycle = 6.2831853f;
  for (int leg = 0; leg < 2; ++leg) {
    MeshResourceDesc mesh = SampleWalkerLegMesh(uint32_t(leg));
    Add(w, kSampleWalkerLegMeshIds[leg], kMeshResourceTypeCode, WriteMeshResource(mesh));
    set.parts.push_back({.resource_id = kSampleWalkerLegMeshIds[leg], .element_ids = {kSampleMaterialSetId}});
    // Forward and back over the clip, its last frame its first; the other leg the other way.
    std::vector<TrackQuat> frames;
    for (uint32_t f = 0; f < kSampleWalkClipFrames; ++f) {
      const float phase = kFullCycle * float(f) / float(kSampleWalkClipFrames - 1);
      frames.push_back(TurnAbout(across, (leg == 0 ? 1.0f : -1.0f) * kSampleWalkerStride * std::sin(phase)));
    }
    TrackDesc swing;
    swing.key = kRotationChannel;
    swing.body = DenseQuatTrack(frames);
    TrackGroupDesc bone;
    bone.key = kSampleWalkerLegNodeIds[leg];
    bone.byte = kBoneTrack;
    bone.tracks = {swing};
    clip.groups.push_back(bone);
  }
  Add(w, kSampleWalkerMeshSetId, kMeshSetTypeCode, WriteMeshSet(set));
  Add(w, kSampleWalkClipId, kTrackSetTypeCode, WriteTrackSet(clip));
  AddLoopedSequence(w, kSampleWalkerSequenceId, kSampleWalkerPartId, kSampleWalkClipId);
}

// The skeleton (the second node one unit above the first), the crate's mesh set on it, the clip
// (one rotation track on the second node, a frame a step), the part that plays it over and over in
// every section, the sequence of that part, and the object that takes it.
void AddAnimation(DataArchiveWriter& w) {
  constexpr float kQuarterTurn = 1.5707964f;
  MeshNodeDesc root;
  root.id = kSampleRootNodeId;
  root.bytes = {kNoParent, 0, 0, 0};
  MeshNodeDesc turned;
  turned.id = kSampleTurnedNodeId;
  turned.bytes = {kRootIndex, 0, 0, 0};
  turned.words = {0, 0, std::bit_cast<uint32_t>(1.0f)};
  for (MeshNodeDesc* n : {&root, &turned}) {
    for (const size_t diagonal : {0, 5, 10, 15}) n->matrix_a[diagonal] = n->matrix_b[diagonal] = 1.0f;
  }
  turned.matrix_a[14] = 1.0f;
  turned.matrix_b[14] = -1.0f;
  NodeTableDesc skeleton;
  skeleton.nodes = {root, turned};
  Add(w, kSampleSkeletonId, kNodeTableTypeCode, WriteNodeTable(skeleton));
  // A crate on each node: the first stands; the second, a mesh of its own whose first word is the
  // part's id that the clip's part track names, stands on it and turns with the clip.
  MeshResourceDesc turned_crate = SampleSceneryMeshes()[0];
  turned_crate.first_word = kSampleTurnedCrateMeshId;
  turned_crate.mesh_byte = kNoSharedPartSlot;  // its pose is its own, not copied to another part's
  Add(w, kSampleTurnedCrateMeshId, kMeshResourceTypeCode, WriteMeshResource(turned_crate));
  MeshSetDesc set;
  set.count = 2;
  // The screen shares the crates' set until the movie's start makes it its own.
  set.parts = {{.resource_id = kSampleScreenMeshId, .element_ids = {kSampleMaterialSetId}},
               {.resource_id = kSampleTurnedCrateMeshId, .element_ids = {kSampleTurnedCrateMaterialSetId}}};
  set.node_table_id = kSampleSkeletonId;
  Add(w, kSampleSkinnedMeshSetId, kMeshSetTypeCode, WriteMeshSet(set));

  std::vector<TrackQuat> frames;
  for (uint32_t f = 0; f < kSampleClipFrames; ++f) {
    frames.push_back(TurnAboutZ(kQuarterTurn * float(f) / float(kSampleClipFrames - 1)));
  }
  TrackGroupDesc bone;
  bone.key = kSampleTurnedNodeId;
  bone.byte = kBoneTrack;
  TrackDesc rotation;
  rotation.key = kRotationChannel;
  rotation.body = DenseQuatTrack(frames);
  bone.tracks = {rotation};
  // The turned crate's own track: the same turn, a crate's height up.
  TrackGroupDesc part_group;
  part_group.key = kSampleTurnedCrateMeshId;
  part_group.byte = kPartTrack;
  TrackDesc lift;
  lift.key = kTranslationChannel;
  lift.body = ConstVector3Track({0.0f, 0.0f, kSceneryObjectSize});
  part_group.tracks = {rotation, lift};
  TrackSetDesc clip;
  clip.header_value = kSampleClipFrames;
  clip.groups = {bone, part_group};
  Add(w, kSampleClipId, kTrackSetTypeCode, WriteTrackSet(clip));
  AddLoopedSequence(w, kSampleAnimSequenceId, kSampleAnimPartId, kSampleClipId);
}
// The animated object's class: state 0 gives the character its update distance, plays the clip,
// makes the material of its model's first part its own (so that the movie shows on it alone) and
// opens the movie; state 1, some ticks later, once the scene has drawn with that material, binds
// the movie to its first texture stage and plays it looped; state 2 holds.
void AddAnimClass(DataArchiveWriter& w) {
  ScriptAssembler start;
  start.FunctionHead(0);
  PlayFirstClip(start);
  start.NativeCall("NativeMakePartElementPrivate", false);
  WordConst(start, kSampleAnimMoviePart);
  WordConst(start, kSampleAnimMovieElement);
  StoreWord(start, kSampleAnimMovieWaitOffset, 0);
  StoreResult(start, kSampleAnimMovieIdOffset, "NativeMovieOpen");
  start.ConstString(kSampleMovieName);
  WordConst(start, 0);
  WordConst(start, 0);  // no open parameter
  WordConst(start, 0);  // no option
  start.Node(VmSlot::kGotoState, kDeferredStateChange | kSampleAnimMovieState);
  Add(w, kSampleAnimStartFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(Assembled(start)));

  // The bind finds its level shown only once the scene has drawn with the new material, which it
  // does a frame or more behind the script: state 1 waits some ticks first.
  ScriptAssembler movie;
  movie.FunctionHead(0);
  const ScriptAssembler::Label waited = movie.NewLabel();
  movie.Branch(VmSlot::kJumpIfFalse, waited);
  movie.Node(VmSlot::kBinary, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::BinaryOperator::kLess));
  MemberWord(movie, kSampleAnimMovieWaitOffset);
  WordConst(movie, kSampleAnimMovieWaitTicks);
  movie.Node(VmSlot::kAssign, AssignTypes(ScriptType::kInt32, ScriptType::kInt32), uint8_t(script::AssignOperator::kAdd));
  movie.Node(VmSlot::kMemberAddress, kSampleAnimMovieWaitOffset, uint8_t(ScriptType::kInt32));
  movie.Node(VmSlot::kConst, 1, uint8_t(ScriptType::kInt16));
  movie.Node(VmSlot::kGotoState, kDeferredStateChange | kSampleAnimMovieState);
  movie.Bind(waited);
  movie.NativeCall("NativeMovieBind", false);
  MemberWord(movie, kSampleAnimMovieIdOffset);
  movie.NativeCall("NativeGetPartElement", true);
  WordConst(movie, kSampleAnimMoviePart);
  WordConst(movie, kSampleAnimMovieElement);
  WordConst(movie, 0);  // slot
  WordConst(movie, 0);  // level
  movie.NativeCall("NativeMoviePlay", false);
  MemberWord(movie, kSampleAnimMovieIdOffset);
  WordConst(movie, 1);  // looped
  movie.Node(VmSlot::kGotoState, kDeferredStateChange | kSampleAnimHoldState);
  Add(w, kSampleAnimMovieFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(Assembled(movie)));

  Add(w, kSampleAnimHoldFunctionId, kScriptCodeRecordTypeCode, WriteScriptCodeRecord(HoldFunction(kSampleAnimHoldState)));
  ScriptClassDesc c;
  c.data_size = kSampleAnimDataBytes;
  c.slots_a = {kSampleAnimStartFunctionId, kSampleAnimMovieFunctionId, kSampleAnimHoldFunctionId};
  Add(w, kSampleAnimClassId, kScriptClassTypeCode, WriteScriptClass(c));
}

GameObjectDesc AnimatedObject() {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kAnimated | kRenderObject | kBoundsBox;
  GiveScript(d, kSampleAnimClassId);
  const float x = kSampleAnimatedPosition[0], y = kSampleAnimatedPosition[1], z = kSampleAnimatedPosition[2];
  d.transform = Translation(x, y, z);
  d.engine = {.format = kEngineFormat, .flags = 0, .level = kEngineLevel, .light_mask = kEngineLightMask,
              .id = kSampleSkinnedMeshSetId};
  d.box = {x, y, z, x + kSceneryObjectSize, y + kSceneryObjectSize, z + 2.0f * kSceneryObjectSize};
  d.lighting = ObjectLighting(x, y, z);
  d.anim_id = kSampleAnimSequenceId;
  return d;
}

// The bits of a positive float as the body settings' 16-bit floats hold them: the exponent less
// 96 in the top six bits, the top ten bits of the fraction below.
constexpr uint16_t SettingBits(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return uint16_t((((bits >> 23) - 96) << 10) | ((bits >> 13) & 0x3FF));
}
// An actor's flags: gravity, the kit's defaults, placed at the object (attachment mode 0); the
// kinematic one follows its object and is not simulated.
inline constexpr uint8_t kActorSimulated = 0x02 | 0x10 | 0x20, kActorKinematic = 0x01 | 0x10 | 0x20;
inline constexpr uint8_t kActorDamping = 26;  // about 0.1, in 255ths
inline constexpr float kActorMaxAngularVelocity = 7.0f, kActorSleepVelocity = 0.15f;
// A shape of the object's shape list (not a mesh), bits 1-3 as the defaults have them.
inline constexpr uint8_t kShapeOfList = 0x0E;
inline constexpr uint32_t kNoReference = 0xFFFFFFFF;

ActorItemDesc BodyActor(uint8_t flags, uint8_t place) {
  ActorItemDesc actor;
  actor.bytes = {flags, place, 0, place, kActorDamping, kActorDamping};
  actor.halves = {0, SettingBits(kActorMaxAngularVelocity), SettingBits(kActorSleepVelocity),
                  SettingBits(kActorSleepVelocity), 0};
  return actor;
}
// A shape of shape-list entry `entry` on actor `actor`.
ShapeItemDesc ListShape(uint8_t actor, uint8_t entry) {
  ShapeItemDesc shape;
  shape.bytes = {actor, kShapeOfList, entry, 0};
  shape.words = {kNoReference, kNoReference};
  return shape;
}
// A ball joint between actors 0 and 1 at anchor, in the object's frame.
JointItemDesc BallJoint(const std::array<float, 3>& anchor) {
  constexpr uint8_t kSpherical = 0, kFirst = 0, kSecond = 1, kObjectNode = 0;
  JointItemDesc joint;
  joint.bytes = {kSpherical, kFirst, kSecond, kObjectNode};
  for (const size_t diagonal : {0, 4, 8}) joint.words_a[diagonal] = std::bit_cast<uint32_t>(1.0f);
  for (size_t i = 0; i < 3; ++i) joint.words_a[9 + i] = std::bit_cast<uint32_t>(anchor[i]);
  return joint;
}

// The physics material list: its two filter materials, then the entries that only the world
// controller's natives read (no shape names the physical material's id).
void AddPhysicsMaterials(DataArchiveWriter& w) {
  constexpr uint16_t kMaterialEntryKind = 0x1DAC, kMaterialListKind = 0x1DB4;
  constexpr uint8_t kPhysicalKind = 0, kBytesKind = 2, kFilterKind = 3, kSlotsKind = 4;
  StoredBytes masks;
  for (int i = 0; i < 4; ++i) masks.U32(kSampleFilterMaskWord);
  w.Add(kSampleFilterMaterialEntryId, kMaterialEntryKind, {},
        WriteMaterialEntry(kSampleFilterMaterialId, kFilterKind, masks.bytes));
  StoredBytes block_masks;
  for (int i = 0; i < 4; ++i) block_masks.U32(kSampleBlockMaskWord);
  w.Add(kSampleBlockMaterialEntryId, kMaterialEntryKind, {},
        WriteMaterialEntry(kSampleBlockMaterialId, kFilterKind, block_masks.bytes));
  StoredBytes values;
  for (const float f : kSampleValuesFrictions) values.F32(f);
  values.U16(kSampleValuesHalves[0]);
  values.U16(kSampleValuesHalves[1]);
  values.F32(0.0f);  // no spring contact
  values.F32(0.0f);
  values.U16(kSampleValuesHalves[2]);
  values.U16(kSampleValuesHalves[3]);
  values.U32(kSampleValuesWord);
  for (const float f : kSampleValuesAlongFrictions) values.F32(f);
  for (int i = 0; i < 5; ++i) values.F32(0.0f);  // the anisotropy, the combine mode, the spring's target
  w.Add(kSampleValuesEntryId, kMaterialEntryKind, {},
        WriteMaterialEntry(kSampleValuesMaterialId, kPhysicalKind, values.bytes));
  StoredBytes bytes;
  for (const uint8_t b : kSampleEntryBytes) bytes.U8(b);
  w.Add(kSampleBytesEntryId, kMaterialEntryKind, {}, WriteMaterialEntry(kSampleBytesMaterialId, kBytesKind, bytes.bytes));
  StoredBytes slots;
  for (const float f : kSampleSlotFloats) slots.F32(f);
  for (const uint32_t v : kSampleSlotWords) slots.U32(v);
  for (const uint16_t v : kSampleSlotShorts) slots.U16(v);
  for (const uint8_t v : kSampleSlotBytes) slots.U8(v);
  slots.U32(kSampleSlotBits);
  w.Add(kSampleSlotsEntryId, kMaterialEntryKind, {}, WriteMaterialEntry(kSampleSlotsMaterialId, kSlotsKind, slots.bytes));
  w.Add(kSampleMaterialListId, kMaterialListKind,
        {kSampleFilterMaterialEntryId, kSampleBlockMaterialEntryId, kSampleValuesEntryId, kSampleBytesEntryId, kSampleSlotsEntryId},
        std::vector<uint8_t>{});
}
// A box volume whose collision filter is the sample's filter material.
ShapeListEntryDesc FilteredBox(const std::array<float, 3>& min, const std::array<float, 3>& max) {
  constexpr size_t kMaskMaterialSlot = 1;
  ShapeListEntryDesc e = BoxShapeEntry(min, max);
  e.ids[kMaskMaterialSlot] = kSampleFilterMaterialId;
  return e;
}

// The box pair: two simulated actors, the first at the object with the list's first box, the
// second placed at the second box (attachment mode 2), joined by a ball joint halfway between
// them; each hands its motion on from the first actor of a variant before it.
EntryDesc BoxPairEntry() {
  constexpr uint8_t kAtObject = 0, kAtShapeEntry = 2 << 2;
  EntryDesc box;
  box.actors = {BodyActor(kActorSimulated | kAtObject, 0), BodyActor(kActorSimulated | kAtShapeEntry, 1)};
  box.shapes = {ListShape(0, 0), ListShape(1, 1)};
  box.joints = {BallJoint({0.5f * kSampleBoxSpacing, 0.0f, 0.0f})};
  return box;
}

// The ground: a body of one kinematic actor carrying the shape list's one box; the box pair.
void AddBodies(DataArchiveWriter& w) {
  constexpr float b = kSampleBoxHalfSize, g = kSampleGroundHalfSize, gap = kSampleBoxSpacing;
  constexpr uint8_t kAtObject = 0;
  ShapeListDesc ground_list;
  ground_list.slots = {FilteredBox({-g, -g, -kSampleGroundDepth}, {g, g, 0.0f})};
  Add(w, kSampleGroundShapeListId, kShapeListTypeCode, WriteShapeList(ground_list));
  EntryDesc ground;
  ground.actors = {BodyActor(kActorKinematic | kAtObject, 0)};
  ground.shapes = {ListShape(0, 0)};
  EntryArrayDesc ground_body;
  ground_body.entries = {ground};
  Add(w, kSampleGroundBodyId, kEntryArrayTypeCode, WriteEntryArray(ground_body));

  ShapeListDesc box_list;
  box_list.slots = {FilteredBox({-b, -b, -b}, {b, b, b}), FilteredBox({gap - b, -b, -b}, {gap + b, b, b})};
  Add(w, kSampleBoxShapeListId, kShapeListTypeCode, WriteShapeList(box_list));
  EntryArrayDesc box_body;
  box_body.entries = {BoxPairEntry()};
  Add(w, kSampleBoxBodyId, kEntryArrayTypeCode, WriteEntryArray(box_body));
}
GameObjectDesc BodyObject(const float (&position)[3], uint32_t body_id, uint32_t list_id) {
  GameObjectDesc d;
  d.type = kPlaced | kFullTransform | kPhysicsBody | kShapeList;
  d.transform = Translation(position[0], position[1], position[2]);
  d.resource_id = body_id;
  d.physics_side_id = list_id;
  return d;
}

// The ambient area's records: its shape list, a box by its half sizes per slot, placed at the
// object, and its parameter object.
void AddAmbient(DataArchiveWriter& w) {
  constexpr uint8_t kBoxHalfSizes = 4;  // the half sizes, then the placement matrix
  constexpr size_t kPlacement = 3;
  ShapeListDesc list;
  for (const float* half : {kSampleAmbientFootprint, kSampleAmbientInnerZone, kSampleAmbientOuterZone}) {
    ShapeListEntryDesc node;
    node.kind = kBoxHalfSizes;
    for (size_t k = 0; k < 3; ++k) node.volume[k] = half[k];
    for (size_t k = 0; k < 4; ++k) node.volume[kPlacement + 5 * k] = 1.0f;
    list.slots.push_back(node);
  }
  Add(w, kSampleAmbientShapeListId, kShapeListTypeCode, WriteShapeList(list));
  Add(w, kSampleAmbientParamsId, kStreamRecord264TypeCode, WriteStreamRecord264(SampleAmbientParams()));
}

// The objects of the start world's list, and the list; returns the list's entries.
std::vector<WorldObjectEntry> AddWorldObjects(DataArchiveWriter& w, bool sun_casts) {
  std::vector<WorldObjectEntry> list;
  uint32_t id = kSampleFirstSceneryObjectId;
  for (const SceneryPlacement& p : SampleSceneryPlacements()) {
    Add(w, id, kGameObjectTypeCode, WriteGameObject(SceneryObject(p, sun_casts)));
    list.push_back({.id = id++});
  }
  Add(w, kSampleLightObjectId, kGameObjectTypeCode, WriteGameObject(LightObject()));
  list.push_back({.id = kSampleLightObjectId});
  Add(w, kSampleBatchLightObjectId, kGameObjectTypeCode, WriteGameObject(BatchLightObject()));
  list.push_back({.id = kSampleBatchLightObjectId});
  GameObjectDesc sun = SunObject(sun_casts);
  if (sun_casts) GiveScript(sun, kSampleSunClassId);
  Add(w, kSampleSunObjectId, kGameObjectTypeCode, WriteGameObject(sun));
  list.push_back({.id = kSampleSunObjectId});
  Add(w, kSampleScriptedObjectId, kGameObjectTypeCode, WriteGameObject(ScriptedObject()));
  list.push_back({.id = kSampleScriptedObjectId});
  Add(w, kSampleEffectObjectId, kGameObjectTypeCode, WriteGameObject(EffectObject()));
  list.push_back({.id = kSampleEffectObjectId});
  Add(w, kSampleAgentObjectId, kGameObjectTypeCode, WriteGameObject(AgentObject()));
  list.push_back({.id = kSampleAgentObjectId});
  Add(w, kSampleAnimatedObjectId, kGameObjectTypeCode, WriteGameObject(AnimatedObject()));
  list.push_back({.id = kSampleAnimatedObjectId});
  constexpr float kAtOrigin[3] = {0.0f, 0.0f, 0.0f};
  Add(w, kSampleGroundMeshObjectId, kGameObjectTypeCode,
      WriteGameObject(MeshObject(kSampleGroundMeshSetId, SampleGroundMesh(), kAtOrigin, kSampleObjectLightCube, sun_casts)));
  list.push_back({.id = kSampleGroundMeshObjectId});
  Add(w, kSampleSkyObjectId, kGameObjectTypeCode,
      WriteGameObject(MeshObject(kSampleSkyMeshSetId, SampleSkyMesh(), kSampleSkyPosition, kSampleSkyLightCube, sun_casts)));
  list.push_back({.id = kSampleSkyObjectId});
  Add(w, kSampleBoxObjectId, kGameObjectTypeCode,
      WriteGameObject(BodyObject(kSampleBoxPosition, kSampleBoxBodyId, kSampleBoxShapeListId)));
  list.push_back({.id = kSampleBoxObjectId});
  Add(w, kSampleGroundObjectId, kGameObjectTypeCode,
      WriteGameObject(BodyObject(kAtOrigin, kSampleGroundBodyId, kSampleGroundShapeListId)));
  list.push_back({.id = kSampleGroundObjectId});
  Add(w, kSampleCornerCameraObjectId, kGameObjectTypeCode, WriteGameObject(CornerCameraObject()));
  list.push_back({.id = kSampleCornerCameraObjectId});
  const WorldBlock block = WorldObjectListBlock(list);
  w.Add(kSampleObjectListId, kWorldObjectListType, block.ids, block.bytes);
  return list;
}

// The section: the world's ambient colour word (kept in the stream's byte order), no value pairs
// and an empty font table (the sample shows no text objects).
void AddWorldSection(DataArchiveWriter& w) {
  WorldSectionDesc section;
  for (uint8_t& byte : section.word) byte = 0x30;
  const WorldBlock block = WorldSectionBlock(section);
  w.Add(kSampleSectionId, kWorldSectionType, block.ids, block.bytes);
}

// The area world: a top-level world whose third part is its area list, the list of the one area
// object, and that object, a counted record owning its area record read with its outline.
void AddArea(DataArchiveWriter& w) {
  const float x = kSampleAgentPosition[0], y = kSampleAgentPosition[1], h = kSampleAreaHalfSize;
  AreaBlockData area;
  area.area_id = kSampleAreaRecordId;
  area.with_outline = true;
  area.outline.vertices = {{x - h, y - h, 0}, {x + h, y - h, 0}, {x + h, y + h, 0}, {x - h, y + h, 0}};
  area.outline.polygon_sizes = {4};
  area.outline.rays.resize(4);
  area.lowest = kSampleAreaLowest;
  area.highest = kSampleAreaHighest;
  GameObjectDesc bounds;
  bounds.type = kPlaced | kFullTransform | kBoundsBox | kStoredLocalBox;
  bounds.transform = Translation(x, y, 0.0f);
  bounds.box = {-h, -h, kSampleAreaLowest, h, h, kSampleAreaHighest};
  // The carrier stands in the area object as its first entry: bound to it, it carries the area.
  bounds.bound_flag = 1;
  bounds.bound_id = kSampleAreaObjectId;
  Add(w, kSampleAreaBoundsObjectId, kGameObjectTypeCode, WriteGameObject(bounds));
  AddOwnAreaWorld(w, {.world_id = kSampleAreaWorldId, .list_id = kSampleAreaListId, .object_id = kSampleAreaObjectId,
                       .area = area, .kinds = kSampleAgentAreaKinds,
                       .entries = {{.object_id = kSampleAreaBoundsObjectId}}});
}

// The title's interface page, the font it draws with and the texture of the font's page.
void AddInterface(DataArchiveWriter& w) {
  const FontPageDesc& font_page = SampleInterfaceFontDesc().pages.at(0);
  Add(w, kSampleInterfaceFontPageId, kTextureTypeCode,
      WriteTextureEntry({.width = font_page.width, .height = font_page.height, .level_count = 1,
                         .format = kSampleTextureFormat, .data = SampleInterfaceFontPageTexels()}));
  const std::string page = SampleInterfacePage(kSampleInterfaceFontPageId);
  w.Add(kSampleInterfacePageNumber, kSampleInterfaceEntryType, {}, std::vector<uint8_t>(page.begin(), page.end()));
  w.Add(kSampleInterfaceFontId, kSampleInterfaceEntryType, {}, SampleInterfaceFont());
}

}  // namespace

void AddOwnAreaWorld(DataArchiveWriter& w, const OwnAreaWorldDesc& a) {
  constexpr uint8_t kOwnAreaWithOutline = 0x02 | 0x40;
  CountedRecordDesc d;
  d.entries = a.entries;
  d.flags = kOwnAreaWithOutline;
  d.area = a.area;
  d.word = 0;
  d.mask = a.kinds;
  AddLevelRecord(w, a.object_id, kCountedRecordTypeCode, WriteCountedRecord(d));
  const WorldBlock list = WorldEntryVectorBlock({a.object_id});
  w.Add(a.list_id, kWorldEntryVectorType, list.ids, list.bytes);
  const WorldBlock header = WorldHeaderBlock(WorldHeaderDesc{.third = a.list_id});
  w.Add(a.world_id, kWorldHeaderType, header.ids, header.bytes);
}

void AddLinkedAreaWorld(DataArchiveWriter& w, const LinkedAreaWorldDesc& d) {
  constexpr uint8_t kOwnAreaWithLinksAndOutline = 0x02 | 0x20 | 0x40, kSharedArea = 0x04;
  constexpr uint16_t kNoLink = 0xFFFF;
  // A link record's flag byte (the high byte of its value): active.
  constexpr uint16_t kLinkActive = 0x0200;
  const auto corner_id = [&d](const LinkedEdge& e) {
    const LinkedPolygonDesc& p = d.areas.at(e.area).polygons.at(e.polygon);
    if (e.edge >= p.corners.size()) throw std::logic_error("a link names an edge past its polygon");
    return p.first_corner_id + e.edge;
  };
  std::vector<uint32_t> area_objects;
  for (uint32_t ai = 0; ai < d.areas.size(); ++ai) {
    const LinkedAreaDesc& area = d.areas[ai];
    AreaBlockData block;
    block.area_id = area.area_id;
    block.with_links = true;
    block.with_outline = true;
    block.lowest = area.lowest;
    block.highest = area.highest;
    for (uint32_t pi = 0; pi < area.polygons.size(); ++pi) {
      const LinkedPolygonDesc& polygon = area.polygons[pi];
      block.link_table_ids.push_back(polygon.table_id);
      block.outline.polygon_sizes.push_back(uint16_t(polygon.corners.size()));
      // The table's links are those that name one of its edges, in the world's order.
      CountedRecordDesc table;
      std::vector<uint16_t> slots(polygon.corners.size(), kNoLink);
      for (const EdgeLinkDesc& link : d.links) {
        for (const LinkedEdge& end : {link.a, link.b}) {
          if (end.area != ai || end.polygon != pi) continue;
          if (end.edge >= slots.size()) throw std::logic_error("a link names an edge past its polygon");
          slots[end.edge] = uint16_t(table.objects.size());
          table.objects.push_back(link.id);
        }
      }
      for (uint32_t k = 0; k < polygon.corners.size(); ++k) {
        const std::array<float, 3>& c = polygon.corners[k];
        const uint16_t vertex = uint16_t(block.outline.vertices.size());
        block.outline.vertices.push_back(c);
        // No directions: the ray names the edge leaving its corner.
        block.outline.rays.push_back({0.0f, 0.0f, float(vertex)});
        table.entries.push_back({.first = 0, .second = slots[k], .object_id = polygon.first_corner_id + k});
        GameObjectDesc corner;
        corner.type = kPlaced | kFullTransform;
        corner.transform = Translation(c[0], c[1], c[2]);
        corner.bound_flag = 1;
        corner.bound_id = polygon.table_id;
        Add(w, polygon.first_corner_id + k, kGameObjectTypeCode, WriteGameObject(corner));
      }
      table.flags = kSharedArea;
      table.area_id = area.object_id;
      table.mask = d.kinds;
      AddLevelRecord(w, polygon.table_id, kCountedRecordTypeCode, WriteCountedRecord(table));
    }
    CountedRecordDesc object;
    object.flags = kOwnAreaWithLinksAndOutline;
    object.area = block;
    object.word = 0;
    object.mask = d.kinds;
    AddLevelRecord(w, area.object_id, kCountedRecordTypeCode, WriteCountedRecord(object));
    area_objects.push_back(area.object_id);
  }
  for (const EdgeLinkDesc& link : d.links) {
    AddLevelRecord(w, link.id, kPairRecordTypeCode,
                   WritePairRecord({.value = kLinkActive, .first_id = corner_id(link.a), .second_id = corner_id(link.b)}));
  }
  const WorldBlock list = WorldEntryVectorBlock(area_objects);
  w.Add(d.list_id, kWorldEntryVectorType, list.ids, list.bytes);
  const WorldBlock header = WorldHeaderBlock(WorldHeaderDesc{.third = d.list_id});
  w.Add(d.world_id, kWorldHeaderType, header.ids, header.bytes);
}

MaterialStream SampleTwoVariantBody() {
  EntryDesc one;  // one simulated actor at the object, carrying both boxes
  one.actors = {BodyActor(kActorSimulated, 0)};
  one.shapes = {ListShape(0, 0), ListShape(0, 1)};
  EntryArrayDesc d;
  d.entries = {one, BoxPairEntry()};
  return WriteEntryArray(d);
}

StreamRecord264Desc SampleAmbientParams() {
  constexpr uint32_t kHasLevel = objects::kStreamFlagHasTail;
  StreamRecord264Desc p;
  p.flags = kHasLevel;  // the zone mode stays a list of ids
  p.items = {{.word8 = SampleAmbientBedDefinitionId()}};
  p.extra = {.word8 = SampleAmbientOneShotDefinitionId()};
  p.byte56 = kSampleSoundChannel;
  p.word128 = kSampleAmbientOneShotsAlive;
  p.f124 = kSampleAmbientOneShotRate;
  p.f120 = kSampleAmbientBedFollow;
  p.f116 = kSampleAmbientOneShotNearest;
  p.f112 = kSampleAmbientOneShotFarthest;
  p.f132 = kSampleAmbientLevel;
  return p;
}

MaterialStream SampleSkeletonBodyShapeList() {
  constexpr size_t kMaskMaterialSlot = 1;
  constexpr uint8_t kSphere = 2;
  constexpr uint16_t kNodeAttached = 0x0008;  // follows its node of the skeleton
  ShapeListDesc list;
  for (uint8_t node = 0; node < 2; ++node) {
    ShapeListEntryDesc e;
    e.flags = kNodeAttached;
    e.kind = kSphere;
    e.variant = kSampleSkeletonBodyElementIds[node];
    e.node = node;
    e.ids[kMaskMaterialSlot] = kSampleFilterMaterialId;
    for (size_t k = 0; k < 3; ++k) e.volume[k] = kSampleSkeletonBodyCentres[node][k];
    e.volume[3] = kSampleSkeletonBodyRadius;
    list.slots.push_back(e);
  }
  const float(&lo)[3] = kSampleSkeletonBodyBlockMin;
  const float(&hi)[3] = kSampleSkeletonBodyBlockMax;
  ShapeListEntryDesc block = BoxShapeEntry({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
  block.ids[kMaskMaterialSlot] = kSampleBlockMaterialId;
  list.slots.push_back(block);
  return WriteShapeList(list);
}

MaterialStream SampleSkeletonBody() {
  constexpr uint8_t kAtObject = 0;
  EntryDesc one;  // one kinematic actor at the object, carrying the two spheres and the block
  one.actors = {BodyActor(kActorKinematic | kAtObject, 0)};
  one.shapes = {ListShape(0, 0), ListShape(0, 1), ListShape(0, 2)};
  EntryArrayDesc d;
  d.entries = {one};
  return WriteEntryArray(d);
}

GameObjectDesc SampleLightObject() { return LightObject(); }
GameObjectDesc SampleEffectObject() { return EffectObject(); }
uint32_t SampleMeshSetId(uint32_t mesh) { return kFirstMeshSetId + mesh; }
uint32_t SampleMeshResourceId(uint32_t mesh) { return mesh == 0 ? kSampleCrateMeshId : kSampleStoneMeshId; }
std::array<float, 3> SampleWalkerHip(uint32_t leg) {
  const float dx = kSampleAgentGoal[0] - kSampleAgentPosition[0], dy = kSampleAgentGoal[1] - kSampleAgentPosition[1];
  const float length = std::hypot(dx, dy), side = leg == 0 ? 1.0f : -1.0f;
  return {-side * kSampleWalkerHipHalfWidth * dy / length, side * kSampleWalkerHipHalfWidth * dx / length,
          kSampleWalkerLegLength};
}

MeshResourceDesc SampleWalkerLegMesh(uint32_t leg) {
  constexpr float half = 0.5f * kWalkerHalfWidth;
  const std::array<float, 3> hip = SampleWalkerHip(leg);
  MeshResourceDesc mesh = SampleSkinnedBoxMesh({hip[0] - half, hip[1] - half, 0.0f, hip[0] + half, hip[1] + half, hip[2]},
                                               {kRootIndex, uint8_t(1 + leg)}, kSampleWalkerHipWeight);
  mesh.first_word = kSampleWalkerLegMeshIds[leg];
  return mesh;
}

std::vector<uint8_t> SampleMovie() {
  return SyntheticMovie({kSampleMovieWidth, kSampleMovieHeight, kSampleMovieFrames, kSampleMovieRate, 1});
}

uint32_t SampleWorldObjectCount() { return uint32_t(SampleSceneryPlacements().size()) + 12; }

void AddSoundMix(DataArchiveWriter& w) {
  SoundMixPresetDesc mix;
  mix.first = {{.name = "Main"}};
  mix.second = {{.name = "Effects"}};
  Add(w, kSampleSoundMixId, kSoundMixPresetTypeCode, WriteSoundMixPreset(mix));
}

std::vector<uint8_t> SampleArchive(const SampleArchiveDesc& d) {
  const SampleControllerRecord& record = d.controller;
  std::vector<uint8_t> controller;
  for (uint32_t word : {record.word_a, record.start_world_id, record.linked_id, record.optional_id, record.word_c}) {
    PutLe32(controller, word);
  }
  WorldBlock world = WorldHeaderBlock(
      WorldHeaderDesc{.first = kSampleObjectListId,
                      .third = kSampleSectionId,
                      .worlds = {kSampleAreaWorldId},
                      .chain = {kSampleMaterialListId}});
  world.bytes.resize(kSampleWorldBytes, 0);
  DataArchiveWriter writer;
  if (d.world_first) writer.Add(kSampleStartWorldId, d.world_kind, world.ids, world.bytes);
  writer.Add(kSampleControllerId, kSampleControllerKind, {kControllerWordB}, controller);
  if (!d.world_first) writer.Add(kSampleStartWorldId, d.world_kind, world.ids, world.bytes);
  const std::vector<WorldObjectEntry> start_objects = AddWorldObjects(writer, d.sun_casts);
  AddWorldSection(writer);
  AddSceneryResources(writer);
  AddScriptClass(writer);
  AddSoundMix(writer);
  AddEffect(writer);
  AddAnimation(writer);
  AddAnimClass(writer);
  AddAgentClass(writer);
  AddWalker(writer);
  AddCornerView(writer);
  AddSunClass(writer);
  AddPhysicsMaterials(writer);
  AddBodies(writer);
  AddAmbient(writer);
  AddArea(writer);
  AddInterface(writer);
  WorldBlock empty = WorldHeaderBlock(WorldHeaderDesc{});
  empty.bytes.resize(kSampleWorldBytes, 0);
  writer.Add(kSampleEmptyWorldId, kSampleWorldKind, empty.ids, empty.bytes);
  // The tour world (its script calls the natives by id; a title starts in it by its option).
  AddTourWorld(writer, start_objects, kSampleSectionId, kSampleAreaWorldId, kSampleMaterialListId);
  if (const std::optional<uint32_t> repeated = writer.RepeatedId()) {
    throw std::logic_error("the sample archive writes the id " + std::to_string(*repeated) + " twice");
  }
  return writer.Build();
}

}  // namespace tarn::tools

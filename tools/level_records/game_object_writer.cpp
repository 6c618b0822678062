/*
 * Flattens a desc into one stream by testing the type word's bits in a fixed order, which is not
 * their numeric order. Two words steer it: the type as given, which is also the one written, and
 * the stored type, after template clearing and implied bits. Blocks tested on the given type
 * appear in both modes, while those tested on the stored type can drop out in template mode or
 * come in through an implied bit. Nothing marks where a block starts, so one too many or too few
 * shifts all that follows.
 */
#include "tools/level_records/game_object_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

constexpr uint32_t kPlaced = 0x1, kFullTransform = 0x2, kSavedTransform = 0x4, kEngine = 0x8, kAnim = 0x10;
constexpr uint32_t kOwner = 0x20, kResource = 0x80, kBoundsBox = 0x200, kParam = 0x400, kPhysicsSide = 0x800;
constexpr uint32_t kScript = 0x1000, kInstanceEntry = 0x400000, kSound = 0x800000;
constexpr uint32_t kMask = 0x2000, kTyped = 0x4000, kFactory = 0x10000, kMesh = 0x20000, kAgent = 0x40000;
constexpr uint32_t kTube = 0x2000000, kReserved = 0x8000000, kParts = 0x10000000, kLocalBox = 0x20000000;
constexpr uint32_t kOriented = 0x40000000, kKindBytes = 0x80000000;
constexpr uint32_t kTemplateCleared = 0x157EADF8;
constexpr uint32_t kHighBit = 0x80000000;
constexpr uint8_t kVariantIdsFollow = 0x80;

void Zeros(MaterialStream& s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) s.U8(0);
}

void Engine(MaterialStream& s, const EngineBlockDesc& e) {
  s.U32(e.format).U32(e.flags).U16(e.level).U16(e.light_mask);
  s.words.push_back(e.id);
}

// The type word as the object stores it: a resource reference implies a full transform, and the
// bounds bits imply the ones below them.
uint32_t StoredType(const GameObjectDesc& d) {
  // Clearing comes before the implied bits, so a cleared resource bit no longer brings the full
  // transform. Type 0x81 becomes 0x83 in full mode and takes 16 floats, but 0x01 in template mode
  // and takes 3.
  uint32_t t = d.template_mode ? d.type & ~kTemplateCleared : d.type;
  if (t & kResource) t |= kPlaced | kFullTransform;
  // Oriented goes first because it sets the bit the next line tests: 0x40000000 ends as
  // 0x60000200.
  if (t & kOriented) t |= kLocalBox;
  if (t & kLocalBox) t |= kBoundsBox;
  return t;
}

void Transform(MaterialStream& s, uint32_t type, const std::vector<float>& floats) {
  // The full-transform bit only chooses the size; alone it writes nothing.
  if (!(type & (kPlaced | kSavedTransform))) return;
  const size_t n = (type & kFullTransform) ? 16 : 3;
  for (size_t i = 0; i < n; ++i) s.F32(i < floats.size() ? floats[i] : 0.0f);
}

// The lighting record is big-endian inside the little-endian object record.
void U32Be(MaterialStream& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.U8(uint8_t(v >> shift));
}
void F32Be(MaterialStream& s, float v) { U32Be(s, std::bit_cast<uint32_t>(v)); }

void Lighting(MaterialStream& s, const LightingRecordDesc& l) {
  // 1 flag byte, 4 of colour, 12 for the three values, 12 for the point and 72 for the six vectors
  // make the 101 bytes.
  s.U8(l.flags);
  U32Be(s, l.colour);
  for (const float v : {l.range, l.light_param, l.intensity}) F32Be(s, v);
  for (const float v : l.lit_point) F32Be(s, v);
  for (const auto& vector : l.vectors) {
    for (const float v : vector) F32Be(s, v);
  }
}

void Composite(MaterialStream& s, const CompositeDesc& c) {
  // The ids follow as one run, so these two counts are what separates children from records.
  s.U16(uint16_t(c.child_ids.size())).U8(uint8_t(c.record_ids.size())).U8(c.flags);
  s.words.push_back(c.data_word);
  s.words.insert(s.words.end(), c.child_ids.begin(), c.child_ids.end());
  s.words.insert(s.words.end(), c.record_ids.begin(), c.record_ids.end());
}

}  // namespace

MaterialStream WriteGameObject(const GameObjectDesc& d) {
  MaterialStream s;
  const uint32_t t = d.type;
  // The blocks of the template-cleared bits build in full mode only; their bytes are there in both.
  const uint32_t stored = StoredType(d);
  // Lighting without the engine bit is ignored. The flag and the record both hang on this test, so
  // the flag is never added without its record.
  const bool lit = (t & kEngine) && d.lighting;
  s.U32(d.exclusion).U32(t).U16(d.state).U8(lit ? d.load_flags | kLoadFlagCarriesLighting : d.load_flags);
  s.words.push_back(d.template_id);
  Transform(s, stored, d.transform);
  if (t & kResource) s.words.push_back(d.resource_id);
  if (t & kEngine) Engine(s, d.engine);
  if (lit) Lighting(s, *d.lighting);
  if (t & kAnim) s.words.push_back(d.anim_id);
  if (t & kTyped) s.bytes.insert(s.bytes.end(), d.typed_record.begin(), d.typed_record.end());
  // Tested on the stored type: 0x400000 is among the cleared bits, so template mode leaves these
  // 43 bytes out.
  if (stored & kInstanceEntry) s.bytes.insert(s.bytes.end(), d.instance_entry.begin(), d.instance_entry.end());
  if (t & kScript) {
    s.bytes.insert(s.bytes.end(), d.script_block.begin(), d.script_block.end());
    s.words.insert(s.words.end(), d.script_ids.begin(), d.script_ids.end());
  }
  if (t & kPhysicsSide) {
    s.words.push_back(d.physics_side_id);
    Zeros(s, 4);
  }
  if (t & kOwner) s.words.push_back(d.owner_id);
  // Both bits are needed: 0x200 alone writes no box, while 0x20000000 alone does, as the stored
  // type adds 0x200 to it.
  if ((stored & (kBoundsBox | kLocalBox)) == (kBoundsBox | kLocalBox)) {
    for (const float v : d.box) s.F32(v);
    if (stored & kOriented) {
      for (const float v : d.oriented) s.F32(v);
    }
  }
  if (t & kParam) {
    s.U16(d.param_half).U16(0);
    for (const uint8_t b : d.param_bytes) s.U8(b);
    Zeros(s, 8);
  }
  s.U8(d.bound_flag);
  if (d.bound_flag == 1) s.words.push_back(d.bound_id);
  if (t & kAgent) {
    s.U32(d.agent_word).U32(d.agent_bits);
    // The two top bits act separately: one adds an id, the other four bytes.
    if (d.agent_word & kHighBit) s.words.push_back(d.agent_id);
    if (d.agent_bits & kHighBit) s.U16(d.agent_kind).U16(d.agent_flags);
  }
  if (t & kSound) {
    for (const uint32_t id : d.sound_ids) s.words.push_back(id);
    for (const float v : d.sound_tuning) s.F32(v);
  }
  if (t & kTube) Composite(s, d.composite);
  if (t & kReserved) Zeros(s, 6);
  if (t & kFactory) {
    s.U32(d.factory_list);
    // Any other list value is written with no layer behind it.
    if (d.factory_list == 1 || d.factory_list == 2) {
      // A copy, so that the layer's version follows the list value whatever the desc's layer says.
      InstanceLayerStream layer = d.factory_layer;
      layer.version = d.factory_list;
      const std::vector<uint8_t> bytes = WriteInstanceLayer(layer);
      const std::vector<uint32_t> ids = InstanceLayerIds(layer);
      s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.end());
      s.words.insert(s.words.end(), ids.begin(), ids.end());
    }
  }
  if (t & kMesh) {
    Zeros(s, 4);
    s.words.push_back(d.mesh_id);
  }
  s.U8(d.value_byte);
  if (t & kParts) s.words.push_back(d.parts_id);
  if (t & kMask) {
    s.U8(uint8_t(d.mask_ids.size()));
    s.words.insert(s.words.end(), d.mask_ids.begin(), d.mask_ids.end());
  }
  if (t & kKindBytes) s.U8(d.kind_byte56).U8(d.kind_byte57);
  if (t & kEngine) s.U8(d.start_variant).U8(d.variant_byte);
  // The engine bit is cleared in template mode, so the two bytes above are written there but the
  // variant arrays are not.
  if (stored & kEngine) {
    for (const EngineBlockDesc& e : d.variant_engines) Engine(s, e);
    if ((stored & kOwner) && (d.variant_byte & kVariantIdsFollow)) {
      s.words.insert(s.words.end(), d.variant_ids.begin(), d.variant_ids.end());
    }
  }
  // An object with bound flag 0 and neither engine nor mesh block takes one more id, written here
  // as none.
  if (d.bound_flag == 0 && !(t & (kEngine | kMesh))) s.words.push_back(kNoStreamId);
  return s;
}

}  // namespace tarn::tools

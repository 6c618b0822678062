/*
 * Loads, frees and marks materials, whose attachment is a texture or a mesh part depending on
 * layout. MaterialLoadFromStream fetches the block and MaterialReadStream fills a new record over
 * the defaults of MaterialInit, so what the data leaves out keeps its default. The load, the
 * release and the collector step all choose by layout how to treat attachment, so the two fields
 * must change together. MaterialRelease gives the attachment back with the last reference.
 */
#include "game/render/resources/material_resource.h"

#include <array>

#include "bridge/guest_function.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/object_directory.h"
#include "game/core/resource_registry.h"
#include "game/render/mesh_set.h"
#include "game/render/ref_object.h"
#include "game/render/resources/resource_block.h"
#include "game/render/resources/resource_ref_list.h"
#include "game/render/resources/texture.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/meshgroups/mesh_resource_lifetime.h"

namespace tarn::render {
namespace {

using core::GuestRef;

constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kSkippedBeforeTrailer = 1;

MaterialResource& M(uint32_t material) { return GuestRef<MaterialResource>(material); }

// The 22 key floats from +68 in their stored order.
std::array<orvix::be<float>*, 22> Keys(MaterialResource& m) {
  // Pointers into the record, so that the defaults and the stream read walk one shared order; the
  // 22 places must match the fields gathered below.
  std::array<orvix::be<float>*, 22> keys{};
  uint32_t n = 0;
  keys[n++] = &m.shaped_value;
  for (auto& f : m.colour_keys) keys[n++] = &f;
  for (auto& f : m.alpha_keys) keys[n++] = &f;
  for (auto& f : m.second_keys) keys[n++] = &f;
  return keys;
}
// The keys whose default is not zero, by their index in that order.
constexpr uint8_t kHalfKeys[] = {1, 2, 3, 10, 16};
// Index 0 is shaped_value, so a change of order in Keys would move these defaults to other fields.
constexpr uint8_t kOneKeys[] = {4, 5, 6, 12, 18};

// The attachment of a kind-1 material, from the id on the word cursor.
void TextureAttach(core::LoadStream& s, uint32_t material) {
  MaterialResource& m = M(material);
  const uint32_t id = s.Id();
  // Cleared first, so the early returns below leave the material without an attachment.
  m.attachment = 0u;
  if (id == kNoId) return;
  const uint32_t dir = *core::g_object_directory;
  const int32_t element = dir == 0 ? -1 : core::DirectoryFindId(dir, id);
  if (element < 0) return;
  const uint16_t type = core::DirectoryEntry(dir, uint32_t(element))->type;
  // A reference list fills the attachment itself once its textures arrive.
  if (type == kResourceRefListType) return;
  if (type != kTextureResourceType) return;
  const uint32_t destination = material + uint32_t(offsetof(MaterialResource, attachment));
  const uint32_t registry = *core::g_resource_registry;
  // On success the reference is taken and the field is the registry's to fill; without a registry,
  // or when it refuses, the placeholder stands in.
  if (registry != 0 &&
      core::RegistryAcquireByIdOfKind(id, kTextureResourceType, core::RequestState::kAddReference, 0, destination) != 0) {
    return;
  }
  const uint32_t placeholder = *g_placeholder_texture;
  m.attachment = placeholder;
  if (placeholder != 0) {
    TextureRecord& t = GuestRef<TextureRecord>(placeholder);
    // MaterialRelease drops a reference on whatever texture is attached, so the placeholder must
    // be counted like any other; without this each release would use up a reference held
    // elsewhere.
    t.ref_count = uint16_t(t.ref_count + 1);
  }
}

void MeshPartRelease(uint32_t part) {
  MeshPart& p = GuestRef<MeshPart>(part);
  if (const uint32_t resource = p.resource; resource != 0) {
    scene::MeshResourceRelease(resource);
    p.resource = 0u;
  }
  // The array is emptied while the part that holds it still exists; the block goes last.
  scene::RefObjectArraySetSize(part, 0);
  core::HeapFreeLocked(part);
}

}  // namespace

void MaterialInit(uint32_t material) {
  MaterialResource& m = M(material);
  // Resets the whole record, so that fields without a line below do not depend on what the block
  // held before.
  m = MaterialResource{};
  m.draw_blend = 1;
  m.capacity = kMaterialDefaultCapacity;
  m.shape_size = m.shape_second = m.shape_third = kMaterialDefaultZero;
  m.layout = kMaterialKindTexture;
  m.base_speed = m.speed_variation = m.life_unit = m.life_variation = kMaterialDefaultZero;
  m.acceleration_unit = m.acceleration_variation = kMaterialDefaultZero;
  m.middle_key_fraction = kMaterialDefaultOne;
  const auto keys = Keys(m);
  // Zero goes to all keys first and the two tables then overwrite theirs; the other way round
  // would wipe the halves and ones.
  for (auto* f : keys) *f = kMaterialDefaultZero;
  for (uint8_t k : kHalfKeys) *keys[k] = kMaterialDefaultHalf;
  for (uint8_t k : kOneKeys) *keys[k] = kMaterialDefaultOne;
  m.limit = kMaterialDefaultLimit;
  for (auto& f : m.spin_weights) f = kMaterialDefaultZero;
  for (auto& f : m.spin_keys) f = kMaterialDefaultZero;
  m.spin_variation = kMaterialDefaultLast;
}

uint32_t MaterialReadStream() {
  core::LoadStream s = core::LoadStream::Open();
  const uint32_t material = core::NewLocked(sizeof(MaterialResource));
  if (material == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialLoadFromStream: the heap has no room for a material");
    return 0;
  }
  // The stream has no value for limit, and none for the spin fields when layout is the texture
  // kind, so those come from here.
  MaterialInit(material);
  MaterialResource& m = M(material);
  m.kind = s.U8();
  m.draw_blend = s.U8();
  m.budget = s.U16();
  m.rate = s.U16();
  m.capacity = s.U16();
  m.shape_space = s.U8();
  m.shape_size = s.F32();
  m.shape_second = s.F32();
  m.shape_third = s.F32();
  m.word24 = s.U32();
  for (orvix::be<float>* f : {&m.base_speed, &m.speed_variation, &m.life_unit, &m.life_variation, &m.acceleration_unit,
                              &m.acceleration_variation}) {
    *f = s.F32();
  }
  m.middle_key_fraction = s.F32();
  m.shaping_mode = s.U8();
  for (auto* f : Keys(m)) *f = s.F32();
  m.layout = s.U8();
  // The rest of the data depends on layout: either a texture id, or a skipped stretch, the
  // orientation flags and the spin values.
  if (m.layout == kMaterialKindTexture) {
    TextureAttach(s, material);
  } else {
    m.attachment = 0u;
    s.Skip(kSkippedBeforeTrailer);
    m.orientation_flags = s.U16();
    // Stored in the order +172, +176, +180, +160, +164, +168, +184.
    for (auto& f : m.spin_keys) f = s.F32();
    for (auto& f : m.spin_weights) f = s.F32();
    m.spin_variation = s.F32();
  }
  s.Commit();
  return material;
}

uint32_t MaterialLoadFromStream(uint32_t handle, uint32_t) {
  // An empty entry gives no material, as with the other handlers.
  if (ResourceBlockFetch(handle) == 0) return 0;
  return MaterialReadStream();
}
TARN_GUEST_FUNCTION(MaterialLoadFromStream);

void MaterialRelease(uint32_t material) {
  MaterialResource& m = M(material);
  const uint16_t count = m.ref_count;
  if (count == 0) {
    // A count already given back: one more drop would wrap it and keep the record for ever.
    ORVIX_LOG_ERROR(core::CoreLog(), "MaterialRelease: {:08X} holds no count", material);
    return;
  }
  m.ref_count = uint16_t(count - 1);
  if (count != 1) return;
  if (const uint32_t attached = m.attachment; attached != 0) {
    // layout tells what the attachment is: a texture loses one reference, while a mesh part is
    // taken apart and its block freed outright.
    m.layout == kMaterialKindTexture ? TextureRecordRelease(attached) : MeshPartRelease(attached);
    m.attachment = 0u;
  }
  if (const uint32_t dir = *core::g_object_directory; dir != 0) core::RegistryReleaseById(dir, material);
  core::HeapFreeLocked(material);
}

void GcMarkMaterial(uint32_t material) {
  if (!core::GcVisitObject(material)) return;
  MaterialResource& m = M(material);
  if (m.layout == kMaterialKindTexture) {
    // The field is relocated before its target is visited, and the returned address is the one
    // used; a value below kGcPlainNumberLimit is not followed as a pointer.
    const uint32_t texture = core::GcRelocateField(m.attachment);
    if (texture >= core::kGcPlainNumberLimit) GcMarkBlock(texture);
    return;
  }
  const uint32_t part = core::GcRelocateField(m.attachment, 1);
  if (part >= core::kGcPlainNumberLimit) scene::GcRelocateMeshPart(part);
}

}  // namespace tarn::render

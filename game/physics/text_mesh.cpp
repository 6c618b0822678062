#include "game/physics/text_mesh.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/ref_counted16.h"
#include "game/scene/mesh_set.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/memory.h"

namespace tarn::physics {

namespace {

constexpr uint32_t kPageBytes = 0x1000;

uint32_t NewZeroed(uint32_t size) {
  const uint32_t block = core::NewLocked(size);
  if (block != 0) orvix::console::GuestMemset(block, 0, size);
  return block;
}

// Copies the text into the resource, no further than its room and only over readable bytes: the
// text comes from a script.
void CopyText(TextMeshResource& r, uint32_t text) {
  const orvix::memory::Memory& memory = *orvix::memory::Memory::active();
  uint32_t n = 0;
  for (uint32_t i = 0; text != 0; ++i) {
    const uint32_t at = text + i;
    if ((i == 0 || at % kPageBytes == 0) && !memory.IsAccessible(at, 1)) {
      ORVIX_LOG_WARN(core::CoreLog(), "text mesh: text at {:08X} is not readable at {:08X}", text, at);
      break;
    }
    const char c = char(core::GuestRef<uint8_t>(at));
    if (c == 0) break;
    if (i + 1 == kTextMeshTextBytes) {
      ORVIX_LOG_WARN(core::CoreLog(), "text mesh: text at {:08X} is cut to {} characters", text, n);
      break;
    }
    r.text[n++] = c;
  }
  r.text[n] = 0;
}

// The box the text fills: half the size on each side, flat in y; a size of zero takes the other.
void SetBox(TextMeshResource& r, float width, float height) {
  float a = width * kTextBoxMidpoint;
  float b = height * kTextBoxMidpoint;
  if (width == 0.0f) a = b;
  else if (height == 0.0f) b = a;
  math::Store(r.box.min, {-a, 0.0f, -b});
  math::Store(r.box.max, {a, 0.0f, b});
}

uint32_t TextMeshResourceCreate(const TextMeshSource& source) {
  const uint32_t resource = NewZeroed(uint32_t(sizeof(TextMeshResource)));
  if (resource == 0) return 0;
  TextMeshResource& r = core::GuestRef<TextMeshResource>(resource);
  r.ref_count = 1;
  r.flags = kTextBuilt;
  r.builder = source.builder;
  r.style = source.style;
  r.font = source.font;
  r.scale = source.scale;
  r.width = source.width;
  r.height = source.height;
  CopyText(r, source.text);
  SetBox(r, source.width, source.height);
  return resource;
}

}  // namespace

uint32_t TextMeshCreate(const TextMeshSource& source) {
  const uint32_t set = NewZeroed(uint32_t(sizeof(scene::MeshSet)));
  if (set == 0) return 0;
  const uint32_t resource = TextMeshResourceCreate(source);
  if (resource == 0) {
    core::HeapFreeLocked(set);
    return 0;
  }
  scene::MeshSet& s = core::GuestRef<scene::MeshSet>(set);
  s.ref_count = 1;
  s.count = 1;
  s.part_count = 1;
  s.parts[0].resource = resource;
  return set;
}

bool TextMeshRebuild(uint32_t set, const TextMeshSource& source) {
  // A set that other holders show as well is not changed under them.
  const scene::MeshSet& s = core::GuestRef<scene::MeshSet>(set);
  if (s.part_count == 0 || s.ref_count > 1) return false;
  const uint32_t resource = TextMeshResourceCreate(source);
  if (resource == 0) return false;
  scene::MeshPart& part = core::GuestRef<scene::MeshPart>(scene::MeshPartAddress(set, 0));
  const uint32_t old = part.resource;
  part.resource = resource;
  if (old != 0) core::RefCounted16Release(old);
  return true;
}

}  // namespace tarn::physics

/*
 * Holds two separate sets of helpers: small matrix builders with a projective point transform, and
 * collector steps over the renderer's objects. The matrices act on row vectors, with the
 * translation in the last row. The collector steps relocate a field first and work from its new
 * value, and GcRelocateRenderGlobals starts that walk at the renderer's globals.
 * ShortArrayReserve32 stands beside them to set up arrays of 32-bit elements.
 */
#include "game/render/render_utilities.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/render/batches/batch_tables.h"
#include "game/render/batches/shader_defines.h"
#include "game/render/batches/shader_key_table.h"
#include "game/render/builtin_shaders.h"
#include "game/render/material_set.h"
#include "game/render/ref_object.h"
#include "game/render/render_object.h"
#include "game/render/resources/texture.h"
#include "game/render/texture_residency.h"
#include "game/render/texture_slot.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<core::ShortArray> g_render_word_pairs{"render.word_pairs"};

namespace {

using Word = orvix::be<uint32_t>;

Word& WordAt(uint32_t address) { return core::GuestRef<Word>(address); }

// Relocates a root global exactly and runs mark on its (new) value when it is a heap reference.
void RelocateRoot(Word& root, void (*mark)(uint32_t)) {
  const uint32_t value = core::GcRelocateField(root);
  if (value >= core::kGcPlainNumberLimit) mark(value);
}

}  // namespace

void ViewportMatrixBuild(math::Matrix44* out, uint32_t x, uint32_t y, uint16_t width, uint16_t height) {
  constexpr float A = kDeviceConstantA, B = kDeviceConstantB;
  // Halved as integers, so 1281 gives 640. Taking A as 0 and B as 1, a viewport at 0 of width 1280
  // sends x = -1 to 0 and x = 1 to 1280; the negated hh turns y so that 1 lands at the top.
  const float hw = float(width / 2);
  const float hh = float(height / 2);
  math::Store(*out, {{{hw, A, A, A}, {A, -hh, A, A}, {A, A, B, A}, {float(x) + hw, float(y) + hh, A, B}}});
}

// Row 3 is kept from the matrix passed in, apart from its last element, unless reset_translation
// clears it, so m must hold valid values on entry.
void ScaleMatrixBuild(math::Matrix44* m, float sx, float sy, float sz, uint8_t reset_translation) {
  math::Mat4f r = math::Load(*m);
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 4; ++j) r[i][j] = kDeviceConstantA;
  }
  r[3][3] = kDeviceConstantB;
  if (reset_translation != 0) r[3][0] = r[3][1] = r[3][2] = kDeviceConstantA;
  r[0][0] = sx;
  r[1][1] = sy;
  r[2][2] = sz;
  math::Store(*m, r);
}

math::Vec3f TransformPointProjective(const math::Mat4f& m, const math::Vec3f& p) {
  // The terms are grouped differently in these sums; floating-point addition depends on order, so
  // regrouping can change the last bits.
  const float w = ((p.y * m[1][3] + p.x * m[0][3]) + p.z * m[2][3]) + m[3][3];
  const float x = ((p.z * m[2][0] + p.y * m[1][0]) + p.x * m[0][0]) + m[3][0];
  const float y = ((p.x * m[0][1] + p.z * m[2][1]) + p.y * m[1][1]) + m[3][1];
  const float z = ((p.x * m[0][2] + p.z * m[2][2]) + p.y * m[1][2]) + m[3][2];
  const float r = kDeviceConstantB / w;
  return {x * r, y * r, z * r};
}

void ShortArrayReserve32(uint32_t array, uint16_t capacity) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  // Set to empty without freeing old data, so this is for a fresh array. It stays empty when
  // capacity is 0 or the allocation fails.
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
  if (capacity == 0) return;
  const uint32_t data = core::HeapReallocLocked(0, uint32_t(capacity) * sizeof(uint32_t));
  if (data == 0) return;
  a.data = data;
  a.capacity = capacity;
}

void GcMarkRenderObjectArray(uint32_t array) {
  core::ShortArray& a = core::GuestRef<core::ShortArray>(array);
  const uint32_t data = core::GcRelocateField(a.data);
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < a.count; ++i) GcRelocateMarkRenderObjectField(data + i * sizeof(uint32_t));
}

void GcRelocateMarkRenderObjectField(uint32_t field) {
  RelocateRoot(WordAt(field), GcMarkRenderObject);
}

void GcRelocateMarkRefC(uint32_t field) {
  const uint32_t record = core::GcRelocateField(WordAt(field));
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  // The second word may point inside a block rather than at its start, hence the interior flag.
  core::GcRelocateField(WordAt(record + sizeof(uint32_t)), /*interior=*/1);
}

void GcRelocateRenderGlobals() {
  RelocateRoot(*g_default_material_set, GcMarkObjectB);
  RelocateRoot(*g_placeholder_texture, GcMarkBlock);
  RelocateRoot(*g_texture_slot_table, GcMarkTextureSlotTable);
  RelocateRoot(*g_texture_residency, GcMarkTextureResidency);
  for (auto& table : g_batch_tables) RelocateRoot(*table, GcMarkShaderKeyTable);
  GcRelocateShaderDefineList();
  core::ShortArray& pairs = *g_render_word_pairs;
  const uint32_t data = core::GcRelocateField(pairs.data);
  // This return ends the function, so steps for further roots belong above the pairs.
  if (data < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < pairs.count; ++i) {
    // The count is in pairs of 8 bytes: pair 2 starts at byte 16. Both words are relocated, but
    // nothing is marked through them here.
    core::GcRelocateField(WordAt(data + i * 2 * sizeof(uint32_t)));
    core::GcRelocateField(WordAt(data + i * 2 * sizeof(uint32_t) + sizeof(uint32_t)));
  }
}

}  // namespace tarn::render

#include "tests/game/sound/fuzz/geometry_image_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/apib/sound_geometry_image.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;

constexpr size_t kGeometryImageInputMaxBytes = 1u << 20;

}  // namespace

std::string GeometryImageInputRun(const uint8_t* data, size_t size) {
  if (size > kGeometryImageInputMaxBytes) return "";
  GuestProgram program("geometry_image_fuzz");
  sound::PathClassTablesStaticInit();
  *sound::g_sound_heap_bytes = 0;
  const uint32_t engine = orvix::console::GuestMalloc(sizeof(sound::SoundProcEngine));
  orvix::console::GuestMemset(engine, 0, sizeof(sound::SoundProcEngine));
  const uint32_t list = engine + uint32_t(offsetof(sound::SoundProcEngine, geometries));
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(sound::SoundGeometryDesc));
  GuestRef<sound::SoundGeometryDesc>(desc) = {5, 0, 0, 0, 0, 0, 0, 1, 0.0f, 1.0f, sound::kSoundGeometryNoId,
                                              sound::kSoundGeometryNoId};
  const uint32_t listed = sound::SoundGeometryCreate(sound::SoundHeapAlloc(sizeof(sound::PathRegion)));
  std::string failure;
  if (sound::SoundGeometryInit(listed, desc, list) == 0 || sound::SoundListAppendB(list, listed) == 0) {
    failure = "the listed geometry was not built";
  }
  const uint32_t image = orvix::console::GuestMalloc(uint32_t(size) + 1);
  for (size_t i = 0; i < size; ++i) GuestRef<uint8_t>(image + uint32_t(i)) = data[i];

  const uint32_t loaded = sound::SoundGeometryLoad(engine, image, uint32_t(size));
  if (loaded != 0 && failure.empty()) {
    const uint32_t again = sound::SoundGeometryImageSize(0, loaded);
    if (again != size) failure = "a loaded geometry's image is " + std::to_string(again) + " bytes, not " + std::to_string(size);
    const uint32_t copy = orvix::console::GuestMalloc(again + 1);
    if (copy != 0 && sound::SoundGeometryWrite(0, loaded, copy, again) != 1) failure = "a loaded geometry was not written";
    if (copy != 0) orvix::console::GuestFree(copy);
  }
  for (uint32_t n = GuestRef<sound::SoundList>(list).head; n != 0; n = GuestRef<sound::SoundListNode>(n).next) {
    const uint32_t g = GuestRef<sound::SoundListNode>(n).payload;
    sound::SoundGeometryDestroy(g);
    sound::SoundHeapFree(g);
  }
  sound::SoundListFreeAll(list);
  if (failure.empty() && *sound::g_sound_heap_bytes != 0) {
    failure = std::to_string(uint32_t(*sound::g_sound_heap_bytes)) + " engine heap bytes left";
  }
  for (const uint32_t block : {engine, desc, image}) orvix::console::GuestFree(block);
  return failure;
}

}  // namespace tarn::test

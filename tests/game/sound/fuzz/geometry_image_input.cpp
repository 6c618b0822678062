/*
 * Loads the input as a geometry image beside a geometry built by hand, then writes it back and
 * queries it. Both geometries hang on the list inside one engine record, and the teardown walks
 * that list, so it releases the loaded geometry without naming it. A refused image is a normal
 * outcome and still goes through the teardown and the heap check. The engine heap counter is set
 * to 0 at the start, which makes its final value the leak test.
 */
#include "tests/game/sound/fuzz/geometry_image_input.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_query.h"
#include "game/sound/ambient/sound_proc_worker.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/apib/sound_geometry_image.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/guest_program.h"

namespace tarn::test {

namespace {

using core::GuestRef;

// A larger input returns "" before the guest program is set up, so it counts as a pass.
constexpr size_t kGeometryImageInputMaxBytes = 1u << 20;

constexpr uint32_t kGeometryImageQueries = 16;

constexpr uint32_t kGeometryImagePairs = 4;

// Line tests, route traces and path queries between nodes of the loaded geometry, chosen by a
// generator seeded from the image: a trace through the loaded pair table must end within one step
// per node, and a query answers 0 or 1 with a bend value in [0, 1] and at most the pairs asked
// for; a query into the listed geometry, which no portal joins, answers 0.
std::string QueryLoaded(uint32_t engine, uint32_t listed, uint32_t geometry, const uint8_t* data, size_t size) {
  const sound::PathRegion& g = GuestRef<sound::PathRegion>(geometry);
  const uint32_t n = g.node_count;
  // Leaves before anything is allocated, and keeps the modulo by n below from dividing by zero.
  if (n == 0) return "";
  uint32_t state = 2166136261u;
  // Every byte is folded into the seed, so the same image always gets the same queries.
  for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 16777619u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, the lowest simply alternating, so they are
    // dropped before callers take a small modulo.
    return state >> 8;
  };
  const uint32_t route = orvix::console::GuestMalloc(sizeof(sound::SoundWordArray));
  orvix::console::GuestMemset(route, 0, sizeof(sound::SoundWordArray));
  const uint32_t results = orvix::console::GuestMalloc(8);
  const uint32_t pairs = orvix::console::GuestMalloc(8 * kGeometryImagePairs);
  sound::PathEdgePair* out = &GuestRef<sound::PathEdgePair>(pairs);
  std::string failure;
  for (uint32_t q = 0; q < kGeometryImageQueries && failure.empty(); ++q) {
    const uint32_t a = g.nodes + (next() % n) * uint32_t(sizeof(sound::PathNode));
    const uint32_t b = g.nodes + (next() % n) * uint32_t(sizeof(sound::PathNode));
    const uint32_t clear = sound::LineQueryIsClear(geometry, a, b);
    if (clear > 1) failure = "a line test answered " + std::to_string(clear);
    // Only the count is cleared, so the array keeps its data block between traces; that block is
    // released once after the loop.
    GuestRef<sound::SoundWordArray>(route).count = 0;
    sound::SoundRouteTrace(geometry, a, b, route);
    if (GuestRef<sound::SoundWordArray>(route).count > n + 2) failure = "a route trace took more steps than nodes";
    const sound::PathNode& na = GuestRef<sound::PathNode>(a);
    const sound::PathNode& nb = GuestRef<sound::PathNode>(b);
    const uint32_t m = next() % (kGeometryImagePairs + 1);
    // Marks every pair with a filler word, so that a pair written past the limit m shows up in the
    // check below.
    for (uint32_t i = 0; i < kGeometryImagePairs; ++i) out[i] = {0xEEEEEEEEu, 0.0f};
    // Queries 3, 7, 11 and 15 aim at the listed geometry and must answer 0; the other twelve stay
    // inside the loaded one and must answer 1.
    const uint32_t to = q % 4 == 3 ? listed : geometry;
    const uint32_t found =
        sound::PathQuery(engine, na.x, na.y, geometry, nb.x, nb.y, to, results, results + 4, pairs, m);
    const float bend = GuestRef<orvix::be<float>>(results + 4);
    if (found != (to == geometry ? 1u : 0u)) failure = "a path query answered " + std::to_string(found);
    // Written as a negated range so that a NaN, for which both comparisons are false, fails too.
    if (!(bend >= 0.0f && bend <= sound::kPathBendUnit)) failure = "a bend value outside [0, 1]";
    // Looks only at the first pair past the limit: with m = 2 that is out[2]. With m = 4 the array
    // has no spare pair to look at.
    if (m < kGeometryImagePairs && out[m].word != 0xEEEEEEEEu) failure = "a query wrote more pairs than asked";
  }
  sound::SoundHeapFree(GuestRef<sound::SoundWordArray>(route).data);
  for (const uint32_t block : {route, results, pairs}) orvix::console::GuestFree(block);
  return failure;
}

}  // namespace

std::string GeometryImageInputRun(const uint8_t* data, size_t size) {
  if (size > kGeometryImageInputMaxBytes) return "";
  GuestProgram program("geometry_image_fuzz");
  sound::PathClassTablesStaticInit();
  *sound::g_sound_heap_bytes = 0;
  const uint32_t engine = orvix::console::GuestMalloc(sizeof(sound::SoundProcEngine));
  orvix::console::GuestMemset(engine, 0, sizeof(sound::SoundProcEngine));
  GuestRef<sound::SoundProcEngine>(engine).bend_scale = sound::kSoundProcBendScale;
  // The list lives inside the engine record, so that record must outlast SoundListFreeAll at the
  // end.
  const uint32_t list = engine + uint32_t(offsetof(sound::SoundProcEngine, geometries));
  const uint32_t desc = orvix::console::GuestMalloc(sizeof(sound::SoundGeometryDesc));
  GuestRef<sound::SoundGeometryDesc>(desc) = {5, 0, 0, 0, 0, 0, 0, 1, 0.0f, 1.0f, sound::kSoundGeometryNoId,
                                              sound::kSoundGeometryNoId};
  const uint32_t listed = sound::SoundGeometryCreate(sound::SoundHeapAlloc(sizeof(sound::PathRegion)));
  std::string failure;
  // The append runs only if the init succeeded, so a geometry that failed to build is never
  // listed.
  if (sound::SoundGeometryInit(listed, desc, list) == 0 || sound::SoundListAppendB(list, listed) == 0) {
    failure = "the listed geometry was not built";
  }
  // The extra byte keeps the request above zero for an empty input.
  const uint32_t image = orvix::console::GuestMalloc(uint32_t(size) + 1);
  for (size_t i = 0; i < size; ++i) GuestRef<uint8_t>(image + uint32_t(i)) = data[i];

  const uint32_t loaded = sound::SoundGeometryLoad(engine, image, uint32_t(size));
  if (loaded != 0 && failure.empty()) {
    // The load's preparation drops links without two distinct nodes, so an image can only shrink.
    const uint32_t again = sound::SoundGeometryImageSize(0, loaded);
    // Only growth fails: a 300-byte image may come back as 260 bytes, but not as 301.
    if (again > size) failure = "a loaded geometry's image is " + std::to_string(again) + " bytes, more than " + std::to_string(size);
    const uint32_t copy = orvix::console::GuestMalloc(again + 1);
    if (copy != 0 && sound::SoundGeometryWrite(0, loaded, copy, again) != 1) failure = "a loaded geometry was not written";
    if (copy != 0) orvix::console::GuestFree(copy);
    // The queries run only on a geometry that passed the size and write checks, and before the
    // teardown destroys it.
    if (failure.empty()) failure = QueryLoaded(engine, listed, loaded, data, size);
  }
  // The loop frees the payloads but not the list nodes, so next can still be read after each step;
  // the nodes go afterwards. Each geometry is destroyed before its own block is freed, since the
  // destroy call works on that block.
  for (uint32_t n = GuestRef<sound::SoundList>(list).head; n != 0; n = GuestRef<sound::SoundListNode>(n).next) {
    const uint32_t g = GuestRef<sound::SoundListNode>(n).payload;
    sound::SoundGeometryDestroy(g);
    sound::SoundHeapFree(g);
  }
  sound::SoundListFreeAll(list);
  // Comes after the list is freed, so list nodes still held would count as a leak. An earlier
  // failure keeps its own message.
  if (failure.empty() && *sound::g_sound_heap_bytes != 0) {
    failure = std::to_string(uint32_t(*sound::g_sound_heap_bytes)) + " engine heap bytes left";
  }
  for (const uint32_t block : {engine, desc, image}) orvix::console::GuestFree(block);
  return failure;
}

}  // namespace tarn::test

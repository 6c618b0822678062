// The processing engine's placed records: the base of everything placed, the listener and the
// sound source, and the engine record that lists the sources. The processing thread works on a
// private copy of one source at a time, loaded from and stored back into the listed source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_word_array.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

// A range or route length that nothing reaches: the start of a placed record's range and of a
// source's second route length.
inline constexpr float kSoundUnreached = 1.0e30f;

inline constexpr uint32_t kSoundPlacedStateWords = 4;

struct SoundPlaced {
  orvix::be<uint32_t> class_table;
  orvix::be<uint32_t> state[kSoundPlacedStateWords];  // a source's state[0] is its recompute word
  SoundWordArray array1;  // with array2, extra_word, state[0] and state[3]: the corner set
  SoundWordArray array2;
  orvix::be<uint32_t> extra_word;
  SoundWordArray array3;
  PathNode position;  // its owner is the geometry the record lies in
  orvix::be<float> range;  // squared planar distance below which a source is in range
};
static_assert(offsetof(SoundPlaced, state) == 4 && offsetof(SoundPlaced, array1) == 20);
static_assert(offsetof(SoundPlaced, array2) == 32 && offsetof(SoundPlaced, extra_word) == 44);
static_assert(offsetof(SoundPlaced, array3) == 48 && offsetof(SoundPlaced, position) == 60);
static_assert(offsetof(SoundPlaced, range) == 96 && sizeof(SoundPlaced) == 100);

struct SoundListener {
  SoundPlaced placed;
  orvix::be<uint32_t> changed;
  orvix::be<float> level;      // the listener's height
  orvix::be<uint32_t> geometry;  // the geometry it lies in, 0 for none
};
static_assert(offsetof(SoundListener, changed) == 100 && offsetof(SoundListener, level) == 104);
static_assert(offsetof(SoundListener, geometry) == 108 && sizeof(SoundListener) == 112);

inline constexpr uint32_t kSoundSourceTailWords = 11;

struct SoundSource {
  SoundPlaced placed;
  SoundCommandQueue instances;  // the started sounds, kept with their handles
  SoundCommandQueue commands;   // waiting to be run
  orvix::be<uint32_t> client;   // with context, the source's key
  orvix::be<uint32_t> context;
  orvix::be<float> height;
  orvix::be<uint32_t> geometry;  // 0 for none
  orvix::be<float> output_level;
  orvix::be<uint32_t> done;     // visited in the current period
  orvix::be<uint32_t> changed;  // needs recomputation
  orvix::be<uint32_t> skip;     // up to date: not picked by the thread
  orvix::be<float> path_float_a;
  orvix::be<float> path_length_a;
  SoundWordArray path_a;         // corner points of the first path to the listener
  SoundWordArray aux_objects;    // PathNodes the path routines made; owned
  SoundList route_list_a;        // links path A passes
  PathNode place1;               // the thread's scratch, never exchanged
  orvix::be<float> route_height_a;
  PathNode place2;
  orvix::be<uint32_t> pair_a[2];  // path A's apparent point, x and y as float bits
  orvix::be<float> path_float_b;
  orvix::be<float> path_length_b;
  SoundWordArray path_b;
  SoundList route_list_b;
  PathNode place3;
  orvix::be<float> route_height_b;
  orvix::be<uint32_t> pair_b[2];
  orvix::be<uint32_t> path_word_a;
  orvix::be<uint32_t> path_word_b;
  orvix::be<uint32_t> tail[kSoundSourceTailWords];
};
static_assert(offsetof(SoundSource, instances) == 100 && offsetof(SoundSource, commands) == 112);
static_assert(offsetof(SoundSource, client) == 124 && offsetof(SoundSource, context) == 128);
static_assert(offsetof(SoundSource, height) == 132 && offsetof(SoundSource, geometry) == 136);
static_assert(offsetof(SoundSource, output_level) == 140 && offsetof(SoundSource, done) == 144);
static_assert(offsetof(SoundSource, changed) == 148 && offsetof(SoundSource, skip) == 152);
static_assert(offsetof(SoundSource, path_float_a) == 156 && offsetof(SoundSource, path_length_a) == 160);
static_assert(offsetof(SoundSource, path_a) == 164 && offsetof(SoundSource, aux_objects) == 176);
static_assert(offsetof(SoundSource, route_list_a) == 188 && offsetof(SoundSource, place1) == 200);
static_assert(offsetof(SoundSource, route_height_a) == 236 && offsetof(SoundSource, place2) == 240);
static_assert(offsetof(SoundSource, pair_a) == 276 && offsetof(SoundSource, path_float_b) == 284);
static_assert(offsetof(SoundSource, path_length_b) == 288 && offsetof(SoundSource, path_b) == 292);
static_assert(offsetof(SoundSource, route_list_b) == 304 && offsetof(SoundSource, place3) == 316);
static_assert(offsetof(SoundSource, route_height_b) == 352 && offsetof(SoundSource, pair_b) == 356);
static_assert(offsetof(SoundSource, path_word_a) == 364 && offsetof(SoundSource, path_word_b) == 368);
static_assert(offsetof(SoundSource, tail) == 372 && sizeof(SoundSource) == 416);

inline constexpr uint32_t kSoundProcRoutineSlots = 17;

// The one processing engine (its global pointer is 0 while stopped).
struct SoundProcEngine {
  SoundListener listener_a;  // the API side's, written by the listener poll
  SoundListener listener_b;  // the thread's, for the current step
  orvix::be<uint32_t> words224_232[3];
  orvix::be<uint32_t> enabled;
  orvix::be<float> bend_scale;
  orvix::be<int32_t> period;
  orvix::be<uint32_t> timer;
  orvix::be<uint32_t> stop;
  orvix::be<uint32_t> thread;
  orvix::be<uint32_t> thread_routine;
  orvix::be<uint32_t> thread_parameter;
  orvix::be<uint32_t> word268;
  orvix::be<float> cycle_time;
  orvix::be<float> busy_time;
  orvix::be<uint32_t> routines[kSoundProcRoutineSlots];
  SoundList sources;     // payloads are SoundSource records
  SoundList list360;
  SoundList geometries;
  SoundWordArray portals;
  orvix::be<uint32_t> route_table_count;
  orvix::be<uint32_t> route_table;
  orvix::be<uint32_t> words404_408[2];
};
static_assert(offsetof(SoundProcEngine, listener_b) == 112 && offsetof(SoundProcEngine, enabled) == 236);
static_assert(offsetof(SoundProcEngine, period) == 244 && offsetof(SoundProcEngine, stop) == 252);
static_assert(offsetof(SoundProcEngine, thread) == 256 && offsetof(SoundProcEngine, cycle_time) == 272);
static_assert(offsetof(SoundProcEngine, routines) == 280 && offsetof(SoundProcEngine, sources) == 348);
static_assert(offsetof(SoundProcEngine, list360) == 360 && offsetof(SoundProcEngine, geometries) == 372);
static_assert(offsetof(SoundProcEngine, portals) == 384 && offsetof(SoundProcEngine, route_table) == 400);
static_assert(sizeof(SoundProcEngine) == 412);

// The classes of the placed records.
extern bridge::PlacedGuestGlobal<PathClassTable> g_sound_placed_table;
extern bridge::PlacedGuestGlobal<PathClassTable> g_sound_source_table;

// The 100-byte base in the block: class, zeroed words and arrays, position, range unreached.
uint32_t SoundPlacedInit(uint32_t block);
// Resets the position's class and frees arrays 3, 2 and 1 (count and capacity 0); the extra word
// stays. The block itself is the caller's.
void SoundPlacedRelease(uint32_t placed);
// A 416-byte source in the block: empty queues, arrays and lists, three scratch places, changed,
// output level zero, second route length unreached. The creator sets the key.
uint32_t SoundSourceInit(uint32_t block);

inline constexpr uint32_t kSoundSyncStore = 1;
inline constexpr uint32_t kSoundSyncLoad = 2;

// Stores the working copy's results into the listed source with its key (mode 1), or loads the
// listed source into it (any other mode). node: the source's list node, or 0 to find it by key;
// without a match nothing is written. Runs inside the API group's critical section.
void SoundProcSync(uint32_t engine, uint32_t work, uint32_t mode, uint32_t node);

}  // namespace tarn::sound

// The two movie threads: the playback thread runs the queued movie commands, updates every open
// movie, frees the slots of movies that have ended and publishes a summary state; the open thread
// waits for an open request, has the playback thread hold still, opens the movie and attaches it
// to its slot.
//
// Lock order: the movie request lock before the movie list lock; the device lock with the heap
// lock inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

inline constexpr uint32_t kMovieNameSize = 1024;
inline constexpr uint32_t kMovieThreadProcessor = 3;
inline constexpr int32_t kMovieThreadPriority = 1;
inline constexpr uint32_t kMoviePassMilliseconds = 5;

// The request word, written by the open thread.
enum MovieRequest : uint32_t { kMovieRequestNone = 0, kMovieRequestHold = 1, kMovieRequestOpening = 2 };

// The state, request, flag and commands-enabled words are shared between threads: they are read
// and written only through orvix::load_shared_be and store_shared_be.
struct MovieThreadContext {
  orvix::be<uint32_t> slots;        // first MovieSlot, 0 when none
  orvix::be<uint32_t> key_counter;  // key of the next slot (31 bits)
  orvix::be<uint32_t> commands;     // first MovieCommand
  orvix::be<uint32_t> processor;
  orvix::be<uint32_t> state;       // published by the playback thread after every pass
  orvix::be<uint32_t> request;     // MovieRequest
  orvix::be<uint8_t> abort;
  orvix::be<uint8_t> quit;
  orvix::be<uint8_t> playback_finished;
  orvix::be<uint8_t> open_finished;
  orvix::be<uint32_t> semaphore;
  orvix::be<uint32_t> open_key;
  orvix::be<uint32_t> open_track;
  orvix::be<uint32_t> open_end_frame;
  uint8_t open_front_pair;
  uint8_t open_keep_sound;
  uint8_t open_preload;
  orvix::be<uint8_t> commands_enabled;
  char name[kMovieNameSize];
};
static_assert(offsetof(MovieThreadContext, state) == 16 && offsetof(MovieThreadContext, request) == 20);
static_assert(offsetof(MovieThreadContext, abort) == 24 && offsetof(MovieThreadContext, open_finished) == 27);
static_assert(offsetof(MovieThreadContext, semaphore) == 28 && offsetof(MovieThreadContext, open_end_frame) == 40);
static_assert(offsetof(MovieThreadContext, open_front_pair) == 44 && offsetof(MovieThreadContext, commands_enabled) == 47);
static_assert(offsetof(MovieThreadContext, name) == 48 && sizeof(MovieThreadContext) == 1072);

// A node of the movie list. It binds its movie's texture to a material slot of a scene object's
// level.
struct MovieSlot {
  uint8_t done;     // remove the node: the open failed, or the movie was stopped
  uint8_t pending;  // the open request is outstanding
  uint8_t padding0[2];
  orvix::be<uint32_t> next;
  orvix::be<uint32_t> key;
  orvix::be<uint32_t> movie;         // MovieObject, 0 until opened
  orvix::be<uint32_t> scene_object;  // the bound engine object, one reference held
  uint8_t material_slot;
  uint8_t scene_level;
  uint8_t padding1[2];
};
static_assert(offsetof(MovieSlot, next) == 4 && offsetof(MovieSlot, key) == 8);
static_assert(offsetof(MovieSlot, movie) == 12 && offsetof(MovieSlot, scene_object) == 16);
static_assert(offsetof(MovieSlot, material_slot) == 20 && sizeof(MovieSlot) == 24);

inline constexpr uint32_t kNoMovieKey = 0xFFFFFFFF;

struct MovieCommand {
  orvix::be<uint32_t> class_table;  // slot 0 deleting destructor, slot 1 run (command, context)
  orvix::be<uint32_t> argument;     // kMovieNoArgument when none
  orvix::be<uint32_t> next;
};
static_assert(sizeof(MovieCommand) == 12);

inline constexpr uint32_t kMovieNoArgument = 0x80000000;

enum MovieCommandSlot : uint32_t { kMovieCommandSlotDelete = 0, kMovieCommandSlotRun = 1, kMovieCommandSlotCount = 2 };

extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_movie_context;  // MovieContextInstance
extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_movie_list_lock;
extern bridge::PlacedGuestGlobal<orvix::console::GuestCriticalSection> g_movie_request_lock;

// Static initialiser of the two movie locks: runs before the game's main.
void MovieLocksStaticInit();

void MovieThreadsStart(uint32_t context);
uint32_t MovieThreadMain(uint32_t context);
uint32_t MovieThreadAux(uint32_t context);
// Releases every slot and queued command; waits for an open in progress to end.
void MovieThreadsClear(uint32_t context);
// Sets the quit flag, wakes the open thread and waits (bounded) for both threads to finish.
bool MovieThreadsStop(uint32_t context);
// Keep the playback thread's passes, which run the queued commands and walk the slots, out while
// the collector moves blocks: held from the collector's worker locks to the end of its run (lock
// order: worker locks, then the movie list lock, then the heap lock). True when the passes run and
// the lock was taken; give that answer back to MoviePassesRelease.
bool MoviePassesHold();
void MoviePassesRelease(bool held);

// Null when the name cannot be copied or the open fails.
uint32_t MovieCreate(uint32_t name, uint32_t track, uint32_t end_frame, uint8_t front_pair, uint8_t preload,
                     uint8_t keep_sound);
void MovieDestroy(uint32_t movie);

}  // namespace tarn::core

// Small shared services: reference-counted pointer assignment, the producers of the movie
// threads' command list and slots, the slot lookup by key, a growable list of 8-byte records, a
// random number in a range and a fixed-size locked allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/core/movie_threads.h"
#include "orvix/memory/byte_order.h"

namespace tarn::core {

struct IntrusiveRefCounted {
  orvix::be<uint32_t> class_table;  // slot 0: deleting destructor (object, 1)
  orvix::be<uint32_t> count;
};
static_assert(sizeof(IntrusiveRefCounted) == 8);

enum MovieNodeKind : uint32_t { kMovieNodeKind2 = 2, kMovieNodeKind3 = 3, kMovieNodeValue = 4 };

struct LockedListNode {
  MovieCommand base;
  orvix::be<uint32_t> kind;  // MovieNodeKind
};
static_assert(offsetof(LockedListNode, kind) == 12 && sizeof(LockedListNode) == 16);

struct MovieFloatCommand {
  MovieCommand base;
  orvix::be<float> value;
};
static_assert(offsetof(MovieFloatCommand, value) == 12 && sizeof(MovieFloatCommand) == 16);

struct MovieOpenCommand {
  MovieCommand base;         // argument: the slot key
  orvix::be<uint32_t> name;  // owned copy, 0 when none
  orvix::be<uint32_t> track;
  orvix::be<int32_t> end_frame;
  uint8_t front_pair;
  uint8_t keep_sound;
  uint8_t preload;
  uint8_t zero;
};
static_assert(offsetof(MovieOpenCommand, name) == 12 && offsetof(MovieOpenCommand, front_pair) == 24);
static_assert(sizeof(MovieOpenCommand) == 28);

// The request's name record {u32 name, u8 byte}.
struct MovieNameRecord {
  orvix::be<uint32_t> name;
  uint8_t byte;
  uint8_t padding[3];
};
static_assert(sizeof(MovieNameRecord) == 8);

struct PairList {
  orvix::be<uint32_t> data;
  orvix::be<uint32_t> capacity;
  orvix::be<uint32_t> count;
};
static_assert(sizeof(PairList) == 12);

struct MovieCommandTable {
  orvix::be<uint32_t> slots[kMovieCommandSlotCount];
};

inline constexpr uint32_t kMovieKeyMask = 0x7FFFFFFF;

extern bridge::PlacedGuestGlobal<PairList> g_pair_list;  // PairList
// The class tables of the commands (slot 0 destructor, slot 1 run).
extern bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_command_table;
extern bridge::PlacedGuestGlobal<MovieCommandTable> g_locked_list_node_table;
extern bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_float_command_table;
extern bridge::PlacedGuestGlobal<MovieCommandTable> g_movie_open_command_table;

// Static initialiser of the command class tables.
void MovieCommandTablesStaticInit();

uint32_t RefPtrAssign(uint32_t slot, uint32_t object);

void LockedListAppend(uint32_t owner, uint32_t command);
void LockedListNewNode();
void LockedListPostKind2();
void LockedListPostValue(uint32_t owner, uint32_t value);
void LockedListPostFloat(float value);
uint32_t MovieOpenRequest(uint32_t ignored, uint32_t name_record, uint32_t word, uint8_t b1, uint8_t b2, uint8_t b3);
uint32_t ListFindByKey(uint32_t head_address, uint32_t key);

uint32_t MovieCommandDestroy(uint32_t command, uint32_t flags);
uint32_t MovieOpenCommandDestroy(uint32_t command, uint32_t flags);

uint32_t NewLocked16();
uint32_t PairListAppendSlot();
// lo when hi equals lo.
int32_t RandomInRange(int32_t lo, int32_t hi);

}  // namespace tarn::core

// The sound engine's globals that exist before the game's main, and what releases them at exit:
// the engine heap with its byte count, its lists, arrays, maps and string, and the manager's
// singleton record with its nine handlers. The engine's own work on them comes with the engine;
// here they are built, registered with the exit list and emptied again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "bridge/guest_global.h"
#include "game/sound/api_a/sound_tree.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

using orvix::be;

// Engine heap blocks come from the run-time library's heap behind a header with their size.
struct SoundHeapHeader {
  be<uint32_t> size;  // the bytes asked for
  be<uint32_t> reserved[3];
};
static_assert(sizeof(SoundHeapHeader) == 16);

// The engine's doubly linked list of 12-byte engine heap nodes. It never owns its payloads;
// three zero words are an empty list.
struct SoundList {
  be<uint32_t> head;   // first node, 0 when empty
  be<uint32_t> tail;   // last node, 0 when empty
  be<uint32_t> count;  // nodes reachable from head
};
static_assert(offsetof(SoundList, tail) == 4 && offsetof(SoundList, count) == 8 && sizeof(SoundList) == 12);

// A node of a SoundList: its links, then its payload (one word; request lists carry two).
struct SoundListNode {
  be<uint32_t> next;     // 0 at the tail
  be<uint32_t> prev;     // 0 at the head
  be<uint32_t> payload;  // as a rule an element's address
};
static_assert(offsetof(SoundListNode, prev) == 4 && offsetof(SoundListNode, payload) == 8);
static_assert(sizeof(SoundListNode) == 12);

// A platform array: first, last and end delimit one engine heap block.
struct SoundPlatformArray {
  be<uint32_t> word0;  // not the array's storage; never touched here
  be<uint32_t> first;
  be<uint32_t> last;
  be<uint32_t> end;
};
static_assert(sizeof(SoundPlatformArray) == 16);

// An engine array: its storage has a 4-byte count in front (SoundArrayAlloc32), so data - 4 is
// the block that is freed.
struct SoundDynArray {
  be<uint32_t> capacity;
  be<uint32_t> count;
  be<uint32_t> data;  // first element, or 0
};
static_assert(offsetof(SoundDynArray, data) == 8 && sizeof(SoundDynArray) == 12);

// An engine string (manager/sound_string.h): its characters (NUL-terminated) in the engine heap or
// 0, and the bytes last reserved for them.
struct SoundString {
  be<uint32_t> text;  // the characters
  be<uint32_t> capacity;
};
static_assert(sizeof(SoundString) == 8);

// An ordered map's header: the red-black tree header of api_a/sound_tree.h (leftmost, rightmost,
// root, colour, count); empty while leftmost and rightmost are the header itself and root is 0.
using SoundMapHeader = SoundTreeHeader;

struct SoundMapObject {
  be<uint32_t> class_table;
  SoundMapHeader header;
};
static_assert(offsetof(SoundMapObject, header) == 4 && sizeof(SoundMapObject) == 24);

// An engine record holding a growable array after its class-table word.
struct SoundArrayRecord {
  be<uint32_t> class_table;
  SoundDynArray array;
};
static_assert(offsetof(SoundArrayRecord, array) == 4 && sizeof(SoundArrayRecord) == 16);

// A tree node of a byte-keyed map, in the engine heap: the link part, then the key.
struct SoundMapNode {
  SoundTreeNode link;
  be<uint32_t> key;
};
static_assert(offsetof(SoundMapNode, key) == 16 && sizeof(SoundMapNode) == 20);

// The voice scheduler's nine callbacks (other name: SoundOutputCallbacks), supplied by the
// manager. Entries 0 to 7 must be set; entry 8 may be 0.
inline constexpr uint32_t kSoundOutVoiceOpCount = 9;
enum SoundOutVoiceOp : uint32_t {
  kSoundOutOpCreate = 0,  // (user, &description, entries, priority, may virtualise, &params) -> voice or -1
  kSoundOutOpRelease = 1,      // (voice, user, immediate)
  kSoundOutOpUpdate = 2,       // (voice, user, new entries, new record) -> 0 when the voice has gone
  kSoundOutOpHold = 3,         // (voice, user)
  kSoundOutOpUnhold = 4,       // (voice, user)
  kSoundOutOpQuery = 5,        // (voice, user) -> float
  kSoundOutOpPoll = 6,         // (voice, user) -> 0 when the voice has finished
  kSoundOutOpKeepPending = 7,  // (user, &description) -> 0 drops the request
  kSoundOutOpSlotChoice = 8,   // (&description, user) -> slot index; optional
};
struct SoundOutVoiceOps {
  be<uint32_t> entries[kSoundOutVoiceOpCount];  // guest code addresses
  be<uint32_t>& operator[](uint32_t i) { return entries[i]; }
  const be<uint32_t>& operator[](uint32_t i) const { return entries[i]; }
};
static_assert(sizeof(SoundOutVoiceOps) == 36);

// The output layer's voice scheduler (other names: SoundOutputState, SoundVoiceManager): the
// requests in priority order and the voice budget with its slots. The list owns its nodes, not
// the requests.
struct SoundOutScheduler {
  be<uint32_t> initialised;  // 1 after a successful SoundOutSchedulerBindOps
  SoundList requests;        // payloads: SoundOutVoiceRequest
  be<uint32_t> sequence;     // the next request's sequence number
  be<int32_t> budget;        // the most weight that voiced requests may hold together
  be<uint32_t> ops;          // SoundOutVoiceOps
  be<uint32_t> slots;        // SoundOutSlotEntry array (engine heap), or 0
  be<uint32_t> slot_count;
};
static_assert(offsetof(SoundOutScheduler, requests) == 4 && offsetof(SoundOutScheduler, sequence) == 16);
static_assert(offsetof(SoundOutScheduler, budget) == 20 && offsetof(SoundOutScheduler, ops) == 24);
static_assert(offsetof(SoundOutScheduler, slots) == 28 && offsetof(SoundOutScheduler, slot_count) == 32);
static_assert(sizeof(SoundOutScheduler) == 36);

inline constexpr uint32_t kSoundManagerHandlerCount = 9;
inline constexpr int32_t kSoundManagerOutputScaleInitial = 65536;  // 1.0 in 16.16

// The output layer's sample format (other name: SoundFormatDesc).
struct SoundOutFormat {
  be<uint32_t> code;  // 1 = 16-bit linear PCM; other codes name other encodings
  be<uint32_t> bits;  // per sample
  be<uint32_t> channels;
  be<uint32_t> rate;  // Hz
};
static_assert(offsetof(SoundOutFormat, bits) == 4 && offsetof(SoundOutFormat, channels) == 8);
static_assert(offsetof(SoundOutFormat, rate) == 12 && sizeof(SoundOutFormat) == 16);
inline constexpr uint32_t kSoundOutFormatPcm16 = 1;

// The manager's playing sounds, a doubly linked list of playback records.
struct SoundPlaybackList {
  be<uint32_t> head;
  be<uint32_t> tail;
  be<uint32_t> count;
};
static_assert(sizeof(SoundPlaybackList) == 12);

// The sound engine's one manager (other names: SoundEngineManagerRecord, SoundMgrSingleton). Its
// entries and the output callbacks run under lock B.
struct SoundEngineManager {
  be<uint32_t> started;         // 1 after a successful output creation, 0 again after the stop
  SoundOutScheduler scheduler;  // the output layer's voice scheduler, embedded
  SoundOutVoiceOps callbacks;   // the scheduler's ops: SoundManagerHandler0 .. 8
  be<int32_t> converter_id;     // the device's input id of the converter; -1 = refused
  be<uint32_t> mixer;           // SoundOutMixer of the mixing format, or 0
  be<uint32_t> word84;
  be<uint32_t> converter;       // the sample-rate converter: the mixer's reader, the device's source
  be<uint32_t> word92;
  be<uint32_t> format_word;     // word +12 of the creation format record
  be<int32_t> output_scale;     // 16.16, kSoundManagerOutputScaleInitial at reset
  SoundOutFormat output_format;  // the mixing format, taken from the device at start
  be<uint32_t> working[3];
  SoundPlaybackList playbacks;  // +132: the manager's sound list
  be<uint32_t> start_flag_a;
  be<uint32_t> speaker_mode;      // 1 or 3
  be<uint32_t> speaker_mode_aux;  // 0 or 2, by the speaker mode
};
static_assert(offsetof(SoundEngineManager, scheduler) == 4);
static_assert(kSoundManagerHandlerCount == kSoundOutVoiceOpCount);
static_assert(offsetof(SoundEngineManager, callbacks) == 40);
static_assert(offsetof(SoundEngineManager, converter_id) == 76);
static_assert(offsetof(SoundEngineManager, mixer) == 80 && offsetof(SoundEngineManager, converter) == 88);
static_assert(offsetof(SoundEngineManager, word92) == 92 && offsetof(SoundEngineManager, format_word) == 96);
static_assert(offsetof(SoundEngineManager, output_scale) == 100);
static_assert(offsetof(SoundEngineManager, output_format) == 104);
static_assert(offsetof(SoundEngineManager, playbacks) == 132);
static_assert(offsetof(SoundEngineManager, start_flag_a) == 144);
static_assert(offsetof(SoundEngineManager, speaker_mode) == 148);
static_assert(offsetof(SoundEngineManager, speaker_mode_aux) == 152);
static_assert(sizeof(SoundEngineManager) == 156);

// The manager's record with the output device slot 16 bytes in front of it.
struct SoundEngineManagerBlock {
  be<uint32_t> device_slot;  // the current output device, or 0
  be<uint32_t> gap4[3];
  SoundEngineManager record;
};
static_assert(offsetof(SoundEngineManagerBlock, record) == 16);

// The sound engine's base data class: the class-table word of a released map or array.
struct SoundBaseDataClass {
  be<uint32_t> slots[2];
};

inline constexpr uint32_t kSoundPlatformArrayCount = 4;
inline constexpr uint32_t kSoundManagerListCount = 3;
inline constexpr uint32_t kSoundOutputListCount = 2;

struct SoundEngineGlobals {
  SoundPlatformArray platform_arrays[kSoundPlatformArrayCount];
  SoundString engine_string;
  SoundList manager_lists[kSoundManagerListCount];
  SoundList output_lists[kSoundOutputListCount];
  SoundList api_b_list;
};

// Mode 0's state block: the group table, the started word, the loader state, the bank reader
// and unloader, and the core's four lists: bank work requests, banks, active groups and group
// requests.
struct SoundBankSystemState {
  be<uint32_t> group_table;  // heap block, or 0
  be<int32_t> group_count;
  be<uint32_t> started;
  be<uint32_t> loader_state;  // kSoundLoaderNoGroups or kSoundLoaderGroups
  be<uint32_t> reader;        // 0 = none
  be<uint32_t> unloader;      // 0 = none
  SoundList work;
  SoundList banks;
  SoundList active_groups;
  SoundList group_requests;
};
static_assert(offsetof(SoundBankSystemState, work) == 24 && offsetof(SoundBankSystemState, banks) == 36);
static_assert(offsetof(SoundBankSystemState, group_requests) == 60 && sizeof(SoundBankSystemState) == 72);
inline constexpr bridge::GuestGlobal<SoundBankSystemState> g_sound_bank_state{0x8264F0D4};
inline constexpr uint32_t kSoundLoaderNoGroups = 1;
inline constexpr uint32_t kSoundLoaderGroups = 2;

// The engine heap's allocated bytes (SoundHeapBytes); wraps, as every counter of the engine does.
inline constexpr bridge::GuestGlobal<be<uint32_t>> g_sound_heap_bytes{0x828F18C0};
extern bridge::PlacedGuestGlobal<SoundEngineGlobals> g_sound_engine;
// SoundHandleMap: the engine's objects by handle; its header (the map argument of every map
// step) is at +4.
inline constexpr bridge::GuestGlobal<SoundMapObject> g_sound_handle_map{0x825D0BC4};
extern bridge::PlacedGuestGlobal<SoundEngineManagerBlock> g_sound_engine_manager;
extern bridge::PlacedGuestGlobal<SoundBaseDataClass> g_sound_base_data_class;

// The text the engine string holds from start-up on.
inline constexpr char kSoundEngineStringText[] = "default";

inline uint32_t SoundEngineManagerRecordAddress() {
  return g_sound_engine_manager.address() + uint32_t(offsetof(SoundEngineManagerBlock, record));
}
inline uint32_t SoundOutputDeviceSlotAddress() {
  return g_sound_engine_manager.address() + uint32_t(offsetof(SoundEngineManagerBlock, device_slot));
}

// The engine heap. 0 for size 0 and when the run-time library's heap has no room; freeing 0 does
// nothing. A block's size header is what the heap records for it.
uint32_t SoundHeapAlloc(uint32_t size);
void SoundHeapFree(uint32_t block);
// Returns true to make the allocation of that many bytes fail as a full heap does. Set by tests
// (and fuzz targets) on the allocating thread; empty: nothing fails.
using SoundHeapFailureFilter = std::function<bool(uint32_t size)>;
void SoundHeapSetFailureFilter(SoundHeapFailureFilter filter);
// The size the heap records for a block of SoundHeapAlloc.
uint32_t SoundHeapBlockSize(uint32_t block);
// Frees the block that the word at slot holds (when set) and clears the word.
void SoundHeapFreeAndClear(uint32_t slot);

// Frees every node from the head on (the payloads stay), counting each down, then clears count,
// tail and head. A chain that loops is cut where it does (logged).
void SoundListFreeAll(uint32_t list);
// A fresh node {0, 0, payload} from the engine heap, or 0 (logged) when the heap has no room.
uint32_t SoundListNodeNew(uint32_t payload);
// Links a node with the payload at the tail and returns it; when no node can be had the list stays
// as it was and the result is 0.
uint32_t SoundListAppendB(uint32_t list, uint32_t payload);
// Takes the node (which must be on the list) out and frees it; the payload is not touched.
void SoundListUnlink(uint32_t list, uint32_t node);
void SoundPlatformArrayRelease(uint32_t array);
void SoundArrayRelease(uint32_t array);
// Storage for n elements of element_size bytes with the count n in front; the first element's
// address, or 0 (also for a size that does not fit 32 bits).
uint32_t SoundArrayNewCounted(uint32_t n, uint32_t element_size);
uint32_t SoundArrayAlloc32(uint32_t n);
// Frees node and every node below it; owner (the tree's header) marks where a walk ends.
void SoundTreeFreeAll(uint32_t owner, uint32_t node);
// The engine's empty routine.
void SoundNoOp();
// Deleting destructors of the engine records that hold, after their class-table word, a
// SoundDynArray (released) or an ordered tree header (its nodes freed, the header left empty).
// Bit 0 of flags frees the record itself; the result is the record.
uint32_t SoundRecordArrayDelete(uint32_t record, uint32_t flags);
uint32_t SoundRecordTreeDelete(uint32_t record, uint32_t flags);
// The embedded scheduler's static construction (empty, not initialised) and its exit-time
// destruction (the slot table when initialised, then every request node; the requests are not
// the list's).
void SoundOutSchedulerConstruct(uint32_t scheduler);
void SoundOutSchedulerDestruct(uint32_t scheduler);

// The manager's nine output callbacks (SoundManagerHandler0 to 8) are the playback code's, in
// manager/sound_playback_voice.h.

// Start-up initialisers; each registers the exit routines of its globals.
void SoundPlatformArraysStaticInit();
void SoundHandleMapStaticInit();
void SoundEngineStringStaticInit();
void SoundCoreListsStaticInit();
void SoundPendingListStaticInit();
void SoundManagerListsStaticInit();
void SoundEngineManagerStaticInit();  // the manager's record
// The keyed instance registry (manager/sound_instance_registry.cpp): empty, cleared at exit.
void SoundInstanceRegistryStaticInit();
void SoundOutputListsStaticInit();
void SoundApiBListStaticInit();

}  // namespace tarn::sound

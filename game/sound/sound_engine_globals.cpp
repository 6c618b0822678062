/*
 * Runs the sound engine's own counted heap and, on top of it, the lists, arrays and trees whose
 * storage the engine's globals hold. The start-up initialisers at the end build what zero words
 * cannot stand for and hand the exit list the routines that empty those globals again. Blocks pass
 * through SoundHeapAlloc and SoundHeapFree, which share one byte count under a mutex, and the
 * release routines find a block from the address or offset its container stores. Containers are
 * passed as guest addresses, not host pointers. An exit routine takes no argument, so every global
 * or list element has a routine of its own that works out its address.
 */
#include "game/sound/sound_engine_globals.h"

#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/sound/core/sound_handle_map.h"
#include "game/sound/manager/sound_event_list.h"
#include "game/sound/core/sound_locks.h"
#include "game/sound/manager/sound_engine_manager.h"
#include "game/sound/manager/sound_string.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/xstart.h"
#include "orvix/log.h"

namespace tarn::sound {

bridge::PlacedGuestGlobal<SoundEngineGlobals> g_sound_engine{"sound.engine_globals"};
bridge::PlacedGuestGlobal<SoundEngineManagerBlock> g_sound_engine_manager{"sound.engine_manager"};
bridge::PlacedGuestGlobal<SoundBaseDataClass> g_sound_base_data_class{"sound.base_data_class"};

namespace {

using core::GuestRef;

// Shared by SoundArrayNewCounted, which steps over the count, and SoundArrayRelease, which steps
// back to it. The two must agree, or the heap is handed an address inside a block.
constexpr uint32_t kSoundArrayCountBytes = 4;

// A list or tree longer than this is broken: its release stops there rather than walk for ever.
constexpr uint32_t kSoundNodeWalkLimit = 1u << 20;

uint32_t EngineAddress(size_t offset) { return g_sound_engine.address() + uint32_t(offset); }

// The index is not checked and must be below kSoundPlatformArrayCount. The elements are 16 bytes,
// so index 2 lies 32 bytes after the first array.
uint32_t PlatformArrayAddress(uint32_t i) {
  return g_sound_engine.address() + uint32_t(offsetof(SoundEngineGlobals, platform_arrays)) +
         i * uint32_t(sizeof(SoundPlatformArray));
}

// Serves both list groups of SoundEngineGlobals. The manager lists start at offset 72 (four
// 16-byte arrays, then the 8-byte string), so manager list 2 is at 72 + 2 * 12 = 96. The output
// lists follow at 108.
uint32_t ListAddress(uint32_t first_list_offset, uint32_t i) {
  return g_sound_engine.address() + first_list_offset + i * uint32_t(sizeof(SoundList));
}

// Treats the four lists of the bank state as one array starting at work, so they must stay
// adjacent and in their declared order. Index 3 gives 24 + 36 = 60, the offset of group_requests.
uint32_t CoreListAddress(uint32_t i) {
  return g_sound_bank_state.address() + uint32_t(offsetof(SoundBankSystemState, work)) + i * uint32_t(sizeof(SoundList));
}

// Takes a guest code address, so a routine registered here also needs its TARN_GUEST_FUNCTION
// line.
void AtExit(uint32_t routine) { orvix::console::GuestAtexit(routine); }

// Walks a chain of engine heap nodes from first, each node once, and frees them; next reads a
// node's link before it is freed. A chain that loops or passes the limit is cut there (logged).
template <typename Next>
void FreeChain(uint32_t first, const char* what, Next next) {
  if (first == 0) return;  // most lists freed are empty: no set for them
  std::unordered_set<uint32_t> seen;
  for (uint32_t node = first; node != 0;) {
    // The check comes before the node is read, because a repeated node has already been freed. For
    // A -> B -> A, both are freed once and the walk stops on meeting A again.
    if (seen.size() >= kSoundNodeWalkLimit || !seen.insert(node).second) {
      ORVIX_LOG_ERROR(orvix::log::core(), "{} at {:08X} loops or is longer than {} nodes; the rest is left", what,
                      first, kSoundNodeWalkLimit);
      return;
    }
    // The link has to be fetched first, as the node's memory is gone after the next line.
    const uint32_t following = next(node);
    SoundHeapFree(node);
    node = following;
  }
}

// The count of live bytes is changed by every thread that allocates (the output thread's calls
// too): each change is one step under this lock, so that no update is lost.
std::mutex& HeapCountMutex() {
  // A local static is built on first use, so the lock is ready even for an allocation made while
  // other globals are still being initialised.
  static std::mutex m;
  return m;
}

SoundHeapFailureFilter& FailureFilter() {
  static SoundHeapFailureFilter filter;
  return filter;
}

}  // namespace

// Replaces the filter set before; passing an empty one turns refusals off again.
void SoundHeapSetFailureFilter(SoundHeapFailureFilter filter) { FailureFilter() = std::move(filter); }

// The caller gets the address just past a 16-byte header: a request for 100 bytes takes 116 from
// the run-time heap and returns raw + 16. A size so large that adding the header would wrap is
// treated like a full heap. The block's contents are not cleared. Size 0 returns 0 without a
// warning, so a caller that may ask for nothing cannot read 0 as a lack of memory.
uint32_t SoundHeapAlloc(uint32_t size) {
  if (size == 0) return 0;
  const bool refused = FailureFilter() && FailureFilter()(size);
  const uint32_t raw = refused || size > UINT32_MAX - sizeof(SoundHeapHeader)
                           ? 0
                           : orvix::console::GuestMalloc(size + uint32_t(sizeof(SoundHeapHeader)));
  if (raw == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound heap: out of memory for {} bytes", size);
    return 0;
  }
  // SoundHeapFree later takes this size off the byte count, so it must be the size asked for,
  // without the header.
  GuestRef<SoundHeapHeader>(raw) = SoundHeapHeader{size, {}};
  {
    const std::lock_guard<std::mutex> hold(HeapCountMutex());
    *g_sound_heap_bytes = *g_sound_heap_bytes + size;
  }
  return raw + uint32_t(sizeof(SoundHeapHeader));
}

// The block must be an address that SoundHeapAlloc returned and that is not yet freed; 0 is not
// tested for here.
uint32_t SoundHeapBlockSize(uint32_t block) {
  return GuestRef<SoundHeapHeader>(block - uint32_t(sizeof(SoundHeapHeader))).size;
}

void SoundHeapFree(uint32_t block) {
  if (block == 0) return;
  const uint32_t raw = block - uint32_t(sizeof(SoundHeapHeader));
  // Read before GuestFree, since the header goes away with the block.
  const uint32_t size = SoundHeapBlockSize(block);
  uint32_t bytes = 0;
  {
    const std::lock_guard<std::mutex> hold(HeapCountMutex());
    // The old count is kept so that the comparison and the log can happen outside the lock. The
    // count stops at 0 instead of wrapping: with 100 bytes counted, freeing a block of 160 leaves
    // 0 and logs an error, and the block is still freed.
    bytes = *g_sound_heap_bytes;
    *g_sound_heap_bytes = size > bytes ? 0 : bytes - size;
  }
  if (size > bytes) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound heap: block {:08X} of {} bytes is more than the {} bytes counted",
                    block, size, bytes);
  }
  orvix::console::GuestFree(raw);
}

// Takes the address of the word that holds the block, not the block itself. As the word is
// cleared, a second call on the same slot does nothing.
void SoundHeapFreeAndClear(uint32_t slot) {
  be<uint32_t>& word = GuestRef<be<uint32_t>>(slot);
  if (word == 0) return;
  SoundHeapFree(word);
  word = 0;
}

void SoundListFreeAll(uint32_t list) {
  SoundList& l = GuestRef<SoundList>(list);
  FreeChain(l.head, "sound list", [&](uint32_t node) {
    if (l.count != 0) l.count = l.count - 1;
    return uint32_t(GuestRef<SoundListNode>(node).next);
  });
  // Cleared even when the walk was cut short, so the list is empty afterwards in every case and no
  // longer refers to a freed node.
  l.count = 0;
  l.tail = 0;
  l.head = 0;
}

// Both links are 0, so the node is on no list until the caller joins it to one.
uint32_t SoundListNodeNew(uint32_t payload) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundListNode));
  if (node == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound list: no node for payload {:08X}; the list stays as it was", payload);
    return 0;
  }
  GuestRef<SoundListNode>(node) = SoundListNode{0, 0, payload};
  return node;
}

// The node is obtained before the list is touched, which is why a failed allocation leaves the
// list intact. On an empty list the tail is 0, so head and tail both become the new node and its
// prev stays 0.
uint32_t SoundListAppendB(uint32_t list, uint32_t payload) {
  const uint32_t node = SoundListNodeNew(payload);
  if (node == 0) return 0;
  SoundList& l = GuestRef<SoundList>(list);
  const uint32_t tail = l.tail;
  GuestRef<SoundListNode>(node).prev = tail;
  l.count = l.count + 1;
  if (tail != 0) {
    GuestRef<SoundListNode>(tail).next = node;
  } else {
    l.head = node;
  }
  l.tail = node;
  return node;
}

// Taking B out of A, B, C sets A's next to C and C's prev to A, and the count goes from 3 to 2.
// Removing a sole node sets head and tail to 0. A node that is at neither end must have both
// neighbours, since their links are written without a test for 0.
void SoundListUnlink(uint32_t list, uint32_t node) {
  SoundList& l = GuestRef<SoundList>(list);
  const SoundListNode& n = GuestRef<SoundListNode>(node);
  const uint32_t next = n.next;
  const uint32_t prev = n.prev;
  if (l.head == node) {
    l.head = next;
  } else {
    GuestRef<SoundListNode>(prev).next = next;
  }
  if (l.tail == node) {
    l.tail = prev;
  } else {
    GuestRef<SoundListNode>(next).prev = prev;
  }
  // Comes after both neighbours are joined; from here on n refers to freed memory and must not be
  // read.
  SoundHeapFree(node);
  l.count = l.count - 1;
}

void SoundPlatformArrayRelease(uint32_t array) {
  SoundPlatformArray& a = GuestRef<SoundPlatformArray>(array);
  // Only first is a block address. The other two words mark positions in the same block, so they
  // are just cleared.
  if (a.first != 0) SoundHeapFree(a.first);
  a.first = 0;
  a.last = 0;
  a.end = 0;
}

void SoundArrayRelease(uint32_t array) {
  SoundDynArray& a = GuestRef<SoundDynArray>(array);
  if (a.data != 0) SoundHeapFree(a.data - kSoundArrayCountBytes);
  a.data = 0;
  a.count = 0;
  a.capacity = 0;
}

uint32_t SoundArrayNewCounted(uint32_t n, uint32_t element_size) {
  // Tested by division, because the product itself could wrap. With 32-byte elements the largest n
  // accepted is 134217727, which needs 4294967268 bytes with the count.
  if (element_size != 0 && n > (UINT32_MAX - kSoundArrayCountBytes) / element_size) return 0;
  // For n = 3 and 32-byte elements this asks for 100 bytes. With n = 0 it still asks for the 4
  // count bytes, so an empty array has a non-zero address and a block to free.
  const uint32_t block = SoundHeapAlloc(element_size * n + kSoundArrayCountBytes);
  if (block == 0) return 0;
  GuestRef<be<uint32_t>>(block) = n;
  return block + kSoundArrayCountBytes;
}

uint32_t SoundArrayAlloc32(uint32_t n) { return SoundArrayNewCounted(n, 32); }

// Either 0 or the header's address ends a branch. The header is not changed and still names freed
// nodes afterwards, so the caller must set it up anew, as SoundRecordTreeDelete does.
void SoundTreeFreeAll(uint32_t owner, uint32_t node) {
  // Depth first with a stack of its own: a degenerate tree is as deep as it is long.
  const uint32_t header = owner;
  std::vector<uint32_t> pending;
  std::unordered_set<uint32_t> seen;
  if (node != 0 && node != header) pending.push_back(node);
  while (!pending.empty()) {
    const uint32_t at = pending.back();
    pending.pop_back();
    if (seen.size() >= kSoundNodeWalkLimit || !seen.insert(at).second) {
      ORVIX_LOG_ERROR(orvix::log::core(), "sound map {:08X} loops or is larger than {} nodes; the rest is left",
                      header, kSoundNodeWalkLimit);
      return;
    }
    const SoundTreeNode& n = GuestRef<SoundTreeNode>(at);
    // The children are queued before their parent is freed, as the links lie in the parent. The
    // right child is pushed last and so is visited first.
    for (const uint32_t child : {uint32_t(n.left), uint32_t(n.right)}) {
      if (child != 0 && child != header) pending.push_back(child);
    }
    SoundHeapFree(at);
  }
}

void SoundNoOp() {}
TARN_GUEST_FUNCTION(SoundNoOp);

// With bit 0 set, the returned address is that of a freed block and must not be read through.
uint32_t SoundRecordArrayDelete(uint32_t record, uint32_t flags) {
  GuestRef<SoundArrayRecord>(record).class_table = g_sound_base_data_class.address();
  SoundArrayRelease(record + uint32_t(offsetof(SoundArrayRecord, array)));
  if ((flags & 1) != 0) SoundHeapFree(record);
  return record;
}
TARN_GUEST_FUNCTION(SoundRecordArrayDelete);

uint32_t SoundRecordTreeDelete(uint32_t record, uint32_t flags) {
  GuestRef<SoundMapObject>(record).class_table = g_sound_base_data_class.address();
  const uint32_t header = record + uint32_t(offsetof(SoundMapObject, header));
  SoundTreeFreeAll(header, GuestRef<SoundTreeHeader>(header).root);
  // Makes the header an empty tree again after its nodes are gone. It has to come before the
  // record is freed, because the header lies inside the record.
  SoundTreeHeaderInit(header);
  if ((flags & 1) != 0) SoundHeapFree(record);
  return record;
}
TARN_GUEST_FUNCTION(SoundRecordTreeDelete);

void SoundOutSchedulerConstruct(uint32_t scheduler) {
  SoundOutScheduler& s = GuestRef<SoundOutScheduler>(scheduler);
  // The memory may hold anything at this point. A zero head keeps SoundListFreeAll from walking a
  // stray address, and that call then clears the count as well.
  s.requests.head = 0;
  s.requests.tail = 0;
  SoundListFreeAll(scheduler + uint32_t(offsetof(SoundOutScheduler, requests)));
  s.initialised = 0;
  s.sequence = 0;
  s.budget = 0;
  s.ops = 0;
  s.slots = 0;
  s.slot_count = 0;
}

void SoundOutSchedulerDestruct(uint32_t scheduler) {
  SoundOutScheduler& s = GuestRef<SoundOutScheduler>(scheduler);
  // Word 0 is the initialised flag, not a block: only the slot table is the scheduler's.
  if (s.initialised != 0) SoundHeapFreeAndClear(scheduler + uint32_t(offsetof(SoundOutScheduler, slots)));
  s.initialised = 0;
  SoundListFreeAll(scheduler + uint32_t(offsetof(SoundOutScheduler, requests)));
}

// Exit routines, one per global.
void SoundPlatformArray0Exit() { SoundPlatformArrayRelease(PlatformArrayAddress(0)); }
TARN_GUEST_FUNCTION(SoundPlatformArray0Exit);
void SoundPlatformArray1Exit() { SoundPlatformArrayRelease(PlatformArrayAddress(1)); }
TARN_GUEST_FUNCTION(SoundPlatformArray1Exit);
void SoundPlatformArray2Exit() { SoundPlatformArrayRelease(PlatformArrayAddress(2)); }
TARN_GUEST_FUNCTION(SoundPlatformArray2Exit);
void SoundPlatformArray3Exit() { SoundPlatformArrayRelease(PlatformArrayAddress(3)); }
TARN_GUEST_FUNCTION(SoundPlatformArray3Exit);

void SoundHandleMapExit() { SoundHandleMapDelete(g_sound_handle_map.address(), 0); }
TARN_GUEST_FUNCTION(SoundHandleMapExit);

// Passes the address of the string's text word, so a string that never got its text is simply
// skipped.
void SoundEngineStringExit() {
  SoundHeapFreeAndClear(EngineAddress(offsetof(SoundEngineGlobals, engine_string)) +
                        uint32_t(offsetof(SoundString, text)));
}
TARN_GUEST_FUNCTION(SoundEngineStringExit);

constexpr uint32_t kManagerLists = offsetof(SoundEngineGlobals, manager_lists);
constexpr uint32_t kOutputLists = offsetof(SoundEngineGlobals, output_lists);

void SoundCoreList0Exit() { SoundListFreeAll(CoreListAddress(0)); }
TARN_GUEST_FUNCTION(SoundCoreList0Exit);
void SoundCoreList1Exit() { SoundListFreeAll(CoreListAddress(1)); }
TARN_GUEST_FUNCTION(SoundCoreList1Exit);
void SoundCoreList2Exit() { SoundListFreeAll(CoreListAddress(2)); }
TARN_GUEST_FUNCTION(SoundCoreList2Exit);
void SoundCoreList3Exit() { SoundListFreeAll(CoreListAddress(3)); }
TARN_GUEST_FUNCTION(SoundCoreList3Exit);

void SoundPendingListExit() { SoundPendingListRelease(g_sound_deferred_calls.address()); }
TARN_GUEST_FUNCTION(SoundPendingListExit);

void SoundManagerList0Exit() { SoundListFreeAll(ListAddress(kManagerLists, 0)); }
TARN_GUEST_FUNCTION(SoundManagerList0Exit);
void SoundManagerList1Exit() { SoundListFreeAll(ListAddress(kManagerLists, 1)); }
TARN_GUEST_FUNCTION(SoundManagerList1Exit);
void SoundManagerList2Exit() { SoundListFreeAll(ListAddress(kManagerLists, 2)); }
TARN_GUEST_FUNCTION(SoundManagerList2Exit);

// Tears down the embedded scheduler alone; the manager's other fields are left as they are.
void SoundEngineManagerExit() {
  SoundOutSchedulerDestruct(SoundEngineManagerRecordAddress() + uint32_t(offsetof(SoundEngineManager, scheduler)));
}
TARN_GUEST_FUNCTION(SoundEngineManagerExit);

void SoundOutputList0Exit() { SoundListFreeAll(ListAddress(kOutputLists, 0)); }
TARN_GUEST_FUNCTION(SoundOutputList0Exit);
void SoundOutputList1Exit() { SoundListFreeAll(ListAddress(kOutputLists, 1)); }
TARN_GUEST_FUNCTION(SoundOutputList1Exit);

void SoundApiBListExit() { SoundListFreeAll(EngineAddress(offsetof(SoundEngineGlobals, api_b_list))); }
TARN_GUEST_FUNCTION(SoundApiBListExit);

// Only registers the exit routines and writes nothing to the arrays. An array whose first is still
// 0 has no block to free at exit.
void SoundPlatformArraysStaticInit() {
  AtExit(TARN_GUEST_ADDRESS(SoundPlatformArray0Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundPlatformArray1Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundPlatformArray2Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundPlatformArray3Exit));
}
TARN_GUEST_FUNCTION(SoundPlatformArraysStaticInit);

void SoundHandleMapStaticInit() {
  // Unlike a list, an empty tree is not all zeros: its leftmost and rightmost must point at the
  // header itself. The header must therefore be set up before the first lookup or insertion.
  SoundTreeHeaderInit(g_sound_handle_map.address() + uint32_t(offsetof(SoundMapObject, header)));
  AtExit(TARN_GUEST_ADDRESS(SoundHandleMapExit));
}
TARN_GUEST_FUNCTION(SoundHandleMapStaticInit);

void SoundEngineStringStaticInit() {
  // The constant text is copied from a guest copy of it, as the engine assigns any text.
  const uint32_t text = orvix::console::GuestMalloc(sizeof(kSoundEngineStringText));
  if (text != 0) {
    // sizeof counts the closing NUL, so 8 bytes are copied for the 7 letters and the guest text is
    // terminated.
    for (uint32_t i = 0; i < sizeof(kSoundEngineStringText); ++i) {
      GuestRef<uint8_t>(text + i) = uint8_t(kSoundEngineStringText[i]);
    }
    SoundStringFromText(EngineAddress(offsetof(SoundEngineGlobals, engine_string)), text);
    // The temporary came straight from GuestMalloc without a size header, so it must go back
    // through GuestFree and not SoundHeapFree.
    orvix::console::GuestFree(text);
  } else {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound engine string: no room for its text; it stays empty");
  }
  AtExit(TARN_GUEST_ADDRESS(SoundEngineStringExit));
}
TARN_GUEST_FUNCTION(SoundEngineStringStaticInit);

// Three zero words already make an empty list, so there is nothing to build, only exits to
// register.
void SoundCoreListsStaticInit() {
  AtExit(TARN_GUEST_ADDRESS(SoundCoreList0Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundCoreList1Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundCoreList2Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundCoreList3Exit));
}
TARN_GUEST_FUNCTION(SoundCoreListsStaticInit);

void SoundPendingListStaticInit() { AtExit(TARN_GUEST_ADDRESS(SoundPendingListExit)); }
TARN_GUEST_FUNCTION(SoundPendingListStaticInit);

void SoundManagerListsStaticInit() {
  AtExit(TARN_GUEST_ADDRESS(SoundManagerList0Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundManagerList1Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundManagerList2Exit));
}
TARN_GUEST_FUNCTION(SoundManagerListsStaticInit);

// The record starts 16 bytes into its block, behind the device slot, which is not touched here.
// The fields not set here or by the two calls keep the value they had.
void SoundEngineManagerStaticInit() {
  const uint32_t manager = SoundEngineManagerRecordAddress();
  SoundEngineManager& m = g_sound_engine_manager->record;
  m.started = 0;
  SoundOutSchedulerConstruct(manager + uint32_t(offsetof(SoundEngineManager, scheduler)));
  m.word92 = 0;
  m.format_word = 0;
  SoundEngineManagerResetCallbacks(manager);
  AtExit(TARN_GUEST_ADDRESS(SoundEngineManagerExit));
}
TARN_GUEST_FUNCTION(SoundEngineManagerStaticInit);

void SoundOutputListsStaticInit() {
  AtExit(TARN_GUEST_ADDRESS(SoundOutputList0Exit));
  AtExit(TARN_GUEST_ADDRESS(SoundOutputList1Exit));
}
TARN_GUEST_FUNCTION(SoundOutputListsStaticInit);

void SoundApiBListStaticInit() { AtExit(TARN_GUEST_ADDRESS(SoundApiBListExit)); }
TARN_GUEST_FUNCTION(SoundApiBListStaticInit);

}  // namespace tarn::sound

/*
 * Implements the sound code's containers in guest memory: word arrays, a linked list copy, a
 * command queue and a table of routes between pairs. Nodes and storage come from the sound heap,
 * and a failed allocation leaves a queue unchanged but a pair table empty. Pair table reads and
 * writes go through SoundPairTableAt, which checks the pair and also notes it in the table.
 */
#include "game/sound/ambient/sound_containers.h"

#include "game/core/guest_ref.h"
#include "game/sound/ambient/sound_list_insert.h"
#include "game/sound/api_a/sound_heap.h"
#include "orvix/log.h"

namespace tarn::sound {

namespace {

using core::GuestRef;

be<uint32_t>& WordAt(uint32_t data, uint32_t i) { return GuestRef<be<uint32_t>>(data + 4 * i); }

void ArrayFree(SoundWordArray& a) {
  SoundHeapFree(a.data);
  a.data = 0;
  a.capacity = 0;
  a.count = 0;
}

}  // namespace

// Drops repeated words without keeping the order, since the last word fills each gap: 5, 5, 7, 9
// becomes 5, 9, 7. Only the count shrinks; storage and capacity stay.
void SoundWordArrayUnique(uint32_t array) {
  SoundWordArray& a = GuestRef<SoundWordArray>(array);
  const uint32_t data = a.data;
  if (data == 0) return;
  uint32_t count = a.count;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    for (uint32_t j = i + 1; j < count;) {
      if (WordAt(data, j) == uint32_t(WordAt(data, i))) {
        // j stays put because the word just moved in has not been compared yet.
        WordAt(data, j) = uint32_t(WordAt(data, count - 1));
        --count;
      } else {
        ++j;
      }
    }
  }
  a.count = count;
}

void SoundListCopy(uint32_t dst, uint32_t src) {
  // Walking from the tail while prepending keeps the source's order. The copies go ahead of
  // whatever dst already holds.
  for (uint32_t n = GuestRef<SoundList>(src).tail; n != 0; n = GuestRef<SoundListNode>(n).prev) {
    SoundListPrepend(dst, GuestRef<SoundListNode>(n).payload);
  }
}

void SoundCommandPush(uint32_t queue, uint32_t command) {
  const uint32_t node = SoundHeapAlloc(sizeof(SoundCommandNode));
  if (node == 0) {
    ORVIX_LOG_WARN(orvix::log::core(), "sound command queue {:08X}: no node; the command is dropped", queue);
    return;
  }
  SoundCommandQueue& q = GuestRef<SoundCommandQueue>(queue);
  const uint32_t tail = q.tail;
  SoundCommandNode& n = GuestRef<SoundCommandNode>(node);
  n.next = 0;
  n.prev = tail;
  // The command is stored by value, so the caller may reuse its record after the push.
  n.command = SoundCommand(GuestRef<SoundCommand>(command));
  q.count = q.count + 1;
  if (tail != 0) {
    GuestRef<SoundCommandNode>(tail).next = node;
  } else {
    q.head = node;
  }
  q.tail = node;
}

// The queue must not be empty, because the head node is read without a test.
uint32_t SoundCommandPop(uint32_t out, uint32_t queue) {
  SoundCommandQueue& q = GuestRef<SoundCommandQueue>(queue);
  const uint32_t node = q.head;
  const SoundCommandNode& n = GuestRef<SoundCommandNode>(node);
  GuestRef<SoundCommand>(out) = SoundCommand(n.command);
  // Taken before the node is freed, as the link lies inside it.
  const uint32_t next = n.next;
  q.head = next;
  if (next == 0) {
    q.tail = 0;
  } else {
    GuestRef<SoundCommandNode>(next).prev = 0;
  }
  SoundHeapFree(node);
  q.count = q.count - 1;
  return out;
}

uint64_t SoundPairTableElements(uint32_t n) {
  const uint64_t order = n;
  // Room for one element per unordered pair, equal pairs included. Both halves round down, so
  // order 3 gives 4 + 1 + 1 = 6, exactly 3 * 4 / 2, while order 4 gives 8 + 2 + 1 = 11, one more
  // than needed.
  return order * order / 2 + order / 2 + 1;
}

uint32_t SoundPairTableAlloc(uint32_t table, uint32_t n) {
  SoundPairTable& t = GuestRef<SoundPairTable>(table);
  // The old storage goes first, so a failure below leaves an empty table and not the former one.
  SoundHeapFree(t.storage);
  t.storage = 0;
  t.order = 0;
  const uint64_t bytes = SoundPairTableElements(n) * kSoundPairElementBytes;
  if (bytes > UINT32_MAX) {
    ORVIX_LOG_ERROR(orvix::log::core(), "sound pair table: order {} needs {} bytes", n, bytes);
    return 0;
  }
  const uint32_t storage = SoundHeapAlloc(uint32_t(bytes));
  if (storage == 0) return 0;
  // The order is kept only with its storage, so that nothing reads elements that are not there.
  t.storage = storage;
  t.order = n;
  return 1;
}

uint32_t PairTableAllocB(uint32_t table, uint32_t n) { return SoundPairTableAlloc(table, n); }

uint32_t SoundPairTableCount(uint32_t table) {
  const SoundPairTable& t = GuestRef<SoundPairTable>(table);
  if (t.storage == 0) return 0;
  // The result is in bytes, not elements. It fits 32 bits because SoundPairTableAlloc refuses
  // larger tables.
  return uint32_t(SoundPairTableElements(t.order) * kSoundPairElementBytes);
}

void SoundPairTableRelease(uint32_t table) {
  SoundPairTable& t = GuestRef<SoundPairTable>(table);
  if (t.storage == 0) return;
  SoundHeapFree(t.storage);
  t.storage = 0;
  t.order = 0;
}

uint32_t SoundPairTableElement(uint32_t table, uint32_t i) {
  return GuestRef<SoundPairTable>(table).storage + i * kSoundPairElementBytes;
}

uint32_t SoundPairTableAt(uint32_t table, uint32_t a, uint32_t b) {
  SoundPairTable& t = GuestRef<SoundPairTable>(table);
  const uint32_t i = SoundPairTableIndex(t.order, a, b);
  if (t.storage == 0 || i == kSoundPairNone) return 0;
  // Even a plain read through here changes the table's row and index.
  t.row = a;
  t.index = i;
  return SoundPairTableElement(table, i);
}

void SoundPairTableLookup(uint32_t table, uint32_t a, uint32_t b, uint32_t value) {
  const uint32_t at = SoundPairTableAt(table, a, b);
  if (at == 0) return;
  SoundPairElement& e = GuestRef<SoundPairElement>(at);
  // Stores the value for the direction a to b. An equal pair sets both words, so
  // SoundPairTableNext finds it in route_up.
  if (b <= a) e.route_down = value;
  if (b >= a) e.route_up = value;
}

uint32_t SoundPairTableNext(uint32_t table, uint32_t a, uint32_t b) {
  const uint32_t at = SoundPairTableAt(table, a, b);
  if (at == 0) return kSoundNoRoute;
  const SoundPairElement& e = GuestRef<SoundPairElement>(at);
  return a > b ? e.route_down : e.route_up;
}

void SoundWorkRecordDestroy(uint32_t record) {
  SoundWorkRecord& r = GuestRef<SoundWorkRecord>(record);
  // Frees the arrays from last to first and then the list's nodes; the record's own memory is left
  // to the caller.
  for (uint32_t i = kSoundWorkRecordArrays; i-- > 0;) ArrayFree(r.arrays[i]);
  SoundListFreeAll(record + uint32_t(offsetof(SoundWorkRecord, list)));
}

}  // namespace tarn::sound

/*
 * Issues, resolves and takes back the handles of script arrays over one fixed table. Issuing takes
 * two calls, HandleIndexClaim and then HandleIndexStore, and the entry holds no valid record in
 * between. Free entries below count form a list threaded through the entries themselves, and
 * entries from count upwards are unused. The reset and collector walks rely on both rules to find
 * the records in use.
 */
#include "game/script/handle_index_table.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/script/script_array.h"
#include "game/script/script_vm.h"

namespace tarn::script {

bridge::PlacedGuestGlobal<orvix::guest_ptr<HandleIndexTable>> g_handle_index_table{"script.handle_index_table"};

namespace {

// An array survives a reset of level L when its keep level plus L reaches this.
constexpr int32_t kResetSurvivalLevel = 4;

HandleIndexTable& Table(uint32_t table) { return core::GuestRef<HandleIndexTable>(table); }

// count as the walks may use it: never past the entries.
int32_t IssuedCount(const HandleIndexTable& t) { return std::clamp<int32_t>(t.count, 0, kHandleIndexTableSize); }

}  // namespace

uint32_t HandleIndexTableCreate() {
  const uint32_t table = core::NewLocked(sizeof(HandleIndexTable));
  if (table == 0) {
    ORVIX_LOG_ERROR(ScriptLog(), "HandleIndexTableCreate: no {} bytes for the handle index table",
                    sizeof(HandleIndexTable));
    return 0;
  }
  // With count 0 no entry passes for one in use, so the entries themselves need no clearing.
  Table(table).free_head = kHandleListEnd;
  Table(table).count = 0;
  return table;
}

int32_t HandleIndexOf(uint32_t table, uint32_t handle) {
  if (table == 0) return -1;
  const int32_t index = ScriptHandle::Decode(handle);
  const HandleIndexTable& t = Table(table);
  if (index < 0 || index >= IssuedCount(t)) return -1;
  return t.entries[index].get().free() ? -1 : index;
}

uint32_t HandleToEntry(uint32_t handle) {
  const uint32_t table = *g_handle_index_table;
  const int32_t index = HandleIndexOf(table, handle);
  return index < 0 ? 0 : Table(table).entries[index].get().record();
}

int32_t HandleIndexClaim(uint32_t table) {
  HandleIndexTable& t = Table(table);
  const int32_t head = t.free_head;
  if (head != kHandleListEnd && head >= 0 && head < kHandleIndexTableSize) {
    // The link has to be read before HandleIndexStore overwrites it. With free_head 7 and entry 7
    // linking to 3, the call gives 7 and leaves 3 as the head.
    t.free_head = t.entries[head].get().next_free();
    return head;
  }
  const int32_t count = t.count;
  // The -1 must not reach HandleIndexStore, which uses the index as given.
  if (count < 0 || count >= kHandleIndexTableSize) return -1;
  t.count = count + 1;
  return count;
}

uint32_t HandleIndexStore(uint32_t table, int32_t index, uint32_t record) {
  Table(table).entries[index] = HandleEntry::Record(record);
  return ScriptHandle::Encode(uint16_t(index));
}

void HandleIndexRelease(uint32_t table, int32_t index) {
  HandleIndexTable& t = Table(table);
  t.entries[index] = HandleEntry::Record(0);
  // Keeps listed entries below count. With count 6, releasing 5 only lowers count to 5, while
  // releasing 2 links entry 2 into the list.
  if (index == t.count - 1) {
    t.count = index;
    return;
  }
  t.entries[index] = HandleEntry::FreeLink(t.free_head);
  t.free_head = index;
}

void ScriptArraysReset(uint32_t table, uint8_t level) {
  if (table == 0) return;
  // Going down keeps the remaining indices valid even if destroying an array lowers count.
  for (int32_t index = IssuedCount(Table(table)) - 1; index >= 0; --index) {
    const HandleEntry entry = Table(table).entries[index];
    if (entry.free()) continue;
    // At level 1 an array with keep level 3 survives, as 3 + 1 reaches 4, and one with keep level
    // 2 is destroyed.
    if (int32_t(ArrayRecord(entry.record()).keep_level) + level >= kResetSurvivalLevel) continue;
    ScriptArrayDestroy(table, ScriptHandle::Encode(uint16_t(index)));
  }
}

void GcMarkHandleIndexTable(uint32_t table) {
  if (table < kScriptReferenceMin || !core::GcVisitObject(table)) return;
  HandleIndexTable& t = Table(table);
  for (int32_t index = IssuedCount(t) - 1; index >= 0; --index) {
    const HandleEntry entry = t.entries[index];
    if (entry.free()) continue;
    // Stores the address the mark step returns, so existing handles go on resolving through the
    // same index.
    t.entries[index] = HandleEntry::Record(GcMarkScriptArray(entry.record()));
  }
}

}  // namespace tarn::script

/*
 * Copies one kind's codes from the shared record into result list 0 for scripts, and hands out the
 * record's latch. The record's address is read from its global word at the start of a call, and
 * the list is looked up anew for each code because it may change during the copy.
 */
#include "game/natives/code_list_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/natives/guest_range.h"
#include "game/natives/thread_arguments.h"
#include "game/save/save_manager.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<orvix::guest_ptr<CodeListRecord>> g_code_list_record{"natives.code_list_record"};
bridge::PlacedGuestGlobal<uint8_t> g_active_user_follow{"natives.active_user_follow"};

namespace {

// Kinds count from 1, so 0 must be refused before the subtraction. Callers need only test for
// null.
const CodeKindList* KindList(uint32_t record, uint32_t kind) {
  if (kind < 1 || kind > kCodeListKinds || !GuestReadable(record, sizeof(CodeListRecord))) return nullptr;
  return &core::GuestRef<CodeListRecord>(record).kinds[kind - 1];
}

// Another user's code becomes kCodeNoUser; the user byte is cleared either way. A user byte of
// 0x80 or more never matches the signed index.
uint32_t ForActiveUser(uint32_t code) {
  // With active user 1, 0x0105 becomes 0x05 and 0x0205 becomes 0xFF; bits 16 and up are kept.
  const int32_t user = int32_t((code >> 8) & 0xFF);
  if (user != int32_t(*save::g_active_user_index)) code = (code & ~0xFFu) | kCodeNoUser;
  return code & ~0xFF00u;
}

uint32_t CollectCodes(uint32_t kind) {
  const uint32_t record = *g_code_list_record;
  const CodeKindList* list = KindList(record, kind);
  if (list == nullptr || list->count == 0) return 0;
  ResultListStore(ResultList::kWords, 0, list->count);
  // The count is read again each round: the lists may be filled meanwhile.
  for (uint8_t e = 0; e < CodeListCount(record, kind); ++e) {
    uint32_t g = CodeListGet(record, e, kind);
    // A zero code ends the copy, as does an element that is gone or unreadable, so word 0 may
    // exceed the number of codes stored.
    if (g == 0) break;
    if (*g_active_user_follow != 0) g = ForActiveUser(g);
    // Element 0 goes to word 1 and element 126 to word 127; later ones are read but not stored.
    if (e < kCodeListCopied) ResultListStore(ResultList::kWords, uint32_t(e) + 1, g);
  }
  return 1;
}

}  // namespace

uint32_t CodeListCount(uint32_t record, uint32_t kind) {
  const CodeKindList* list = KindList(record, kind);
  return list != nullptr ? list->count : 0;
}

uint32_t CodeListGet(uint32_t record, uint32_t i, uint32_t kind) {
  const CodeKindList* list = KindList(record, kind);
  if (list == nullptr || i >= list->count) return 0;
  const uint32_t at = list->data + 4 * i;
  return GuestReadable(at, 4) ? uint32_t(core::GuestRef<orvix::be<uint32_t>>(at)) : 0;
}

uint32_t NativeCollectCodes1() { return CollectCodes(1); }
TARN_GUEST_FUNCTION(NativeCollectCodes1);

uint32_t NativeCollectCodes2() { return CollectCodes(2); }
TARN_GUEST_FUNCTION(NativeCollectCodes2);

uint32_t NativeCollectCodes3() { return CollectCodes(3); }
TARN_GUEST_FUNCTION(NativeCollectCodes3);

uint32_t NativeTakeCodeLatch() {
  const uint32_t record = *g_code_list_record;
  // Taking the latch also clears it, so the record must be writable, not just readable.
  if (!GuestWritable(record, sizeof(CodeListRecord))) return 0;
  CodeListRecord& r = core::GuestRef<CodeListRecord>(record);
  const uint8_t v = r.latch;
  r.latch = 0;
  return v;
}
TARN_GUEST_FUNCTION(NativeTakeCodeLatch);

}  // namespace tarn::natives

/*
 * Forwards script calls to the save manager, choosing the operation by its slot number in the
 * manager's class table. A native passes its slot and arguments to CallSave, which has
 * SaveOperation look the entry up and then invokes it with the manager put in front of the
 * arguments. Natives that return text pass the answer through TextResult, which turns it into
 * string cells and, for some slots, frees the source. Natives that take text release the string
 * after the call. Nothing is cached between calls: manager and table are read anew for each one.
 */
#include "game/natives/save_service_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/guest_range.h"
#include "game/natives/text_natives.h"
#include "game/natives/user_service_texts.h"
#include "game/save/save_manager.h"
#include "game/script/string_cell_pool.h"
#include "game/core/core_log.h"

namespace tarn::natives {
namespace {

using orvix::be;

// All bits set, which reads as -1 in a signed word; slots 15 and 16 receive it as their last
// argument.
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// The operation at slot of the save manager's class table, or 0 (logged) without a manager or
// an operation there.
uint32_t SaveOperation(uint32_t slot) {
  // The manager's first word is read below, so a null or unreadable manager has to end the lookup
  // here.
  const uint32_t manager = *save::g_save_manager;
  if (manager == 0 || !GuestReadable(manager, 4)) {
    ORVIX_LOG_WARN(core::CoreLog(), "save native of slot {}: no save service", slot);
    return 0;
  }
  // The manager's first word is the table's address, and the entries are big-endian words of 4
  // bytes: slot 24 lies at table + 96. An entry that cannot be read counts as an empty one.
  const uint32_t table = core::GuestRef<be<uint32_t>>(manager);
  const uint32_t operation = GuestReadable(table + 4 * slot, 4) ? uint32_t(core::GuestRef<be<uint32_t>>(table + 4 * slot)) : 0;
  if (operation == 0) ORVIX_LOG_WARN(core::CoreLog(), "save native: slot {} holds no operation", slot);
  return operation;
}

// The 0 returned without an operation looks the same as an operation that answered 0; only the
// logged warning tells them apart.
template <typename... Args>
uint32_t CallSave(uint32_t slot, Args... args) {
  const uint32_t operation = SaveOperation(slot);
  if (operation == 0) return 0;
  return bridge::GuestInvoke<uint32_t>(operation, uint32_t(*save::g_save_manager), args...);
}

// The operation's text as new cells; 0 for no text; exhausted when no cells are free. A heap text
// is freed once copied (only a text it is: an answer that is none is not the operation's block).
uint32_t TextResult(uint32_t text, bool heap_text, uint32_t exhausted) {
  // A call that found no operation also arrives here as 0, so it gives 0 and not the exhausted
  // text.
  if (text == 0 || !WideTextLength(text)) return 0;
  const uint32_t cells = WideTextToCells(text);
  // The copy must come first, since it reads the block freed here. The block is freed even when no
  // cells were available, so running out of cells does not leak it.
  if (heap_text) core::HeapFreeLocked(text);
  return cells != 0 ? cells : exhausted;
}

}  // namespace

// The first parameter is unnamed because its value is dropped: a call with (x, p1, p2, p3, p4, p5)
// reaches slot 1 as (manager, p1, p2, p3, p4, p5), still six words.
uint32_t NativeSaveOp1(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(1, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp1);

uint32_t NativeSaveOp2(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(2, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp2);

uint32_t NativeSaveOp3(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(3, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp3);

uint32_t NativeSaveOp4(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(4, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp4);

uint32_t NativeSaveOp24(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(24, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp24);

uint32_t NativeSaveOp25(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(25, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp25);

uint32_t NativeSaveOp26(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(26, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp26);

uint32_t NativeSaveOp27(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(27, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp27);

uint32_t NativeSaveOp28(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(28, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp28);

uint32_t NativeSaveOp33(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(33, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp33);

uint32_t NativeSaveOp34(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(34, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp34);

uint32_t NativeSaveOp35(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(35, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp35);

uint32_t NativeSaveOp36(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return CallSave(36, p1, p2, p3, p4, p5);
}
TARN_GUEST_FUNCTION(NativeSaveOp36);

// Unlike the six-position natives, no argument is dropped here: (a, b) becomes (manager, a, b), so
// the operation gets one word more than the script passed.
uint32_t NativeSaveOp8(uint32_t a, uint32_t b) { return CallSave(8, a, b); }
TARN_GUEST_FUNCTION(NativeSaveOp8);

uint32_t NativeSaveOp11(uint32_t a, uint32_t b) { return CallSave(11, a, b); }
TARN_GUEST_FUNCTION(NativeSaveOp11);

uint32_t NativeSaveOp13(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return CallSave(13, a, b, c, d); }
TARN_GUEST_FUNCTION(NativeSaveOp13);

uint32_t NativeSaveOp14(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return CallSave(14, a, b, c, d); }
TARN_GUEST_FUNCTION(NativeSaveOp14);

uint32_t NativeSaveOp17(uint32_t a) { return CallSave(17, a); }
TARN_GUEST_FUNCTION(NativeSaveOp17);

uint32_t NativeSaveOp18(uint32_t a) { return CallSave(18, a); }
TARN_GUEST_FUNCTION(NativeSaveOp18);

uint32_t NativeSaveOp21(uint32_t a) { return CallSave(21, a); }
TARN_GUEST_FUNCTION(NativeSaveOp21);

uint32_t NativeSaveOp30(uint32_t a) { return CallSave(30, a); }
TARN_GUEST_FUNCTION(NativeSaveOp30);

uint32_t NativeSaveOp31(uint32_t a) { return CallSave(31, a); }
TARN_GUEST_FUNCTION(NativeSaveOp31);

uint32_t NativeSaveOp32(uint32_t a) { return CallSave(32, a); }
TARN_GUEST_FUNCTION(NativeSaveOp32);

// With false the operation's text is copied but not freed. The flag has to match who owns the
// block: true for a text the service keeps would free it under the service, false for one handed
// over would leak it.
uint32_t NativeSaveGetText5(uint32_t a) { return TextResult(CallSave(5, a), false, WideFallbackText()); }
TARN_GUEST_FUNCTION(NativeSaveGetText5);

uint32_t NativeSaveGetText6(uint32_t a) { return TextResult(CallSave(6, a), true, WideFallbackText()); }
TARN_GUEST_FUNCTION(NativeSaveGetText6);

uint32_t NativeSaveGetText7(uint32_t a) { return TextResult(CallSave(7, a), true, WideFallbackText()); }
TARN_GUEST_FUNCTION(NativeSaveGetText7);

uint32_t NativeSaveGetText10(uint32_t a, uint32_t b) { return TextResult(CallSave(10, a, b), false, WideFallbackText()); }
TARN_GUEST_FUNCTION(NativeSaveGetText10);

// The first position is dropped as in the plain six-position natives; the answer is then copied
// and its heap block freed.
uint32_t NativeSaveGetText22(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return TextResult(CallSave(22, p1, p2, p3, p4, p5), true, WideFallbackText());
}
TARN_GUEST_FUNCTION(NativeSaveGetText22);

// Differs from slot 22 in what the script gets when no cells are free: the second empty text, not
// the fallback text.
uint32_t NativeSaveGetText23(uint32_t, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
  return TextResult(CallSave(23, p1, p2, p3, p4, p5), true, SecondEmptyWideText());
}
TARN_GUEST_FUNCTION(NativeSaveGetText23);

void NativeSaveSetText9(uint32_t a, uint32_t text) {
  CallSave(9, a, text);
  // The release must follow the call, because the operation is given this same text. It also runs
  // when CallSave found no operation, so the argument does not stay held on that path.
  script::StringTempRelease(text);
}
TARN_GUEST_FUNCTION(NativeSaveSetText9);

void NativeSaveSetText29(uint32_t a, uint32_t text) {
  CallSave(29, a, text);
  script::StringTempRelease(text);
}
TARN_GUEST_FUNCTION(NativeSaveSetText29);

uint32_t NativeSaveUseText12(uint32_t text) {
  // The answer is kept in a local so that the text can be released between the call and the
  // return.
  const uint32_t result = CallSave(12, text);
  script::StringTempRelease(text);
  return result;
}
TARN_GUEST_FUNCTION(NativeSaveUseText12);

uint32_t NativeSaveUseText20(uint32_t text) {
  const uint32_t result = CallSave(20, text);
  script::StringTempRelease(text);
  return result;
}
TARN_GUEST_FUNCTION(NativeSaveUseText20);

uint32_t NativeSaveUseText15(uint32_t text, uint32_t b, uint32_t c) {
  // The script supplies three arguments and the fourth is fixed here, so the operation gets five
  // words in all, the manager first.
  const uint32_t result = CallSave(15, text, b, c, kNoPosition);
  script::StringTempRelease(text);
  return result;
}
TARN_GUEST_FUNCTION(NativeSaveUseText15);

uint32_t NativeSaveUseText16(uint32_t text, uint32_t b, uint32_t c) {
  const uint32_t result = CallSave(16, text, b, c, kNoPosition);
  script::StringTempRelease(text);
  return result;
}
TARN_GUEST_FUNCTION(NativeSaveUseText16);

}  // namespace tarn::natives

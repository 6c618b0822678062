/*
 * Looks up one system event by its kind and copies its value into the thread's word results,
 * either whole or byte by byte. The numbered natives differ only in the kind they pass and in
 * which of the two helpers they use.
 */
#include "game/natives/key_table_natives.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/system_notify.h"
#include "game/natives/thread_arguments.h"

namespace tarn::natives {

namespace {

uint32_t KeyWord(uint32_t key) {
  const uint32_t event = core::KeyTableFind(key);
  if (event == 0) return 0;
  // Stored only after the event is found, so on an answer of 0 the list still holds its earlier
  // content.
  ResultListStore(ResultList::kWords, 0, core::GuestRef<core::SystemEvent>(event).value.word);
  return 1;
}

uint32_t KeyBytes(uint32_t key) {
  const uint32_t event = core::KeyTableFind(key);
  if (event == 0) return 0;
  const core::SystemEvent& e = core::GuestRef<core::SystemEvent>(event);
  // Each byte takes a word of its own: the value 0x01020304 gives the words 1, 2, 3 and 4.
  for (uint32_t i = 0; i < 4; ++i) ResultListStore(ResultList::kWords, i, e.value.flags[i]);
  return 1;
}

}  // namespace

uint32_t NativeKeyWord0() { return KeyWord(0); }
TARN_GUEST_FUNCTION(NativeKeyWord0);
uint32_t NativeKeyBytes1() { return KeyBytes(1); }
TARN_GUEST_FUNCTION(NativeKeyBytes1);
uint32_t NativeKeyWord2() { return KeyWord(2); }
TARN_GUEST_FUNCTION(NativeKeyWord2);
uint32_t NativeKeyBytes3() { return KeyBytes(3); }
TARN_GUEST_FUNCTION(NativeKeyBytes3);
uint32_t NativeKeyWord4() { return KeyWord(4); }
TARN_GUEST_FUNCTION(NativeKeyWord4);
uint32_t NativeKeyBytes5() { return KeyBytes(5); }
TARN_GUEST_FUNCTION(NativeKeyBytes5);

}  // namespace tarn::natives

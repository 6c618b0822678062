#include "game/natives/counter_text_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/locale.h"
#include "game/core/string_widening.h"
#include "game/natives/user_service_texts.h"
#include "game/script/string_cell_pool.h"
#include "game/sound/sound_front_end.h"
#include "game/sound/sound_package_loader.h"
#include "orvix/console/formatted_text.h"

namespace tarn::natives {
namespace {

// The grouped number, then the suffix: room for both and a terminator.
constexpr uint32_t kCountBufferBytes = core::kGroupedNumberBytes + sizeof(kCountOverflowSuffix);
// The longest name text of the localized sound data read.
constexpr uint32_t kSoundNameBound = 64;

// New cells for n characters holding the narrow text at text, widened; the second empty text when
// none are free.
uint32_t WidenedCells(int32_t n, uint32_t text) {
  const uint32_t cells = script::StringTempAllocWide(n);
  if (cells == 0) return SecondEmptyWideText();
  core::NarrowToWideCopy(cells, text);
  return cells;
}

}  // namespace

uint32_t NativeFormatCount(int32_t value, int32_t limit) {
  bridge::GuestStackFrame frame;
  const uint32_t buffer = frame.Allocate(kCountBufferBytes);
  const int32_t n = int32_t(std::to_string(value).size());
  if (value < limit) {
    core::FormatNumberGrouped(value, buffer);
    return WidenedCells(n + 1, buffer);
  }
  core::FormatNumberGrouped(limit, buffer);
  char* text = &core::GuestRef<char>(buffer);
  const size_t grouped = strnlen(text, core::kGroupedNumberBytes);
  std::memcpy(text + grouped, kCountOverflowSuffix, sizeof(kCountOverflowSuffix));
  const int32_t needed = int32_t(grouped + sizeof(kCountOverflowSuffix) - 1);
  return WidenedCells(std::max(n + 2, needed), buffer);
}
TARN_GUEST_FUNCTION(NativeFormatCount);

uint32_t NativeSoundLoadLocalized() {
  const uint32_t name = sound::SoundLocalizedLoad(*sound::g_sound_manager);
  const std::optional<std::string> text = orvix::console::ReadGuestText(name, kSoundNameBound);
  if (!text) return SecondEmptyWideText();
  return WidenedCells(int32_t(text->size()), name);
}
TARN_GUEST_FUNCTION(NativeSoundLoadLocalized);

}  // namespace tarn::natives

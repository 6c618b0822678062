// Any text as the game's command line: the options' scan must end cleanly, leave a terminated
// archive name of at most 127 characters in its field and write nothing outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/core/guest_ref.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace {

constexpr size_t kMaxCommandLine = 4096;
constexpr uint8_t kSentinel = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn::app;
  static tarn::test::GuestProgram program("command line fuzz");
  AppTextsStaticInit();
  size = size < kMaxCommandLine ? size : kMaxCommandLine;
  const uint32_t text = orvix::console::GuestMalloc(uint32_t(size + 1));
  const uint32_t app = orvix::console::GuestMalloc(sizeof(AppObject));
  if (text == 0 || app == 0) std::abort();
  std::memcpy(&tarn::core::GuestRef<uint8_t>(text), data, size);
  tarn::core::GuestRef<uint8_t>(text + uint32_t(size)) = 0;
  AppObject& a = tarn::core::GuestRef<AppObject>(app);
  std::memset(&a, kSentinel, sizeof(AppObject));
  a.archive_name[0] = 0;
  AppParseCommandLine(app, text);
  if (strnlen(a.archive_name, kAppTextBytes) > kAppTextMaxLength) std::abort();
  const uint8_t* after = reinterpret_cast<const uint8_t*>(&a) + offsetof(AppObject, archive_name) + kAppTextBytes;
  for (const uint8_t* p = after; p < reinterpret_cast<const uint8_t*>(&a) + sizeof(AppObject); ++p) {
    if (*p != kSentinel) std::abort();
  }
  orvix::console::GuestFree(app);
  orvix::console::GuestFree(text);
  return 0;
}

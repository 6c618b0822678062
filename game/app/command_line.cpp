// The command-line options and the texts of the game's data that they are read with.
#include <cstring>

#include "bridge/guest_function.h"
#include "game/app/app_entry.h"
#include "game/app/app_object.h"
#include "game/core/guest_ref.h"
#include "orvix/console/formatted_text.h"

namespace tarn::app {

// Holds kNoStartId from AppTextsStaticInit until a command line with the start option replaces it.
bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_start_id{"app.start_id"};
bridge::PlacedGuestGlobal<AppTexts> g_app_texts{"app.texts"};

namespace {

template <size_t N, size_t M>
void StoreText(char (&field)[N], const char (&text)[M]) {
  // M counts the closing zero, so a text of 4 letters needs a field of at least 5.
  static_assert(M <= N, "the text does not fit its field");
  std::memcpy(field, text, M);
}

// The guest address of one of the texts.
uint32_t Text(size_t offset) { return g_app_texts.address() + uint32_t(offset); }

}  // namespace

// Has to run before AppParseCommandLine, which hands these texts to the guest string functions by
// address.
void AppTextsStaticInit() {
  AppTexts& t = *g_app_texts;
  t = {};
  StoreText(t.archive_option, kArchiveOption);
  StoreText(t.archive_format, kArchiveFormat);
  StoreText(t.start_id_option, kStartIdOption);
  StoreText(t.start_id_format, kStartIdFormat);
  StoreText(t.default_command_line, kDefaultCommandLine);
  StoreText(t.built_in_target, kBuiltInTarget);
  StoreText(t.launch_data_program, kLaunchDataProgram);
  StoreText(t.launch_data, kLaunchData);
  *g_start_id = kNoStartId;
}
TARN_GUEST_FUNCTION(AppTextsStaticInit);

void AppParseCommandLine(uint32_t app, uint32_t command_line) {
  using orvix::console::GuestSscanf;
  using orvix::console::GuestStrstr;
  const uint32_t name = app + uint32_t(offsetof(AppObject, archive_name));
  const uint32_t archive = GuestStrstr(command_line, Text(offsetof(AppTexts, archive_option)));
  // The scan starts at the option itself, not behind it, so the format has to cover the option's
  // text as well. Without the option the default command line is scanned in its place.
  GuestSscanf(archive != 0 ? archive : Text(offsetof(AppTexts, default_command_line)),
              Text(offsetof(AppTexts, archive_format)), name);
  // There is no default here: without the option g_start_id keeps its value.
  if (const uint32_t start = GuestStrstr(command_line, Text(offsetof(AppTexts, start_id_option))); start != 0) {
    GuestSscanf(start, Text(offsetof(AppTexts, start_id_format)), g_start_id.address());
  }
}

}  // namespace tarn::app

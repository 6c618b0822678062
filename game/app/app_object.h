// The application object: the 288-byte record through which the game's entry, its run loop,
// start-up, shutdown and the hand-over to another program of the disc talk to each other. It comes
// from the console's system heap, so the collector never moves it; the script native that asks
// for a hand-over writes the hand-over fields directly, through the global pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

inline constexpr uint32_t kAppTextBytes = 128;  // 127 characters and the terminator
inline constexpr uint32_t kAppTextMaxLength = kAppTextBytes - 1;

struct AppObject {
  uint8_t unknown0[8];
  orvix::be<uint32_t> main_view;     // render::ViewRecord
  char archive_name[kAppTextBytes];  // first byte 0: none
  uint8_t unknown140[2];
  uint8_t quit;
  uint8_t unknown143[10];
  uint8_t loop_mode;             // AppLoopMode
  uint8_t hand_over_requested;   // written by the script's hand-over request
  uint8_t target_given;          // target_path holds the program to start
  char target_path[kAppTextBytes];
  uint8_t keep_picture;          // the last picture stays on the display during the launch
  uint8_t reserved;
  uint8_t unknown286[2];
};
static_assert(offsetof(AppObject, main_view) == 8 && offsetof(AppObject, archive_name) == 12);
static_assert(offsetof(AppObject, quit) == 142 && offsetof(AppObject, loop_mode) == 153);
static_assert(offsetof(AppObject, hand_over_requested) == 154 && offsetof(AppObject, target_given) == 155);
static_assert(offsetof(AppObject, target_path) == 156 && offsetof(AppObject, keep_picture) == 284);
static_assert(offsetof(AppObject, reserved) == 285 && sizeof(AppObject) == 288);

struct AppLoopMode {
  static constexpr uint8_t kJobs = 0;        // the archive opened: job and world passes
  static constexpr uint8_t kRenderOnly = 1;  // no archive: render-only passes
};

// The application object; set just before the run loop starts and never cleared.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kAppObject{0x828F1280};

inline constexpr int32_t kNoStartId = -1;
extern bridge::PlacedGuestGlobal<orvix::be<int32_t>> g_start_id;  // from the command line, kNoStartId without

inline constexpr uint32_t kLaunchDataBytes = 16;

// Texts of the game's data: the command-line options with their scan formats, the command line
// used when the platform supplies none, and what a hand-over starts and hands on.
struct AppTexts {
  char archive_option[16];
  char archive_format[24];  // reads at most kAppTextMaxLength characters
  char start_id_option[16];
  char start_id_format[16];
  char default_command_line[64];
  char built_in_target[kAppTextBytes];
  char launch_data_program[kAppTextBytes];  // compared with the upper-cased target
  char launch_data[kLaunchDataBytes];
};
extern bridge::PlacedGuestGlobal<AppTexts> g_app_texts;

inline constexpr char kArchiveOption[] = "-archive";
inline constexpr char kArchiveFormat[] = "-archive %127s";
inline constexpr char kStartIdOption[] = "-start";
inline constexpr char kStartIdFormat[] = "-start %x";  // hexadecimal, with or without 0x
inline constexpr char kDefaultCommandLine[] = "-archive game:\\Brumo.big";
inline constexpr char kBuiltInTarget[] = "game:\\default.xex";  // the front end
inline constexpr char kLaunchDataProgram[] = "GAME:\\DEFAULT.XEX";
inline constexpr char kLaunchData[] = "campaign";
static_assert(sizeof(kArchiveFormat) <= sizeof(AppTexts::archive_format));
static_assert(sizeof(kDefaultCommandLine) <= sizeof(AppTexts::default_command_line));
static_assert(sizeof(kLaunchData) <= kLaunchDataBytes);

// The game-mode record; start-up and shutdown clear its second and third words.
struct GameModeRecord {
  orvix::be<uint32_t> words[3];
};
extern bridge::PlacedGuestGlobal<GameModeRecord> g_game_mode;
inline void GameModeRecordClear() {
  g_game_mode->words[1] = 0;
  g_game_mode->words[2] = 0;
}

// Static initialiser: the texts, and the start id kNoStartId.
void AppTextsStaticInit();

}  // namespace tarn::app

// What the game's entry and start-up call of the console's libraries: the title's command line, the
// run-time library's trivial routines that the native table shares, the movie-sound set-up call,
// and the launch of another program of the disc.
#pragma once

#include <cstdint>

namespace orvix::console {

// The guest address of the title's command line (the "title_command_line" setting, copied into
// the run-time library's heap once per guest memory), or 0 when there is none.
uint32_t GuestGetCommandLine();

// The run-time library's shared trivial routines.
void GuestEmptyFunction();
uint32_t GuestReturnZero();
uint32_t GuestReturnOne();
int32_t GuestReturnMinusOne();
// The game data's fixed float constant.
inline constexpr float kGuestFloatConst = 1.0f;
float GuestReturnFloatConst();

// The console audio library's set-up is AudioEngineInit (orvix/console/audio.h).
// The movie codec's choice of its sound output routine (a guest routine); non-zero on success.
uint32_t MovieSoundOutputSelect(uint32_t routine, uint32_t reserved);
// The routine the last MovieSoundOutputSelect chose, 0 before.
uint32_t MovieSoundOutputRoutine();

// The launch flags of the two system programs that GuestLaunchImage knows by name.
inline constexpr uint32_t kLaunchSystemMenu = 0x2;
inline constexpr uint32_t kLaunchSystemSettings = 0x100;
inline constexpr uint32_t kLaunchPathMax = 260;

// Launches the program at path (a guest text): one of the system names becomes an empty path with
// its flag, then XamLoaderLaunchTitle. Does not return on a guest thread of the title.
void GuestLaunchImage(uint32_t path, uint32_t flags);
// Keeps path, flags and the launch data of XamLoaderSetLaunchData in the system module and ends
// the title, whose end starts the program at the path. A path that is not a readable text of at
// most kLaunchPathMax characters is refused (logged) and the title goes on; on a thread that is not
// the title's the call stores and returns.
void XamLoaderLaunchTitle(uint32_t path, uint32_t flags);

}  // namespace orvix::console

// The console loader's hand-over across the disc's programs: when the title ends after asking the
// loader for another disc executable, the host program of that executable is started after this
// one with the launch data in a file; the started program reads the file back into its loader
// state before its title runs, and deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::kernel {
class XamModule;
}

namespace tarn::loader {

// The file handed from one program to the next: the flags word in host order, the has-data byte,
// then the data.
struct LaunchDataFile {
  uint32_t flags = 0;
  bool has_data = false;
  std::vector<uint8_t> data;
};

// Launch data is a small block; a file holding more than this is not one that a program wrote.
inline constexpr size_t kLaunchDataLimit = 0x10000;

// Reads the launch state named by `tarn_launch_data` into the "xam.xex" module and deletes the
// file when a hand-off wrote it (IsOwnLaunchDataFile); nothing when the setting is empty. A file
// that is refused is never deleted.
void RestoreLaunchData();
// Whether path is a file as WriteLaunchDataFile leaves it: its name pattern in the temporary
// folder, a regular file of this user with mode 0600.
bool IsOwnLaunchDataFile(const std::filesystem::path& path);
// Starts the program that the title asked the loader for, after this one; at most once per
// process. The caller exits afterwards.
void HandOff();

// What HandOff does with the loader state: chooses the program (the front end when the asked one
// is missing), writes the launch-data file and starts the program. False when nothing was started;
// the file is then removed again.
bool StartRequestedProgram(const orvix::kernel::XamModule& xam);
// The host program of a disc executable's lower-case name; empty when it has none.
std::filesystem::path ProgramFor(std::string_view disc_executable);
// The hand-off's arguments from this run's: without `tarn_launch_data`, and with each log file
// renamed for the next program (program_stem) started at time_of_day ("HHMMSS").
std::vector<std::string> HandOffArguments(const std::vector<std::string>& own_arguments,
                                          std::string_view program_stem, std::string_view time_of_day);
// Writes the file under an unpredictable new name in the temporary folder, readable by this user
// only; its path, or nothing (logged) when it could not be written whole or the data is too large.
std::optional<std::filesystem::path> WriteLaunchDataFile(const LaunchDataFile& launch);
// Reads a launch-data file without following a link; a short file fills what it holds. Nothing
// (logged) when it cannot be opened as a regular file or holds more than any launch data.
std::optional<LaunchDataFile> ReadLaunchDataFile(const std::filesystem::path& path);

}  // namespace tarn::loader

// The running system's release, for the lowest system an update names: the version and name that
// /etc/os-release gives, and the numeric ordering of version texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarn::launcher {

struct SystemRelease {
  std::string name;     // NAME, "Linux" when the file names none
  std::string version;  // VERSION_ID as major.minor.patch, missing numbers as 0; "0.0.0" without one
};

SystemRelease systemRelease(const std::filesystem::path& osRelease = "/etc/os-release");

// True when `a` orders before `b`, runs of digits compared as numbers (14.9 before 14.10) and
// everything else character by character; a text orders before any longer one it begins.
bool versionOrdersBefore(std::string_view a, std::string_view b);

}  // namespace tarn::launcher

// Host folders of the program, and the title's file names: the console's names are matched
// without regard to case, as its file system does.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvix::filesystem {

// The running executable's path.
std::filesystem::path GetExecutablePath();
// The folder of the running executable.
std::filesystem::path GetExecutableFolder();
// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path GetUserFolder();

// root / relative with each component of relative matched to an existing entry without regard to
// ASCII case (an exact match first). relative uses '/' or '\' between components. The path as far
// as it exists, then the rest as given; nothing when relative is absolute or climbs out of root
// (a ".." component).
std::optional<std::filesystem::path> ResolveCaseInsensitive(const std::filesystem::path& root,
                                                            std::string_view relative);

}  // namespace orvix::filesystem

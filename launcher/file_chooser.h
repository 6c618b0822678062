// The launcher's own chooser of a disc image or an extracted disc folder, drawn in its window:
// the folders and image files of one folder at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarn::launcher {

inline constexpr std::string_view kImageExtension = ".iso";
// A folder with more entries shows only this many.
inline constexpr size_t kMaxChooserEntries = 10000;

struct ChooserEntry {
  std::string name;
  bool folder = false;
};

// The folders (first) and image files of `folder`, each group by name; hidden entries left out, and
// so is anything under an image's name that is not a regular file (a pipe would block its reader).
std::vector<ChooserEntry> listChoices(const std::filesystem::path& folder);

class FileChooser {
 public:
  explicit FileChooser(std::filesystem::path folder) { open(std::move(folder)); }

  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<ChooserEntry>& entries() const { return entries_; }
  std::optional<size_t> selected() const { return selected_; }

  // Shows `folder`; a folder that cannot be listed shows empty.
  void open(std::filesystem::path folder);
  void up() { open(folder_.parent_path()); }
  void select(size_t index);
  // Enters the entry when it is a folder; the chosen path when it is an image.
  std::optional<std::filesystem::path> activate(size_t index);
  // What "Preparar" chooses: the selected entry, else the folder shown.
  std::filesystem::path choice() const;

 private:
  std::filesystem::path folder_;
  std::vector<ChooserEntry> entries_;
  std::optional<size_t> selected_;
};

}  // namespace tarn::launcher

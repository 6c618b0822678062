/*
 * Reads one folder at a time into a sorted list and keeps path, list and selection in step. open()
 * replaces all three together, and activate() goes through it to enter a subfolder. A stored index
 * therefore refers to the list now shown, which choice() relies on.
 */
#include "launcher/file_chooser.h"

#include <algorithm>
#include <system_error>

#include "launcher/disc_media.h"

namespace tarn::launcher {

namespace fs = std::filesystem;

std::vector<ChooserEntry> listChoices(const fs::path& folder) {
  std::vector<ChooserEntry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::directory_iterator() && entries.size() < kMaxChooserEntries; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    // Kept apart from the loop's error, so that an entry whose type cannot be read is skipped and
    // does not end the listing.
    std::error_code kind;
    if (it->is_directory(kind)) {
      entries.push_back({name, true});
    } else if (it->is_regular_file(kind) && DiscMedia::foldCase(it->path().extension().string()) == kImageExtension) {
      entries.push_back({name, false});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const ChooserEntry& a, const ChooserEntry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.name < b.name;
  });
  return entries;
}

void FileChooser::open(fs::path folder) {
  folder_ = folder.empty() ? fs::path("/") : std::move(folder);
  entries_ = listChoices(folder_);
  // An index kept from the previous folder could lie past the end of the new list, and choice()
  // indexes without a check.
  selected_.reset();
}

void FileChooser::select(size_t index) {
  if (index < entries_.size()) selected_ = index;
}

std::optional<fs::path> FileChooser::activate(size_t index) {
  if (index >= entries_.size()) return std::nullopt;
  const ChooserEntry entry = entries_[index];
  if (entry.folder) {
    open(folder_ / entry.name);
    return std::nullopt;
  }
  return folder_ / entry.name;
}

fs::path FileChooser::choice() const { return selected_ ? folder_ / entries_[*selected_].name : folder_; }

}  // namespace tarn::launcher

// The settings dialog over the application's own settings file: the settings that the file sets,
// with their values, help and defaults; the user edits them, and Save applies them and writes them
// back into the file in place, keeping the rest of it (comments, order, other tables).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "orvix/cvar.h"
#include "orvix/ui/imgui_drawer.h"

namespace orvix::ui {

class SettingsDialog final : public ImGuiDialog {
 public:
  // Reads config_path now; a missing or malformed file leaves nothing to edit, said in the dialog.
  SettingsDialog(ImGuiDrawer* imgui_drawer, std::filesystem::path config_path);
  void OnDraw(ImGuiIO& io) override;

  struct Entry {
    std::string name;
    cvar::FlagType type = cvar::FlagType::kString;
    std::string category;
    std::string help;
    std::string default_text;
    std::string text;  // the value being edited
  };
  const std::vector<Entry>& entries() const { return entries_; }
  Entry* FindEntry(std::string_view name);
  // Applies the edited values to the settings and writes those that the settings accepted into the
  // file; false (with status()) when a value was refused or the file could not be written.
  bool Save();
  const std::string& status() const { return status_; }

 private:
  void Load();

  std::filesystem::path config_path_;
  std::vector<Entry> entries_;
  std::string status_;
};

}  // namespace orvix::ui

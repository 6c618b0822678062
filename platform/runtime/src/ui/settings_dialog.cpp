/*
 * An ImGui dialog that edits the settings a TOML file already sets and writes them back into the
 * same text, so comments and layout outside the values survive. Load lists the file's keys that
 * the settings registry knows, with their live values. Save applies the edited texts to the
 * registry, reads the file again, replaces the values of the accepted entries and swaps in the new
 * file. Both report to OnDraw through status_.
 */
#include "orvix/ui/settings_dialog.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <toml++/toml.h>

#include <fmt/format.h>

#include "cvar/settings_toml.h"
#include "orvix/base/file_io.h"
#include "orvix/log.h"

namespace orvix::ui {
namespace {

// The table of the logging configuration; its keys are not settings.
constexpr std::string_view kLogCategoriesTable = "log_categories";

// Byte offset of a toml++ position (1-based line, 1-based column in code points) in text.
size_t OffsetOf(std::string_view text, const toml::source_position& position) {
  size_t offset = 0;
  for (uint32_t line = 1; line < position.line && offset < text.size(); ++offset) {
    if (text[offset] == '\n') ++line;
  }
  for (uint32_t column = 1; column < position.column && offset < text.size(); ++column) {
    // One column is a lead byte plus its UTF-8 continuation bytes (10xxxxxx), so an accented
    // letter of two bytes counts once.
    ++offset;
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
  }
  return offset;
}

std::string QuoteTomlString(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // The cast keeps bytes of 0x80 and above from looking negative and being escaped; UTF-8
        // passes through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          quoted += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// The TOML text of a setting's printed value.
std::string TomlLiteral(cvar::FlagType type, const std::string& printed) {
  switch (type) {
    case cvar::FlagType::kBool: return cvar::ParseBool(printed) ? "true" : "false";
    case cvar::FlagType::kString: return QuoteTomlString(printed);
    case cvar::FlagType::kDouble: {
      double value = 0;
      if (!cvar::ParseDouble(printed, &value)) return QuoteTomlString(printed);
      if (std::isnan(value)) return "nan";
      if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
      std::string text = printed;
      // TOML would read a bare 5 as an integer, so it becomes 5.0; 1e9 is already a float and
      // stays.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return text;
    }
    default: return printed;
  }
}

// Where a key's value sits in the parsed file: at the top or in a table of one level.
const toml::node* FindValue(const toml::table& root, std::string_view name) {
  // A value at the top wins over one of the same name inside a table.
  if (const toml::node* node = root.get(name); node && !node->is_table()) return node;
  for (auto&& [key, node] : root) {
    if (key.str() == kLogCategoriesTable) continue;
    if (const toml::table* table = node.as_table()) {
      if (const toml::node* value = table->get(name); value && !value->is_table()) return value;
    }
  }
  return nullptr;
}

}  // namespace

SettingsDialog::SettingsDialog(ImGuiDrawer* imgui_drawer, std::filesystem::path config_path)
    : ImGuiDialog(imgui_drawer), config_path_(std::move(config_path)) {
  Load();
}

void SettingsDialog::Load() {
  entries_.clear();
  std::error_code missing;
  // The error_code overload does not throw; a check that fails counts as a missing file.
  if (!std::filesystem::exists(config_path_, missing)) {
    status_ = fmt::format("No settings file at {}", config_path_.string());
    return;
  }
  std::string error;
  const std::optional<toml::table> root = cvar::detail::ReadSettingsToml(config_path_, &error);
  if (!root) {
    status_ = fmt::format("Settings file not loaded: {}", error);
    return;
  }
  // In the order of the file, which the table's iteration does not keep.
  std::vector<std::pair<uint32_t, std::string>> found;
  for (auto&& [key, node] : *root) {
    if (const toml::table* table = node.as_table()) {
      if (key.str() == kLogCategoriesTable) continue;
      for (auto&& [inner_key, inner_node] : *table) {
        if (!inner_node.is_table()) found.emplace_back(inner_node.source().begin.line, inner_key.str());
      }
    } else {
      found.emplace_back(node.source().begin.line, key.str());
    }
  }
  // Sorts by line, then by name for keys that share a line, as in an inline table.
  std::sort(found.begin(), found.end());
  for (const auto& [line, name] : found) {
    const std::optional<cvar::FlagInfo> info = cvar::GetFlagInfo(name);
    // Keys the registry does not know are left out, and a name found in several tables is listed
    // once, which keeps entry names unique.
    if (!info || FindEntry(name)) continue;
    // The text is the registry's present value, which may differ from what the file says.
    entries_.push_back({info->name, info->type, info->category, info->help, info->default_text,
                        cvar::GetFlagByName(name).value_or("")});
  }
  status_.clear();
}

SettingsDialog::Entry* SettingsDialog::FindEntry(std::string_view name) {
  for (Entry& entry : entries_) {
    // Points into entries_, so the result is valid only until that vector changes.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool SettingsDialog::Save() {
  std::vector<std::string> refused;
  std::vector<const Entry*> accepted;
  for (Entry& entry : entries_) {
    // The registry judges each text first, so a refused value never reaches the file. Accepted
    // values stay live even if writing the file fails later.
    if (cvar::SetFlagByName(entry.name, entry.text)) {
      // Shows the value as the registry prints it, which is also the form written to the file. A
      // refused entry keeps the typed text for correction.
      entry.text = cvar::GetFlagByName(entry.name).value_or(entry.text);
      accepted.push_back(&entry);
    } else {
      refused.push_back(entry.name);
    }
  }
  std::string text;
  std::string error;
  // Reads the file again because it may have changed since Load; the offsets below must belong to
  // exactly the text that was parsed.
  const std::optional<toml::table> root = cvar::detail::ReadSettingsToml(config_path_, &error, &text);
  if (!root) {
    status_ = fmt::format("Not saved; the settings file cannot be used any more: {}", error);
    return false;
  }
  struct Replacement {
    size_t begin;
    size_t end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  for (const Entry* entry : accepted) {
    const toml::node* node = FindValue(*root, entry->name);
    // A key that has left the file since Load is skipped, not added again.
    if (!node) continue;
    replacements.push_back({OffsetOf(text, node->source().begin), OffsetOf(text, node->source().end),
                            TomlLiteral(entry->type, entry->text)});
  }
  // Works from the end of the text to the start, since a replacement may change the length and
  // shift what follows. Turning 5 into 5.0 at offset 40 leaves a value at offset 10 in place.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.begin > b.begin; });
  std::string updated = text;
  for (const Replacement& r : replacements) updated.replace(r.begin, r.end - r.begin, r.text);

  // A new file renamed over the old one: a failed write never leaves half a file.
  if (!ReplaceFile(config_path_, updated, &error, ".saving")) {
    ORVIX_LOG_ERROR(log::core(), "Settings: cannot save {}", error);
    status_ = fmt::format("Could not save: {}", error);
    return false;
  }
  // The file has been written by now, but false tells the caller that some values were not taken.
  if (!refused.empty()) {
    status_ = fmt::format("Saved; refused: {}", fmt::join(refused, ", "));
    return false;
  }
  status_ = "Saved.";
  ORVIX_LOG_INFO(log::core(), "Settings saved to {}", config_path_.string());
  return true;
}

void SettingsDialog::OnDraw(ImGuiIO& io) {
  // Applies only when the window appears, centred by the 0.5 pivot; after that the user can move
  // it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_Appearing);
  if (ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::TextDisabled("%s", config_path_.string().c_str());
    // The height of -48 leaves 48 pixels below the table for the button and the status line.
    if (ImGui::BeginTable("settings", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY, ImVec2(0, -48))) {
      ImGui::TableSetupColumn("Setting", ImGuiTableColumnFlags_WidthStretch, 0.4f);
      ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch, 0.6f);
      for (Entry& entry : entries_) {
        // Each row's widget has the label "##value", so the setting's name is pushed as an id to
        // keep the rows apart.
        ImGui::PushID(entry.name.c_str());
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(entry.name.c_str());
        if (ImGui::IsItemHovered()) {
          ImGui::SetTooltip("%s\n[%s] default: %s", entry.help.c_str(), entry.category.c_str(),
                            entry.default_text.c_str());
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        if (entry.type == cvar::FlagType::kBool) {
          bool value = cvar::ParseBool(entry.text);
          // Edits change only the entry's text; the registry sees them when Save runs.
          if (ImGui::Checkbox("##value", &value)) entry.text = value ? "true" : "false";
        } else {
          ImGui::InputText("##value", &entry.text);
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (entries_.empty() && status_.empty()) ImGui::TextUnformatted("The settings file sets no known setting.");
    // Save runs after the loop over entries_, and the status it sets is drawn in this same frame.
    if (!entries_.empty() && ImGui::Button("Save")) Save();
    if (!status_.empty()) {
      ImGui::SameLine();
      ImGui::TextUnformatted(status_.c_str());
    }
  }
  // ImGui requires End even when Begin returned false, unlike EndTable, which is called only after
  // a successful BeginTable.
  ImGui::End();
}

}  // namespace orvix::ui

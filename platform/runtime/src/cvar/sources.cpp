// The sources of settings: the command line, the environment and TOML files.
#include <fmt/format.h>

#include <string>
#include <toml++/toml.h>
#include <vector>

#include "orvix/log.h"
#include "cvar/settings_toml.h"
#include "registry.h"

namespace orvix::cvar {
namespace {

constexpr std::string_view kCommandLine = "command line";

// The table of a settings file that configures logging instead of naming settings.
constexpr std::string_view kLogCategoriesTable = "log_categories";

// A TOML value as the text a setting parses; nothing for arrays, tables and dates.
std::optional<std::string> SettingText(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  if (const auto* flag = node.as_boolean()) return detail::PrintValue(flag->get());
  if (const auto* integer = node.as_integer()) return detail::PrintValue(integer->get());
  if (const auto* number = node.as_floating_point()) return fmt::format("{}", number->get());
  return std::nullopt;
}

void ApplyTomlValue(std::string_view name, const toml::node& node, uint64_t order, std::string_view source) {
  std::optional<std::string> text = SettingText(node);
  if (!text) {
    ORVIX_LOG_WARN(log::core(), "Settings: {}: {} is not a text, boolean or number; ignored", source, name);
    return;
  }
  detail::ApplyFromSource(name, *text, false, order, source);
}

bool ApplyConfig(const toml::table& root, std::string_view source_name) {
  const uint64_t order = detail::BeginSource();
  for (const auto& [key, node] : root) {
    const toml::table* table = node.as_table();
    if (!table) {
      ApplyTomlValue(key.str(), node, order, source_name);
      continue;
    }
    if (key.str() == kLogCategoriesTable) continue;
    for (const auto& [inner_key, inner_node] : *table) {
      if (inner_node.is_table()) {
        ORVIX_LOG_WARN(log::core(), "Settings: {}: [{}.{}] nests too deep for a settings file; ignored",
                       source_name, key.str(), inner_key.str());
        continue;
      }
      ApplyTomlValue(inner_key.str(), inner_node, order, source_name);
    }
  }
  return true;
}

void ReportRefused(const std::string& error) {
  ORVIX_LOG_ERROR(log::core(), "Settings: {}; no setting of the file applied", error);
}

}  // namespace

std::vector<std::string> Init(int argc, const char* const* argv) {
  const uint64_t order = detail::BeginSource();
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 0);
    if (!argument.starts_with("--") || name.empty() || name.front() == '=') {
      positional.emplace_back(argument);
      continue;
    }
    std::optional<std::string_view> inline_value;
    if (size_t equals = name.find('='); equals != std::string_view::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const bool negated = name.starts_with("no-");
    if (negated) name.remove_prefix(3);
    if (negated && inline_value) {
      ORVIX_LOG_WARN(log::core(), "Settings: {}: {}: a negated setting takes no value; ignored", kCommandLine,
                     argument);
      continue;
    }

    const std::optional<FlagType> type = detail::TypeOf(name);
    if (!type || *type == FlagType::kBool) {
      // A setting not registered yet never takes the next argument: only "--name=value" gives it one.
      const bool bare = !inline_value;
      const std::string_view text = inline_value ? *inline_value : negated ? "false" : "true";
      detail::ApplyFromSource(name, text, bare && !type, order, kCommandLine);
      continue;
    }
    if (negated) {
      ORVIX_LOG_WARN(log::core(), "Settings: {}: {}: {} is not a boolean setting; ignored", kCommandLine, argument,
                     name);
      continue;
    }
    if (inline_value) {
      detail::ApplyFromSource(name, *inline_value, false, order, kCommandLine);
    } else if (i + 1 < argc) {
      detail::ApplyFromSource(name, argv[++i], false, order, kCommandLine);
    } else {
      ORVIX_LOG_WARN(log::core(), "Settings: {}: {} needs a value; ignored", kCommandLine, argument);
    }
  }
  return positional;
}

void ApplyEnvironment() { detail::ApplyEnvironmentAs(detail::BeginSource()); }

void ReportUnknownSettings() { detail::ReportUnknownPending(); }


bool LoadConfig(const std::filesystem::path& path) {
  std::string error;
  const std::optional<toml::table> root = detail::ReadSettingsToml(path, &error);
  if (!root) {
    ReportRefused(error);
    return false;
  }
  return ApplyConfig(*root, path.string());
}

bool LoadConfigText(std::string_view text, std::string_view source_name) {
  std::string error;
  const std::optional<toml::table> root = detail::ParseSettingsToml(text, source_name, &error);
  if (!root) {
    ReportRefused(error);
    return false;
  }
  return ApplyConfig(*root, source_name);
}

}  // namespace orvix::cvar

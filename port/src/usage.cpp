/*
 * Detects a help request on the command line and builds the help text. UsageText puts a fixed
 * introduction before a list generated from the setting registry, so it shows the settings
 * registered at the time of the call, under a heading per run of equal categories.
 */
#include "usage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>

#include "orvix/cvar_list.h"

namespace tarn {

namespace {

std::string_view TypeName(orvix::cvar::FlagType type) {
  using orvix::cvar::FlagType;
  switch (type) {
    case FlagType::kBool: return "bool";
    case FlagType::kInt32: return "int32";
    case FlagType::kUint32: return "uint32";
    case FlagType::kInt64: return "int64";
    case FlagType::kUint64: return "uint64";
    case FlagType::kDouble: return "double";
    case FlagType::kString: return "text";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new type is not handled.
  return "text";
}

std::string_view LifecycleName(uint32_t lifecycle) {
  switch (lifecycle) {
    case orvix::cvar::kLifecycleLive: return "live";
    case orvix::cvar::kLifecycleTitleRestart: return "when the title starts again";
    default: return "at the next start";
  }
}

}  // namespace

bool UsageRequested(int argc, const char* const* argv) {
  // Starts at 1 to skip the program name. The whole argument must match, wherever it stands, so
  // "--help" counts even where it was meant as another setting's value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

std::string UsageText() {
  std::string text =
      "Usage: tarnbrumo [--setting=value | --setting value | --flag | --no-flag]...\n"
      "\n"
      "Runs the campaign on the game folder named by game_data_root. Settings are read from the\n"
      "command line, then from the environment (the setting's name in upper case), then from each\n"
      "configuration file as it loads; a later source overrides an earlier one.\n"
      "\n"
      "Title options, given as one text through --title_command_line=\"...\":\n"
      "  -archive PATH   the data archive to open (default game:\\Brumo.big); without one that\n"
      "                  opens the game only renders\n"
      "  -start ID       the world to start in, a hexadecimal record id (default: the controller's)\n"
      "\n"
      "  --help, -h      print this text and exit\n"
      "\n"
      "Settings (a plug-in's own settings join them when it loads):\n";
  bool first = true;
  std::string category;
  for (const orvix::cvar::FlagInfo& f : orvix::cvar::ListFlags()) {
    // The first flag needs its own test: an empty category equals the initial empty string and
    // would otherwise get no "[Other]" heading. Only neighbours are compared, so the grouping
    // relies on the order of the list.
    if (first || f.category != category) {
      first = false;
      category = f.category;
      text += fmt::format("\n[{}]\n", category.empty() ? "Other" : category);
    }
    // Shows the registered default, not the value now in force.
    text += fmt::format("  --{} ({}, default \"{}\", applies {})\n", f.name, TypeName(f.type), f.default_text,
                        LifecycleName(f.lifecycle));
    if (!f.help.empty()) text += fmt::format("      {}\n", f.help);
    if (!f.allowed.empty()) text += fmt::format("      one of: {}\n", fmt::join(f.allowed, ", "));
    if (f.range) text += fmt::format("      from {} to {}\n", f.range->first, f.range->second);
  }
  return text;
}

}  // namespace tarn

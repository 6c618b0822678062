// What the sources of settings (command line, environment, files) need of the registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "orvix/cvar.h"

namespace orvix::cvar::detail {

// Starts the next source: its values rank after those of every earlier source.
uint64_t BeginSource();
std::optional<FlagType> TypeOf(std::string_view name);
// Sets a registered setting from a source, or keeps the value for a setting registered later.
// bare: the source named the setting without a value ("--name", "--no-name"), which only a
// boolean setting accepts.
void ApplyFromSource(std::string_view name, std::string_view text, bool bare, uint64_t order,
                     std::string_view source);
// Applies the environment to every registered setting, and to later ones as they register.
void ApplyEnvironmentAs(uint64_t order);
// Logs and drops the values no registered setting claimed.
void ReportUnknownPending();

}  // namespace orvix::cvar::detail

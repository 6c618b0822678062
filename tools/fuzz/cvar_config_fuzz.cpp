// libFuzzer entry: settings files of any content must be applied or rejected, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvix/cvar.h"
#include "orvix/log.h"

namespace {

// A few settings of every type, so that values also reach the parsers and constraints.
ORVIX_FLAG(bool, fuzz_bool, false, "Fuzz", "");
ORVIX_FLAG(int32_t, fuzz_int, 0, "Fuzz", "", orvix::cvar::kLifecycleLive, {orvix::cvar::range(-10.0, 10.0)});
ORVIX_FLAG(double, fuzz_double, 0.0, "Fuzz", "");
ORVIX_FLAG(std::string, fuzz_text, "", "Fuzz", "", orvix::cvar::kLifecycleLive, {orvix::cvar::allowed({"a", "b"})});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    orvix::LogConfig config;
    config.level = spdlog::level::off;
    return orvix::InitLogging(config);
  }();
  (void)quiet;
  orvix::cvar::LoadConfigText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.toml");
  return 0;
}

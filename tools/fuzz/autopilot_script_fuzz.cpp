// libFuzzer entry: an autopilot script parses or is rejected, never crashes, and every event it
// yields is one a state query can answer: a player 0 to 3, in script order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "autopilot.h"
#include "orvix/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A rejected script logs its line; keep the fuzzer fast.
  if (spdlog::logger* logger = orvix::GetLoggerRaw(orvix::log::core())) logger->set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
  const std::optional<std::vector<tarn::autopilot::Event>> events = tarn::autopilot::ParseScript(script);
  if (!events) return 0;
  for (const tarn::autopilot::Event& event : *events) {
    if (event.player >= tarn::autopilot::kPlayers) std::abort();
  }
  tarn::autopilot::AutopilotDriver driver(*events, [] { return uint64_t{0}; });
  orvix::input::X_INPUT_STATE state{};
  for (uint32_t player = 0; player < tarn::autopilot::kPlayers; ++player) {
    driver.GetDeviceState(tarn::autopilot::kDeviceIdBase + player, &state);
  }
  return 0;
}

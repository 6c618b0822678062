// The campaign program with a small title in place of the game's, which is not part of this
// build: its main reads player 1's controller as the game does and reports each change, and ends
// the title when START is pressed, or after --probe_seconds (30) without it. With --probe_report
// it appends what it was handed to that file, and with --probe_launch it asks the loader for that
// disc executable with launch data, unless it was handed launch data itself, and ends. The start-up, folders, options, controllers and exit are the
// campaign program's own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bridge/guest_function.h"
#include "bridge/guest_global.h"
#include "bridge/module.h"
#include "orvix/console/xstart.h"
#include "orvix/cvar.h"
#include "orvix/input/input_system.h"
#include "orvix/kernel/kernel_state.h"
#include "orvix/kernel/xam.h"
#include "orvix/kernel/xobject.h"
#include "tarn_app.h"

namespace probe {

void Say(const std::string& line) {
  std::printf("probe: %s\n", line.c_str());
  std::fflush(stdout);
}

ORVIX_FLAG(int32_t, probe_seconds, 30, "Probe", "How long the title waits for START");
ORVIX_FLAG(std::string, probe_report, "", "Probe", "File to append the run's hand-over to");
ORVIX_FLAG(std::string, probe_launch, "", "Probe", "Disc executable to ask the loader for");

orvix::kernel::XamModule* Xam() {
  static orvix::kernel::object_ref<orvix::kernel::KernelModule> module =
      orvix::system::kernel_state()->GetKernelModule(orvix::kernel::XamModule::kName);
  return dynamic_cast<orvix::kernel::XamModule*>(module.get());
}

// Appends "pid <this> waited <pid> flags <hex> data <hex bytes>" to the report file.
void Report() {
  std::string data;
  for (uint8_t byte : Xam()->launch_data()) {
    char hex[4];
    std::snprintf(hex, sizeof(hex), "%02X", byte);
    data += hex;
  }
  std::ofstream(probe_report.get(), std::ios::app)
      << "pid " << getpid() << " waited " << orvix::cvar::GetFlagByName("tarn_restart_wait_pid").value_or("?")
      << " flags " << std::hex << Xam()->launch_flags() << " data " << (data.empty() ? "-" : data) << " file "
      << orvix::cvar::GetFlagByName("tarn_launch_data").value_or("") << "\n";
}
constexpr auto kPollPeriod = std::chrono::milliseconds(5);

// A game global without a console address: the program places it before the title starts.
tarn::bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_probe_counter{"probe.counter"};

uint32_t CampaignProbeMain(int32_t, uint32_t) {
  if (!probe_report.get().empty()) Report();
  if (!probe_launch.get().empty() && !Xam()->has_launch_data()) {
    Xam()->set_launch_path(probe_launch.get());
    Xam()->set_launch_flags(0x10);
    Xam()->SetLaunchData(true, {0xCA, 0xFE, 0x01});
    return 0;
  }
  Say("keybind_a " + orvix::cvar::GetFlagByName("keybind_a").value_or(""));
  if (g_probe_counter.address() != 0) {
    *g_probe_counter = 7u;
    Say(g_probe_counter->get() == 7u ? "placed global writable" : "placed global lost its value");
  } else {
    Say("placed global without an address");
  }
  auto* input = dynamic_cast<orvix::input::InputSystem*>(orvix::system::kernel_state()->input_system());
  if (!input) {
    Say("no input system");
    return 1;
  }
  uint16_t previous = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(probe_seconds.get())) {
    orvix::input::X_INPUT_STATE state{};
    const uint16_t buttons = input->GetState(0, &state) == orvix::input::kResultSuccess ? uint16_t(state.gamepad.buttons) : 0;
    if (buttons != previous) {
      char text[32];
      std::snprintf(text, sizeof(text), "buttons %04X", buttons);
      Say(text);
      previous = buttons;
    }
    if (buttons & orvix::input::kButtonStart) {
      Say("start");
      return 0;
    }
    orvix::kernel::Delay(kPollPeriod);
  }
  Say("no start");
  return 1;
}

const bool entry_installed = [] {
  orvix::console::SetTitleStartup({{}, CampaignProbeMain});
  return true;
}();

}  // namespace probe

namespace orvix::console {
TARN_GUEST_ENTRY(XStart);
}  // namespace orvix::console

int main(int argc, char** argv) { return orvix::WindowedAppMain(argc, argv, TarnApp::Create); }

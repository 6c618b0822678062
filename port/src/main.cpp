// The campaign program's entry: the shell's start-up with the title's application, and the
// program's entry point in guest memory, the console runtime library's xstart, with the game's
// start-up initialisers.
#include <memory>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "frame_timing.h"
#include "game/app/initializer_table.h"
#include "orvix/console/graphics.h"
#include "orvix/console/xstart.h"
#include "tarn_app.h"
#include "ui/orvix_app.h"

namespace orvix::console {
TARN_GUEST_ENTRY(XStart);
}  // namespace orvix::console

int main(int argc, char** argv) {
  tarn::app::InstallTitleStartup();
  orvix::console::GpuSetRingWaitHook(&TarnRingWaitYield);
  return orvix::WindowedAppMain(argc, argv, &TarnApp::Create);
}

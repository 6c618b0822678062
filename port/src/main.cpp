// The campaign program's entry: the shell's start-up with the title's application, and the
// program's entry point in guest memory, the console runtime library's xstart.
#include <memory>

#include "bridge/guest_function.h"
#include "bridge/module.h"
#include "orvix/console/xstart.h"
#include "ui/orvix_app.h"

namespace orvix::console {
TARN_GUEST_ENTRY(XStart);
}  // namespace orvix::console

namespace orvix::ui {

WindowedAppCreator GetWindowedAppCreator() {
  return [](WindowedAppContext& context) -> std::unique_ptr<WindowedApp> {
    return std::make_unique<OrvixApp>(context, "tarnbrumo", PPCImageConfig);
  };
}

}  // namespace orvix::ui

int main(int argc, char** argv) { return orvix::WindowedAppMain(argc, argv, orvix::ui::GetWindowedAppCreator()); }

/*
 * Keeps an application's name, usage text and the windowed context it is built with.
 */
#include "orvix/ui/windowed_app.h"

namespace orvix::ui {

WindowedApp::WindowedApp(WindowedAppContext& app_context, std::string name, std::string usage)
    : app_context_(app_context), name_(std::move(name)), usage_(std::move(usage)) {}

WindowedApp::~WindowedApp() = default;

}  // namespace orvix::ui

// The layers of the runtime's window views: the plug-in makes each view's CAMetalLayer, and every
// drawable presented on it is shown in the view's window.
#pragma once

namespace orvix::ui::metal {

// Installs the runtime's layer hooks; views made afterwards get their layers from here.
void InstallViewLayerHooks();

}  // namespace orvix::ui::metal

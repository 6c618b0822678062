// The movie and interface-object layer's resource handlers, registered at the interface start-up.
#pragma once

#include <cstdint>

namespace tarn::render {

inline constexpr uint16_t kMediaHandlerTypes[] = {13549, 13538, 13524};

// Registers the handlers of the layer that are built; logs the others.
void MediaResourceHandlersRegister();

}  // namespace tarn::render

// The device object's tables of state setters and getters.
#pragma once

#include "orvix/console/graphics.h"

namespace orvix::console {

// Writes the guest address of each state's setter and getter into the device's tables.
void FillStateTables(GpuDevice* device);

}  // namespace orvix::console

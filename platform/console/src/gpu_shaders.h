// What a draw sends of the shaders and the boolean constants, before its draw packet.
#pragma once

#include <cstdint>

namespace orvix::console {

class ConsoleState;
struct DeviceHost;
struct GpuDevice;

struct ShaderDrawContext {
  ConsoleState& state;
  DeviceHost& host;
  GpuDevice& device;
  uint32_t device_address;
  uint32_t user_stride;  // the stride of vertex data the draw reads in place of stream 0, else 0
};

// Loads the bound programs when they differ from what the GPU has (the vertex program patched to
// the bound declaration and strides), with SQ_PROGRAM_CNTL and RB_MODECONTROL; gives back memory
// whose fence has arrived. False when the ring had no room.
bool SendShaders(const ShaderDrawContext& draw);
// Sends the boolean constant words that changed since last sent.
bool SendBoolConstants(DeviceHost& host);
// The same for the integer (loop) constants.
bool SendLoopConstants(DeviceHost& host);

}  // namespace orvix::console

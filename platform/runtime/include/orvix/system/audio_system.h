// What the runtime holds of the audio system.
#pragma once

namespace orvix::system {

class IAudioSystem {
 public:
  virtual ~IAudioSystem() = default;
};

}  // namespace orvix::system

// The console audio library's compressed-data decoding, shared with its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvix/audio/voice_data.h"
#include "orvix/console/audio.h"

namespace orvix::console {

// True when data is whole packets, each of whose headers puts its first frame inside it.
bool AudioXmaPacketsSound(std::span<const uint8_t> data);
// Decodes whole packets of the console's codec for streams of the creation record's rates and
// channel counts; false (logged) for streams the decoder refuses or damaged packets.
bool AudioXmaDecode(std::span<const AudioXmaStreamFormat> streams, std::span<const uint8_t> data, size_t max_frames,
                    audio::DecodedVoice& out);

}  // namespace orvix::console

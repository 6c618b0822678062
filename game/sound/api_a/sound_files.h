// The engine's file calls: thin synchronous wrappers over the system library's files for the data
// files, and the start and stop of the front end's asynchronous file layer for the streams.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::sound {

inline constexpr uint32_t kSoundNoFile = 0xFFFFFFFF;
inline constexpr uint32_t kSoundPathSeparator = '\\';

// The streams' data rate, set when the file layer starts; the stream open sizes its ring by it.
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> g_sound_stream_data_rate{0x825F8E04};

// An existing file opened for reading, or kSoundNoFile.
uint32_t SoundFileOpen(uint32_t name);
uint32_t SoundFileExists(uint32_t name);
// Bytes read (count before destination), 0 on failure.
uint32_t SoundFileRead(uint32_t file, uint32_t count, uint32_t destination);
// Origin 0 start, 1 current, 2 end; the new position, or 0xFFFFFFFF.
uint32_t SoundFileSeek(uint32_t file, int32_t offset, uint32_t origin);
void SoundFileClose(uint32_t file);
uint32_t SoundPathSeparator();

// Keeps the data rate and starts the asynchronous layer; 1 on success.
uint32_t SoundFileSystemStart(uint32_t data_rate);
// Closes every file and event handle of the layer's records and clears them.
void SoundFileSystemStop();

}  // namespace tarn::sound

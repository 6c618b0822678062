/*
 * Turns a big-endian format description and its sound data into interleaved float samples. The
 * description is parsed into a VoiceFormat, whose codec then picks the PCM, Vorbis or XMA decoder.
 * A step that fails returns false and leaves its reason in the caller's error string; VoiceDecode
 * runs both steps and logs that reason. The decoders check the caller's frame limit before they
 * add samples, so a small compressed input cannot grow without bound.
 */
#include "orvix/audio/voice_data.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <fmt/format.h>

#include "orvix/log.h"

namespace orvix::audio {

namespace {

// Does no bounds check, so callers compare the size first. Bytes 01 02 give 0x0102 = 258.
uint16_t Be16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t Be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Returns false so that a caller can set the reason and leave in one statement.
bool Refuse(std::string& error, std::string reason) {
  error = std::move(reason);
  return false;
}

bool RateAndChannelsFit(uint32_t channels, uint32_t rate, std::string& error) {
  if (channels == 0 || channels > kVoiceMaxChannels) return Refuse(error, fmt::format("{} channels", channels));
  if (rate < kVoiceMinRate || rate > kVoiceMaxRate) return Refuse(error, fmt::format("a rate of {} Hz", rate));
  return true;
}

// Fills the format and rebuilds the description's fields in codec_config, 8 bytes plus 20 for each
// stream, so 48 for two streams. The reads reach byte 11 of the header and byte 19 of a stream, so
// the two size constants must not fall below 12 and 20. On failure the format may be partly
// filled.
bool ParseXma(std::span<const uint8_t> d, VoiceFormat& format, std::string& error) {
  if (d.size() < kVoiceXmaHeaderBytes) return Refuse(error, "a short compressed-format description");
  const uint32_t streams = Be16(d, 8);
  if (streams == 0 || streams > kVoiceXmaMaxStreams) return Refuse(error, fmt::format("{} streams", streams));
  // The header size was checked above, so this subtraction cannot wrap.
  if (d.size() - kVoiceXmaHeaderBytes < streams * kVoiceXmaStreamBytes) {
    return Refuse(error, fmt::format("a description too short for {} streams", streams));
  }
  // The decoder reads the description from its encode options on, little-endian.
  std::vector<uint8_t>& c = format.codec_config;
  c.clear();
  PutLe16(c, Be16(d, 4));
  PutLe16(c, Be16(d, 6));
  PutLe16(c, uint16_t(streams));
  c.push_back(d[10]);
  c.push_back(d[11]);
  uint32_t channels = 0;
  for (uint32_t s = 0; s < streams; ++s) {
    const size_t at = kVoiceXmaHeaderBytes + s * kVoiceXmaStreamBytes;
    for (size_t w = 0; w < 16; w += 4) PutLe32(c, Be32(d, at + w));
    c.push_back(d[at + 16]);
    c.push_back(d[at + 17]);
    PutLe16(c, Be16(d, at + 18));
    const uint32_t stream_channels = d[at + 17];
    if (stream_channels == 0 || stream_channels > 2) {
      return Refuse(error, fmt::format("stream {} with {} channels", s, stream_channels));
    }
    // A voice's channels are spread over its streams: two stereo streams make four channels. The
    // sum is held to the limit at the end.
    channels += stream_channels;
  }
  format.channels = channels;
  // The first stream's rate stands for the whole voice.
  format.sample_rate = Be32(d, kVoiceXmaHeaderBytes + 4);
  format.bits = Be16(d, 2);
  return RateAndChannelsFit(format.channels, format.sample_rate, error);
}

// Needs a channel count above zero and 8 or 16 bits, which VoiceDataDecode checks, as frame_bytes
// could otherwise be zero and divide by it. Empty data passes and gives no samples.
bool DecodePcm(const VoiceFormat& f, std::span<const uint8_t> data, size_t max_frames, DecodedVoice& out,
               std::string& error) {
  const size_t frame_bytes = size_t(f.channels) * (f.bits / 8);
  if (data.size() % frame_bytes != 0) {
    return Refuse(error, fmt::format("{} bytes are no whole number of {}-byte frames", data.size(), frame_bytes));
  }
  if (data.size() / frame_bytes > max_frames) return Refuse(error, fmt::format("more than {} frames", max_frames));
  out.samples.resize(data.size() / (f.bits / 8));
  for (size_t i = 0; i < out.samples.size(); ++i) {
    // 8-bit samples are unsigned around 128, so 0 becomes -1.0 and 128 becomes 0. 16-bit samples
    // are signed and big-endian: bytes C0 00 are -16384, which gives -0.5.
    out.samples[i] = f.bits == 8 ? (float(data[i]) - 128.0f) / 128.0f : float(int16_t(Be16(data, 2 * i))) / 32768.0f;
  }
  return true;
}

struct MemoryReader {
  std::span<const uint8_t> data;
  size_t at = 0;
};

// Follows fread: copies whole items and returns their number, 0 at the end. Dividing the bytes
// left by the item size avoids an overflow in size * count. With 10 bytes left, a request for five
// items of 4 copies two and leaves 2 bytes.
size_t ReadMemory(void* to, size_t size, size_t count, void* source) {
  auto& r = *static_cast<MemoryReader*>(source);
  if (size == 0) return 0;
  const size_t n = std::min(count, (r.data.size() - r.at) / size);
  if (n != 0) std::memcpy(to, r.data.data() + r.at, n * size);
  r.at += n * size;
  return n;
}

bool DecodeVorbis(const VoiceFormat& f, std::span<const uint8_t> data, size_t max_frames, DecodedVoice& out,
                  std::string& error) {
  MemoryReader reader{data};
  OggVorbis_File file;
  // With no seek function the stream is read once from front to back. With no close function the
  // reader stays ours; it is declared before the file, so it outlives it.
  const ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return Refuse(error, "no Vorbis stream");
  // Set up after the open has succeeded, since a failed open leaves nothing to clear.
  std::unique_ptr<OggVorbis_File, int (*)(OggVorbis_File*)> guard(&file, ov_clear);
  const vorbis_info* info = ov_info(&file, -1);
  if (info == nullptr || uint32_t(info->channels) != f.channels || uint32_t(info->rate) != f.sample_rate) {
    return Refuse(error, "a Vorbis stream that disagrees with its description");
  }
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long frames = ov_read_float(&file, &pcm, 4096, &section);
    if (frames == 0) break;
    // Gaps in the data are reported as negative results too, so a stream with a hole is refused as
    // a whole.
    if (frames < 0) return Refuse(error, fmt::format("a damaged Vorbis stream ({})", frames));
    // A chained stream may change its layout: only the described one is taken.
    const vorbis_info* now = ov_info(&file, section);
    if (now == nullptr || uint32_t(now->channels) != f.channels || uint32_t(now->rate) != f.sample_rate) {
      return Refuse(error, "a Vorbis stream whose layout changes");
    }
    if (out.frames() + size_t(frames) > max_frames) return Refuse(error, fmt::format("more than {} frames", max_frames));
    for (long i = 0; i < frames; ++i) {
      // The decoder gives one array per channel, which are interleaved here. Lossy decoding can
      // overshoot full scale, hence the clamp.
      for (uint32_t c = 0; c < f.channels; ++c) out.samples.push_back(std::clamp(pcm[c][i], -1.0f, 1.0f));
    }
  }
  if (out.samples.empty() && !data.empty()) return Refuse(error, "a Vorbis stream without samples");
  return true;
}

// The library's free functions take the pointer's address to null it, so the deleter passes its
// own copy.
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Empties the decoder of finished frames. True means that it wants more input or, once drained,
// has ended. DecodeXma calls this after each packet to make room for the next.
bool TakeFrames(AVCodecContext* ctx, AVFrame* frame, const VoiceFormat& f, size_t max_frames, DecodedVoice& out,
                std::string& error) {
  for (;;) {
    const int got = avcodec_receive_frame(ctx, frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return Refuse(error, "a compressed packet the decoder refuses");
    const int channels = frame->ch_layout.nb_channels;
    const auto format = AVSampleFormat(frame->format);
    if (uint32_t(channels) != f.channels || (format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT)) {
      return Refuse(error, "decoded audio of another layout");
    }
    if (out.frames() + size_t(frame->nb_samples) > max_frames) {
      return Refuse(error, fmt::format("more than {} frames", max_frames));
    }
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Planar frames have one array per channel. Packed ones share the first: in stereo, frame
        // 3 of channel 1 is at 3 * 2 + 1 = 7.
        const float v = format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                                                     : reinterpret_cast<const float*>(frame->data[0])[i * channels + c];
        out.samples.push_back(std::clamp(v, -1.0f, 1.0f));
      }
    }
    av_frame_unref(frame);
  }
}

bool DecodeXma(const VoiceFormat& f, std::span<const uint8_t> data, size_t max_frames, DecodedVoice& out,
               std::string& error) {
  static std::once_flag quiet;
  // The log level belongs to the whole process, so this also silences the library for its other
  // users.
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  if (data.size() % kVoiceXmaPacketBytes != 0) {
    return Refuse(error, fmt::format("{} bytes are no whole number of compressed packets", data.size()));
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_XMA1);
  if (codec == nullptr) return Refuse(error, "no decoder for the compressed codec here");
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!ctx || !packet || !frame) return Refuse(error, "no memory for the decoder");
  ctx->sample_rate = int(f.sample_rate);
  av_channel_layout_default(&ctx->ch_layout, int(f.channels));
  ctx->block_align = int(kVoiceXmaPacketBytes);
  // The library may read past the end of extradata, hence the zeroed padding. The memory must come
  // from its own allocator, because freeing the context frees it.
  ctx->extradata = static_cast<uint8_t*>(av_mallocz(f.codec_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (ctx->extradata == nullptr) return Refuse(error, "no memory for the decoder");
  std::memcpy(ctx->extradata, f.codec_config.data(), f.codec_config.size());
  ctx->extradata_size = int(f.codec_config.size());
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return Refuse(error, "a compressed format the decoder refuses");
  for (size_t at = 0; at < data.size(); at += kVoiceXmaPacketBytes) {
    if (av_new_packet(packet.get(), int(kVoiceXmaPacketBytes)) < 0) return Refuse(error, "no memory for a packet");
    // The decoder may also read past a packet's end, so it gets a padded copy and not the caller's
    // bytes.
    std::memcpy(packet->data, data.data() + at, kVoiceXmaPacketBytes);
    const int sent = avcodec_send_packet(ctx.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Refuse(error, "a compressed packet the decoder refuses");
    if (!TakeFrames(ctx.get(), frame.get(), f, max_frames, out, error)) return false;
  }
  // A null packet starts draining: frames the decoder held back come out in the next TakeFrames,
  // which ends on AVERROR_EOF.
  avcodec_send_packet(ctx.get(), nullptr);
  if (!TakeFrames(ctx.get(), frame.get(), f, max_frames, out, error)) return false;
  if (out.samples.empty() && !data.empty()) return Refuse(error, "compressed packets without samples");
  return true;
}

}  // namespace

bool VoiceFormatParse(std::span<const uint8_t> d, VoiceFormat& format, std::string& error) {
  format = VoiceFormat{};
  if (d.size() < 2) return Refuse(error, "no format description");
  const uint16_t tag = Be16(d, 0);
  switch (tag) {
    case uint16_t(VoiceCodec::kXma):
      format.codec = VoiceCodec::kXma;
      // This codec has a layout of its own, so it leaves before the size check and offsets that
      // PCM and Vorbis share.
      return ParseXma(d, format, error);
    case uint16_t(VoiceCodec::kPcm):
    case uint16_t(VoiceCodec::kVorbis):
      break;
    default:
      return Refuse(error, fmt::format("the unsupported codec {:04X}", tag));
  }
  if (d.size() < kVoicePcmDescriptionBytes) return Refuse(error, "a short format description");
  format.codec = VoiceCodec(tag);
  format.channels = Be16(d, 2);
  format.sample_rate = Be32(d, 4);
  format.bits = Be16(d, 14);
  // The sample width is checked for PCM alone, as the Vorbis decoder does not use it.
  if (format.codec == VoiceCodec::kPcm && format.bits != 8 && format.bits != 16) {
    return Refuse(error, fmt::format("{}-bit samples", format.bits));
  }
  return RateAndChannelsFit(format.channels, format.sample_rate, error);
}

bool VoiceDataDecode(const VoiceFormat& format, std::span<const uint8_t> data, size_t max_frames, DecodedVoice& out,
                     std::string& error) {
  out = DecodedVoice{format.channels, format.sample_rate, {}};
  // Checked here as well, because a caller can pass a format that did not come from
  // VoiceFormatParse.
  if (!RateAndChannelsFit(format.channels, format.sample_rate, error)) return false;
  bool decoded = false;
  switch (format.codec) {
    case VoiceCodec::kPcm:
      decoded = (format.bits == 8 || format.bits == 16) ? DecodePcm(format, data, max_frames, out, error)
                                                         : Refuse(error, fmt::format("{}-bit samples", format.bits));
      break;
    case VoiceCodec::kVorbis:
      decoded = DecodeVorbis(format, data, max_frames, out, error);
      break;
    case VoiceCodec::kXma:
      decoded = DecodeXma(format, data, max_frames, out, error);
      break;
  }
  // A decoder can fail after it has added samples, and the caller must not get half a voice.
  if (!decoded) out.samples.clear();
  return decoded;
}

// If the description is refused, out keeps its old contents; if the data is refused, out has no
// samples.
bool VoiceDecode(std::span<const uint8_t> description, std::span<const uint8_t> data, size_t max_frames,
                 DecodedVoice& out) {
  VoiceFormat format;
  std::string error;
  if (VoiceFormatParse(description, format, error) && VoiceDataDecode(format, data, max_frames, out, error)) return true;
  ORVIX_LOG_WARN(log::core(), "Audio: a voice is refused: {}", error);
  return false;
}

}  // namespace orvix::audio

/*
 * Turns a movie file held in memory into RGBA frames through FFmpeg. Open demuxes the whole file
 * at once: Demux keeps the packets of one video stream, numbers them in showing order and notes
 * the key frames, after which the demuxer and the file's bytes are let go. DecodeFrame then has
 * Reposition choose between decoding on and restarting at a key frame, feeds packets until the
 * wanted frame comes out, and passes it to Convert. Decoder state carries over between calls
 * without a lock, so one object serves one thread at a time, and decoding in order costs least.
 */
#include "orvix/video/ffmpeg_movie.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <span>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace orvix::video {
namespace {

constexpr int kIoBufferSize = 32 * 1024;
constexpr size_t kScratchAlign = 64;

// Memory from av_malloc has to go back through av_free, not delete.
struct AvFree {
  void operator()(uint8_t* p) const { av_free(p); }
};
// What the demuxer may read to learn the streams before the packets.
constexpr char kProbeBytes[] = "1048576";
constexpr char kAnalyzeMicroseconds[] = "2000000";

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// The file's bytes to the demuxer; a seek outside them is refused.
struct MemoryReader {
  std::span<const uint8_t> bytes;
  // Stays within bytes.size(): ReadBytes moves it by what it copied and SeekBytes checks its
  // target, so the subtraction in ReadBytes cannot wrap.
  size_t position = 0;
};

int ReadBytes(void* opaque, uint8_t* buffer, int size) {
  auto& reader = *static_cast<MemoryReader*>(opaque);
  const size_t n = std::min(size_t(std::max(size, 0)), reader.bytes.size() - reader.position);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buffer, reader.bytes.data() + reader.position, n);
  reader.position += n;
  return int(n);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
  auto& reader = *static_cast<MemoryReader*>(opaque);
  const int64_t size = int64_t(reader.bytes.size());
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = int64_t(reader.position);
  } else if (whence == SEEK_END) {
    base = size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  // Both within the file, so the sum cannot overflow.
  if (offset < -size || offset > size) return AVERROR(EINVAL);
  const int64_t to = base + offset;
  // In a 1000-byte file at position 900, SEEK_CUR by 200 gives 1100 and is refused with the
  // position unchanged; a seek to 1000 itself is allowed, and the next read reports the end.
  if (to < 0 || to > size) return AVERROR(EINVAL);
  reader.position = size_t(to);
  return to;
}

// A demuxer that names another file (a playlist, a reference) gets none.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A plain handle: copies share the AVPacket, which the FfmpegMovie destructor frees once through
// packets_.
struct Packet {
  AVPacket* packet = nullptr;
  uint32_t shown = 0;  // its frame's place in showing order
  // The byte range [start, end) in the file; both equal the furthest end so far when the demuxer
  // gives no usable position.
  uint32_t start = 0, end = 0;
};

class FfmpegMovie final : public MovieSource {
 public:
  ~FfmpegMovie() override {
    for (Packet& p : packets_) av_packet_free(&p.packet);
    av_packet_free(&send_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    sws_freeContext(scale_);
  }

  // Demuxes bytes and opens the decoder; false with *error saying why.
  bool Open(std::vector<uint8_t> bytes, std::string* error);

  const MovieInfo& info() const override { return info_; }
  size_t size() const override { return size_; }
  uint32_t FrameStart(uint32_t index) const override { return index < packets_.size() ? packets_[index].start : uint32_t(size_); }
  uint32_t FrameEnd(uint32_t index) const override { return index < packets_.size() ? packets_[index].end : uint32_t(size_); }
  bool DecodeFrame(uint32_t index, std::span<uint8_t> rgba) override;

 private:
  bool Demux(AVFormatContext* format, int stream, std::string* error);
  // Restarts decoding at the key frame at or before frame index, unless decoding on reaches it
  // as soon.
  void Reposition(uint32_t index);
  bool Convert(const AVFrame& frame, std::span<uint8_t> rgba);

  size_t size_ = 0;
  MovieInfo info_;
  std::vector<Packet> packets_;  // in decoding order
  std::vector<size_t> keys_;     // the key frames' packets, in decoding order
  AVCodecContext* decoder_ = nullptr;
  AVPacket* send_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scale_ = nullptr;
  std::unique_ptr<uint8_t, AvFree> scratch_;  // the scaler's padded RGBA rows
  // Decoding state: the next packet to send, the showing place of the next frame out.
  size_t next_packet_ = 0;
  // Counted, not read from the frame, so it relies on the decoder giving one frame for each
  // packet, in showing order.
  uint32_t next_shown_ = 0;
  bool drained_ = false;
  bool broken_ = true;  // nothing sent since the last restart: restart before decoding
};

bool FfmpegMovie::Demux(AVFormatContext* format, int stream, std::string* error) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) {
    *error = "no memory for a packet";
    return false;
  }
  std::vector<int64_t> order;  // presentation time by packet
  uint32_t last_end = 0;
  int r = 0;
  // Each break below leaves r at 0 or above with *error already set; a negative r means that the
  // demuxer itself stopped, at the end or on a failure.
  while ((r = av_read_frame(format, packet)) >= 0) {
    if (packet->stream_index != stream) {
      av_packet_unref(packet);
      continue;
    }
    if (packet->flags & AV_PKT_FLAG_CORRUPT) {
      *error = "a damaged video packet";
      break;
    }
    if (packet->size <= 0 || uint32_t(packet->size) > kMaxPacketBytes) {
      *error = "a video packet of " + std::to_string(packet->size) + " bytes";
      break;
    }
    if (packets_.size() == kMaxFrames) {
      *error = "more than " + std::to_string(kMaxFrames) + " frames";
      break;
    }
    Packet p;
    // Where the packet lies in the file, for the read-ahead accounting; after the last when unknown.
    const bool placed = packet->pos >= 0 && uint64_t(packet->pos) <= size_ - std::min<size_t>(size_, packet->size);
    // With a 1000-byte file and a 100-byte packet, positions 0 to 900 are taken; -1 or 901 gives
    // an empty range at last_end.
    p.start = placed ? uint32_t(packet->pos) : last_end;
    p.end = placed ? uint32_t(packet->pos + packet->size) : last_end;
    last_end = std::max(last_end, p.end);
    // A packet without a presentation time falls back on its decoding time; a single one with
    // neither turns off the sort for the whole movie.
    order.push_back(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
    // The clone holds its own reference to the data, so it outlives this packet, the demuxer and
    // the file's bytes.
    p.packet = av_packet_clone(packet);
    av_packet_unref(packet);
    if (!p.packet) {
      *error = "no memory for a packet";
      break;
    }
    packets_.push_back(p);
  }
  av_packet_free(&packet);
  if (r >= 0) return false;  // left the loop on a refusal
  if (r != AVERROR_EOF) {
    *error = "the file does not demux: " + AvError(r);
    return false;
  }
  if (packets_.empty()) {
    *error = "no video frames";
    return false;
  }
  const int64_t declared = format->streams[stream]->nb_frames;
  if (declared > 0 && uint64_t(declared) != packets_.size()) {
    *error = "the file is cut short: " + std::to_string(packets_.size()) + " of " + std::to_string(declared) + " frames";
    return false;
  }
  // Showing order: by presentation time, packets without one in decoding order.
  std::vector<uint32_t> by_time(packets_.size());
  std::iota(by_time.begin(), by_time.end(), 0u);
  if (std::none_of(order.begin(), order.end(), [](int64_t t) { return t == AV_NOPTS_VALUE; })) {
    // Equal times keep decoding order. Times 0, 80, 40 give by_time 0, 2, 1, so packet 1 gets
    // place 2 and packet 2 gets place 1.
    std::stable_sort(by_time.begin(), by_time.end(), [&](uint32_t a, uint32_t b) { return order[a] < order[b]; });
  }
  for (uint32_t place = 0; place < by_time.size(); ++place) packets_[by_time[place]].shown = place;
  for (size_t i = 0; i < packets_.size(); ++i) {
    if (packets_[i].packet->flags & AV_PKT_FLAG_KEY) keys_.push_back(i);
  }
  info_.frame_count = uint32_t(packets_.size());
  return true;
}

bool FfmpegMovie::Open(std::vector<uint8_t> bytes, std::string* error) {
  size_ = bytes.size();
  if (bytes.size() > kMaxMovieBytes) {
    *error = "larger than a movie may be";
    return false;
  }
  // The reader lives on this stack frame, so io and format must both be gone before Open returns.
  MemoryReader reader{bytes};
  auto* io_buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  AVIOContext* io = io_buffer ? avio_alloc_context(io_buffer, kIoBufferSize, 0, &reader, ReadBytes, nullptr, SeekBytes) : nullptr;
  if (!io) av_free(io_buffer);
  AVFormatContext* format = io ? avformat_alloc_context() : nullptr;
  bool ok = false;
  if (!format) {
    *error = "no memory for the demuxer";
  } else {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFfmpegDemuxers, 0);
    av_dict_set(&options, "codec_whitelist", kFfmpegDecoders, 0);
    av_dict_set(&options, "protocol_whitelist", "", 0);
    av_dict_set(&options, "probesize", kProbeBytes, 0);
    av_dict_set(&options, "analyzeduration", kAnalyzeMicroseconds, 0);
    // On failure the format context is freed (the reader is ours).
    const int r = avformat_open_input(&format, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
      *error = "not a movie FFmpeg takes: " + AvError(r);
    } else {
      // Packets read here to learn the streams are kept by the demuxer, so Demux still starts from
      // the first one.
      const int found = avformat_find_stream_info(format, nullptr);
      const int stream = found < 0 ? found : av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      if (stream < 0) {
        *error = "no video stream: " + AvError(stream);
      } else {
        const AVStream& s = *format->streams[stream];
        const AVCodecParameters& par = *s.codecpar;
        const AVCodec* codec = avcodec_find_decoder(par.codec_id);
        // The average rate is preferred; when the container gives none, such as 0/0, r_frame_rate
        // stands in and has to pass the same range check.
        const AVRational rate = s.avg_frame_rate.num > 0 && s.avg_frame_rate.den > 0 ? s.avg_frame_rate : s.r_frame_rate;
        if (!codec || !av_match_list(codec->name, kFfmpegDecoders, ',')) {
          *error = std::string("no decoder for the movie's codec ") + avcodec_get_name(par.codec_id);
        } else if (par.width < 1 || uint32_t(par.width) > kMaxDimension || par.height < 1 ||
                   uint32_t(par.height) > kMaxDimension) {
          *error = "frame size " + std::to_string(par.width) + "x" + std::to_string(par.height) + " out of range";
        } else if (rate.num <= 0 || rate.den <= 0 || !FrameRateInRange(uint32_t(rate.num), uint32_t(rate.den))) {
          *error = "frame rate " + std::to_string(rate.num) + "/" + std::to_string(rate.den) + " out of range";
        } else {
          info_.width = uint32_t(par.width);
          info_.height = uint32_t(par.height);
          info_.rate_numerator = uint32_t(rate.num);
          info_.rate_denominator = uint32_t(rate.den);
          const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(AVPixelFormat(par.format));
          info_.alpha = pixels && (pixels->flags & AV_PIX_FMT_FLAG_ALPHA);
          uint32_t audio = 0;
          for (unsigned i = 0; i < format->nb_streams; ++i) audio += format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
          info_.sound_tracks = std::min(audio, kMaxSoundTracks);
          decoder_ = avcodec_alloc_context3(codec);
          send_ = av_packet_alloc();
          frame_ = av_frame_alloc();
          if (!decoder_ || !send_ || !frame_ || avcodec_parameters_to_context(decoder_, &par) < 0) {
            *error = "no memory for the decoder";
          } else {
            decoder_->thread_count = 1;
            const int opened = avcodec_open2(decoder_, codec, nullptr);
            if (opened < 0) {
              *error = "the decoder refuses the movie: " + AvError(opened);
            } else {
              ok = Demux(format, stream, error);
            }
          }
        }
      }
      avformat_close_input(&format);
    }
  }
  avformat_free_context(format);
  // Reading may have replaced the buffer, so io->buffer is freed and not io_buffer;
  // avio_context_free does not free it.
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
  return ok;
}

void FfmpegMovie::Reposition(uint32_t index) {
  // The last key frame in decoding order that shows at or before index.
  size_t key = 0;
  for (const size_t k : keys_) {
    // With no key frame at or before index, key stays 0 and decoding starts at the first packet.
    if (packets_[k].shown <= index) key = k;
  }
  const uint32_t key_shown = packets_[key].shown;
  // Suppose key frames show at 0 and 100 and next_shown_ is 40. Index 50 decodes on from 40; index
  // 120 restarts at 100, which skips 60 frames; index 39, just given out, is gone from the decoder
  // and restarts at 0.
  if (!broken_ && next_shown_ <= index && key_shown <= next_shown_) return;
  // The flush drops frames held from the old position and lets a drained decoder accept packets
  // again.
  avcodec_flush_buffers(decoder_);
  next_packet_ = key;
  next_shown_ = key_shown;
  drained_ = false;
  broken_ = false;
}

bool FfmpegMovie::DecodeFrame(uint32_t index, std::span<uint8_t> rgba) {
  // Convert copies full rows into rgba with no size check of its own, so the exact size matters
  // here.
  if (index >= info_.frame_count || rgba.size() != size_t(info_.width) * info_.height * kBytesPerPixel) return false;
  Reposition(index);
  // Each pass sends a packet or takes a frame, so the loop ends after the packets and the drain.
  for (;;) {
    // Output is asked for first, so a packet is sent only after EAGAIN, when the decoder has room
    // for input.
    const int r = avcodec_receive_frame(decoder_, frame_);
    if (r == 0) {
      // The count moves for each frame taken, wanted or not. It stays right even when Convert
      // fails, so that path returns without setting broken_.
      const bool wanted = next_shown_++ == index;
      const bool ok = wanted && Convert(*frame_, rgba);
      av_frame_unref(frame_);
      if (wanted) return ok;
      continue;
    }
    if (r != AVERROR(EAGAIN) || (next_packet_ == packets_.size() && drained_)) break;
    if (next_packet_ < packets_.size()) {
      if (av_packet_ref(send_, packets_[next_packet_++].packet) < 0) break;
      const int sent = avcodec_send_packet(decoder_, send_);
      av_packet_unref(send_);
      if (sent < 0) break;
    } else {
      // A null packet says that no more input comes, and the decoder then gives out the frames it
      // held back for reordering.
      drained_ = true;
      if (avcodec_send_packet(decoder_, nullptr) < 0) break;
    }
  }
  // A damaged frame or the end: the frames counted no longer match the packets.
  broken_ = true;
  return false;
}

bool FfmpegMovie::Convert(const AVFrame& frame, std::span<uint8_t> rgba) {
  if (uint32_t(frame.width) != info_.width || uint32_t(frame.height) != info_.height || frame.format < 0) return false;
  scale_ = sws_getCachedContext(scale_, frame.width, frame.height, AVPixelFormat(frame.format), frame.width, frame.height,
                                AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scale_) return false;
  // The scaler writes whole vector widths past a row's end: it writes into padded rows of its own.
  const size_t row = size_t(info_.width) * kBytesPerPixel;
  // Rounds up to a multiple of 64: a width of 100 makes 400-byte rows and a pitch of 448, while a
  // width of 16 makes 64 for both.
  const size_t pitch = (row + kScratchAlign - 1) / kScratchAlign * kScratchAlign;
  // The extra row takes what is written past the last one, even where the pitch adds no padding.
  // One allocation serves every frame, as the size in info_ is fixed once Open succeeds.
  if (!scratch_) scratch_.reset(static_cast<uint8_t*>(av_malloc(pitch * (info_.height + 1))));
  if (!scratch_) return false;
  uint8_t* const planes[4] = {scratch_.get(), nullptr, nullptr, nullptr};
  const int pitches[4] = {int(pitch), 0, 0, 0};
  if (sws_scale(scale_, frame.data, frame.linesize, 0, frame.height, planes, pitches) != frame.height) return false;
  for (uint32_t y = 0; y < info_.height; ++y) std::memcpy(&rgba[y * row], scratch_.get() + y * pitch, row);
  return true;
}

}  // namespace

std::unique_ptr<MovieSource> OpenFfmpegMovie(std::vector<uint8_t> bytes, std::string* error) {
  // Open writes through its error pointer without a null check, so it gets a local string and the
  // caller may pass null.
  std::string why;
  auto movie = std::make_unique<FfmpegMovie>();
  if (!movie->Open(std::move(bytes), &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return movie;
}

}  // namespace orvix::video

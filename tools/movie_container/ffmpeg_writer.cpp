/*
 * Encodes RGBA frames with a libavcodec encoder chosen by name and muxes the packets as NUT into a
 * byte vector. EncodeNutMovie sets up muxer, encoder and scaler, converts each frame to planar
 * 4:2:0 and passes it to Encode, which drains the encoder into the muxer. The muxer reaches memory
 * through WriteBytes and SeekBytes, which share one MemoryWriter as their opaque pointer. The
 * order is fixed: open the encoder, write the header, send the frames, send null, write the
 * trailer. A failed step clears ok, which skips the later steps but not the cleanup.
 */
#include "tools/movie_container/ffmpeg_writer.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tarn::tools {
namespace {

constexpr int kIoBufferSize = 32 * 1024;

// position is kept apart from the size, so a write after a seek back overwrites bytes and does not
// cut off what follows them.
struct MemoryWriter {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

int WriteBytes(void* opaque, uint8_t* buffer, int size) {
  auto& writer = *static_cast<MemoryWriter*>(opaque);
  // With 100 bytes stored and position 90, a write of 20 grows the vector to 110 and replaces the
  // last 10. A gap left by a seek past the end is filled with zeros.
  if (writer.bytes.size() < writer.position + size_t(size)) writer.bytes.resize(writer.position + size_t(size));
  std::memcpy(writer.bytes.data() + writer.position, buffer, size_t(size));
  writer.position += size_t(size);
  return size;
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
  auto& writer = *static_cast<MemoryWriter*>(opaque);
  // AVSEEK_FORCE is a flag that can be combined with whence, so it has to go before the
  // comparisons. AVSEEK_SIZE only asks for the size and must leave position alone.
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return int64_t(writer.bytes.size());
  const int64_t base = whence == SEEK_CUR ? int64_t(writer.position) : whence == SEEK_END ? int64_t(writer.bytes.size()) : 0;
  if (base + offset < 0) return AVERROR(EINVAL);
  writer.position = size_t(base + offset);
  return base + offset;
}

// Sends frame (null: the end) and muxes what the encoder gives back.
bool Encode(AVCodecContext* encoder, AVFormatContext* format, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(encoder, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = packet != nullptr;
  while (ok) {
    // A frame may yield no packet or several. EAGAIN means the encoder wants more input, EOF that
    // it is drained after the null frame; neither is a failure.
    const int r = avcodec_receive_packet(encoder, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ok = false;
      break;
    }
    // The muxer may replace the stream's time base when it writes the header, so timestamps are
    // converted to the value it holds now.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    ok = av_interleaved_write_frame(format, packet) >= 0;
  }
  av_packet_free(&packet);
  return ok;
}

}  // namespace

std::vector<uint8_t> EncodeNutMovie(const orvix::video::MovieInfo& info, std::span<const std::vector<uint8_t>> frames,
                                    const char* codec_name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
  if (!codec || info.width == 0 || info.height == 0) return {};
  const AVPixelFormat pixels = info.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  MemoryWriter writer;
  auto* io_buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  AVIOContext* io = avio_alloc_context(io_buffer, kIoBufferSize, 1, &writer, nullptr, WriteBytes, SeekBytes);
  AVFormatContext* format = nullptr;
  avformat_alloc_output_context2(&format, nullptr, "nut", nullptr);
  AVCodecContext* encoder = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = sws_getContext(int(info.width), int(info.height), AV_PIX_FMT_RGBA, int(info.width),
                                     int(info.height), pixels, SWS_BILINEAR, nullptr, nullptr, nullptr);
  bool ok = io && format && encoder && frame && scale;
  AVStream* stream = ok ? avformat_new_stream(format, nullptr) : nullptr;
  ok = ok && stream;
  if (ok) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    encoder->width = int(info.width);
    encoder->height = int(info.height);
    encoder->pix_fmt = pixels;
    // The time base is the inverse of the rate, so one tick is one frame and the frame index
    // serves as pts: at 30/1, frame 45 is shown at 1.5 seconds.
    encoder->time_base = {int(info.rate_denominator), int(info.rate_numerator)};
    encoder->framerate = {int(info.rate_numerator), int(info.rate_denominator)};
    encoder->thread_count = 1;
    // Has to be set before avcodec_open2, which then puts the codec's headers in extradata for the
    // copy into codecpar.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Lossless video with a checksum a slice: a damaged frame is found when it is decoded.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "level", "3", 0);
    av_dict_set(&options, "slicecrc", "1", 0);
    ok = avcodec_open2(encoder, codec, &options) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    av_dict_free(&options);
  }
  if (ok) {
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    frame->format = pixels;
    frame->width = encoder->width;
    frame->height = encoder->height;
    ok = av_frame_get_buffer(frame, 0) >= 0 && avformat_write_header(format, nullptr) >= 0;
  }
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    // The encoder may still hold a reference to the last picture; making the frame writable gives
    // it a new buffer in that case, so the scaler does not overwrite queued data.
    if (frames[i].size() != size_t(info.width) * info.height * 4 || av_frame_make_writable(frame) < 0) {
      ok = false;
      break;
    }
    const uint8_t* const from[4] = {frames[i].data(), nullptr, nullptr, nullptr};
    const int pitch[4] = {int(info.width * 4), 0, 0, 0};
    sws_scale(scale, from, pitch, 0, int(info.height), frame->data, frame->linesize);
    frame->pts = int64_t(i);
    ok = Encode(encoder, format, stream, frame);
  }
  ok = ok && Encode(encoder, format, stream, nullptr) && av_write_trailer(format) >= 0;
  if (io) avio_flush(io);
  sws_freeContext(scale);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  avformat_free_context(format);
  // libavformat may have replaced the buffer, so it is freed through io and not through io_buffer.
  // avio_context_free does not free it.
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
  return ok ? std::move(writer.bytes) : std::vector<uint8_t>{};
}

}  // namespace tarn::tools

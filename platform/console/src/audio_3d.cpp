// The 3D positioning library: the emitter's distance from the listener, a Doppler factor from
// the two velocities along the line between them, and an equal-power speaker matrix by the
// emitter's azimuth in the listener's frame (docs/console-audio-3d.md gives the formulas).
#include <algorithm>
#include <cmath>
#include <mutex>

#include "console_log.h"
#include "orvix/console/audio.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

namespace {

constexpr float kPi = 3.14159265358979f;
// The matrix entry that Audio3DCalculate writes as zero; PanMatrix's kOrder leaves it out too, so
// no panned sound reaches it.
constexpr uint32_t kLowFrequency = 3;
// A larger guest-supplied count makes CurveValue treat the curve as absent, which bounds both the
// range it checks and its loop.
constexpr uint32_t kMaxCurvePoints = 64;

struct Vec {
  float x, y, z;
};

Vec Read(const Audio3DVector& v) { return {v.x, v.y, v.z}; }
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Scale(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
bool Finite(Vec a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// One instance serves the process: Audio3DInit writes it and Audio3DCalculate copies the speed
// out, both under the mutex.
struct Settings {
  std::mutex mutex;
  float speed_of_sound = kAudio3DDefaultSpeedOfSound;
  uint32_t speaker_mask = kAudio3DSpeakerMask;
};

Settings& The3D() {
  static Settings settings;
  return settings;
}

template <typename T>
T* Record(uint32_t address, uint64_t size = sizeof(T), uint32_t protect = memory::kProtectRead) {
  // Null covers no active memory, address 0 and a range that fails the check, so callers test only
  // the pointer. For an array the caller must pass the whole byte size, as the default covers one
  // T.
  const memory::Memory* memory = memory::Memory::active();
  if (!memory || address == 0 || !GuestRangeOk(*memory, address, size, protect)) return nullptr;
  return memory->At<T>(address);
}

// The curve's value at distance (in curve units): linear between points, held past the ends.
float CurveValue(uint32_t curve_address, float distance) {
  const Audio3DCurve* curve = Record<Audio3DCurve>(curve_address);
  if (!curve) return 1.0f;
  const uint32_t count = curve->count;
  // A zero count must stop here: count - 1 in the last return would wrap to a huge index.
  if (count == 0 || count > kMaxCurvePoints) return 1.0f;
  const Audio3DCurvePoint* p = Record<Audio3DCurvePoint>(curve->points, uint64_t(count) * sizeof(Audio3DCurvePoint));
  if (!p) return 1.0f;
  if (distance <= p[0].distance) return p[0].value;
  for (uint32_t i = 1; i < count; ++i) {
    const float d0 = p[i - 1].distance;
    const float d1 = p[i].distance;
    if (distance <= d1) {
      // With ordered points the loop only gets here when d0 < distance <= d1. The negated test
      // also catches a NaN d0, which would turn t and the gain into NaN.
      if (!(d1 > d0)) return p[i].value;
      // Between points (0, 1.0) and (10, 0.0), distance 2.5 gives t = 0.25 and a value of 0.75.
      const float t = (distance - d0) / (d1 - d0);
      return p[i - 1].value + (p[i].value - p[i - 1].value) * t;
    }
  }
  return p[count - 1].value;
}

// Clockwise from the listener's front, in its own frame: right = top x front.
float Azimuth(const Audio3DListener& listener, Vec offset) {
  Vec front = Read(listener.front);
  Vec top = Read(listener.top);
  // A zero or non-finite vector falls back to +z for front and +y for top, whose cross product
  // makes +x the right.
  if (!Finite(front) || Length(front) == 0) front = {0, 0, 1};
  if (!Finite(top) || Length(top) == 0) top = {0, 1, 0};
  const Vec right = Cross(top, front);
  // Nothing is normalised: front's length cancels in atan2, but top's scales x alone, so the angle
  // is true for a unit top perpendicular to front. An offset of (1, 0, 1) in the default frame
  // gives pi/4.
  const float x = Dot(offset, right);
  const float z = Dot(offset, front);
  // An emitter at the listener, or straight above or below it, has no direction in the plane and
  // counts as in front.
  if (x == 0 && z == 0) return 0.0f;
  return std::atan2(x, z);
}


// Fills exactly channels entries, so matrix must have room for them. The gains are cos and sin of
// one angle, so the squares of the pair add up to 1.
void PanMatrix(float azimuth, float* matrix, uint32_t channels) {
  std::fill(matrix, matrix + channels, 0.0f);
  // The panned speakers in clockwise order from the back: back left, front left, centre, front
  // right, back right; the pair around the azimuth shares it at equal power.
  static constexpr uint32_t kOrder[] = {4, 0, 2, 1, 5};
  const float a = std::clamp(azimuth, -kPi, kPi);
  // The pair starts as the arc behind the listener, from back right round to back left, and stays
  // so when the loop finds no pair in front of it.
  uint32_t from = 5;
  uint32_t to = 4;
  float start = kAudio3DSpeakerAzimuths[5];
  float span = 2 * kPi - (kAudio3DSpeakerAzimuths[5] - kAudio3DSpeakerAzimuths[4]);
  for (uint32_t i = 0; i + 1 < std::size(kOrder); ++i) {
    const float lo = kAudio3DSpeakerAzimuths[kOrder[i]];
    const float hi = kAudio3DSpeakerAzimuths[kOrder[i + 1]];
    if (a >= lo && a <= hi) {
      from = kOrder[i];
      to = kOrder[i + 1];
      start = lo;
      span = hi - lo;
      break;
    }
  }
  float t = a - start;
  // If the back speakers stood at plus and minus 2 radians, azimuth -3 would give t = -5 + 6.28 =
  // 1.28 over a span of 2.28, so u is about 0.56.
  if (t < 0) t += 2 * kPi;  // behind, between back right and back left
  const float u = std::clamp(t / span, 0.0f, 1.0f);
  // On a speaker it alone, exactly.
  if (from < channels) matrix[from] = u >= 1.0f ? 0.0f : std::cos(u * kPi / 2);
  // A speaker outside channels simply loses its share; it is not moved to the other one of the
  // pair.
  if (to < channels) matrix[to] += u <= 0.0f ? 0.0f : std::sin(u * kPi / 2);
}

}  // namespace

int32_t Audio3DInit(uint32_t speaker_mask, float speed_of_sound) {
  Settings& s = The3D();
  std::lock_guard lock(s.mutex);
  s.speaker_mask = speaker_mask;
  // A NaN, infinite or too small speed takes the default instead of failing, so the Doppler
  // division starts from a positive speed.
  s.speed_of_sound = std::isfinite(speed_of_sound) && speed_of_sound > 1.0f ? speed_of_sound
                                                                             : kAudio3DDefaultSpeedOfSound;
  return kAudioOk;
}

// The distance is stored before the optional parts run, so a refused matrix returns an error with
// the distance already written and the Doppler fields untouched.
int32_t Audio3DCalculate(uint32_t listener_address, uint32_t emitter_address, uint32_t flags, uint32_t dsp_address) {
  const Audio3DListener* listener = Record<Audio3DListener>(listener_address);
  const Audio3DEmitter* emitter = Record<Audio3DEmitter>(emitter_address);
  Audio3DDspSettings* dsp = Record<Audio3DDspSettings>(dsp_address, sizeof(Audio3DDspSettings),
                                                       memory::kProtectReadWrite);
  if (!listener || !emitter || !dsp) {
    ORVIX_LOG_ERROR(LogCategory(), "Audio3DCalculate: a record is not guest memory");
    return kAudioInvalidCall;
  }
  float speed = 0;
  {
    // The speed is copied so that the lock is not held during the calculation.
    Settings& s = The3D();
    std::lock_guard lock(s.mutex);
    speed = s.speed_of_sound;
  }
  const Vec lp = Read(listener->position);
  const Vec ep = Read(emitter->position);
  const Vec lv = Read(listener->velocity);
  const Vec ev = Read(emitter->velocity);
  if (!Finite(lp) || !Finite(ep) || !Finite(lv) || !Finite(ev)) {
    ORVIX_LOG_ERROR(LogCategory(), "Audio3DCalculate: a position or velocity is not finite");
    return kAudioInvalidCall;
  }
  const Vec offset = Sub(ep, lp);
  const float distance = Length(offset);
  dsp->distance = distance;

  if (flags & kAudio3DCalculateMatrix) {
    const uint32_t channels = dsp->destination_channels;
    // gains below has kAudioChannels entries, so this limit also keeps PanMatrix inside it.
    if (channels == 0 || channels > kAudioChannels) {
      ORVIX_LOG_ERROR(LogCategory(), "Audio3DCalculate: {} destination channels", channels);
      return kAudioInvalidCall;
    }
    be<float>* matrix = Record<be<float>>(dsp->matrix, uint64_t(channels) * sizeof(float), memory::kProtectReadWrite);
    if (!matrix) {
      ORVIX_LOG_ERROR(LogCategory(), "Audio3DCalculate: the matrix at {:#010x} is not guest memory",
                      uint32_t(dsp->matrix));
      return kAudioInvalidCall;
    }
    float gains[kAudioChannels];
    PanMatrix(Azimuth(*listener, offset), gains, channels);
    const float scaler = emitter->curve_distance_scaler;
    // Distance 50 with a scaler of 10 reads the curve at 5; a zero, negative or NaN scaler leaves
    // the distance unscaled.
    const float curve = CurveValue(emitter->volume_curve, scaler > 0 ? distance / scaler : distance);
    for (uint32_t c = 0; c < channels; ++c) matrix[c] = c == kLowFrequency ? 0.0f : gains[c] * curve;
  }

  if (flags & kAudio3DCalculateDoppler) {
    float factor = 1.0f;
    float listener_along = 0;
    float emitter_along = 0;
    // At distance zero there is no line to project on and 1 / distance would be infinite, so the
    // factor stays 1 and both speeds 0.
    if (distance > 0) {
      // Speeds toward each other along the line, held within a fraction of the speed of sound.
      const Vec toward_emitter = Scale(offset, 1.0f / distance);
      const float scaler = std::isfinite(float(emitter->doppler_scaler)) ? float(emitter->doppler_scaler) : 1.0f;
      const float limit = speed * kAudio3DMaxSpeedFraction;
      listener_along = std::clamp(Dot(lv, toward_emitter) * scaler, -limit, limit);
      // The direction points from listener to emitter, so an approaching emitter has a negative
      // dot product and the minus makes it positive. The limit keeps the divisor below positive
      // while kAudio3DMaxSpeedFraction is under 1.
      emitter_along = std::clamp(-Dot(ev, toward_emitter) * scaler, -limit, limit);
      // With speed 340, a still listener and an emitter approaching at 34 (if the limit allows
      // it), the factor is 340 / 306, about 1.11.
      factor = (speed + listener_along) / (speed - emitter_along);
    }
    dsp->doppler_factor = factor;
    dsp->listener_velocity = listener_along;
    dsp->emitter_velocity = emitter_along;
  }
  return kAudioOk;
}

}  // namespace orvix::console

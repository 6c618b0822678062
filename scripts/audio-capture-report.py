#!/usr/bin/env python3
"""Reports what a capture of the audio device holds, over time.

The capture is what SDL's disk driver writes (SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=FILE):
interleaved 32-bit floats, 6 channels at 48 kHz unless told otherwise. For every window that is
not silent it prints the time, the RMS of the front left and right channels, the pitch the front
left channel's zero crossings give, and the amplitude of each frequency asked for in one channel
(the front left unless --band-channel names another: 2 is the centre); then, for each
of those frequencies, the spans in which it sounds (above 40% of its loudest window) with their
start, length and level.

Usage: scripts/audio-capture-report.py FILE [--hz 440,660] [--channels 6] [--rate 48000]
       [--band-channel 0] [--window-ms 50] [--silence 0.001] [--heard 0.05]
"""
import argparse
import array
import math
import sys


def read_samples(path, channels):
    data = array.array("f")
    with open(path, "rb") as f:
        raw = f.read()
    usable = len(raw) - len(raw) % (4 * channels)
    data.frombytes(raw[:usable])
    if sys.byteorder != "little":
        data.byteswap()
    return data


def channel(data, channels, index):
    return data[index::channels]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def crossing_pitch(x, rate):
    crossings = sum(1 for a, b in zip(x, x[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(x) / rate)


def amplitude(x, hz, rate):
    # The magnitude of the hz component: a whole window's projection, scaled to a sine's peak.
    re = im = 0.0
    step = 2.0 * math.pi * hz / rate
    for i, v in enumerate(x):
        re += v * math.cos(step * i)
        im -= v * math.sin(step * i)
    return 2.0 * math.hypot(re, im) / len(x)


def spans(levels, loudest):
    out, start = [], None
    for i, a in enumerate(levels + [0.0]):
        loud = loudest > 0 and a > 0.4 * loudest
        if loud and start is None:
            start = i
        elif not loud and start is not None:
            out.append((start, i - start, max(levels[start:i])))
            start = None
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("file")
    p.add_argument("--hz", default="", help="frequencies to follow, comma separated")
    p.add_argument("--channels", type=int, default=6)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--band-channel", type=int, default=0, help="the channel whose frequencies are followed")
    p.add_argument("--window-ms", type=float, default=50.0)
    p.add_argument("--silence", type=float, default=0.001, help="RMS below which a window is silent")
    p.add_argument("--heard", type=float, default=0.05,
                   help="amplitude a frequency must reach in a window to be heard (window edges leak less)")
    a = p.parse_args()
    if a.channels < 2 or a.rate <= 0 or a.window_ms <= 0:
        p.error("need two channels or more, a positive rate and a positive window")
    if not 0 <= a.band_channel < a.channels:
        p.error(f"--band-channel {a.band_channel} is not one of the {a.channels} channels")
    try:
        frequencies = [float(h) for h in a.hz.split(",") if h.strip()]
    except ValueError:
        p.error(f"--hz {a.hz!r} is not a list of numbers")
    try:
        data = read_samples(a.file, a.channels)
    except OSError as e:
        print(f"audio-capture-report: {e}", file=sys.stderr)
        return 1
    left, right = channel(data, a.channels, 0), channel(data, a.channels, 1)
    banded = channel(data, a.channels, a.band_channel)
    window = max(1, int(a.rate * a.window_ms / 1000.0))
    count = len(left) // window
    print(f"{len(left)} frames ({len(left) / a.rate:.2f} s), {count} windows of {a.window_ms:g} ms")
    levels = {hz: [] for hz in frequencies}
    for w in range(count):
        x = left[w * window:(w + 1) * window]
        y = right[w * window:(w + 1) * window]
        b = banded[w * window:(w + 1) * window]
        for hz in frequencies:
            levels[hz].append(amplitude(b, hz, a.rate))
        rl, rr = rms(x), rms(y)
        if max(rl, rr) < a.silence:
            continue
        bands = " ".join(f"{hz:g} Hz {levels[hz][-1]:.3f}" for hz in frequencies)
        print(f"{w * window / a.rate:8.3f} s  L {rl:.4f}  R {rr:.4f}  pitch {crossing_pitch(x, a.rate):7.1f} Hz  {bands}")
    seconds = window / a.rate
    for hz in frequencies:
        loudest = max(levels[hz], default=0.0)
        # What the windows that cut another sound's start or end leak into a frequency is no sound.
        found = spans(levels[hz], loudest) if loudest >= a.heard else []
        if not found:
            print(f"{hz:g} Hz: not heard")
        for start, length, peak in found:
            print(f"{hz:g} Hz: from {start * seconds:.3f} s for {length * seconds:.3f} s, level {peak:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reports what a capture of the audio device holds, over time.

The capture is what SDL's disk driver writes (SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=FILE):
interleaved 32-bit floats, 6 channels at 48 kHz unless told otherwise. For every window that is
not silent it prints the time, the RMS of the front left and right channels, the pitch the front
left channel's zero crossings give, and the amplitude of each frequency asked for in one channel
(the front left unless --band-channel names another: 2 is the centre); then, for each
of those frequencies, the spans in which it sounds (above 40% of its loudest window) with their
start, length and level. Each frequency of --pan is followed in the front left and right channels:
where it sounds in the band channel (a running median of five windows, so that another sound's
edges leaking into its band for a window or two do not count), and the median of its left and of
its right amplitude over the first and the last fifth of that span, with their ratio, which say
from which side it came and to which it went.

Usage: scripts/audio-capture-report.py FILE [--hz 440,660] [--pan 1500] [--channels 6]
       [--rate 48000] [--band-channel 0] [--window-ms 50] [--silence 0.001] [--heard 0.05]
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


def steady(levels):
    # Each window's median with its two neighbours either side.
    padded = [0.0, 0.0] + levels + [0.0, 0.0]
    return [sorted(padded[i:i + 5])[2] for i in range(len(levels))]


def frequency_list(p, option, text):
    try:
        return [float(h) for h in text.split(",") if h.strip()]
    except ValueError:
        p.error(f"{option} {text!r} is not a list of numbers")


def median(x):
    return sorted(x)[len(x) // 2]


def report_pan(hz, banded, left, right, seconds):
    # Where it sounds, from the band channel, which holds most of a source ahead of the listener;
    # on the front speakers such a source is quiet, and other sounds' edges leak into its band
    # there in many windows, so each side is its median over a fifth of that span.
    peak = max(banded, default=0.0)
    loud = [i for i, v in enumerate(banded) if peak > 0 and v > 0.4 * peak]
    if not loud:
        print(f"{hz:g} Hz pan: not heard")
        return
    first, count = loud[0], loud[-1] + 1 - loud[0]
    fifth = max(1, count // 5)

    def side(start):
        l, r = median(left[start:start + fifth]), median(right[start:start + fifth])
        if max(l, r) <= 0:
            balance = "silent on both"
        elif min(l, r) < max(l, r) / 100:
            balance = "right silent" if l > r else "left silent"
        else:
            balance = f"left/right {l / r:.2f}"
        return f"{start * seconds:.3f} s to {(start + fifth) * seconds:.3f} s: L {l:.4f} R {r:.4f}, {balance}"

    print(f"{hz:g} Hz pan: heard from {first * seconds:.3f} s for {count * seconds:.3f} s")
    print(f"{hz:g} Hz pan: first fifth, {side(first)}")
    print(f"{hz:g} Hz pan: last fifth, {side(first + count - fifth)}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("file")
    p.add_argument("--hz", default="", help="frequencies to follow, comma separated")
    p.add_argument("--pan", default="", help="frequencies whose left/right balance is followed, comma separated")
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
    frequencies = frequency_list(p, "--hz", a.hz)
    panned = frequency_list(p, "--pan", a.pan)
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
    sides = {hz: ([], [], []) for hz in panned}
    for w in range(count):
        x = left[w * window:(w + 1) * window]
        y = right[w * window:(w + 1) * window]
        b = banded[w * window:(w + 1) * window]
        for hz in frequencies:
            levels[hz].append(amplitude(b, hz, a.rate))
        for hz in panned:
            sides[hz][0].append(amplitude(x, hz, a.rate))
            sides[hz][1].append(amplitude(y, hz, a.rate))
            sides[hz][2].append(amplitude(b, hz, a.rate))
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
    for hz in panned:
        report_pan(hz, steady(sides[hz][2]), sides[hz][0], sides[hz][1], seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())

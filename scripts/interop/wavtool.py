#!/usr/bin/env python3
"""WAV helpers for scripts/interop-vst (standard library only).

  tone OUT.wav RATE SECONDS          write a stereo 16-bit test tone: 220 Hz + 1.1 kHz
  fill SESSION_DIR TONE.wav          copy the tone into the session's placeholder sources
                                     ("<name>%L.wav" / "<name>%R.wav"), keeping their format
  range SESSION.ardour FRAMES RATE   give a saved snapshot a session range 0..FRAMES
  check OUT.wav FRAMES RATE [STEP]   the export exists, has FRAMES frames at RATE, is stereo,
                                     not silent, no NaN/Inf; with STEP, no jump between two
                                     neighbouring samples is larger than STEP (a glitch)
  levels FILE.wav                    print the level of each test frequency per channel
  compare REF.wav TEST.wav FREQ REF_FREQ MIN_DROP_DB
                                     FREQ falls by at least MIN_DROP_DB from REF to TEST, and
                                     REF_FREQ changes by less than that fall
  same A.wav B.wav MAX_DIFF          A and B match sample by sample within MAX_DIFF
"""
import math
import os
import re
import struct
import sys

TONE_FREQS = (220.0, 1100.0)
TONE_AMP = 0.25  # each partial, so the sum peaks at -6 dBFS


def read_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a RIFF/WAVE file" % path)
    chunks, pos = {}, 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        chunks.setdefault(cid, (pos + 8, size))
        pos += 8 + size + (size & 1)
    if b"fmt " not in chunks or b"data" not in chunks:
        raise ValueError("%s: no fmt or data chunk" % path)
    return data, chunks


def wav_format(data, chunks):
    off, _ = chunks[b"fmt "]
    tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", data[off:off + 16])
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        tag = struct.unpack("<H", data[off + 24:off + 26])[0]
    if (tag, bits) not in ((1, 16), (1, 24), (1, 32), (3, 32)):
        raise ValueError("unsupported WAV sample format tag=%d bits=%d" % (tag, bits))
    return tag, channels, rate, bits, align


def decode(raw, tag, bits):
    if tag == 3:
        return list(struct.unpack("<%df" % (len(raw) // 4), raw))
    if bits == 16:
        return [v / 32768.0 for v in struct.unpack("<%dh" % (len(raw) // 2), raw)]
    if bits == 32:
        return [v / 2147483648.0 for v in struct.unpack("<%di" % (len(raw) // 4), raw)]
    out = []
    for i in range(0, len(raw) - 2, 3):
        v = raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16)
        out.append((v - (1 << 24) if v & 0x800000 else v) / 8388608.0)
    return out


def encode(samples, tag, bits):
    if tag == 3:
        return struct.pack("<%df" % len(samples), *samples)
    clip = lambda x: max(-1.0, min(1.0, x))
    if bits == 16:
        return struct.pack("<%dh" % len(samples), *[int(round(clip(x) * 32767)) for x in samples])
    if bits == 32:
        return struct.pack("<%di" % len(samples), *[int(round(clip(x) * 2147483647)) for x in samples])
    out = bytearray()
    for x in samples:
        out += struct.pack("<i", int(round(clip(x) * 8388607)))[0:3]
    return bytes(out)


def read_wav(path):
    """Returns (rate, [channel sample lists])."""
    data, chunks = read_chunks(path)
    tag, channels, rate, bits, align = wav_format(data, chunks)
    off, size = chunks[b"data"]
    size = min(size, len(data) - off)
    size -= size % align
    inter = decode(data[off:off + size], tag, bits)
    return rate, [inter[c::channels] for c in range(channels)]


def write_wav16(path, rate, chans):
    n, nch = len(chans[0]), len(chans)
    inter = [chans[c][i] for i in range(n) for c in range(nch)]
    payload = encode(inter, 1, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, nch, rate, rate * nch * 2, nch * 2, 16))
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def level_db(x, rate, freq):
    """Amplitude of one frequency (Goertzel over the middle of the signal), in dBFS."""
    n0, n1 = len(x) // 8, len(x) - len(x) // 8  # skip onset/offset and any latency
    n = n1 - n0
    if n <= 0:
        return -200.0
    w = 2.0 * math.pi * freq / rate
    coeff, s1, s2 = 2.0 * math.cos(w), 0.0, 0.0
    for i in range(n0, n1):
        s1, s2 = x[i] + coeff * s1 - s2, s1
    re_ = s1 - s2 * math.cos(w)
    im = s2 * math.sin(w)
    amp = 2.0 * math.sqrt(re_ * re_ + im * im) / n
    return 20.0 * math.log10(amp) if amp > 1e-10 else -200.0


def rms_db(x):
    if not x:
        return -200.0
    r = math.sqrt(sum(v * v for v in x) / len(x))
    return 20.0 * math.log10(r) if r > 1e-10 else -200.0


def cmd_tone(out, rate, seconds):
    rate, n = int(rate), int(round(float(seconds) * int(rate)))
    fade = rate // 100  # 10 ms fades, so the ends do not click
    chans = []
    for c in range(2):
        ch = []
        for i in range(n):
            t = i / rate
            v = sum(TONE_AMP * math.sin(2.0 * math.pi * f * t + c * 0.5) for f in TONE_FREQS)
            g = min(1.0, i / fade, (n - 1 - i) / fade)
            ch.append(v * g)
        chans.append(ch)
    write_wav16(out, rate, chans)
    print("tone: %s, %d Hz, %d frames, 2 channels, %s Hz" % (out, rate, n, " + ".join("%g" % f for f in TONE_FREQS)))
    return 0


def cmd_fill(session_dir, tone):
    rate, chans = read_wav(tone)
    found = 0
    for root, _, files in os.walk(os.path.join(session_dir, "interchange")):
        for name in sorted(files):
            m = re.search(r"%([LR])\.wav$", name)
            if not m:
                continue
            path = os.path.join(root, name)
            data, chunks = read_chunks(path)
            tag, nch, srate, bits, align = wav_format(data, chunks)
            if nch != 1 or srate != rate:
                raise ValueError("%s: expected a mono %d Hz source, got %d ch %d Hz" % (path, rate, nch, srate))
            off, size = chunks[b"data"]
            frames = size // align
            src = chans[0 if m.group(1) == "L" else 1]
            samples = (src + [0.0] * frames)[:frames]
            payload = encode(samples, tag, bits)
            with open(path, "r+b") as f:
                f.seek(off)
                f.write(payload)
            print("fill: %s <- channel %s of %s (%d frames)" % (name, m.group(1), os.path.basename(tone), frames))
            found += 1
    # stale waveform caches are of no use to an export; drop them
    peaks = os.path.join(session_dir, "peaks")
    if os.path.isdir(peaks):
        for p in os.listdir(peaks):
            os.unlink(os.path.join(peaks, p))
    if found != 2:
        print("fill: expected 2 placeholder sources, found %d" % found)
        return 1
    return 0


def cmd_range(ardour_file, frames, rate):
    superclock = 282240000  # Ardour 7's superclock ticks per second
    end = int(frames) * superclock // int(rate)
    with open(ardour_file, encoding="utf-8") as f:
        xml = f.read()
    if "IsSessionRange" in xml:
        print("range: %s already has a session range" % os.path.basename(ardour_file))
        return 0
    m = re.search(r'id-counter="(\d+)"', xml)
    lid = int(m.group(1)) + 1 if m else 999999
    if m:
        xml = xml.replace(m.group(0), 'id-counter="%d"' % (lid + 1), 1)
    loc = ('<Location id="%d" name="session" start="a0" end="a%d" flags="IsSessionRange" '
           'locked="0" timestamp="0" cue="0"/>' % (lid, end))
    if "<Locations/>" in xml:
        xml = xml.replace("<Locations/>", "<Locations>\n    %s\n  </Locations>" % loc, 1)
    elif "<Locations>" in xml:
        xml = xml.replace("<Locations>", "<Locations>\n    %s" % loc, 1)
    else:
        print("range: no <Locations> in %s" % ardour_file)
        return 1
    with open(ardour_file, "w", encoding="utf-8") as f:
        f.write(xml)
    print("range: %s: session range 0..%d frames" % (os.path.basename(ardour_file), int(frames)))
    return 0


def describe(path):
    rate, chans = read_wav(path)
    parts = []
    for c, x in enumerate(chans):
        lv = " ".join("%gHz %.1f dB" % (f, level_db(x, rate, f)) for f in TONE_FREQS)
        parts.append("ch%d: rms %.1f dBFS, peak %.3f, %s" % (c, rms_db(x), max(abs(v) for v in x) if x else 0.0, lv))
    return rate, chans, parts


def cmd_check(path, frames, rate, max_step=None):
    if not os.path.isfile(path) or os.path.getsize(path) <= 44:
        print("check: FAIL %s is missing or empty" % path)
        return 1
    srate, chans, parts = describe(path)
    n = len(chans[0]) if chans else 0
    print("check: %s: %d ch, %d Hz, %d frames (%.3f s)" % (os.path.basename(path), len(chans), srate, n, n / max(srate, 1)))
    for p in parts:
        print("check:   " + p)
    bad = []
    if srate != int(rate):
        bad.append("rate %d, expected %s" % (srate, rate))
    if n != int(frames):
        bad.append("%d frames, expected %s" % (n, frames))
    if len(chans) != 2:
        bad.append("%d channels, expected 2" % len(chans))
    if all(rms_db(x) < -60.0 for x in chans):
        bad.append("silent (every channel below -60 dBFS)")
    if any(math.isnan(v) or math.isinf(v) for x in chans for v in x):
        bad.append("contains NaN/Inf")
    step, at = 0.0, (0, 0)
    for c, x in enumerate(chans):
        for i in range(1, len(x)):
            d = abs(x[i] - x[i - 1])
            if d > step:
                step, at = d, (c, i)
    print("check:   largest step between neighbouring samples %.4f (ch%d, frame %d)" % (step, at[0], at[1]))
    if max_step is not None and step > float(max_step):
        bad.append("a jump of %.4f at ch%d frame %d (glitch; allowed %s)" % (step, at[0], at[1], max_step))
    if bad:
        print("check: FAIL " + "; ".join(bad))
        return 1
    print("check: ok")
    return 0


def cmd_levels(path):
    _, _, parts = describe(path)
    for p in parts:
        print("levels: " + p)
    return 0


def cmd_compare(ref, test, freq, ref_freq, min_drop):
    freq, ref_freq, min_drop = float(freq), float(ref_freq), float(min_drop)
    r_rate, r = read_wav(ref)
    t_rate, t = read_wav(test)
    ok = True
    for c in range(min(len(r), len(t))):
        drop = level_db(r[c], r_rate, freq) - level_db(t[c], t_rate, freq)
        other = level_db(t[c], t_rate, ref_freq) - level_db(r[c], r_rate, ref_freq)
        good = drop >= min_drop and abs(other) < drop
        ok = ok and good
        print("compare: ch%d: %g Hz falls by %.1f dB (need >= %.1f), %g Hz changes by %+.1f dB -> %s"
              % (c, freq, drop, min_drop, ref_freq, other, "ok" if good else "FAIL"))
    return 0 if ok else 1


def cmd_same(a, b, max_diff):
    _, x = read_wav(a)
    _, y = read_wav(b)
    if len(x) != len(y) or len(x[0]) != len(y[0]):
        print("same: FAIL %s and %s differ in shape" % (os.path.basename(a), os.path.basename(b)))
        return 1
    worst, where = 0.0, (0, 0)
    for c in range(len(x)):
        for i, (u, v) in enumerate(zip(x[c], y[c])):
            d = abs(u - v)
            if d > worst:
                worst, where = d, (c, i)
    good = worst <= float(max_diff)
    print("same: %s vs %s: largest difference %.5f (ch%d, frame %d), allowed %s -> %s"
          % (os.path.basename(a), os.path.basename(b), worst, where[0], where[1], max_diff,
             "ok" if good else "FAIL"))
    return 0 if good else 1


def main(argv):
    cmds = {"tone": (cmd_tone, 3), "fill": (cmd_fill, 2), "range": (cmd_range, 3),
            "check": (cmd_check, 3), "levels": (cmd_levels, 1), "compare": (cmd_compare, 5), "same": (cmd_same, 3)}
    nargs = len(argv) - 2
    if len(argv) < 2 or argv[1] not in cmds or not (
            nargs == cmds[argv[1]][1] or (argv[1] == "check" and nargs == 4)):
        sys.stderr.write(__doc__)
        return 2
    try:
        return cmds[argv[1]][0](*argv[2:])
    except (OSError, ValueError) as e:
        print("%s: error: %s" % (argv[1], e))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

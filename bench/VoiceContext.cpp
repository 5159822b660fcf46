#include "bench/VoiceContext.h"

#include "bench/BenchRow.h"
#include "bench/EngineCalls.h"
#include "dsp/SampleRateConverter.h"
#include "dsp/testing/Measure.h"
#include "engine/PhoneLists.h"
#include "engine/Voice.h"
#include "engine/frontend/Labels.h"
#include "engine/frontend/Notation.h"
#include "engine/frontend/SentenceContexts.h"
#include "phonelist/PhoneList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace mirelva::bench {
namespace {

using engine::LabelPhone;
using engine::VoiceProsody;

constexpr int kRate = 22050;
constexpr double kGridMs = 8.0;  // the phone list's length and pitch grid
constexpr size_t kFrame = 512;   // 23 ms
constexpr size_t kBinsBelow8k = size_t(8000.0 * kFrame / kRate);

const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// A render: samples at 22050 Hz and where each label starts and ends (ms).
struct Take {
    std::vector<int16_t> samples;
    std::vector<double> bounds;  // labels + 1
    std::vector<bool> voiced;    // per voice frame, as vocoded (direct renders only)
    double frameMs = 5;

    // Whether every frame in [fromMs, toMs) was vocoded voiced: such frames owe nothing to the
    // vocoder's random noise.
    bool voicedBetween(double fromMs, double toMs) const {
        for (size_t f = size_t(fromMs / frameMs); f * frameMs < toMs; ++f) {
            if (f >= voiced.size() || !voiced[f]) {
                return false;
            }
        }
        return true;
    }
};

std::vector<double> boundsOf(const std::vector<int>& frames, double frameMs) {
    std::vector<double> out = {0};
    for (int f : frames) {
        out.push_back(out.back() + f * frameMs);
    }
    return out;
}

// The voice's render at half its rate (as the engine vocodes for 22050 Hz output), converted.
bool renderDirect(engine::Voice& voice, const std::vector<std::string>& lines,
                  const VoiceProsody& prosody, Take* out) {
    engine::RenderOptions options;
    options.halfRate = voice.halfRateAvailable();
    std::vector<double> samples;
    if (!voice.render(lines, prosody, options, &samples)) {
        return false;
    }
    const int from = options.halfRate ? voice.sampleRate() / 2 : voice.sampleRate();
    dsp::SampleRateConverter converter;
    if (converter.open(uint32_t(from), kRate) != dsp::SampleRateConverter::kOk) {
        return false;
    }
    const std::vector<float> in(samples.begin(), samples.end());
    std::vector<float> converted(size_t(double(in.size()) * kRate / from) + 4096);
    size_t n = 0, m = 0;
    converter.process(in.data(), in.size(), converted.data(), converted.size(), &n);
    converter.flush(converted.data() + n, converted.size() - n, &m);
    out->samples.resize(n + m);
    for (size_t i = 0; i < n + m; ++i) {
        out->samples[i] = int16_t(std::clamp(std::lround(converted[i] * 32767.0), -32768L, 32767L));
    }
    out->bounds = boundsOf(prosody.frames, voice.framePeriodMs());
    out->voiced = voice.voicedFrames();
    out->frameMs = voice.framePeriodMs();
    return true;
}

// Where `t` on one time line falls on another, label by label.
double mapTime(double t, const std::vector<double>& from, const std::vector<double>& to) {
    auto it = std::upper_bound(from.begin(), from.end(), t);
    size_t k = it == from.begin() ? 0 : size_t(it - from.begin()) - 1;
    k = std::min(k, from.size() - 2);
    const double span = from[k + 1] - from[k];
    const double x = span > 0 ? (t - from[k]) / span : 0;
    return to[k] + x * (to[k + 1] - to[k]);
}

struct Mean {
    double sum = 0;
    long count = 0;
    void add(double v) {
        sum += v;
        ++count;
    }
    double mean() const { return count ? sum / double(count) : 0; }
};

// The mean envelope distance (cepstrum liftered at 30, below 8 kHz, 23 ms frames every 5 ms,
// speech frames only) of `b` against the direct render `a`, frames aligned label by label: over
// all speech frames, and over those where `a` is voiced throughout.
struct Distance {
    Mean all, voiced;
    void add(const Take& a, const Take& b) {
        if (a.bounds.size() != b.bounds.size() || a.bounds.size() < 2) {
            return;
        }
        for (double ms = 0; (ms / 1000 * kRate) + kFrame <= double(b.samples.size()); ms += 5) {
            const size_t atB = size_t(ms / 1000 * kRate);
            const double centreA = mapTime(ms + 11.6, b.bounds, a.bounds) - 11.6;
            if (centreA < 0) {
                continue;
            }
            const size_t atA = size_t(centreA / 1000 * kRate);
            if (atA + kFrame > a.samples.size() ||
                testsupport::rmsOf(a.samples, kRate, centreA, centreA + 23.2) < 100) {
                continue;
            }
            const double d =
                testsupport::envelopeDistanceDb(a.samples, atA, b.samples, atB, 30, kBinsBelow8k);
            all.add(d);
            if (a.voicedBetween(centreA, centreA + 23.2)) {
                voiced.add(d);
            }
        }
    }
};

// The phone list of the analysed text by the engine, and its render.
bool makeAndRender(SABREL3_HANDLE h, const std::u16string& analysed, Take* out,
                   PhoneNode** keep = nullptr) {
    PhoneNode* list = nullptr;
    if (Sabrel3_makePhoneW(h, 2, w(analysed), int32_t(analysed.size() * 2), &list, 0, 0) != 0) {
        return false;
    }
    out->samples = renderList(h, list);
    if (out->samples.empty()) {
        Sabrel3_freePhoneList(list);
        return false;
    }
    out->bounds = {0};
    for (const PhoneNode* n = list; n; n = n->next) {
        out->bounds.push_back(out->bounds.back() + n->durationMs);
    }
    if (keep) {
        *keep = list;
    } else {
        Sabrel3_freePhoneList(list);
    }
    return true;
}

// The floor: the same prosody after 35 ms more leading silence, where the vocoder's noise and
// pulses fall differently and nothing else changes.
VoiceProsody afterALongerLead(const VoiceProsody& own) {
    constexpr int kExtraFrames = 7;
    VoiceProsody out = own;
    out.frames[0] += kExtraFrames;
    out.f0Hz.insert(out.f0Hz.begin(), kExtraFrames, 0.0);
    return out;
}

// The voice's own lengths rounded on the 8 ms grid as makePhone rounds them (the running total
// to the nearest cell, at least a cell each), its pitch followed along.
VoiceProsody onTheGrid(const VoiceProsody& own, double fp) {
    VoiceProsody out;
    double exact = 0, end = 0;
    int previous = 0;
    for (int f : own.frames) {
        exact += f * fp;
        end = std::max(std::round(exact / kGridMs) * kGridMs, end + kGridMs);
        const int frames = std::max(int(std::lround(end / fp)), previous + 1);
        out.frames.push_back(frames - previous);
        previous = frames;
    }
    const std::vector<double> ownBounds = boundsOf(own.frames, fp);
    const std::vector<double> gridBounds = boundsOf(out.frames, fp);
    for (int f = 0; f < previous; ++f) {
        const double src = mapTime((f + 0.5) * fp, gridBounds, ownBounds);
        out.f0Hz.push_back(own.f0Hz[std::min(size_t(src / fp), own.f0Hz.size() - 1)]);
    }
    return out;
}

// The voice's own pitch in whole Hz every 8 ms: taken at the start of each cell and read back
// per frame as a list is read (the cell's value held); and, as a measure of what the format
// allows, taken at the cell's middle and read back interpolated between voiced middles.
struct PitchVariants {
    VoiceProsody held, interpolated;
};
PitchVariants pitchOnTheGrid(const VoiceProsody& own, double fp) {
    const double total = boundsOf(own.frames, fp).back();
    const auto ownAt = [&](double t) {
        const double f0 = own.f0Hz[std::min(size_t(t / fp), own.f0Hz.size() - 1)];
        return f0 > 0 ? double(std::clamp(std::lround(f0), 1L, 65535L)) : 0.0;
    };
    std::vector<double> atStart, atMiddle;
    for (double t = 0; t < total; t += kGridMs) {
        atStart.push_back(ownAt(t));
        atMiddle.push_back(ownAt(t + kGridMs / 2));
    }
    PitchVariants out{own, own};
    for (size_t f = 0; f < own.f0Hz.size(); ++f) {
        const double t = (double(f) + 0.5) * fp;
        const size_t cell = std::min(size_t(std::floor(t) / kGridMs), atStart.size() - 1);
        out.held.f0Hz[f] = atStart[cell];
        const double x = t / kGridMs - 0.5;
        const size_t a = std::min(size_t(std::max(0.0, std::floor(x))), atMiddle.size() - 1);
        const size_t b = std::min(a + 1, atMiddle.size() - 1);
        const double y = std::clamp(x - double(a), 0.0, 1.0);
        out.interpolated.f0Hz[f] =
            atMiddle[a] > 0 && atMiddle[b] > 0
                ? atMiddle[a] * (1 - y) + atMiddle[b] * y
                : atMiddle[std::min(size_t(std::floor(t / kGridMs)), atMiddle.size() - 1)];
    }
    return out;
}

// The sentence's label lines with each stretch of its phone list labelled as the engine labels
// it: from the list alone, and as chosen now (the sentence's own lines when kept). False when
// the list's phonemes are not the sentence's.
struct LabelVariants {
    std::vector<std::string> fromList, chosen;
};
bool labelsOfTheList(const std::vector<LabelPhone>& labels, const PhoneNode* list,
                     LabelVariants* out) {
    engine::ParsedList parsed;
    std::string error;
    if (!engine::parsePhoneList(list, &parsed, &error)) {
        return false;
    }
    engine::SentenceContexts contexts;
    contexts.keep(labels);
    for (const LabelPhone& l : labels) {
        out->fromList.push_back(l.label);
    }
    out->chosen = out->fromList;
    size_t next = 1;  // the label after the leading silence
    for (const engine::ListPiece& piece : parsed.pieces) {
        if (piece.sound) {
            continue;
        }
        const std::vector<LabelPhone> stretch = engine::makeLabels(piece.segment.utterance);
        const std::vector<std::string> kept = contexts.linesFor(stretch);
        for (size_t k = 1; k + 1 < stretch.size(); ++k, ++next) {
            if (next >= labels.size() || labels[next].phoneme != stretch[k].phoneme) {
                return false;
            }
            out->fromList[next] = stretch[k].label;
            out->chosen[next] = kept.size() == stretch.size() ? kept[k] : stretch[k].label;
        }
        ++next;  // the pause or final silence after the stretch
    }
    return true;
}

}  // namespace

void runVoiceContext(const std::vector<std::string>& sentences, const std::string& voicePath,
                     const std::function<SABREL3_HANDLE()>& open) {
    std::string error;
    std::unique_ptr<engine::Voice> voice = engine::Voice::load(voicePath, &error);
    if (!voice) {
        std::fprintf(stderr, "cannot load the voice: %s\n", error.c_str());
        return;
    }
    const double fp = voice->framePeriodMs();
    SABREL3_HANDLE withContext = open();
    setenv("SABREL3_LIST_LABELS_ONLY", "1", 1);
    SABREL3_HANDLE listOnly = open();
    unsetenv("SABREL3_LIST_LABELS_ONLY");

    Distance floor, pathNow, pathBefore, grid, pitch, pitchInterpolated, labelsNow, labelsBefore;
    int used = 0;
    for (const std::string& sentence : sentences) {
        const std::u16string analysed = analyse(withContext, sentence);
        engine::Utterance utterance;
        if (analysed.empty() || !engine::parseNotation(analysed, &utterance, &error)) {
            continue;
        }
        const std::vector<LabelPhone> labels = engine::makeLabels(utterance);
        std::vector<std::string> lines;
        for (const LabelPhone& l : labels) {
            lines.push_back(l.label);
        }
        VoiceProsody own;
        Take direct, now, before;
        PhoneNode* list = nullptr;
        if (!voice->predict(lines, &own) || !renderDirect(*voice, lines, own, &direct) ||
            !makeAndRender(withContext, analysed, &now, &list) ||
            !makeAndRender(listOnly, analysed, &before) ||
            now.bounds.size() != direct.bounds.size()) {
            Sabrel3_freePhoneList(list);
            std::fprintf(stderr, "skipped: %s\n", sentence.c_str());
            continue;
        }
        ++used;
        pathNow.add(direct, now);
        pathBefore.add(direct, before);
        // Each difference of the phone-list path on its own, beside the floor.
        Take take;
        if (renderDirect(*voice, lines, afterALongerLead(own), &take)) {
            floor.add(direct, take);
        }
        if (renderDirect(*voice, lines, onTheGrid(own, fp), &take)) {
            grid.add(direct, take);
        }
        const PitchVariants pitches = pitchOnTheGrid(own, fp);
        if (renderDirect(*voice, lines, pitches.held, &take)) {
            pitch.add(direct, take);
        }
        if (renderDirect(*voice, lines, pitches.interpolated, &take)) {
            pitchInterpolated.add(direct, take);
        }
        LabelVariants variants;
        Take withList, withChosen;
        if (labelsOfTheList(labels, list, &variants) &&
            renderDirect(*voice, variants.fromList, own, &withList) &&
            renderDirect(*voice, variants.chosen, own, &withChosen)) {
            labelsBefore.add(direct, withList);
            labelsNow.add(direct, withChosen);
        }
        Sabrel3_freePhoneList(list);
    }
    Sabrel3_destroy(listOnly);
    Sabrel3_destroy(withContext);

    std::printf(
        "phone-list path against the voice's own render of the full-context labels (envelope "
        "distance below 8 kHz, frames aligned label by label, %d sentences; all speech frames / "
        "voiced frames only):\n",
        used);
    const auto line = [](const char* what, const Distance& d) {
        std::printf("  %-38s %5.2f dB / %5.2f dB\n", what, d.all.mean(), d.voiced.mean());
    };
    line("floor: the vocoder's noise alone", floor);
    line("kind 3 with the sentence's labels", pathNow);
    line("kind 3 with labels from the list", pathBefore);
    line("the 8 ms duration grid alone", grid);
    line("the pitch on the 8 ms grid alone", pitch);
    line("  the same, at cell middles interpolated", pitchInterpolated);
    line("the labels alone, as now chosen", labelsNow);
    line("the labels alone, from the list", labelsBefore);
    std::printf("  (%ld speech frames, %ld voiced)\n", pathNow.all.count, pathNow.voiced.count);
    row("kind-3 path to the direct full-context render", pathNow.all.mean(), pathBefore.all.mean(),
        "dB", "with labels from the list", "-");
    row("its part due to the labels", labelsNow.all.mean(), labelsBefore.all.mean(), "dB",
        "with labels from the list", "<= 0.1 dB");
    row("its part due to the 8 ms duration grid", grid.all.mean(), floor.all.mean(), "dB",
        "the vocoder's noise alone", "-");
    row("its part due to the pitch on the 8 ms grid", pitch.all.mean(), floor.all.mean(), "dB",
        "the vocoder's noise alone", "-");
    row("the grid's part, voiced frames", grid.voiced.mean(), floor.voiced.mean(), "dB",
        "the vocoder's noise alone", "-");
    row("the pitch's part, voiced frames", pitch.voiced.mean(), floor.voiced.mean(), "dB",
        "the vocoder's noise alone", "-");
}

}  // namespace mirelva::bench

#include "formantfx/vtpt/PitchTimeCore.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vtpt {

namespace {

using RB = RubberBand::RubberBandStretcher;

// Real-time mode so that input can be pulled block by block. The R3 ("finer") engine is the
// only one that honours a formant scale separate from the pitch scale (R2 ignores it); formant
// preservation keeps the envelope where the formant scale puts it should the pitch scale
// differ from 1. The short window was chosen over the standard one by measurement on the
// engine's speech at 44100 Hz: at ratio 1.0 it passes the input through unchanged (residual
// below -150 dB, against -37 dB for speech and -25 dB for a gliding harmonic tone with the
// standard window), a shift of +600 cents and back loses less (-16.3 dB against -13.6 dB),
// pitch and periodicity after the shift are within measuring noise of the standard window's,
// and it costs about a third of the CPU time with a 1280-frame instead of a 2048-frame delay.
// The two channels are processed together so a centred voice stays centred. The pitch method
// is left at its default: the pitch scale stays at 1.0, and the consistency method would cost
// CPU and make ratio 1.0 inexact.
constexpr RB::Options kOptions = RB::OptionProcessRealTime | RB::OptionEngineFiner |
                                 RB::OptionFormantPreserved | RB::OptionWindowShort |
                                 RB::OptionChannelsTogether;

// Pulled when the stretcher asks for no input yet has no output (it should not happen).
constexpr int kMinimumPull = 256;

double clampScale(double v) {
    if (!std::isfinite(v)) {
        return 1.0;
    }
    return std::clamp(v, PitchTimeCore::kMinScale, PitchTimeCore::kMaxScale);
}

}  // namespace

PitchTimeCore::PitchTimeCore(PitchTimeReadCallback read, void* user)
    : m_callback(read), m_user(user) {}

PitchTimeCore::~PitchTimeCore() = default;

std::unique_ptr<PitchTimeCore> PitchTimeCore::create(int channels, float sampleRate,
                                                     PitchTimeReadCallback read, void* user) {
    if (channels != kChannels || !read || !std::isfinite(sampleRate) || sampleRate < 8000.0f ||
        sampleRate > 768000.0f) {
        return nullptr;
    }
    std::unique_ptr<PitchTimeCore> core(new PitchTimeCore(read, user));
    core->m_stretcher = std::make_unique<RB>(size_t(std::lround(sampleRate)), size_t(kChannels),
                                             kOptions, 1.0, 1.0);
    core->m_stretcher->setMaxProcessSize(kMaxChunk);
    core->m_stretcher->setFormantScale(1.0);
    for (int c = 0; c < kChannels; ++c) {
        core->m_buffer[c].assign(kMaxChunk, 0.0f);
        core->m_bufferPtrs[c] = core->m_buffer[c].data();
    }
    return core;
}

void PitchTimeCore::setProperty(int id, double value) {
    switch (id) {
        case PITCH_TIME_PROPERTY_100:
            m_pitchScale.store(clampScale(value));
            break;
        case PITCH_TIME_FORMANT_RATIO:
            m_formantRatio.store(clampScale(value));
            break;
        case PITCH_TIME_PROPERTY_104:
            if (std::isfinite(value)) {
                m_chunkLimit.store(int(std::clamp(value, double(kMinimumPull), double(kMaxChunk))));
            }
            break;
        default:
            break;
    }
}

double PitchTimeCore::property(int id) const {
    switch (id) {
        case PITCH_TIME_PROPERTY_100:
            return m_pitchScale.load();
        case PITCH_TIME_FORMANT_RATIO:
            return m_formantRatio.load();
        case PITCH_TIME_PROPERTY_104:
            return double(m_chunkLimit.load());
        default:
            return 0.0;
    }
}

void PitchTimeCore::reset() {
    m_stretcher->reset();
    m_primed = false;
    m_discard = 0;
    m_requested = 0;
    m_pulled = 0;
}

void PitchTimeCore::applyScales() {
    const double pitch = m_pitchScale.load();
    if (pitch != m_appliedPitch) {
        m_stretcher->setPitchScale(pitch);
        m_appliedPitch = pitch;
    }
    const double formant = m_formantRatio.load();
    if (formant != m_appliedFormant) {
        m_stretcher->setFormantScale(formant);
        m_appliedFormant = formant;
    }
}

// Feeds the stretcher the silence it prefers before the first real frame and notes how much
// of its output to trim, so that output frame n lines up with input frame n.
void PitchTimeCore::prime() {
    size_t pad = m_stretcher->getPreferredStartPad();
    m_discard = int(m_stretcher->getStartDelay());
    while (pad > 0) {
        const size_t n = std::min(pad, size_t(kMaxChunk));
        for (int c = 0; c < kChannels; ++c) {
            std::memset(m_bufferPtrs[c], 0, n * sizeof(float));
        }
        m_stretcher->process(m_bufferPtrs, n, false);
        pad -= n;
    }
    m_primed = true;
}

// Pulls up to `wanted` frames through the callback into the stretcher; returns the frames
// pulled, 0 when the read-ahead budget is spent or the callback gives nothing.
int PitchTimeCore::pull(int wanted) {
    const int64_t budget = m_requested + kMaxReadAhead - m_pulled;
    const int n = int(std::min<int64_t>({int64_t(wanted), int64_t(m_chunkLimit.load()), budget}));
    if (n <= 0) {
        return 0;
    }
    int got = m_callback(m_bufferPtrs, n, m_user);
    got = std::clamp(got, 0, n);
    if (got > 0) {
        m_pulled += got;
        m_stretcher->process(m_bufferPtrs, size_t(got), false);
    }
    return got;
}

int PitchTimeCore::process(float** channels, int frames) {
    if (!channels || !channels[0] || !channels[1] || frames <= 0) {
        return 0;
    }
    applyScales();
    if (!m_primed) {
        prime();
    }
    m_requested += frames;
    int done = 0;
    while (done < frames) {
        const int available = m_stretcher->available();
        if (available > 0 && m_discard > 0) {
            const int n = std::min({available, m_discard, kMaxChunk});
            const size_t got = m_stretcher->retrieve(m_bufferPtrs, size_t(n));
            if (got == 0) {
                break;
            }
            m_discard -= int(got);
            continue;
        }
        if (available > 0) {
            float* out[kChannels] = {channels[0] + done, channels[1] + done};
            const size_t n = std::min(size_t(available), size_t(frames - done));
            const size_t got = m_stretcher->retrieve(out, n);
            if (got == 0) {
                break;
            }
            done += int(got);
            continue;
        }
        const size_t required = m_stretcher->getSamplesRequired();
        const int wanted = required > 0 ? int(std::min(required, size_t(kMaxChunk))) : kMinimumPull;
        if (pull(wanted) == 0) {
            break;
        }
    }
    // Frames the core could not produce are left silent rather than holding stale samples.
    for (int c = 0; c < kChannels; ++c) {
        std::fill(channels[c] + done, channels[c] + frames, 0.0f);
    }
    return done;
}

}  // namespace vtpt

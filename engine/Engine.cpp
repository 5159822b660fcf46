#include "engine/Engine.h"

#include "dsp/SampleRateConverter.h"
#include "engine/FixedSounds.h"
#include "engine/PhoneLists.h"
#include "engine/Stretches.h"
#include "engine/frontend/Frontend.h"
#include "engine/frontend/Labels.h"
#include "engine/frontend/Notation.h"
#include "engine/frontend/SentenceContexts.h"
#include "phonelist/PhoneList.h"
#include "platform/Profile.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace mirelva::engine {
namespace {

constexpr double kGridMs = 8.0;

// A pause marked "＠NN" lasts its mark's length instead of the predicted one: its frames (silent,
// without pitch) are replaced by as many as that length takes.
void applyPauseMarks(const Utterance& utterance, const std::vector<LabelPhone>& labels,
                     double frameMs, VoiceProsody* prosody) {
    size_t frame = 0;
    for (size_t k = 0; k < labels.size() && k < prosody->frames.size(); ++k) {
        const LabelPhone& l = labels[k];
        const Item* item = l.item >= 0 ? &utterance.items[size_t(l.item)] : nullptr;
        if (item && (item->kind == Item::kPause || item->kind == Item::kSentenceEnd) &&
            item->pauseMs >= 0 && frameMs > 0) {
            const size_t predicted = size_t(std::max(0, prosody->frames[k]));
            const size_t wanted = size_t(std::lround(item->pauseMs / frameMs));
            std::vector<double>& f0 = prosody->f0Hz;
            const auto at = f0.begin() + std::ptrdiff_t(std::min(frame, f0.size()));
            if (wanted > predicted) {
                f0.insert(at, wanted - predicted, 0.0);
            } else {
                f0.erase(at,
                         at + std::ptrdiff_t(std::min(predicted - wanted, size_t(f0.end() - at))));
            }
            prosody->frames[k] = int(wanted);
        }
        frame += size_t(std::max(0, prosody->frames[k]));
    }
}
constexpr int kMarginFrames = 5;
constexpr double kRenderedSilenceMs = 40;
constexpr size_t kCachedStretches = 64;
constexpr size_t kMaxStretchThreads = 8;
// Threads of this process rendering speech, over all engines: helpers are started only for
// cores none of them uses.
std::atomic<size_t> g_renderingThreads{0};

// 64-bit FNV-1a hashes of what makes a stretch sound as it does: its shape (labels and their
// lengths) and, for its key, its pitch as well.
void hashInto(uint64_t* h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        *h = (*h ^ p[i]) * 1099511628211ull;
    }
}
uint64_t stretchShape(const std::vector<std::string>& lines, const VoiceProsody& prosody) {
    uint64_t h = 1469598103934665603ull;
    for (const auto& l : lines) {
        hashInto(&h, l.data(), l.size() + 1);
    }
    hashInto(&h, prosody.frames.data(), prosody.frames.size() * sizeof(int));
    return h;
}
uint64_t stretchKey(uint64_t shape, const VoiceProsody& prosody) {
    hashInto(&shape, prosody.f0Hz.data(), prosody.f0Hz.size() * sizeof(double));
    return shape;
}

// After a pitch edit only the frames around it are vocoded again, and the new samples are joined
// into the stretch's earlier ones with equal-power crossfades inside unvoiced frames, where the
// two renders differ only in their noise. The vocoder and the converter get some frames to
// settle before a crossfade.
constexpr size_t kFadeFrames = 2;
constexpr size_t kSettleFrames = 4;

// Frames of a stretch vocoded again: [first, end). The new samples replace the old from the
// crossfade at fadeIn (none: from the start) to the one at fadeOut (none: to the end).
struct SpliceWindow {
    size_t first = 0;
    size_t end = 0;
    std::optional<size_t> fadeIn;
    std::optional<size_t> fadeOut;
};

bool unvoicedAt(const std::vector<bool>& voiced, size_t from) {
    return from + kFadeFrames <= voiced.size() &&
           std::find(voiced.begin() + long(from), voiced.begin() + long(from + kFadeFrames),
                     true) == voiced.begin() + long(from + kFadeFrames);
}

// The window around the frames whose pitch differs, none when none does. The output starts at
// frame `kept` and ends at `keptEnd`; a window starting after `kept` starts a whole number of
// `align` frames after it, so that it falls on an output sample.
std::optional<SpliceWindow> spliceWindow(const std::vector<double>& before,
                                         const std::vector<double>& after,
                                         const std::vector<bool>& voiced, size_t kept,
                                         size_t keptEnd, size_t align) {
    const size_t frames = after.size();
    if (before.size() != frames || voiced.size() != frames || keptEnd > frames) {
        return std::nullopt;
    }
    size_t a = 0;
    while (a < frames && before[a] == after[a]) {
        ++a;
    }
    if (a == frames) {
        return std::nullopt;
    }
    size_t b = frames;
    while (before[b - 1] == after[b - 1]) {
        --b;
    }
    SpliceWindow w{0, frames, std::nullopt, std::nullopt};
    // The nearest unvoiced frames before the change; a frame's samples glide from the previous
    // frame's pitch, so the frames before `a` are as they were.
    for (size_t c = a; c >= kept + kSettleFrames + kFadeFrames; --c) {
        const size_t from = c - kFadeFrames;
        if (unvoicedAt(voiced, from)) {
            w.fadeIn = from;
            w.first = kept + (from - kSettleFrames - kept) / align * align;
            break;
        }
    }
    // The nearest after it: frame b glides from the changed pitch of b - 1.
    for (size_t d = b + 1; d + kFadeFrames + kSettleFrames <= keptEnd; ++d) {
        if (unvoicedAt(voiced, d)) {
            const size_t settled = d + kFadeFrames + kSettleFrames - kept;
            const size_t end = kept + (settled + align - 1) / align * align;
            if (end <= frames) {
                w.fadeOut = d;
                w.end = end;
            }
            break;
        }
    }
    return w;
}

double gainFor(double volume) {
    return std::pow(10.0, (volume - 5.0) * 2.0 / 20.0);
}
double intonationScale(double value) {
    return 0.5 + 0.5 * value;
}
// Treble emphasis: a shelf above about 3 kHz, 1.5 dB a step from the voice's own sound at 5.
double trebleGainFor(double tone) {
    return std::pow(10.0, (tone - 5.0) * 1.5 / 20.0);
}

// A piecewise-linear map between the phone list's time line and the output's. Points are
// added in time order on both lines, so a point is found by bisection.
class TimeWarp {
  public:
    void add(double src, double dst) { m_points.push_back({src, dst}); }
    double forward(double src) const { return map(src, false); }
    double backward(double dst) const { return map(dst, true); }

  private:
    double map(double x, bool back) const {
        if (m_points.empty()) {
            return x;
        }
        auto key = [back](const std::pair<double, double>& p) { return back ? p.second : p.first; };
        auto val = [back](const std::pair<double, double>& p) { return back ? p.first : p.second; };
        if (x <= key(m_points.front())) {
            return val(m_points.front()) + (x - key(m_points.front()));
        }
        // The first point at or after x.
        auto at =
            std::partition_point(m_points.begin() + 1, m_points.end(),
                                 [&](const std::pair<double, double>& p) { return key(p) < x; });
        if (at == m_points.end()) {
            return val(m_points.back()) + (x - key(m_points.back()));
        }
        double k0 = key(*(at - 1)), k1 = key(*at);
        double v0 = val(*(at - 1)), v1 = val(*at);
        return k1 > k0 ? v0 + (x - k0) * (v1 - v0) / (k1 - k0) : v1;
    }
    std::vector<std::pair<double, double>> m_points;
};

// A voice piece of the list with the times the render gives it: the silence it leaves out at
// either end and where it starts on the output's time line.
struct PieceSpan {
    double cutLead, cutTail, dstStart;
};

PieceSpan spanOf(const TimedSegment& seg, const TimeWarp& warp) {
    // Long silences at the ends of a voice piece are left silent instead of rendered: the
    // voice costs as much per second of silence as of speech.
    const double cutLead = std::max(0.0, seg.leadMs - kRenderedSilenceMs);
    const double cutTail = std::max(0.0, seg.tailMs - kRenderedSilenceMs);
    return {cutLead, cutTail, warp.forward(seg.startMs + cutLead)};
}

// The list's pieces, with every voice piece that would give the voice more than `longest`
// frames cut into stretches that fit: at its pauses (when it has any), else between moras,
// before a voiceless consonant where one is within reach. False when a piece cannot be cut so.
bool fitPieces(const ParsedList& list, const TimeWarp& warp, double fp, int longest,
               std::vector<ListPiece>* out) {
    // Room for rounding and for the silences a cut adds.
    constexpr int kSlackFrames = 4;
    const double room = longest - 2 * kMarginFrames - kSlackFrames;
    out->clear();
    for (const ListPiece& piece : list.pieces) {
        if (piece.sound) {
            out->push_back(piece);
            continue;
        }
        const TimedSegment& seg = piece.segment;
        const PieceSpan span = spanOf(seg, warp);
        auto frameAt = [&](double src) { return (warp.forward(src) - span.dstStart) / fp; };
        std::vector<CutCandidate> candidates;
        std::vector<UtteranceCut> cuts;
        const auto& items = seg.utterance.items;
        double t = seg.startMs + seg.leadMs;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind != Item::kPhrase) {
                t += seg.pauseMs[i];
                continue;
            }
            const auto& moras = items[i].phrase.moras;
            for (size_t m = 0; m < moras.size() && m < seg.moraMs[i].size(); ++m) {
                if (m > 0) {
                    const bool voiceless = isVoicelessConsonant(moras[m].consonant);
                    candidates.push_back({frameAt(t), voiceless ? kCutBeforeVoiceless : kCutMora});
                    cuts.push_back({i, m});
                } else if (i > 0 && (items[i - 1].kind == Item::kPause ||
                                     items[i - 1].kind == Item::kSentenceEnd)) {
                    candidates.push_back({frameAt(t - seg.pauseMs[i - 1] / 2), kCutPause});
                    cuts.push_back({i, 0});
                }
                t += seg.moraMs[i][m].first + seg.moraMs[i][m].second;
            }
        }
        const double total = frameAt(t + seg.tailMs - span.cutTail);
        if (total <= room) {
            out->push_back(piece);
            continue;
        }
        std::vector<size_t> chosen;
        if (!planCuts(candidates, total, room, &chosen)) {
            return false;
        }
        // From the last cut back, so that the cuts before keep their places in what is left.
        std::vector<ListPiece> parts(chosen.size() + 1);
        TimedSegment rest = seg;
        for (size_t c = chosen.size(); c-- > 0;) {
            TimedSegment first;
            splitTimedSegment(rest, cuts[chosen[c]], &first, &parts[c + 1].segment);
            rest = std::move(first);
        }
        parts[0].segment = std::move(rest);
        out->insert(out->end(), std::make_move_iterator(parts.begin()),
                    std::make_move_iterator(parts.end()));
    }
    return true;
}

// The value of the last control of `code` at or before `t`, else `initial`.
template <typename F>
double controlled(const ParsedList& list, int32_t code, double t, double initial, F map) {
    double v = initial;
    for (const auto& c : list.controls) {
        if (c.atMs > t) {
            break;
        }
        if (c.code == code) {
            v = map(c.value);
        }
    }
    return v;
}

// Converts samples from one rate to another; false when the rates are unusable.
bool convertRate(const std::vector<float>& in, int from, int to, std::vector<double>* out) {
    dsp::SampleRateConverter conv;
    if (conv.open(uint32_t(from), uint32_t(to)) != dsp::SampleRateConverter::kOk) {
        return false;
    }
    std::vector<float> converted(size_t(double(in.size()) * to / from) + 4096);
    size_t n = 0, m = 0;
    conv.process(in.data(), in.size(), converted.data(), converted.size(), &n);
    conv.flush(converted.data() + n, converted.size() - n, &m);
    out->assign(converted.begin(), converted.begin() + long(n + m));
    return true;
}

bool readFragment(const std::string& path, int rate, std::vector<double>* out) {
    auto info = wave::readWaveHeader(path);
    if (!info || info->format.formatTag != 1 || info->format.bitsPerSample != 16) {
        return false;
    }
    auto bytes = platform::readWholeFile(path);
    if (!bytes || bytes->size() < size_t(info->dataOffset) + info->dataBytes) {
        return false;
    }
    const unsigned channels = info->format.channels;
    const size_t frames = info->frameCount;
    std::vector<float> mono(frames);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data() + info->dataOffset);
    for (size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            size_t at = (i * channels + c) * 2;
            sum += int16_t(uint16_t(p[at] | p[at + 1] << 8)) / 32768.0;
        }
        mono[i] = float(sum / channels);
    }
    out->clear();
    if (info->format.sampleRate == uint32_t(rate)) {
        out->assign(mono.begin(), mono.end());
        return true;
    }
    return convertRate(mono, int(info->format.sampleRate), rate, out);
}

}  // namespace

Engine::Engine() : m_contexts(std::make_unique<SentenceContexts>()) {
    resetModes();
    resetParams();
    // For measuring the stretch-wise render against a render of each piece in one go.
    const char* whole = std::getenv("SABREL3_RENDER_WHOLE");
    m_renderWholePieces = whole && whole[0] == '1';
    // For measuring the half-rate vocoder against the voice's own rate.
    const char* fullRate = std::getenv("SABREL3_VOCODER_FULL_RATE");
    m_vocoderFullRate = fullRate && fullRate[0] == '1';
    // For measuring a pitch edit's splice against vocoding its stretch again whole.
    const char* wholeStretches = std::getenv("SABREL3_VOCODE_WHOLE_STRETCHES");
    m_renderWholeStretches = wholeStretches && wholeStretches[0] == '1';
    // The stretches of one render are vocoded on as many threads as there are cores that no
    // other render uses; SABREL3_STRETCH_THREADS sets the count of cores (1: one stretch after
    // another, for measuring).
    m_stretchThreads =
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxStretchThreads);
    const char* threads = std::getenv("SABREL3_STRETCH_THREADS");
    if (threads && threads[0]) {
        m_stretchThreads = size_t(std::clamp(std::atoi(threads), 1, int(kMaxStretchThreads)));
    }
    // For measuring how much two renders differ by the vocoder's random noise alone: a longer
    // silent lead makes the noise fall differently and changes nothing else.
    if (const char* extra = std::getenv("SABREL3_EXTRA_LEAD_FRAMES")) {
        m_extraLeadFrames = std::clamp(std::atoi(extra), 0, 100);
    }
    // For measuring what the labels of analysed sentences gain over labels from the list alone.
    const char* listLabels = std::getenv("SABREL3_LIST_LABELS_ONLY");
    m_listLabelsOnly = listLabels && listLabels[0] == '1';
    // For testing the cutting of long utterances on short ones: a lower limit than the voice's.
    if (const char* limit = std::getenv("SABREL3_MAX_STRETCH_SECONDS")) {
        m_stretchLimitSeconds = std::max(0.0, std::atof(limit));
    }
}

Engine::~Engine() = default;

std::optional<Sabrel3ParamRange> Engine::paramRange(int32_t id) {
    const Sabrel3ParamRange r = Sabrel3_paramRange(id);
    if (r.minimum == 0 && r.maximum == 0) {
        return std::nullopt;
    }
    return r;
}

void Engine::resetModes() {
    for (int32_t i = 0; i < 5; ++i) {
        m_modes[i] = Sabrel3_modeRange(i).fallback;
    }
}

void Engine::resetParams() {
    for (int32_t i = 0; i < 10; ++i) {
        m_params[i] = Sabrel3_paramRange(i).fallback;
    }
}

int Engine::outputRate() const {
    return m_voice && m_wave.sampleRate > 0 ? int(m_wave.sampleRate) : 22050;
}

int32_t Engine::getMode(int32_t id, int32_t* value) const {
    if (id < 1 || id > 4 || !value) {
        return SABREL3_E_ARGUMENT;
    }
    *value = m_modes[id];
    return SABREL3_OK;
}

int32_t Engine::setMode(int32_t id, int32_t value) {
    const Sabrel3ModeRange r = Sabrel3_modeRange(id);
    if (id < 1 || id > 4 || value < r.minimum || value > r.maximum) {
        return SABREL3_E_ARGUMENT;
    }
    m_modes[id] = value;
    return SABREL3_OK;
}

int32_t Engine::getParam(int32_t id, double* minimum, double* maximum, double* current) const {
    const std::optional<Sabrel3ParamRange> r = paramRange(id);
    if (!r) {
        return SABREL3_E_ARGUMENT;
    }
    if (minimum)
        *minimum = r->minimum;
    if (maximum)
        *maximum = r->maximum;
    if (current)
        *current = m_params[id];
    return SABREL3_OK;
}

int32_t Engine::setParam(int32_t id, double value) {
    const std::optional<Sabrel3ParamRange> r = paramRange(id);
    if (!r || !(value >= r->minimum && value <= r->maximum)) {
        return SABREL3_E_ARGUMENT;
    }
    m_params[id] = value;
    return SABREL3_OK;
}

int32_t Engine::loadDictionary(int32_t kind, const std::string& path) {
    std::string error;
    m_lastError.clear();
    switch (kind) {
        case SABREL3_DIC_LANGUAGE: {
            auto d = readDescriptor(path, kind, &error);
            if (!d) {
                return SABREL3_E_DICTIONARY;
            }
            auto frontend = std::make_unique<Frontend>(d->path("mecab", path));
            if (!frontend->ok()) {
                return SABREL3_E_DICTIONARY;
            }
            m_frontend = std::move(frontend);
            m_languagePath = path;
            applyUserWords();
            return SABREL3_OK;
        }
        case SABREL3_DIC_WAVE: {
            auto d = readDescriptor(path, kind, &error);
            if (!d) {
                return SABREL3_E_DICTIONARY;
            }
            const std::string voiceFile = d->path("voice", path);
            auto voice = Voice::load(voiceFile, &error);
            if (!voice) {
                return SABREL3_E_DICTIONARY;
            }
            m_voice = std::move(voice);
            m_voiceFile = voiceFile;
            m_helperVoices.clear();
            m_cache.clear();
            m_wave = *d;
            m_wavePath = path;
            return SABREL3_OK;
        }
        case SABREL3_DIC_PROSODY: {
            auto d = readDescriptor(path, kind, &error);
            if (!d) {
                return SABREL3_E_DICTIONARY;
            }
            double scale = 1.0;
            auto it = d->values.find("intonation");
            if (it != d->values.end()) {
                scale = std::atof(it->second.c_str());
            }
            if (!(scale > 0 && scale < 4)) {
                return SABREL3_E_DICTIONARY;
            }
            m_intonationScale = scale;
            m_prosodyPath = path;
            return SABREL3_OK;
        }
        case SABREL3_DIC_VOICE_DB: {
            if (!readDescriptor(path, kind, &error)) {
                return SABREL3_E_DICTIONARY;
            }
            m_voiceDbPath = path;
            return SABREL3_OK;
        }
        case SABREL3_DIC_USER: {
            UserDictionary user;
            const UserDictionaryRead read = user.load(path);
            if (!read.ok()) {
                m_lastError = path + ": " + read.problem;
                return read.status == UserDictionaryRead::Status::Missing ? SABREL3_E_NOT_FOUND
                                                                          : SABREL3_E_DICTIONARY;
            }
            m_user = std::move(user);
            m_userLoaded = true;
            applyUserWords();
            return SABREL3_OK;
        }
        default:
            return SABREL3_E_ARGUMENT;
    }
}

int32_t Engine::unloadDictionary(int32_t kind, const std::string& path) {
    switch (kind) {
        case SABREL3_DIC_LANGUAGE:
            if (!m_frontend || path != m_languagePath)
                return SABREL3_E_NOT_FOUND;
            m_frontend.reset();
            m_languagePath.clear();
            return SABREL3_OK;
        case SABREL3_DIC_WAVE:
            if (!m_voice || path != m_wavePath)
                return SABREL3_E_NOT_FOUND;
            m_voice.reset();
            m_voiceFile.clear();
            m_helperVoices.clear();
            m_cache.clear();
            m_wave = Descriptor();
            m_wavePath.clear();
            return SABREL3_OK;
        case SABREL3_DIC_PROSODY:
            if (path != m_prosodyPath || path.empty())
                return SABREL3_E_NOT_FOUND;
            m_prosodyPath.clear();
            m_intonationScale = 1.0;
            return SABREL3_OK;
        case SABREL3_DIC_VOICE_DB:
            if (path != m_voiceDbPath || path.empty())
                return SABREL3_E_NOT_FOUND;
            m_voiceDbPath.clear();
            return SABREL3_OK;
        case SABREL3_DIC_USER:
            if (!m_userLoaded || path != m_user.path())
                return SABREL3_E_NOT_FOUND;
            m_user = UserDictionary();
            m_userLoaded = false;
            applyUserWords();
            return SABREL3_OK;
        default:
            return SABREL3_E_ARGUMENT;
    }
}

int32_t Engine::createUserDictionary(const std::string& path) {
    // A file that is there already is loaded, never written over: it may hold the user's words.
    if (path.empty() || (!UserDictionary::create(path) && ::access(path.c_str(), F_OK) != 0)) {
        m_lastError = path + ": the file cannot be created";
        return SABREL3_E_IO;
    }
    return loadDictionary(SABREL3_DIC_USER, path);
}

int32_t Engine::dictionaryInfo(int32_t kind, Sabrel3DictionaryInfo* table, int32_t* count) const {
    if (!table || !count || *count < 0) {
        return SABREL3_E_ARGUMENT;
    }
    if (kind != SABREL3_DIC_WAVE) {
        return SABREL3_E_ARGUMENT;
    }
    if (!m_voice) {
        *count = 0;
        return SABREL3_E_NOT_LOADED;
    }
    if (*count >= 1) {
        table[0] = {SABREL3_DIC_WAVE, int32_t(m_wave.sampleRate), m_wave.basePitch64, 0};
        *count = 1;
    }
    return SABREL3_OK;
}

void Engine::applyUserWords() {
    if (!m_frontend) {
        return;
    }
    std::vector<UserWordEntry> entries;
    if (m_userLoaded) {
        for (const auto& w : m_user.words()) {
            entries.push_back({w.surface, w.reading, w.partOfSpeech});
        }
    }
    m_frontend->setUserWords(std::move(entries));
}

int32_t Engine::userDictionaryFor(const std::string& path, UserDictionary** dictionary) {
    if (m_userLoaded && path == m_user.path()) {
        *dictionary = &m_user;
        return SABREL3_OK;
    }
    return SABREL3_E_NOT_LOADED;
}

int32_t Engine::addUserWord(const std::string& path, const UserWord& word) {
    UserDictionary* d = nullptr;
    if (int32_t s = userDictionaryFor(path, &d); s != SABREL3_OK) {
        return s;
    }
    if (!checkUserWord(word).empty()) {
        return SABREL3_E_USER_WORD;
    }
    if (!d->add(word)) {
        return SABREL3_E_IO;
    }
    applyUserWords();
    return SABREL3_OK;
}

int32_t Engine::deleteUserWord(const std::string& path, const UserWord& word) {
    UserDictionary* d = nullptr;
    if (int32_t s = userDictionaryFor(path, &d); s != SABREL3_OK) {
        return s;
    }
    if (!d->remove(word)) {
        return SABREL3_E_NOT_FOUND;
    }
    applyUserWords();
    return SABREL3_OK;
}

int32_t Engine::listUserWords(const std::string& path, std::vector<UserWord>* words) {
    UserDictionary* d = nullptr;
    if (int32_t s = userDictionaryFor(path, &d); s != SABREL3_OK) {
        return s;
    }
    *words = d->words();
    return SABREL3_OK;
}

int32_t Engine::analyzeText(std::u16string_view text, std::u16string* analysed) {
    if (!m_frontend) {
        return SABREL3_E_NOT_LOADED;
    }
    FrontendModes modes;
    modes.numerals = m_modes[SABREL3_MODE_NUMERALS];
    modes.symbols = m_modes[SABREL3_MODE_SYMBOLS];
    modes.separators = m_modes[SABREL3_MODE_SEPARATORS];
    modes.textCommands = m_modes[SABREL3_MODE_TEXT_COMMANDS] != 0;
    const Utterance utterance = m_frontend->analyze(text, modes);
    keepContexts(utterance);
    *analysed = formatNotation(utterance);
    return SABREL3_OK;
}

void Engine::keepContexts(const Utterance& utterance) {
    // Labelled as makePhone labels it: each stretch between two sounds on its own.
    Utterance segment;
    for (size_t at = 0; at <= utterance.items.size(); ++at) {
        if (at == utterance.items.size() || utterance.items[at].kind == Item::kSound) {
            m_contexts->keep(makeLabels(segment));
            segment.items.clear();
        } else {
            segment.items.push_back(utterance.items[at]);
        }
    }
}

bool Engine::soundSamples(int number, std::vector<double>* out) const {
    const int rate = outputRate();
    if (number >= int(phonelist::kFixedSoundBase)) {
        return fixedSound(number - int(phonelist::kFixedSoundBase), rate, out);
    }
    std::string folder = m_wave.path("fragments", m_wavePath);
    if (number <= 0 || folder.empty()) {
        return false;
    }
    return readFragment(folder + "/" + std::to_string(number) + ".wav", rate, out);
}

int32_t Engine::makePhone(std::u16string_view analysed, PhoneNode** list) {
    *list = nullptr;
    return buildPhones(analysed, list);
}

int32_t Engine::buildPhones(std::u16string_view analysed, PhoneNode** list) {
    Utterance utterance;
    std::string error;
    if (!parseNotation(analysed, &utterance, &error)) {
        return SABREL3_E_TEXT;
    }
    if (!m_voice) {
        return SABREL3_E_NOT_LOADED;
    }
    keepContexts(utterance);
    const double fp = m_voice->framePeriodMs();

    // Nodes with their exact lengths and, for voice nodes, where they lie in their
    // segment's predicted time line (to sample its pitch).
    struct Out {
        int32_t code;
        double ms;
        uint32_t number;
        int segment;  // -1: no pitch
        double srcStart, srcEnd;
    };
    std::vector<Out> nodes;
    std::vector<std::vector<double>> segmentF0;

    double intonation = intonationScale(m_params[SABREL3_PARAM_INTONATION]) * m_intonationScale;
    size_t at = 0;
    while (at < utterance.items.size() || (at == 0 && utterance.items.empty())) {
        if (at < utterance.items.size() && utterance.items[at].kind == Item::kSound) {
            std::vector<double> samples;
            int number = utterance.items[at].value;
            if (!soundSamples(number, &samples)) {
                return SABREL3_E_TEXT;
            }
            nodes.push_back(
                {54, samples.size() * 1000.0 / outputRate(), uint32_t(number), -1, 0, 0});
            ++at;
            continue;
        }
        Utterance segment;
        while (at < utterance.items.size() && utterance.items[at].kind != Item::kSound) {
            segment.items.push_back(utterance.items[at++]);
        }
        std::vector<LabelPhone> labels;
        VoiceProsody prosody;
        if (!predictUtterance(segment, &labels, &prosody)) {
            return SABREL3_E_SYNTHESIS;
        }
        applyPauseMarks(segment, labels, fp, &prosody);
        // Pitch movement scaled around the segment's mean; "抑揚" controls change the scale
        // from their label on.
        double logMean = 0;
        int voiced = 0;
        for (double f : prosody.f0Hz) {
            if (f > 0) {
                logMean += std::log(f);
                ++voiced;
            }
        }
        logMean = voiced ? logMean / voiced : 0;
        const int seg = int(segmentF0.size());
        size_t control = 0;
        double t = 0;
        size_t frame = 0;
        double scale = intonation;
        for (size_t k = 0; k < labels.size(); ++k) {
            const LabelPhone& l = labels[k];
            // Controls that stand before this label's item.
            while (control < segment.items.size() &&
                   (l.item < 0 ? k + 1 == labels.size() : int(control) < l.item)) {
                const Item& it = segment.items[control++];
                if (it.kind == Item::kControl) {
                    nodes.push_back({it.code, double(it.value), 0, -2, 0, 0});
                    if (it.code == kControlIntonation) {
                        scale = intonationScale(it.value) * m_intonationScale;
                    }
                }
            }
            const double ms = prosody.frames[k] * fp;
            const size_t frames = size_t(prosody.frames[k]);
            for (size_t f = frame; f < frame + frames && f < prosody.f0Hz.size(); ++f) {
                if (prosody.f0Hz[f] > 0 && voiced) {
                    prosody.f0Hz[f] =
                        std::exp(logMean + scale * (std::log(prosody.f0Hz[f]) - logMean));
                }
            }
            frame += frames;
            int32_t code;
            if (l.item < 0) {
                code = k == 0 ? kNodeLeadingSilence : kNodeFinalSilence;
            } else if (segment.items[size_t(l.item)].kind != Item::kPhrase) {
                code = segment.items[size_t(l.item)].kind == Item::kSentenceEnd ? kNodeSentenceEnd
                                                                                : kNodePause;
            } else {
                const Mora& m = segment.items[size_t(l.item)].phrase.moras.at(size_t(l.mora));
                code = l.consonant ? consonantCode(m.consonant) : vowelCode(m);
                if (code < 0) {
                    return SABREL3_E_SYNTHESIS;
                }
            }
            nodes.push_back({code, ms, 0, seg, t, t + ms});
            t += ms;
        }
        segmentF0.push_back(std::move(prosody.f0Hz));
        if (utterance.items.empty()) {
            break;
        }
    }

    // The contour goes on the first node, which a sound cannot be (its pitch field holds its
    // number): such an utterance starts with an empty leading silence.
    if (!nodes.empty() && nodes.front().code == 54) {
        nodes.insert(nodes.begin(), Out{kNodeLeadingSilence, 0, 0, -1, 0, 0});
    }
    // Lengths on the 8 ms grid the pitch editor works in; every timed node keeps at least 8,
    // except an empty leading silence.
    std::vector<double> starts(nodes.size()), ends(nodes.size());
    double exact = 0, grid = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Out& n = nodes[i];
        const bool timed = n.segment != -2;
        starts[i] = grid;
        if (timed && !(i == 0 && n.ms == 0)) {
            exact += n.ms;
            double end = std::max(std::round(exact / kGridMs) * kGridMs, grid + kGridMs);
            n.ms = end - grid;
            grid = end;
        }
        ends[i] = grid;
    }
    const size_t frames = size_t(grid / kGridMs);
    std::vector<uint16_t> contour(std::max<size_t>(frames, 1), 0);
    size_t node = 0;
    for (size_t k = 0; k < frames; ++k) {
        const double tau = k * kGridMs;
        while (node + 1 < nodes.size() && (ends[node] <= tau || nodes[node].segment == -2)) {
            ++node;
        }
        const Out& n = nodes[node];
        if (n.segment < 0 || ends[node] <= starts[node]) {
            continue;
        }
        double src = n.srcStart +
                     (tau - starts[node]) / (ends[node] - starts[node]) * (n.srcEnd - n.srcStart);
        const auto& f0 = segmentF0[size_t(n.segment)];
        size_t f = size_t(src / fp);
        if (f < f0.size() && f0[f] > 0) {
            contour[k] = uint16_t(std::clamp(std::lround(f0[f]), 1L, 65535L));
        }
    }

    PhoneNode* head = nullptr;
    PhoneNode* last = nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Out& n = nodes[i];
        const auto ms = uint16_t(std::min(n.ms, 65535.0));
        PhoneNode* p = i == 0 ? phonelist::makePhoneNode(n.code, ms, contour.data(), contour.size())
                              : phonelist::makePhoneNode(n.code, ms);
        if (!p) {
            phonelist::freeOwnedPhoneList(head);
            return SABREL3_E_MEMORY;
        }
        if (n.code == 54) {
            p->pitchBytes = n.number;
        }
        (last ? last->next : head) = p;
        last = p;
    }
    *list = head;
    return SABREL3_OK;
}

int Engine::stretchLimitFrames() const {
    const int own = m_voice->maxFrames();
    if (m_stretchLimitSeconds <= 0) {
        return own;
    }
    return std::clamp(int(m_stretchLimitSeconds * 1000 / m_voice->framePeriodMs()), 1, own);
}

bool Engine::predictUtterance(const Utterance& utterance, std::vector<LabelPhone>* labels,
                              VoiceProsody* prosody) {
    *labels = makeLabels(utterance);
    std::vector<std::string> lines;
    for (const auto& l : *labels) {
        lines.push_back(l.label);
    }
    if (lines.empty()) {
        return false;
    }
    const int longest = stretchLimitFrames();
    auto totalOf = [](const std::vector<int>& frames) {
        return std::accumulate(frames.begin(), frames.end(), 0L);
    };
    if (m_voice->predict(lines, prosody) && prosody->frames.size() == lines.size() &&
        totalOf(prosody->frames) <= longest) {
        return true;
    }
    // Refused: when for its length, it is predicted in stretches.
    std::vector<int> frames;
    if (!m_voice->predictFrames(lines, &frames) || frames.size() != lines.size() ||
        totalOf(frames) <= longest) {
        return false;
    }
    // Candidate cuts: a pause is cut in its middle, a phrase or mora where it starts.
    std::vector<CutCandidate> candidates;
    std::vector<UtteranceCut> cuts;
    std::vector<size_t> pauseLabels;  // per candidate: its pause label, or none
    constexpr size_t kNoPause = size_t(-1);
    double t = frames[0];  // where label k starts
    for (size_t k = 1; k + 1 < labels->size(); ++k) {
        const LabelPhone& l = (*labels)[k];
        const LabelPhone& before = (*labels)[k - 1];
        if (l.item >= 0) {
            if (l.phoneme == "pau") {
                const bool end = utterance.items[size_t(l.item)].kind == Item::kSentenceEnd;
                candidates.push_back({t + frames[k] / 2.0, end ? kCutSentenceEnd : kCutPause});
                cuts.push_back({size_t(l.item) + 1, 0});
                pauseLabels.push_back(k);
            } else if (before.item >= 0 && before.phoneme != "pau" &&
                       (before.item != l.item || before.mora != l.mora)) {
                if (before.item != l.item) {
                    candidates.push_back({t, kCutPhrase});
                    cuts.push_back({size_t(l.item), 0});
                } else {
                    const bool voiceless = l.consonant && isVoicelessConsonant(l.phoneme);
                    candidates.push_back({t, voiceless ? kCutBeforeVoiceless : kCutMora});
                    cuts.push_back({size_t(l.item), size_t(l.mora)});
                }
                pauseLabels.push_back(kNoPause);
            }
        }
        t += frames[k];
    }
    // Each stretch is predicted in its own context, so it is planned with room to spare.
    std::vector<size_t> chosen;
    if (!planCuts(candidates, double(totalOf(frames)), 0.9 * longest, &chosen)) {
        return false;
    }
    const std::vector<LabelPhone> whole = std::move(*labels);
    labels->clear();
    *prosody = VoiceProsody();
    UtteranceCut from;
    for (size_t c = 0; c <= chosen.size(); ++c) {
        const bool last = c == chosen.size();
        const UtteranceCut to = last ? UtteranceCut{utterance.items.size(), 0} : cuts[chosen[c]];
        std::vector<LabelPhone> partLabels;
        VoiceProsody part;
        if (!predictUtterance(sliceUtterance(utterance, from, to), &partLabels, &part) ||
            partLabels.size() < 3 || part.f0Hz.size() != size_t(totalOf(part.frames))) {
            return false;
        }
        // The stretches join without the silences between them; a cut pause takes its place
        // with the length it has in the whole utterance.
        size_t frame = 0;
        for (size_t k = 0; k < partLabels.size(); ++k) {
            const int n = part.frames[k];
            if ((k > 0 || c == 0) && (k + 1 < partLabels.size() || last)) {
                LabelPhone l = partLabels[k];
                if (l.item >= 0) {
                    if (l.item == 0 && l.mora >= 0) {
                        l.mora += int(from.mora);
                    }
                    l.item += int(from.item);
                }
                labels->push_back(std::move(l));
                prosody->frames.push_back(n);
                prosody->f0Hz.insert(prosody->f0Hz.end(), part.f0Hz.begin() + long(frame),
                                     part.f0Hz.begin() + long(frame) + n);
            }
            frame += size_t(n);
        }
        if (!last && pauseLabels[chosen[c]] != kNoPause) {
            const size_t k = pauseLabels[chosen[c]];
            labels->push_back(whole[k]);
            prosody->frames.push_back(frames[k]);
            prosody->f0Hz.insert(prosody->f0Hz.end(), size_t(frames[k]), 0.0);
        }
        if (!last) {
            from = to;
        }
    }
    return true;
}

int32_t Engine::prepareText(std::u16string_view analysed) {
    PhoneNode* list = nullptr;
    int32_t status = buildPhones(analysed, &list);
    if (status != SABREL3_OK) {
        m_prepared = true;
        m_result = status;
        m_output.clear();
        m_read = 0;
        return status;
    }
    phonelist::OwnedPhoneList owned(list);
    return preparePhones(list);
}

int32_t Engine::preparePhones(const PhoneNode* list) {
    m_output.clear();
    m_read = 0;
    m_prepared = true;
    ParsedList parsed;
    std::string error;
    if (!parsePhoneList(list, &parsed, &error, m_renderWholePieces)) {
        m_result = SABREL3_E_ARGUMENT;
        return m_result;
    }
    if (!m_voice) {
        m_result = SABREL3_E_NOT_LOADED;
        return m_result;
    }
    m_result = render(parsed, &m_output);
    if (m_result != SABREL3_OK) {
        m_output.clear();
    }
    return m_result;
}

namespace {

// Joins a window's converted samples, the first of them at output sample `offset`, into the
// stretch's earlier samples; false when they do not cover what the window replaces.
bool spliceSamples(const std::vector<double>& before, const std::vector<double>& fresh,
                   size_t offset, const SpliceWindow& w, size_t kept, double outPerFrame,
                   std::vector<double>* out) {
    const auto at = [&](size_t frame) { return size_t(std::lround((frame - kept) * outPerFrame)); };
    const size_t inStart = w.fadeIn ? at(*w.fadeIn) : 0;
    const size_t inEnd = w.fadeIn ? at(*w.fadeIn + kFadeFrames) : 0;
    const size_t outStart = w.fadeOut ? at(*w.fadeOut) : before.size();
    const size_t outEnd = w.fadeOut ? at(*w.fadeOut + kFadeFrames) : before.size();
    if (inStart < offset || outEnd > before.size() || outEnd > offset + fresh.size() ||
        (!w.fadeOut && offset + fresh.size() != before.size())) {
        return false;
    }
    *out = before;
    for (size_t i = inStart; i < outEnd; ++i) {
        double gain = 1;  // of the new samples; the old get the rest of the power
        if (i < inEnd) {
            gain = std::sin(M_PI / 2 * (i - inStart + 0.5) / double(inEnd - inStart));
        } else if (i >= outStart) {
            gain = std::cos(M_PI / 2 * (i - outStart + 0.5) / double(outEnd - outStart));
        }
        (*out)[i] = fresh[i - offset] * gain + before[i] * std::sqrt(1 - gain * gain);
    }
    return true;
}

// What vocoding a stretch needs besides the stretch: the same for every stretch of a render.
struct VocoderSetup {
    RenderOptions options;
    int vocoderRate = 0;
    int outputRate = 0;
    size_t perFrame = 0;     // vocoder samples per frame
    double outPerFrame = 0;  // output samples per frame
    size_t align = 0;        // frames that start on an output sample come every `align` frames
};

// Vocodes a stretch with `voice`: around its changed pitch only when `similar` (an earlier
// render of the same labels and lengths) allows, else whole.
bool vocodeStretch(Voice& voice, const VocoderSetup& setup, Stretch& stretch,
                   const CachedStretch* similar) {
    const size_t kept = stretch.kept, keptEnd = stretch.keptEnd;
    std::optional<SpliceWindow> window;
    if (similar && setup.align > 0) {
        window = spliceWindow(similar->f0Hz, stretch.prosody.f0Hz, similar->voiced, kept, keptEnd,
                              setup.align);
    }
    const auto vocode = [&](const SpliceWindow& w, std::vector<double>* converted) {
        RenderOptions options = setup.options;
        options.firstFrame = w.first;
        options.frameCount = w.end - w.first;
        std::vector<double> voiceSamples;
        if (!voice.render(stretch.lines, stretch.prosody, options, &voiceSamples)) {
            return false;
        }
        // The margins are dropped; a window crossfaded back ends where it has settled.
        const size_t from = std::max(w.first, kept);
        const size_t to = w.fadeOut ? w.end : keptEnd;
        if (to <= from) {
            return false;
        }
        const auto begin = voiceSamples.begin() + long((from - w.first) * setup.perFrame);
        const std::vector<float> input(begin, begin + long((to - from) * setup.perFrame));
        return convertRate(input, setup.vocoderRate, setup.outputRate, converted);
    };
    std::vector<double> converted;
    if (window) {
        const size_t offset =
            size_t(std::lround((std::max(window->first, kept) - kept) * setup.outPerFrame));
        if (!vocode(*window, &converted) ||
            !spliceSamples(similar->samples, converted, offset, *window, kept, setup.outPerFrame,
                           &stretch.samples)) {
            window.reset();
        }
    }
    if (!window && !vocode(SpliceWindow{0, stretch.prosody.f0Hz.size(), std::nullopt, std::nullopt},
                           &stretch.samples)) {
        return false;
    }
    stretch.voiced = voice.voicedFrames();
    return true;
}

}  // namespace

bool Engine::renderSpeech(std::vector<Stretch>* stretches) {
    VocoderSetup setup;
    setup.outputRate = outputRate();
    const double fp = m_voice->framePeriodMs();
    setup.options.halfRate = !m_vocoderFullRate && m_voice->halfRateAvailable() &&
                             2 * setup.outputRate <= m_voice->sampleRate();
    setup.vocoderRate = m_voice->sampleRate() / (setup.options.halfRate ? 2 : 1);
    setup.perFrame = size_t(std::lround(setup.vocoderRate * fp / 1000.0));
    setup.outPerFrame = setup.outputRate * fp / 1000.0;
    for (size_t k = 1; k <= 16 && !setup.align && !m_renderWholeStretches; ++k) {
        if (std::abs(k * setup.outPerFrame - std::round(k * setup.outPerFrame)) < 1e-9) {
            setup.align = k;
        }
    }
    // Stretches rendered before are taken from the cache; the others are vocoded, each on its
    // own (so in any order and on any voice with the same result).
    struct Job {
        Stretch* stretch;
        uint64_t shape, key;
        const CachedStretch* similar;
    };
    std::vector<Job> jobs;
    for (Stretch& stretch : *stretches) {
        if (!stretch.speech) {
            continue;
        }
        const uint64_t shape = stretchShape(stretch.lines, stretch.prosody);
        const uint64_t key = stretchKey(shape, stretch.prosody);
        auto cached = std::find_if(m_cache.begin(), m_cache.end(),
                                   [key](const CachedStretch& c) { return c.key == key; });
        if (cached != m_cache.end()) {
            stretch.samples = cached->samples;
            std::rotate(m_cache.begin(), cached, cached + 1);
        } else {
            jobs.push_back({&stretch, shape, key, nullptr});
        }
    }
    // The cache stays as it is from here until the new stretches go in.
    for (Job& job : jobs) {
        const size_t frames = job.stretch->prosody.f0Hz.size();
        auto similar = std::find_if(m_cache.begin(), m_cache.end(), [&](const CachedStretch& c) {
            return c.shape == job.shape && c.f0Hz.size() == frames;
        });
        job.similar = similar != m_cache.end() ? &*similar : nullptr;
    }
    // The engine's voice and, for more than one stretch, voices of their own for helper threads,
    // as many as there are cores that no other engine's render keeps busy.
    std::vector<Voice*> voices = {m_voice.get()};
    const size_t busy = g_renderingThreads.fetch_add(1) + 1;
    struct Release {
        size_t threads = 1;
        ~Release() { g_renderingThreads -= threads; }
    } release;
    const size_t idle = m_stretchThreads > busy ? m_stretchThreads - busy : 0;
    const size_t wanted = std::min(jobs.size(), idle + 1);
    while (m_helperVoices.size() + 1 < wanted) {
        std::string error;
        auto voice = Voice::load(m_voiceFile, &error);
        if (!voice) {
            break;
        }
        m_helperVoices.push_back(std::move(voice));
    }
    for (size_t h = 0; h + 1 < wanted && h < m_helperVoices.size(); ++h) {
        voices.push_back(m_helperVoices[h].get());
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&](Voice* voice) {
        try {
            for (size_t n; (n = next++) < jobs.size() && ok;) {
                if (!vocodeStretch(*voice, setup, *jobs[n].stretch, jobs[n].similar)) {
                    ok = false;
                }
            }
        } catch (const std::exception&) {
            ok = false;
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(voices.size());
    for (size_t h = 1; h < voices.size(); ++h) {
        try {
            helpers.emplace_back(work, voices[h]);
        } catch (const std::system_error&) {
            break;  // the threads started do the work
        }
        ++g_renderingThreads;
        ++release.threads;
    }
    work(voices[0]);
    for (auto& t : helpers) {
        t.join();
    }
    if (!ok) {
        return false;
    }
    for (const Job& job : jobs) {
        const Stretch& s = *job.stretch;
        m_cache.insert(m_cache.begin(), {job.key, job.shape, s.prosody.f0Hz, s.voiced, s.samples});
    }
    if (m_cache.size() > kCachedStretches) {
        m_cache.resize(kCachedStretches);
    }
    return true;
}

int32_t Engine::render(const ParsedList& list, std::vector<int16_t>* out) {
    const double rate = outputRate();
    const double fp = m_voice->framePeriodMs();
    const double speedRate = m_params[SABREL3_PARAM_SPEED_RATE];
    auto speedOf = [speedRate](int v) { return Sabrel3_speedFactor(v, speedRate); };
    const double v0 = Sabrel3_speedFactor(m_params[SABREL3_PARAM_SPEED], speedRate);
    const double k0 = Sabrel3_pitchFactor(m_params[SABREL3_PARAM_PITCH]);
    const double g0 = gainFor(m_params[SABREL3_PARAM_VOLUME]);

    // The time warp of the speed: voice spans shrink by the speed factor in force, sounds keep
    // their length.
    TimeWarp warp;
    double dst = 0;
    for (const auto& piece : list.pieces) {
        const double start = piece.segment.startMs;
        const double end =
            piece.sound
                ? start + piece.soundMs
                : (&piece == &list.pieces.back() ? list.totalMs : (&piece + 1)->segment.startMs);
        std::vector<double> cuts = {start};
        for (const auto& c : list.controls) {
            if (c.code == kControlSpeed && c.atMs > start && c.atMs < end) {
                cuts.push_back(c.atMs);
            }
        }
        cuts.push_back(end);
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            warp.add(cuts[i], dst);
            const double v =
                piece.sound ? 1.0 : controlled(list, kControlSpeed, cuts[i], v0, speedOf);
            dst += (cuts[i + 1] - cuts[i]) / v;
        }
        warp.add(end, dst);
    }
    std::vector<double> mix(size_t(std::ceil(dst * rate / 1000.0)) + 1, 0.0);

    std::vector<ListPiece> pieces;
    if (!fitPieces(list, warp, fp, stretchLimitFrames(), &pieces)) {
        return SABREL3_E_SYNTHESIS;
    }
    std::vector<Stretch> stretches;
    for (const auto& piece : pieces) {
        const TimedSegment& seg = piece.segment;
        const PieceSpan span =
            piece.sound ? PieceSpan{0, 0, warp.forward(seg.startMs)} : spanOf(seg, warp);
        const double cutLead = span.cutLead;
        const double cutTail = span.cutTail;
        const double dstStart = span.dstStart;
        Stretch stretch;
        stretch.dstStartMs = dstStart;
        if (piece.sound) {
            std::vector<double>& samples = stretch.samples;
            if (!soundSamples(piece.soundNumber, &samples)) {
                return SABREL3_E_ARGUMENT;
            }
            samples.resize(std::min(samples.size(), size_t(piece.soundMs * rate / 1000.0)));
        } else {
            std::vector<LabelPhone> labels = makeLabels(seg.utterance);
            std::vector<std::string> lines;
            std::vector<double> srcEnd;
            double t = seg.startMs + cutLead;
            for (size_t k = 0; k < labels.size(); ++k) {
                const LabelPhone& l = labels[k];
                double ms = 0;
                if (l.item < 0) {
                    ms = k == 0 ? seg.leadMs - cutLead : seg.tailMs - cutTail;
                } else if (seg.utterance.items[size_t(l.item)].kind != Item::kPhrase) {
                    ms = seg.pauseMs[size_t(l.item)];
                } else {
                    const auto& mora = seg.moraMs[size_t(l.item)].at(size_t(l.mora));
                    ms = l.consonant ? mora.first : mora.second;
                }
                t += ms;
                srcEnd.push_back(t);
                lines.push_back(l.label);
            }
            if (lines.empty()) {
                continue;
            }
            // The list has no word context: a stretch of an analysed sentence takes the labels
            // its text gave.
            if (!m_listLabelsOnly) {
                std::vector<std::string> kept = m_contexts->linesFor(labels);
                if (kept.size() == lines.size()) {
                    lines = std::move(kept);
                }
            }
            VoiceProsody& prosody = stretch.prosody;
            const int lead = kMarginFrames + m_extraLeadFrames;
            int previous = 0;
            for (size_t k = 0; k < lines.size(); ++k) {
                // A margin of silence before and after keeps the voice's first and last
                // phonemes whole; it is cut off again below.
                int end = lead + int(std::lround((warp.forward(srcEnd[k]) - dstStart) / fp));
                if (k + 1 == lines.size()) {
                    end += kMarginFrames;
                }
                end = std::max(end, previous + 1);
                prosody.frames.push_back(end - previous);
                previous = end;
            }
            prosody.f0Hz.assign(size_t(previous), 0.0);
            for (int f = 0; f < previous; ++f) {
                const double tau = dstStart + (f - lead + 0.5) * fp;
                const double src = warp.backward(tau);
                if (src < seg.startMs || src >= t) {
                    continue;
                }
                const size_t ms = std::min(size_t(src), list.f0PerMs.size() - 1);
                const double k = controlled(list, kControlPitch, src, k0,
                                            [](int v) { return Sabrel3_pitchFactor(v); });
                prosody.f0Hz[size_t(f)] = list.f0PerMs[ms] * k;
            }
            stretch.speech = true;
            stretch.lines = std::move(lines);
            stretch.kept = size_t(lead);
            stretch.keptEnd = size_t(previous - kMarginFrames);
        }
        stretches.push_back(std::move(stretch));
    }
    if (!renderSpeech(&stretches)) {
        return SABREL3_E_SYNTHESIS;
    }
    for (const Stretch& stretch : stretches) {
        const size_t offset = size_t(std::lround(stretch.dstStartMs * rate / 1000.0));
        const std::vector<double>& samples = stretch.samples;
        for (size_t i = 0; i < samples.size() && offset + i < mix.size(); ++i) {
            const double src = warp.backward(stretch.dstStartMs + i * 1000.0 / rate);
            const double g =
                controlled(list, kControlVolume, src, g0, [](int v) { return gainFor(v); });
            mix[offset + i] += samples[i] * g;
        }
    }

    // Treble: the input plus a scaled first-order high-pass above 3 kHz.
    const double treble = trebleGainFor(m_params[SABREL3_PARAM_TONE]);
    if (treble != 1.0) {
        const double a = std::exp(-2 * M_PI * 3000.0 / rate);
        double low = 0;
        for (double& x : mix) {
            low = (1 - a) * x + a * low;
            x = low + treble * (x - low);
        }
    }
    // The filter: a one-pole low-pass whose corner falls with the value.
    const double filter = m_params[SABREL3_PARAM_FILTER];
    if (filter > 0) {
        const double corner = 8000.0 * std::pow(0.75, filter - 1);
        const double a = std::exp(-2 * M_PI * corner / rate);
        double y = 0;
        for (double& x : mix) {
            y = (1 - a) * x + a * y;
            x = y;
        }
    }
    const size_t total = size_t(std::lround(dst * rate / 1000.0));
    mix.resize(total);
    out->resize(total);
    for (size_t i = 0; i < total; ++i) {
        (*out)[i] = int16_t(std::clamp(std::lround(mix[i] * 32767.0), -32768L, 32767L));
    }
    return SABREL3_OK;
}

int32_t Engine::generate(void* buffer, int32_t capacity, int32_t* outBytes) {
    if (!buffer || !outBytes || capacity < 2) {
        return SABREL3_E_ARGUMENT;
    }
    *outBytes = 0;
    if (!m_prepared) {
        return SABREL3_E_STATE;
    }
    if (m_result != SABREL3_OK) {
        return m_result;
    }
    const size_t samples = std::min(size_t(capacity / 2), m_output.size() - m_read);
    if (samples > 0) {
        std::memcpy(buffer, m_output.data() + m_read, samples * 2);  // an utterance may be empty
    }
    m_read += samples;
    *outBytes = int32_t(samples * 2);
    return m_read < m_output.size() ? SABREL3_MORE : SABREL3_OK;
}

int32_t Engine::stop() {
    int32_t result = m_prepared ? m_result : SABREL3_E_STATE;
    m_prepared = false;
    m_output.clear();
    m_output.shrink_to_fit();
    m_read = 0;
    m_result = SABREL3_OK;
    return result;
}

}  // namespace mirelva::engine

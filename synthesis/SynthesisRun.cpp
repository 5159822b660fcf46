/*
 * Renders a sentence's text, or the pitch editor's phone lists, through the speech engine into a
 * new temporary wave file. SamplePath takes each block of the engine's mono 16-bit samples,
 * converts it to float at 44100 Hz through the sample-rate converter and writes every sample twice
 * as a stereo frame. Its failed flag is sticky, and the file is unlinked on discard or when the
 * object dies with the file still open. generateLoop pulls one prepared utterance; runFromText and
 * runFromModel prepare each piece or list, either whole in the first pass or cut into phrases by
 * phraseLength and copyPhrase in the fallback, then call generateLoop and stop the engine.
 * Fixed-sound pieces become sound nodes numbered by soundTags, and soundListText turns such nodes
 * back into tag text for model runs.
 */
#include "synthesis/SynthesisRun.h"

#include "dsp/SampleRateConverter.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/TempFolder.h"
#include "platform/Text.h"
#include "synthesis/EngineSetup.h"
#include "synthesis/SynthesisSettings.h"
#include "text/Notation.h"
#include "text/PauseMarks.h"
#include "wave/WaveFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mirelva::synthesis {
namespace {

// The wave file's rate. Every engine rate is converted to it, and fixed-sound durations are
// measured against it.
constexpr uint32_t kOutputRate = 44100;
// The buffer holds 8192 samples. Each generate call is offered kGenerateCapacity bytes, and the
// byte count it reports is clamped to that.
constexpr int32_t kGenerateBufferBytes = 16384;
constexpr int32_t kGenerateCapacity = 1024;
// Counted from call 0, so the sink is pumped on calls 0, 1000, 2000 and so on.
constexpr int kPumpEvery = 1000;

// The numbers of the sound tags of a fixed-sound piece, in order: fragment n as n, fixed
// sound n as 1024 + n. Digits may be full-width (fragment tags are written so) or ASCII.
std::vector<uint32_t> soundTags(const std::u16string& piece) {
    std::vector<uint32_t> out;
    const std::u16string open = u"＜";
    size_t at = 0;
    // Example: u"＜定型音３＞" matches the second prefix, reads the digit 3 and pushes kFixedSoundBase +
    // 3. u"＜音片１２＞" pushes 12.
    while ((at = piece.find(open, at)) != std::u16string::npos) {
        size_t p = at + 1;
        uint32_t base = 0;
        if (piece.compare(p, 2, u"音片") == 0) {
            p += 2;
        } else if (piece.compare(p, 3, u"定型音") == 0) {
            p += 3;
            base = phonelist::kFixedSoundBase;
        } else {
            // Not a sound tag: step past this "＜" only, so that a tag starting later is still
            // found.
            ++at;
            continue;
        }
        uint32_t n = 0;
        int digits = 0;
        // At most six digits are read, so n stays within 999999. A seventh digit leaves p on it,
        // the "＞" check fails and the tag is dropped.
        for (; p < piece.size() && digits < 6; ++p, ++digits) {
            char16_t c = piece[p];
            int d = c >= u'０' && c <= u'９' ? c - u'０' : c >= u'0' && c <= u'9' ? c - u'0' : -1;
            if (d < 0) {
                break;
            }
            n = n * 10 + uint32_t(d);
        }
        // Tags with no digits, such as "＜音片＞", and tags not closed right after the digits are
        // skipped.
        if (digits > 0 && p < piece.size() && piece[p] == u'＞') {
            out.push_back(base + n);
        }
        // The search resumes after the digits, so a "＜" right there starts the next tag.
        at = p;
    }
    return out;
}

bool isPhraseEnd(int32_t code) {
    // Codes 49 to 52 close a phrase for phraseLength and nothing else here.
    return code >= 49 && code <= 52;
}

// The number of nodes from `start` through the next phrase-ending pause (or to the list's end);
// `after` becomes the node that follows them.
size_t phraseLength(const PhoneNode* start, const PhoneNode** after) {
    size_t count = 0;
    const PhoneNode* n = start;
    while (n) {
        ++count;
        // The ending node is counted in its phrase. For codes a, b, 50, c the count is 3 and
        // `after` is the node of c. With no ending node the count runs to the list's end and
        // `after` is null.
        const bool ends = isPhraseEnd(n->phonemeCode);
        n = n->next;
        if (ends) {
            break;
        }
    }
    *after = n;
    return count;
}

// The pieces a run splits a sentence into; `commands` says whether text commands are read.
std::vector<std::u16string> piecesOf(const RunContext& ctx, const std::u16string& text,
                                     bool* commands) {
    int32_t mode = 0;
    // The status is ignored. Because mode starts at 0, a call that leaves it untouched reads as
    // commands off.
    ctx.engine->getMode(4, &mode);
    *commands = mode != 0;
    // Static so that the reference passed to splitSentence stays valid when the context has no
    // fragment list.
    static const text::FragmentList kNoFragments;
    return text::splitSentence(text, *commands, ctx.fragments ? *ctx.fragments : kNoFragments);
}

}  // namespace

// `in` and `out` are scratch buffers reused by every block. `rate` is the engine rate that open
// set. `failed` stays true once any step failed.
struct SamplePath::Impl {
    wave::WaveWriter writer;
    dsp::SampleRateConverter converter;
    std::vector<float> in, out;
    std::vector<int16_t> stereo;
    int32_t rate = 22050;
    bool failed = false;

    // Because of the short-circuit, appendFrames is never called again once failed is set.
    // Example: 0.5 becomes 16384 on both channels, and -1.0 becomes -32768.
    bool put(const float* samples, size_t n) {
        stereo.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            // Truncated toward zero as the converter's scale gives it, held at the 16-bit range
            // (a full-scale 1.0 would otherwise wrap to the most negative value).
            double v = std::trunc(double(samples[i]) * 32768.0);
            int16_t s = int16_t(std::clamp(v, -32768.0, 32767.0));
            stereo[2 * i] = s;
            stereo[2 * i + 1] = s;
        }
        failed = failed || !writer.appendFrames(stereo.data(), n);
        return !failed;
    }
};

SamplePath::SamplePath() : m_impl(std::make_unique<Impl>()) {}
// Only a path still open, never finished or discarded, is removed here, so an abandoned run leaves
// no file behind.
SamplePath::~SamplePath() {
    if (m_impl->writer.isOpen()) {
        discard();
    }
}

bool SamplePath::open(const std::string& path, int32_t engineRate) {
    m_path = path;
    // A rate of zero or below falls back to 22050, as engineRate does.
    m_impl->rate = engineRate > 0 ? engineRate : 22050;
    // A create failure sets failed, so later writes are refused. A converter failure only makes
    // open return false, and callers then discard.
    if (!m_impl->writer.create(path, 2, kOutputRate)) {
        m_impl->failed = true;
        return false;
    }
    return m_impl->converter.open(uint32_t(m_impl->rate), kOutputRate) ==
           dsp::SampleRateConverter::kOk;
}

bool SamplePath::write(const int16_t* samples, size_t count) {
    Impl& d = *m_impl;
    if (d.failed) {
        return false;
    }
    d.in.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Scales to the converter's range: -32768 gives -1.0 and 16384 gives 0.5.
        d.in[i] = float(samples[i] / 32768.0);
    }
    // Room for the rate ratio, also for engine rates below 22050 Hz.
    d.out.resize(count * kOutputRate / uint32_t(d.rate) + 64);
    size_t produced = 0;
    if (d.converter.process(d.in.data(), count, d.out.data(), d.out.size(), &produced) !=
        dsp::SampleRateConverter::kOk) {
        d.failed = true;
        return false;
    }
    return d.put(d.out.data(), produced);
}

bool SamplePath::finish() {
    Impl& d = *m_impl;
    // The flush runs in chunks of 4096 samples. A full chunk may leave more inside the converter,
    // so the loop repeats until a shorter one comes back.
    d.out.resize(4096);
    size_t produced = 0;
    do {
        if (d.converter.flush(d.out.data(), d.out.size(), &produced) !=
            dsp::SampleRateConverter::kOk) {
            d.failed = true;
            break;
        }
        // put's result is not checked here, but it sets failed, which the return reports.
        d.put(d.out.data(), produced);
    } while (produced == d.out.size());
    // Both are closed even after a failure. The result is false when the close fails or any
    // earlier step failed.
    d.converter.close();
    bool closed = d.writer.close();
    return closed && !d.failed;
}

// m_path is empty only if open was never called, and then there is nothing to unlink.
void SamplePath::discard() {
    m_impl->writer.close();
    m_impl->converter.close();
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
}

uint64_t SamplePath::framesWritten() const {
    return m_impl->writer.framesWritten();
}

int32_t engineRate(SpeechEngine& engine) {
    int32_t rate = engine.outputRate();
    // The same fallback as SamplePath::open, so a run's rate and its SamplePath agree.
    return rate > 0 ? rate : 22050;
}

int32_t generateLoop(SpeechEngine& engine, SamplePath& out, platform::ProgressSink* progress,
                     bool* cancelled) {
    std::vector<int16_t> buffer(kGenerateBufferBytes / 2);
    for (long call = 0;; ++call) {
        // Cleared before each call so that bytes from an earlier block never reach the file.
        std::fill(buffer.begin(), buffer.end(), int16_t(0));
        int32_t got = 0;
        int32_t status = engine.generate(buffer.data(), kGenerateCapacity, &got);
        // Any status other than 0 or 1 is returned as it is. Stopping the engine is left to the
        // caller.
        if (status != kGenerateMore && status != kGenerateLast) {
            return status;
        }
        // The byte count is halved to samples: 1024 bytes give 512 samples, and an odd byte is
        // dropped. write's result is ignored here, because a failure stays in SamplePath and
        // surfaces at finish.
        got = std::clamp(got, 0, kGenerateCapacity);
        out.write(buffer.data(), size_t(got / 2));
        if (call % kPumpEvery == 0 && progress) {
            progress->pump();
            // Cancelling returns 0 with *cancelled set and the utterance unfinished. The caller
            // stops the engine.
            if (progress->cancelled()) {
                *cancelled = true;
                return 0;
            }
        }
        // The last block is already written before the utterance ends.
        if (status == kGenerateLast) {
            return 0;
        }
    }
}

phonelist::OwnedPhoneList copyPhrase(const PhoneNode* source, const PhoneNode* first, size_t count,
                                     int64_t* position) {
    PhoneNode* head = nullptr;
    PhoneNode* last = nullptr;
    int64_t end = *position;
    const PhoneNode* n = first;
    // The nodes are copied one at a time, appended at the tail through `last` without walking the
    // list.
    for (size_t i = 0; i < count && n; ++i, n = n->next) {
        const int32_t code = n->phonemeCode;
        PhoneNode* copy = phonelist::makePhoneNode(code, n->durationMs);
        if (!copy) {
            // On an allocation failure the partial copy is freed and the phrase is null.
            phonelist::freeOwnedPhoneList(head);
            return nullptr;
        }
        if (code == phonelist::kPhoneSound) {
            copy->pitchBytes = n->pitchBytes;  // the sound's number
        }
        // Only these codes' durations advance the position. Others are copied but add no time.
        if ((code >= 0 && code <= 40) || (code >= 47 && code <= 52)) {
            end += n->durationMs;
        }
        (last ? last->next : head) = copy;
        last = copy;
    }
    // Without a source or a contour, the phrase is copied without pitch.
    const uint16_t* pitch = source ? source->pitch : nullptr;
    const int64_t available = pitch ? int64_t(source->pitchBytes / 2) : 0;
    const int64_t firstFrame = *position / 8;
    // One contour frame is taken per 8 ms of position. Example: from position 0 with 200 ms of
    // timed nodes, the frames run 0 through 25, 26 in all. The next phrase starts at 200 ms, so at
    // frame 25, and the boundary frame is in both. The count is limited by what the source holds;
    // zero or less means no pitch.
    int64_t frames = std::min(end / 8 + 1 - firstFrame, available - firstFrame);
    if (head && pitch && frames > 0) {
        // The slice is a fresh copy owned by the new head. If malloc fails, the phrase goes on
        // without pitch.
        auto* slice = static_cast<uint16_t*>(std::malloc(size_t(frames) * 2));
        if (slice) {
            std::memcpy(slice, pitch + firstFrame, size_t(frames) * 2);
            head->pitch = slice;
            head->pitchBytes = uint32_t(frames * 2);
        }
    }
    *position = end;
    return phonelist::OwnedPhoneList(head);
}

// Statuses and the analysed text are discarded. Only the engine's analysis of the sentence
// matters, and fixed-sound pieces are skipped.
void analyzeSentence(const RunContext& ctx, const std::u16string& text) {
    if (!ctx.engine) {
        return;
    }
    bool commands = false;
    for (const auto& piece : piecesOf(ctx, text, &commands)) {
        std::u16string analysed;
        if (!text::isFixedSoundPiece(piece, commands)) {
            ctx.engine->analyzeText(piece, &analysed);
        }
    }
}

RunResult runFromText(const RunContext& ctx, const std::u16string& text, RunPass pass) {
    RunResult result;
    if (!ctx.engine) {
        result.status = kRunNoEngine;
        result.handOver = false;
        return result;
    }
    SpeechEngine& engine = *ctx.engine;
    SamplePath out;
    // The file kind is 'W'. With no temp folder, the path is empty and the run reports a file
    // error.
    std::string path = ctx.temp ? ctx.temp->createFile('W') : std::string();
    if (path.empty() || !out.open(path, engineRate(engine))) {
        if (!path.empty()) {
            out.discard();
        }
        result.status = kRunFileError;
        result.handOver = false;
        return result;
    }

    bool commands = false;
    const auto pieces = piecesOf(ctx, text, &commands);
    // Only the returned `result` carries the checksum. The results made by fail() are fresh and
    // hold none.
    result.checksum = phonelist::textChecksum(pieces);
    // Without settings, PauseLengths keeps its defaults.
    const PauseLengths pauses = ctx.settings ? readPauseLengths(*ctx.settings) : PauseLengths();

    PhoneNode* sentence = nullptr;
    phonelist::OwnedPhoneList owned;
    // Stops the engine, deletes the file and frees the sentence's list so far. Nothing is handed
    // over.
    auto fail = [&](int32_t status) {
        engine.stop();
        out.discard();
        phonelist::freeOwnedPhoneList(sentence);
        RunResult failed;
        failed.status = status;
        failed.handOver = false;
        return failed;
    };
    bool cancelled = false;
    int32_t last = 0;
    for (const auto& piece : pieces) {
        std::u16string analysed;
        if (text::isFixedSoundPiece(piece, commands)) {
            int32_t s = engine.analyzeText(piece, &analysed);
            // An analysis error ends the loop instead of failing. The pieces already rendered are
            // still finished and handed over, with this status telling the caller to run the
            // fallback.
            if (s != 0) {
                last = s;
                break;
            }
            // A fixed sound's length is measured by the frames it produced, split evenly over its
            // tags. Example: 22050 frames for 2 tags is 500 ms, so each node gets 250 ms, capped
            // at 65535. With no tags, no node is made and nothing is divided.
            const uint64_t before = out.framesWritten();
            engine.prepareText(analysed);
            if (int32_t g = generateLoop(engine, out, ctx.progress, &cancelled); g != 0) {
                return fail(g);
            }
            // The run's final status is the last stop's or the analysis error that ended the loop.
            last = engine.stop();
            const auto tags = soundTags(piece);
            const int64_t ms = std::llround((out.framesWritten() - before) * 1000.0 / kOutputRate);
            for (uint32_t number : tags) {
                PhoneNode* node = phonelist::makePhoneNode(
                    phonelist::kPhoneSound,
                    uint16_t(std::min<int64_t>(ms / int64_t(tags.size()), 65535)));
                if (!node) {
                    return fail(kRunFileError);
                }
                // On sound nodes, pitchBytes holds the sound's number, as copyPhrase and
                // soundListText read it.
                node->pitchBytes = number;
                phonelist::OwnedPhoneList one(node);
                // The sentence gets a copy, and `one` frees the node itself.
                phonelist::appendPhoneListCopy(sentence, one.get());
            }
            continue;
        }
        int32_t s = engine.analyzeText(piece, &analysed);
        if (s != 0) {
            last = s;
            break;
        }
        const std::u16string marked =
            text::insertPauseMarks(analysed, pauses.kutenMs, pauses.toutenMs);
        EnginePhoneList list;
        // The status is not checked. Whether a list came back decides the path below.
        engine.makePhone(marked, &list);
        if (pass == RunPass::First) {
            if (list) {
                engine.preparePhones(list.get());
            } else {
                engine.prepareText(marked);
            }
            if (int32_t g = generateLoop(engine, out, ctx.progress, &cancelled); g != 0) {
                return fail(g);
            }
            last = engine.stop();
        } else {
            // The fallback needs the phone list to cut phrases from.
            if (!list) {
                return fail(kRunNoPhoneList);
            }
            // Phrases end with their sentence-end or final pause; each takes its slice of the
            // whole list's contour.
            phonelist::OwnedPhoneList working;
            {
                PhoneNode* copy = nullptr;
                // The phrases are cut from the run's own copy. The engine's list stays whole and
                // is appended to the sentence afterwards.
                phonelist::appendPhoneListCopy(copy, list.get());
                working.reset(copy);
            }
            int64_t position = 0;
            const PhoneNode* start = working.get();
            while (start) {
                const PhoneNode* n = nullptr;
                const size_t count = phraseLength(start, &n);
                if (ctx.settings) {
                    // The speech parameters are applied again before each phrase, so every phrase
                    // starts from the stored settings.
                    applySpeechParams(engine, *ctx.settings);
                }
                phonelist::OwnedPhoneList phrase =
                    copyPhrase(working.get(), start, count, &position);
                int32_t p = engine.preparePhones(phrase.get());
                if (p != 0) {
                    return fail(p);
                }
                if (int32_t g = generateLoop(engine, out, ctx.progress, &cancelled); g != 0) {
                    return fail(g);
                }
                last = engine.stop();
                start = n;
            }
        }
        // In the first pass, a piece rendered from text without a list adds no nodes.
        if (list) {
            phonelist::appendPhoneListCopy(sentence, list.get());
        }
    }
    // From here on, `owned` frees the sentence on every return.
    owned.reset(sentence);

    if (!out.finish()) {
        out.discard();
        result.status = kRunFileError;
        result.handOver = false;
        return result;
    }
    // When the run was cancelled or no node was accumulated, the file goes and the editor is
    // cleared. handOver stays true.
    if (cancelled || !owned) {
        out.discard();
        result.cancelled = cancelled;
        result.status = last;
        return result;  // hand over nothing: the editor is cleared
    }
    result.status = last;
    result.wavePath = path;
    result.list = std::move(owned);
    return result;
}

std::u16string soundListText(const PhoneNode* first) {
    std::u16string text;
    // Non-sound nodes are skipped. Example: number 5 gives "＜音片５＞", and kFixedSoundBase + 2 gives
    // "＜定型音２＞".
    for (const PhoneNode* n = first; n; n = n->next) {
        if (n->phonemeCode != phonelist::kPhoneSound) {
            continue;
        }
        const uint32_t number = n->pitchBytes;
        std::string tag = number < phonelist::kFixedSoundBase
                              ? "音片" + std::to_string(number)
                              : "定型音" + std::to_string(number - phonelist::kFixedSoundBase);
        text += u"＜" + platform::toFullWidth(platform::utf8ToUtf16(tag)) + u"＞";
    }
    return text;
}

ModelRunResult runFromModel(const RunContext& ctx, bool emptyModel,
                            const std::function<phonelist::OwnedPhoneList()>& nextList,
                            RunPass pass) {
    ModelRunResult result;
    // No file is made. The first pass asks for the editor to be cleared, and the fallback returns
    // status 0 with nothing.
    if (emptyModel) {
        result.clearEditor = pass == RunPass::First;
        return result;
    }
    if (!ctx.engine) {
        result.status = kRunNoEngine;
        return result;
    }
    SpeechEngine& engine = *ctx.engine;
    const int32_t rate = engineRate(engine);
    SamplePath out;
    std::string path = ctx.temp ? ctx.temp->createFile('W') : std::string();
    if (path.empty() || !out.open(path, rate)) {
        if (!path.empty()) {
            out.discard();
        }
        result.status = kRunFileError;
        return result;
    }
    // Only the file is removed. An engine that failed was already stopped by render.
    auto fail = [&](int32_t status) {
        out.discard();
        ModelRunResult failed;
        failed.status = status;
        return failed;
    };
    // The cancel flag counts only where a progress dialog is shown.
    bool cancelled = false;
    // Stops the engine only on an error. A finished utterance is left to the caller to stop.
    auto render = [&]() -> int32_t {
        int32_t g = generateLoop(engine, out, ctx.progress, &cancelled);
        if (g != 0) {
            engine.stop();
        }
        return g;
    };
    // A sound list is rendered by turning it back into tag text and analysing that, not through
    // preparePhones.
    auto renderSounds = [&](const PhoneNode* first) -> int32_t {
        std::u16string analysed;
        int32_t s = engine.analyzeText(soundListText(first), &analysed);
        if (s != 0) {
            return s;
        }
        if ((s = engine.prepareText(analysed)) != 0) {
            return s;
        }
        return render();
    };
    while (phonelist::OwnedPhoneList list = nextList()) {
        const PhoneNode* first = list.get();
        const PhoneNode* second = first->next;
        int32_t s = 0;
        if (first->phonemeCode == phonelist::kPhoneSound) {
            s = renderSounds(first);
        } else if (first->phonemeCode == 40 && second &&
                   second->phonemeCode == phonelist::kPhoneSound) {
            // A silence before the sounds, written like engine output.
            std::vector<int16_t> silence(size_t(int64_t(rate) * first->durationMs / 1000), 0);
            out.write(silence.data(), silence.size());
            s = renderSounds(second);
        } else if (pass == RunPass::First) {
            // The whole list is one utterance. The first pass does not stop between lists, and the
            // stop after the loop ends the last one.
            if ((s = engine.preparePhones(first)) == 0) {
                s = render();
            }
        } else {
            int64_t position = 0;
            // Each phrase takes its contour slice from the list's head and is stopped after
            // rendering. The first nonzero status ends the loop.
            for (const PhoneNode* start = first; start && s == 0;) {
                const PhoneNode* n = nullptr;
                const size_t count = phraseLength(start, &n);
                phonelist::OwnedPhoneList phrase = copyPhrase(first, start, count, &position);
                if ((s = engine.preparePhones(phrase.get())) == 0 && (s = render()) == 0) {
                    engine.stop();
                }
                start = n;
            }
        }
        if (s != 0) {
            return fail(s);
        }
        const bool sounds =
            first->phonemeCode == phonelist::kPhoneSound ||
            (first->phonemeCode == 40 && second && second->phonemeCode == phonelist::kPhoneSound);
        if (pass == RunPass::Fallback && sounds) {
            engine.stop();  // the fallback ends every utterance on its own
        }
        // Cancellation is checked only after the current list is done.
        if (cancelled) {
            break;
        }
    }
    engine.stop();
    if (!out.finish()) {
        out.discard();
        result.status = kRunFileError;
        return result;
    }
    // A cancelled run keeps no file and hands over no path.
    if (cancelled) {
        out.discard();
        result.cancelled = true;
        return result;
    }
    result.wavePath = path;
    return result;
}

}  // namespace mirelva::synthesis

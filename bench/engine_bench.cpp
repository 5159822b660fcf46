// The speech engine against open_jtalk, side by side: for every sentence of a corpus the time
// from text to finished audio in the engine (analysis, phone list, rendering) and the time of
// `open_jtalk` writing the same sentence to a WAV file (a process of its own, so its start-up
// is included; the engine's one-time set-up is reported separately). Then the time of rendering
// a 3-second phone list (prepare kind 3 + generate), the cost of an edit in the pitch editor.
// Then the quality of rendering: stretch-wise against whole, the half-rate vocoder, and the
// phone-list path against the voice's own render of the sentence's full-context labels.
//   engine_bench CORPUS.txt [VOICE.htsvoice] [NAIST_DIC_FOLDER]
#include "bench/BenchRow.h"
#include "bench/EngineCalls.h"
#include "bench/VoiceContext.h"
#include "engine/include/sabrel3.h"
#include "platform/Folders.h"
#include "platform/Text.h"

#include "dsp/testing/Measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using mirelva::bench::analyse;
using mirelva::bench::renderList;
using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

SABREL3_HANDLE open() {
    SABREL3_HANDLE h = nullptr;
    Sabrel3_create(&h);
    const std::string dic = mirelva::platform::programFolder() + "dic/";
    for (auto [kind, name] : {std::pair{SABREL3_DIC_LANGUAGE, "wd2k07-20131212.DIC"},
                              {SABREL3_DIC_WAVE, "mirelva22f_20140114b.vsd"}}) {
        if (Sabrel3_loadDictionaryW(h, kind, w(mirelva::platform::utf8ToUtf16(dic + name)), 0) !=
            0) {
            std::fprintf(stderr, "cannot load %s%s\n", dic.c_str(), name);
            std::exit(1);
        }
    }
    return h;
}

// Renders a prepared utterance without keeping its samples (what is timed); returns their number.
size_t drain(SABREL3_HANDLE h) {
    int16_t block[512];
    size_t n = 0;
    int32_t s, got;
    do {
        s = Sabrel3_generate(h, block, 1024, &got, 0);
        n += size_t(got / 2);
    } while (s == SABREL3_MORE);
    Sabrel3_stop(h);
    return n;
}

// Text to audio; returns the audio length in ms (0 on failure).
double speak(SABREL3_HANDLE h, const std::string& text, PhoneNode** keep = nullptr) {
    const std::u16string analysed = analyse(h, text);
    if (analysed.empty()) {
        return 0;
    }
    PhoneNode* list = nullptr;
    int32_t s = Sabrel3_makePhoneW(h, 2, w(analysed), int32_t(analysed.size() * 2), &list, 0, 0);
    if (s != 0 || Sabrel3_prepareW(h, 3, list, int32_t(sizeof(PhoneNode)), 0) != 0) {
        Sabrel3_freePhoneList(list);
        return 0;
    }
    if (keep) {
        *keep = list;
    } else {
        Sabrel3_freePhoneList(list);
    }
    return drain(h) * 1000.0 / 22050;
}

// Power spectrum (bins 0..256) of 512 samples from `at`, Hann-windowed, by a radix-2 FFT.
std::vector<double> spectrum(const std::vector<int16_t>& x, size_t at) {
    const size_t n = 512;
    std::vector<std::complex<double>> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = x[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n));
    }
    mirelva::testsupport::fft(v);
    std::vector<double> p(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        p[k] = std::norm(v[k]);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_bench CORPUS.txt [VOICE] [DIC]\n");
        return 2;
    }
    const std::string voice = argc > 2 ? argv[2]
                                       : mirelva::platform::programFolder() +
                                             "voices/tohoku-f01/tohoku-f01-neutral.htsvoice";
    const std::string naist = argc > 3 ? argv[3] : "/var/lib/mecab/dic/open-jtalk/naist-jdic";
    std::vector<std::string> sentences;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            sentences.push_back(line);
        }
    }

    auto t0 = Clock::now();
    SABREL3_HANDLE h = open();
    const double setup = msSince(t0);
    speak(h, "準備。");  // first-use costs out of the figures

    double ours = 0, peer = 0, audio = 0;
    int count = 0;
    for (const auto& s : sentences) {
        auto t = Clock::now();
        double ms = speak(h, s);
        double mine = msSince(t);
        { std::ofstream("/tmp/engine_bench.txt") << s << "\n"; }
        std::string cmd = "open_jtalk -x " + naist + " -m " + voice +
                          " -ow /tmp/engine_bench.wav /tmp/engine_bench.txt 2>/dev/null";
        t = Clock::now();
        int rc = std::system(cmd.c_str());
        double theirs = msSince(t);
        if (ms <= 0 || rc != 0) {
            std::fprintf(stderr, "skipped: %s\n", s.c_str());
            continue;
        }
        ours += mine;
        peer += theirs;
        audio += ms;
        ++count;
    }
    std::printf("sentences: %d, audio %.1f s\n", count, audio / 1000);
    std::printf("engine set-up (handle, MeCab dictionary, voice): %.1f ms once\n", setup);
    std::printf(
        "text to audio, engine:     %8.1f ms total, %6.1f ms per sentence, %5.1f ms per s of "
        "audio\n",
        ours, ours / count, ours / (audio / 1000));
    std::printf(
        "text to audio, open_jtalk: %8.1f ms total, %6.1f ms per sentence, %5.1f ms per s of "
        "audio\n",
        peer, peer / count, peer / (audio / 1000));
    mirelva::bench::row("text to audio, time per s of audio", ours / (audio / 1000),
                        peer / (audio / 1000), "ms", "open_jtalk", "ratio <= 0.4");

    // An edit: render a phone list of about 3 s again, as the pitch editor does.
    PhoneNode* list = nullptr;
    double ms = speak(h, "今日は少し寒いですね。", &list);
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
        list->pitch[list->pitchBytes / 4] = uint16_t(200 + i);  // an edit: nothing is reused
        auto t = Clock::now();
        Sabrel3_prepareW(h, 3, list, int32_t(sizeof(PhoneNode)), 0);
        drain(h);
        best = std::min(best, msSince(t));
    }
    std::printf("phone list of %.2f s: prepare kind 3 + generate %.1f ms (best of 10)\n", ms / 1000,
                best);
    Sabrel3_freePhoneList(list);

    // Stretch-wise rendering (every stretch between pauses on its own, as edits need) against
    // rendering each piece in one go. The voice's pulses may fall at other instants in the two,
    // so samples are not compared; the log-spectral distance of 23 ms frames with speech in
    // them is, with the share of frames whose energy differs by more than 3 dB.
    setenv("SABREL3_RENDER_WHOLE", "1", 1);
    SABREL3_HANDLE whole = open();
    unsetenv("SABREL3_RENDER_WHOLE");
    double distance = 0;
    long frames = 0, energyOff = 0;
    for (const auto& sentence : sentences) {
        PhoneNode* l = nullptr;
        if (speak(h, sentence, &l) <= 0) {
            continue;
        }
        analyse(whole, sentence);
        auto a = renderList(h, l), b = renderList(whole, l);
        Sabrel3_freePhoneList(l);
        for (size_t at = 0; at + 512 <= std::min(a.size(), b.size()); at += 256) {
            auto sa = spectrum(a, at), sb = spectrum(b, at);
            double ea = 0, eb = 0;
            for (size_t k = 0; k < sa.size(); ++k) {
                ea += sa[k];
                eb += sb[k];
            }
            if (eb < 1e9) {  // silence
                continue;
            }
            double sum = 0;
            for (size_t k = 1; k < sa.size(); ++k) {
                double d = 10 * std::log10((sa[k] + 1) / (sb[k] + 1));
                sum += d * d;
            }
            distance += std::sqrt(sum / double(sa.size() - 1));
            energyOff += std::fabs(10 * std::log10((ea + 1) / (eb + 1))) > 3;
            ++frames;
        }
    }
    std::printf(
        "stretch-wise against whole render: log-spectral distance %.2f dB over %ld speech "
        "frames, %.1f %% of them more than 3 dB apart in energy\n",
        distance / double(frames), frames, 100.0 * double(energyOff) / double(frames));
    Sabrel3_destroy(whole);

    // The quality gate of the half-rate vocoder: every sentence rendered from the same phone
    // list at the voice's own rate and at half of it, both ending at 22050 Hz, by handles that
    // have not rendered it before. Compared are the lengths, the pitch of 40 ms windows where
    // both are clearly periodic, and the spectral envelope (cepstrum liftered at 30) below
    // 10 kHz of 23 ms frames every 5 ms with speech in them. The vocoder's excitation is
    // partly random noise, so two renders differ even when their spectra are the same: the
    // floor is the same distance between two renders at the voice's rate whose noise falls
    // differently (a longer silent lead), and the half-rate path is judged by its excess.
    auto openWith = [](std::vector<std::pair<const char*, const char*>> env) {
        for (auto [k, v] : env) {
            setenv(k, v, 1);
        }
        SABREL3_HANDLE e = open();
        for (auto [k, v] : env) {
            unsetenv(k);
        }
        return e;
    };
    SABREL3_HANDLE half = openWith({});
    SABREL3_HANDLE full = openWith({{"SABREL3_VOCODER_FULL_RATE", "1"}});
    SABREL3_HANDLE shifted =
        openWith({{"SABREL3_VOCODER_FULL_RATE", "1"}, {"SABREL3_EXTRA_LEAD_FRAMES", "7"}});
    struct Envelope {
        double sum = 0;
        long frames = 0;
        void add(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
            constexpr size_t kBinsBelow10k = size_t(10000.0 * 512 / 22050);
            for (size_t at = 0; at + 512 <= std::min(a.size(), b.size()); at += 110) {
                if (mirelva::testsupport::rmsOf(b, 22050, at / 22.05, (at + 512) / 22.05) < 100) {
                    continue;
                }
                sum += mirelva::testsupport::envelopeDistanceDb(a, at, b, at, 30, kBinsBelow10k);
                ++frames;
            }
        }
        double mean() const { return frames ? sum / double(frames) : 0; }
    } toHalf, floor;
    // Pitch per 40 ms window where both are clearly periodic: the median difference in cents
    // (the estimator's octave slips make a mean meaningless).
    struct Pitch {
        std::vector<double> cents;
        void add(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
            for (double ms = 0; ms + 40 <= std::min(a.size(), b.size()) / 22.05; ms += 40) {
                double pa = 0, pb = 0;
                const double fa = mirelva::testsupport::pitchAt(a, 22050, ms, ms + 40, &pa);
                const double fb = mirelva::testsupport::pitchAt(b, 22050, ms, ms + 40, &pb);
                if (fa > 0 && fb > 0 && pa > 0.9 && pb > 0.9) {
                    cents.push_back(std::fabs(1200 * std::log2(fa / fb)));
                }
            }
        }
        double median() {
            if (cents.empty()) {
                return 0;
            }
            std::nth_element(cents.begin(), cents.begin() + long(cents.size() / 2), cents.end());
            return cents[cents.size() / 2];
        }
    } pitchHalf, pitchFloor;
    double fullMs = 0, halfMs = 0;
    long lengthsDiffer = 0;
    for (const auto& sentence : sentences) {
        PhoneNode* l = nullptr;
        if (speak(h, sentence, &l) <= 0) {
            continue;
        }
        for (SABREL3_HANDLE e : {half, full, shifted}) {
            analyse(e, sentence);
        }
        auto t = Clock::now();
        const auto fast = renderList(half, l);
        halfMs += msSince(t);
        t = Clock::now();
        const auto own = renderList(full, l);
        fullMs += msSince(t);
        const auto ownShifted = renderList(shifted, l);
        Sabrel3_freePhoneList(l);
        lengthsDiffer += fast.size() != own.size();
        toHalf.add(fast, own);
        floor.add(ownShifted, own);
        pitchHalf.add(fast, own);
        pitchFloor.add(ownShifted, own);
    }
    std::printf(
        "rendering all sentences (prepare kind 3 + generate): vocoder at the voice's rate "
        "%.1f ms, at half of it %.1f ms (%.2fx)\n",
        fullMs, halfMs, halfMs / fullMs);
    std::printf(
        "half-rate quality gate: envelope distance below 10 kHz %.2f dB over %ld frames, noise "
        "floor %.2f dB, excess %.2f dB (goal <= 1.0); pitch of periodic 40 ms windows: median "
        "difference %.2f cents over %zu (noise floor %.2f); lengths differ in %ld sentences "
        "(goal 0)\n",
        toHalf.mean(), toHalf.frames, floor.mean(), toHalf.mean() - floor.mean(),
        pitchHalf.median(), pitchHalf.cents.size(), pitchFloor.median(), lengthsDiffer);
    mirelva::bench::row("rendering, vocoder at half the voice's rate", halfMs, fullMs, "ms",
                        "at the voice's rate", "-");
    char envelopeMeasure[120];
    std::snprintf(envelopeMeasure, sizeof envelopeMeasure,
                  "half-rate envelope distance < 10 kHz over the noise floor (%.2f dB)",
                  floor.mean());
    mirelva::bench::row(envelopeMeasure, toHalf.mean() - floor.mean(), -1, "dB", "", "<= 1.0 dB");
    mirelva::bench::row("half-rate pitch, median difference", pitchHalf.median(),
                        pitchFloor.median(), "cents", "noise floor", "identical");
    mirelva::bench::row("half-rate lengths that differ", double(lengthsDiffer), -1, "sentences", "",
                        "0");
    Sabrel3_destroy(shifted);
    Sabrel3_destroy(full);
    Sabrel3_destroy(half);
    Sabrel3_destroy(h);

    mirelva::bench::runVoiceContext(sentences, voice, open);
    return 0;
}

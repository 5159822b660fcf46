#include "prosody/testing/Speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/Text.h"
#include "prosody/LabelNames.h"
#include "wave/WaveFile.h"

namespace mirelva::prosody::testing {

namespace {

// The contour value at time t (ms) of a contour with one value per 8 ms: linear between voiced
// neighbours, the nearer one next to an unvoiced frame.
double contourAt(const std::vector<double>& contour, double t) {
    const double x = t / 8.0;
    const std::size_t j = std::size_t(std::max(0.0, std::floor(x)));
    if (j + 1 >= contour.size())
        return contour.empty() ? 0.0 : contour.back();
    const double f = x - double(j);
    if (contour[j] > 0 && contour[j + 1] > 0)
        return contour[j] * (1 - f) + contour[j + 1] * f;
    return f < 0.5 ? contour[j] : contour[j + 1];
}

// Nodes that take time: the labelled ones and the phrase pauses (which the prosody library
// labels as pauses).
bool isTimed(int32_t code) {
    return labelNameOf(code) || code == 47 || code == 48;
}

}  // namespace

Speaker::Speaker(const std::string& dicFolder) : m_wave(dicFolder + "mirelva22f_20140114b.vsd") {
    // The renditions stand in for recordings of a person. They are made by the vocoder at the
    // voice's own rate, the one the tests' accuracy figures were measured on, so that a change
    // in the engine's faster rendering path does not move the recordings the extractor is
    // judged by.
    setenv("SABREL3_VOCODER_FULL_RATE", "1", 1);
    const int32_t created = Sabrel3_create(&m_engine);
    unsetenv("SABREL3_VOCODER_FULL_RATE");
    if (created != 0)
        std::abort();
    const struct {
        int32_t kind;
        const char* name;
    } dictionaries[] = {{SABREL3_DIC_LANGUAGE, "wd2k07-20131212.DIC"},
                        {SABREL3_DIC_WAVE, "mirelva22f_20140114b.vsd"},
                        {SABREL3_DIC_PROSODY, "prdbdic3_normal.bin"},
                        {SABREL3_DIC_VOICE_DB, "mirelva_f.db"}};
    for (const auto& d : dictionaries) {
        if (Sabrel3_loadDictionaryA(m_engine, d.kind, (dicFolder + d.name).c_str(), 0) != 0)
            std::abort();
    }
}

Speaker::~Speaker() {
    Sabrel3_destroy(m_engine);
}

std::string Speaker::analyse(const std::u16string& sentence) {
    const std::string text = platform::utf16ToCp932(sentence);
    char* out = nullptr;
    int32_t bytes = 0;
    if (Sabrel3_analyzeTextA(m_engine, text.c_str(), int32_t(text.size()), &out, &bytes, 0) != 0)
        return {};
    std::string analysed(out, std::size_t(bytes));
    Sabrel3_freeString(out);
    return analysed;
}

Recording Speaker::render(const std::string& analysed, double speed, double pitchFactor, int leadMs,
                          double snrDb, unsigned seed) {
    Recording r;
    PhoneNode* neutral = nullptr;
    if (Sabrel3_makePhoneA(m_engine, 2, analysed.c_str(), int32_t(analysed.size()), &neutral, 0,
                           0) != 0) {
        return r;
    }
    // The neutral list's nodes and its contour.
    std::vector<KnownNode> nodes;
    std::vector<double> contour;
    for (const PhoneNode* n = neutral; n; n = n->next) {
        nodes.push_back({n->phonemeCode, int(n->durationMs)});
        const uint16_t* pitch = n->pitch;
        const uint32_t bytes = n->pitchBytes;
        if (pitch && contour.empty())
            contour.assign(pitch, pitch + bytes / 2);
    }
    Sabrel3_freePhoneList(neutral);

    // Timed nodes (phonemes and pauses) take the new speed; control nodes keep their values.
    double oldTotal = 0;
    double newTotal = 0;
    for (KnownNode& n : nodes) {
        if (!isTimed(n.code))
            continue;
        oldTotal += n.durationMs;
        n.durationMs = std::max(1, int(std::lround(n.durationMs / speed)));
        newTotal += n.durationMs;
    }
    const double stretch = oldTotal > 0 ? newTotal / oldTotal : 1.0;
    std::vector<uint16_t> newContour(std::size_t(newTotal / 8.0) + 1);
    for (std::size_t i = 0; i < newContour.size(); ++i) {
        const double hz = contourAt(contour, double(i) * 8.0 / stretch) * pitchFactor;
        newContour[i] = uint16_t(std::lround(std::clamp(hz, 0.0, 1000.0)));
    }

    std::vector<PhoneNode> list(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        list[i].phonemeCode = nodes[i].code;
        list[i].durationMs = uint16_t(nodes[i].durationMs);
        list[i].pitchBytes = 0;
        list[i].pitch = nullptr;
        list[i].next = i + 1 < nodes.size() ? &list[i + 1] : nullptr;
    }
    list[0].pitch = newContour.data();
    list[0].pitchBytes = uint32_t(newContour.size() * 2);

    Sabrel3DictionaryInfo info{};
    Sabrel3_getWaveDicFormatA(SABREL3_DIC_WAVE, m_wave.c_str(), &info);
    r.rate = info.sampleRate;
    std::vector<int16_t> speech;
    if (Sabrel3_prepareA(m_engine, 3, list.data(), int32_t(sizeof(PhoneNode)), 0) != 0)
        return r;
    std::vector<int16_t> block(8192);
    int32_t status = SABREL3_MORE;
    while (status == SABREL3_MORE) {
        int32_t produced = 0;
        status = Sabrel3_generate(m_engine, block.data(), int32_t(block.size() * 2), &produced, 0);
        speech.insert(speech.end(), block.begin(), block.begin() + produced / 2);
    }
    Sabrel3_stop(m_engine);
    if (status != SABREL3_OK)
        return r;

    const std::size_t lead = std::size_t(leadMs) * std::size_t(r.rate) / 1000;
    r.samples.assign(lead, 0);
    r.samples.insert(r.samples.end(), speech.begin(), speech.end());
    if (snrDb != 0) {
        double power = 0;
        for (int16_t s : speech)
            power += double(s) * s;
        power /= double(std::max<std::size_t>(speech.size(), 1));
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, std::sqrt(power / std::pow(10, snrDb / 10)));
        for (int16_t& s : r.samples)
            s = int16_t(std::clamp(std::lround(s + noise(random)), -32768L, 32767L));
    }

    r.nodes = nodes;
    double t = leadMs;
    for (const KnownNode& n : nodes) {
        if (!isTimed(n.code))
            continue;
        r.labelStartsMs.push_back(t);
        t += n.durationMs;
    }
    r.contour.assign(newContour.begin(), newContour.end());
    r.speechStartMs = leadMs;
    return r;
}

double Recording::pitchAt(double ms) const {
    const double t = ms - speechStartMs;
    if (t < 0 || t / 8.0 >= double(contour.size()) - 1)
        return 0.0;
    const std::size_t j = std::size_t(t / 8.0);
    // Only where both neighbours are voiced, so frames at voicing edges do not count.
    return contour[j] > 0 && contour[j + 1] > 0 ? contourAt(contour, t) : 0.0;
}

bool writeMonoWave(const std::string& path, const std::vector<int16_t>& samples, int rate) {
    wave::WaveWriter writer;
    return writer.create(path, 1, uint32_t(rate)) &&
           writer.appendFrames(samples.data(), samples.size()) && writer.close();
}

}  // namespace mirelva::prosody::testing

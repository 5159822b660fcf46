#pragma once

// Shared by the voice tests: label fixtures, the voice, signal measurements and a child-process
// runner that proves a call returns instead of ending the process.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace mirelva::engine::voicetest {

inline std::string voicePath() {
    return std::string(MIRELVA_VOICE_DIR) + "/tohoku-f01-neutral.htsvoice";
}

struct LabelFixture {
    std::vector<std::string> labels;
    std::vector<int> frames;  // from open_jtalk's times (100 ns units, 5 ms frames)
    bool ok = false;
};

inline LabelFixture loadLabels(const std::string& name) {
    LabelFixture fixture;
    std::ifstream in(std::string(MIRELVA_SOURCE_DIR) + "/engine/voice/tests/" + name);
    long long start = 0;
    long long end = 0;
    std::string label;
    while (in >> start >> end >> label) {
        fixture.labels.push_back(label);
        fixture.frames.push_back(
            static_cast<int>(std::llround(end / 50000.0) - std::llround(start / 50000.0)));
    }
    fixture.ok = !fixture.labels.empty();
    return fixture;
}

// The phoneme of a full-context label: between '-' and '+'.
inline std::string phonemeOf(const std::string& label) {
    size_t minus = label.find('-');
    size_t plus = label.find('+', minus);
    return label.substr(minus + 1, plus - minus - 1);
}

// RMS of each block of `block` samples.
inline std::vector<double> blockRms(const std::vector<double>& x, size_t block) {
    std::vector<double> rms;
    for (size_t start = 0; start + block <= x.size(); start += block) {
        double sum = 0;
        for (size_t i = start; i < start + block; ++i) {
            sum += x[i] * x[i];
        }
        rms.push_back(std::sqrt(sum / block));
    }
    return rms;
}

// F0 of x[begin, begin + length) by normalised autocorrelation over 60..600 Hz: the shortest
// lag whose peak comes within 0.03 of the best one, so that a whole multiple of the period does
// not win (an /i/ with a strong second harmonic still peaks clearly higher at its true period),
// refined by a parabola.
// 0 when nothing periodic is found.
inline double estimateF0(const std::vector<double>& x, size_t begin, size_t length, int rate) {
    const int minLag = rate / 600;
    const int maxLag = rate / 60;
    if (begin + length + maxLag + 1 > x.size()) {
        return 0;
    }
    std::vector<double> r(maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0;
        double xx = 0;
        double yy = 0;
        for (size_t i = begin; i < begin + length; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    }
    double best = *std::max_element(r.begin() + minLag, r.begin() + maxLag + 1);
    if (best < 0.5) {
        return 0;
    }
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (r[lag] >= best - 0.03 && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1];
            const double b = r[lag];
            const double c = r[lag + 1];
            const double denominator = a - 2 * b + c;
            const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
            return rate / (lag + shift);
        }
    }
    return 0;
}

// Runs `call` in a child process. kReturnedTrue / kReturnedFalse when it returned; anything else
// means the process ended inside the call (exit() or a crash).
enum ChildOutcome { kReturnedTrue, kReturnedFalse, kEnded };

inline ChildOutcome runInChild(const std::function<bool()>& call) {
    constexpr int kTrueCode = 42;
    constexpr int kFalseCode = 43;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(call() ? kTrueCode : kFalseCode);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return kEnded;
    }
    if (WEXITSTATUS(status) == kTrueCode) {
        return kReturnedTrue;
    }
    return WEXITSTATUS(status) == kFalseCode ? kReturnedFalse : kEnded;
}

}  // namespace mirelva::engine::voicetest

#pragma once

#include "platform/Prompter.h"

#include <deque>
#include <string>
#include <vector>

namespace mirelva::platform {

// A Prompter that records every text it is shown and gives queued answers. Without a queued
// answer it gives the first button's answer (OK or Yes), as pressing Enter would.
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        std::string text;
        PromptButtons buttons;
        PromptIcon icon;
    };

    void queueAnswer(PromptAnswer a) { m_answers.push_back(a); }

    PromptAnswer ask(const std::string& text, PromptButtons buttons, PromptIcon icon) override {
        m_shown.push_back({text, buttons, icon});
        if (!m_answers.empty()) {
            PromptAnswer a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        return buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel
                   ? PromptAnswer::Ok
                   : PromptAnswer::Yes;
    }

    const std::vector<Shown>& shown() const { return m_shown; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : m_shown) {
            out.push_back(s.text);
        }
        return out;
    }
    void clear() { m_shown.clear(); }

  private:
    std::deque<PromptAnswer> m_answers;
    std::vector<Shown> m_shown;
};

// A ProgressSink that counts pumps and reports a cancel request after a set number of them.
class ScriptedProgress : public ProgressSink {
  public:
    explicit ScriptedProgress(long cancelAfterPumps = -1) : m_cancelAfter(cancelAfterPumps) {}
    void begin() override { ++m_begins; }
    void finish() override { ++m_finishes; }
    void pump() override { ++m_pumps; }
    bool cancelled() const override { return m_cancelAfter >= 0 && m_pumps >= m_cancelAfter; }
    void setProgress(double fraction) override { m_last = fraction; }
    long pumps() const { return m_pumps; }
    int begins() const { return m_begins; }
    int finishes() const { return m_finishes; }
    double lastProgress() const { return m_last; }

  private:
    long m_cancelAfter;
    long m_pumps = 0;
    int m_begins = 0;
    int m_finishes = 0;
    double m_last = 0;
};

}  // namespace mirelva::platform

/*
 * Implements the plug-in state interface that the bank-file code reads and writes, over plain
 * in-memory programs, so format tests can compare bytes and see each change. The constructor fills
 * every program with a name and distinct parameter values. Name and parameter calls then act on
 * the current program, which setProgram chooses. Chunk calls use two public strings, and public
 * flags decide whether chunks are offered. Each mutating call appends a line to `log` before it
 * changes anything, so tests can check which calls came and in what order.
 */
#pragma once

// A plug-in stand-in for the format tests: programs of parameter values, an optional chunk,
// and a log of every call that changes it.

#include "vsthost/BankFile.h"

#include <string>
#include <vector>

namespace mirelva::vsthost::testing {

class FakePlugin : public PluginStateAccess {
  public:
    // Program p, parameter i gets ((p * 16 + i) % 64) / 64, so program 1 parameter 2 holds 18/64 =
    // 0.28125; the largest possible value is 63/64.
    FakePlugin(int32_t id, int programs, int params) : m_id(id) {
        for (int p = 0; p < programs; ++p) {
            Program prog;
            prog.name = "Prog" + std::to_string(p);
            for (int i = 0; i < params; ++i) {
                // Distinct values within a VST parameter's 0..1.
                prog.params.push_back(float((p * 16 + i) % 64) / 64.0f);
            }
            m_programs.push_back(prog);
        }
        m_numParams = params;
    }

    struct Program {
        std::string name;
        std::vector<float> params;
    };

    int32_t uniqueId() const override { return m_id; }
    int32_t numPrograms() const override { return int32_t(m_programs.size()); }
    int32_t numParams() const override { return m_numParams; }
    bool hasProgramChunks() const override { return chunks; }
    int32_t currentProgram() override { return m_current; }
    void setProgram(int32_t index) override {
        log.push_back("program " + std::to_string(index));
        // An index out of range is still logged, but the current program stays as it was.
        if (index >= 0 && index < numPrograms()) {
            m_current = index;
        }
    }
    std::string programName(int32_t index) override {
        return index >= 0 && index < numPrograms() ? m_programs[size_t(index)].name : "";
    }
    void setProgramName(std::string_view name) override {
        log.push_back("name " + std::string(name));
        // Acts on the current program; callers pass a valid current program and parameter indices
        // within its values.
        m_programs[size_t(m_current)].name = std::string(name);
    }
    float parameter(int32_t index) override {
        return m_programs[size_t(m_current)].params[size_t(index)];
    }
    void setParameter(int32_t index, float value) override {
        log.push_back("param " + std::to_string(index));
        m_programs[size_t(m_current)].params[size_t(index)] = value;
    }
    // Answers whatever `chunks` says; with `chunkAvailable` false, the plug-in has no chunk to
    // give for either kind.
    std::optional<std::string> chunk(bool bank) override {
        if (!chunkAvailable) {
            return std::nullopt;
        }
        return bank ? bankChunk : programChunk;
    }
    void setChunk(bool bank, std::string_view data) override {
        log.push_back(bank ? "bank chunk" : "program chunk");
        (bank ? bankChunk : programChunk) = std::string(data);
    }
    bool bypassed() const override { return bypass; }
    void setBypassed(bool b) override {
        log.push_back(b ? "bypass on" : "bypass off");
        bypass = b;
    }

    const Program& program(int i) const { return m_programs[size_t(i)]; }
    Program& program(int i) { return m_programs[size_t(i)]; }

    bool chunks = false;
    bool chunkAvailable = true;
    bool bypass = false;
    std::string bankChunk;
    std::string programChunk;
    std::vector<std::string> log;

  private:
    int32_t m_id;
    int32_t m_numParams = 0;
    int32_t m_current = 0;
    std::vector<Program> m_programs;
};

}  // namespace mirelva::vsthost::testing

#pragma once

// Runs from text for many sentences at once: a worker thread per core, each with an engine of
// its own, working through the sentences in order; the caller takes the results in the same
// order. A run's result depends only on its text and on how its engine is set up, so the
// sentences come out exactly as one engine would make them one after the other.
//
// The engines come from the caller's factory (made on the caller's thread, before any worker
// starts) and must be set up like the caller's own. The context's temp folder, settings and
// fragments are shared by the workers: all three may be read from several threads.

#include "synthesis/SynthesisRun.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirelva::synthesis {

// The runs of one sentence: the first pass, and the fallback when the first pass failed.
struct TextRuns {
    RunResult first;
    std::optional<RunResult> fallback;
};

class TextRunPool {
  public:
    // The worker count for `sentences` on this machine: one per core, at most one per
    // sentence. MIRELVA_SYNTHESIS_THREADS overrides the core count (1 = no workers).
    static int workersFor(size_t sentences);

    // Starts `workers` threads; an engine the factory cannot make leaves its worker out, and
    // with none at all every sentence's result says kRunNoEngine.
    TextRunPool(const std::function<std::unique_ptr<SpeechEngine>()>& makeEngine,
                const RunContext& shared, std::vector<std::u16string> texts, int workers);
    // Stops the workers after their current sentence; the wave files of results never taken
    // are deleted.
    ~TextRunPool();
    TextRunPool(const TextRunPool&) = delete;
    TextRunPool& operator=(const TextRunPool&) = delete;

    // Waits for sentence `index` and hands its runs over; each index once.
    TextRuns take(size_t index);

  private:
    void work(SpeechEngine* engine);

    RunContext m_shared;
    std::vector<std::u16string> m_texts;
    std::vector<std::unique_ptr<SpeechEngine>> m_engines;
    std::vector<std::thread> m_threads;

    std::mutex m_lock;
    std::condition_variable m_done;
    size_t m_next = 0;  // the next sentence a worker takes
    bool m_stopping = false;
    std::vector<std::optional<TextRuns>> m_results;
    std::vector<bool> m_taken;
};

}  // namespace mirelva::synthesis

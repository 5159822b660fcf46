/*
 * Runs each sentence on a worker thread that owns its own engine. A worker claims the next index
 * under the lock, makes the first pass and, only if that fails, the fallback, then fills that
 * index's slot. take waits on the condition variable for its slot and moves the runs out. The
 * destructor stops and joins the workers, then deletes the waves of slots never taken.
 */
#include "synthesis/TextRunPool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mirelva::synthesis {
namespace {

// An empty path means the run made no file, so there is nothing to remove.
void discardWave(const RunResult& result) {
    if (!result.wavePath.empty()) {
        std::remove(result.wavePath.c_str());
    }
}

}  // namespace

int TextRunPool::workersFor(size_t sentences) {
    int cores = int(std::thread::hardware_concurrency());
    if (const char* forced = std::getenv("MIRELVA_SYNTHESIS_THREADS")) {
        cores = std::atoi(forced);
    }
    // The clamp turns a core count of 0, or an override that is no number (atoi gives 0), into 1.
    // For example, 8 cores and 3 sentences give 3 workers, and 0 sentences still give 1.
    cores = std::clamp(cores, 1, 64);
    return int(std::min<size_t>(size_t(cores), std::max<size_t>(sentences, 1)));
}

TextRunPool::TextRunPool(const std::function<std::unique_ptr<SpeechEngine>()>& makeEngine,
                         const RunContext& shared, std::vector<std::u16string> texts, int workers)
    : m_shared(shared),
      m_texts(std::move(texts)),
      m_results(m_texts.size()),
      m_taken(m_texts.size(), false) {
    // Each worker sets its own engine in its copy of this context; progress is cleared so that no
    // worker calls it.
    m_shared.engine = nullptr;
    m_shared.progress = nullptr;  // progress is the caller's, on its own thread
    for (int i = 0; i < workers; ++i) {
        if (std::unique_ptr<SpeechEngine> engine = makeEngine ? makeEngine() : nullptr) {
            m_engines.push_back(std::move(engine));
        }
    }
    if (m_engines.empty()) {
        // No thread starts, so every slot is filled here and take returns at once.
        for (auto& result : m_results) {
            result.emplace();
            result->first.status = kRunNoEngine;
        }
        return;
    }
    for (auto& engine : m_engines) {
        m_threads.emplace_back([this, e = engine.get()] { work(e); });
    }
}

TextRunPool::~TextRunPool() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    for (std::thread& t : m_threads) {
        t.join();
    }
    for (size_t i = 0; i < m_results.size(); ++i) {
        if (m_results[i] && !m_taken[i]) {
            discardWave(m_results[i]->first);
            if (m_results[i]->fallback) {
                discardWave(*m_results[i]->fallback);
            }
        }
    }
}

void TextRunPool::work(SpeechEngine* engine) {
    RunContext context = m_shared;
    context.engine = engine;
    for (;;) {
        size_t index = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping || m_next >= m_texts.size()) {
                return;
            }
            index = m_next++;
        }
        TextRuns runs;
        runs.first = runFromText(context, m_texts[index], RunPass::First);
        if (runs.first.status != 0) {
            runs.fallback = runFromText(context, m_texts[index], RunPass::Fallback);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_results[index] = std::move(runs);
        }
        // All waiters wake; each take's predicate checks only its own index.
        m_done.notify_all();
    }
}

TextRuns TextRunPool::take(size_t index) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [&] { return m_results.at(index).has_value(); });
    // This keeps the destructor from deleting files that the caller now owns.
    m_taken[index] = true;
    return std::move(*m_results[index]);
}

}  // namespace mirelva::synthesis

#pragma once

// Synthesis runs from text: a sentence's text split into pieces, each analysed and synthesized
// by the engine, the audio converted to 44100 Hz stereo into a new "W" wave file, and the
// sentence's phone list accumulated. The first pass synthesizes every piece as one utterance;
// the fallback pass cuts each piece's phone list into phrases. Used on the user-interface
// thread; the only re-entrancy is the progress sink's pump every 1000 generate calls.

#include "phonelist/PhoneList.h"
#include "synthesis/SpeechEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mirelva::platform {
class Profile;
class ProgressSink;
class TempFolder;
}  // namespace mirelva::platform
namespace mirelva::text {
class FragmentList;
}

namespace mirelva::synthesis {

struct RunContext {
    SpeechEngine* engine = nullptr;
    const platform::TempFolder* temp = nullptr;
    const platform::Profile* settings = nullptr;
    const text::FragmentList* fragments = nullptr;
    platform::ProgressSink* progress = nullptr;  // null for silent runs
};

// What a run hands over to the pitch editor. With a wave path, the editor takes the file, the
// list and the checksum; without one (a cancelled run, or nothing synthesized) it is cleared.
// `handOver` is false when a failed run has nothing to hand over at all.
struct RunResult {
    int32_t status = 0;
    bool handOver = true;
    bool cancelled = false;
    std::string wavePath;
    phonelist::OwnedPhoneList list;
    uint32_t checksum = 0;
};

enum class RunPass { First, Fallback };

// A run from text. A status that is not 0 from the first pass means the fallback should run.
RunResult runFromText(const RunContext& context, const std::u16string& text, RunPass pass);

// Analyses a sentence's text as a run from text does, rendering nothing: the engine keeps the
// sentence's full context for the phone lists of it rendered next (a model made by another
// engine, or one read from a project, has none in this one).
void analyzeSentence(const RunContext& context, const std::u16string& text);

// Resynthesis from the pitch editor's model: `nextList` yields the model's phone lists one by
// one (null when the model is exhausted). A run renders them into a new "W" file; the model
// itself is not touched. `emptyModel` says the model has no segments: the first pass then asks
// for the editor to be cleared, the fallback does nothing.
struct ModelRunResult {
    int32_t status = 0;
    bool cancelled = false;
    bool clearEditor = false;
    std::string wavePath;  // the new wave, when one is handed over
};
ModelRunResult runFromModel(const RunContext& context, bool emptyModel,
                            const std::function<phonelist::OwnedPhoneList()>& nextList,
                            RunPass pass);

// The tag text of a fixed-sound list: "＜音片n＞" below 1024, else "＜定型音n-1024＞", full-width.
std::u16string soundListText(const PhoneNode* first);

// A status the runs report for failures of their own (no engine, the wave file cannot be
// written): not an engine status.
inline constexpr int32_t kRunNoEngine = -1000;
inline constexpr int32_t kRunFileError = -1001;
inline constexpr int32_t kRunNoPhoneList = -1002;

// The engine's output rate, 22050 Hz when the engine cannot say.
int32_t engineRate(SpeechEngine& engine);

// A copy of `count` nodes from `first` (code, duration; a sound's number kept) with the
// pitch frames of the whole list's contour `source` (on its first node) that lie in them. P is
// the running position in ms, advanced to the phrase's end.
phonelist::OwnedPhoneList copyPhrase(const PhoneNode* source, const PhoneNode* first, size_t count,
                                     int64_t* position);

// Writes engine output (mono 16-bit at the engine rate) as 44100 Hz stereo into a wave file
// through the sample-rate converter, block by block.
class SamplePath {
  public:
    SamplePath();
    ~SamplePath();
    bool open(const std::string& path, int32_t engineRate);
    // Converts and appends a block; false once anything failed.
    bool write(const int16_t* samples, size_t count);
    // Flushes the converter and closes the file with its sizes; false when anything failed.
    bool finish();
    // Closes and deletes the file.
    void discard();
    uint64_t framesWritten() const;
    const std::string& path() const { return m_path; }

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
};

// Generates one prepared utterance into `out`: each call gets a cleared 16384-byte buffer and
// the capacity 1024; every 1000th call (the first included) pumps the progress sink and ends the
// utterance when it asks to cancel. Returns 0, or the engine's error. Does not call stop.
int32_t generateLoop(SpeechEngine& engine, SamplePath& out, platform::ProgressSink* progress,
                     bool* cancelled);

}  // namespace mirelva::synthesis

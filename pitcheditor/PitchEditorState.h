#pragma once

#include "phonelist/PhoneList.h"
#include "pitcheditor/PitchModel.h"
#include "pitcheditor/SettingsFactors.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelva::pitcheditor {

// Builds the model of a phone list: one segment per mora, pause, fixed sound or control
// record, with the pitch of the list's pitch blocks, laid out from time 0 and scaled by the
// settings' factors and the list's own speed and pitch controls.
PitchModel buildPitchModel(const PhoneNode* list, const SettingsFactors& settings);

// The model side of the pitch editor window: the working model of the active sentence with
// its undo and redo stacks, the sentence's wave and text checksum, the factors the model was
// built with, and the view state that is saved with the model. User-interface thread only.
class PitchEditorState {
  public:
    static constexpr double kDefaultViewScale = 4096.0;  // frames per pixel
    static constexpr uint32_t kDefaultSampleRate = 44100;

    // With a list: empties both stacks, resets the view state, builds the model from the list
    // (see buildPitchModel), takes the path and checksum and reads the wave header.
    // Without a list but with a path: keeps the model and takes the new path and its header.
    // With neither: empties the editor. A wave that cannot be read leaves the sample rate and
    // frame count as they were.
    void setData(const std::optional<std::string>& wavePath, const PhoneNode* list,
                 uint32_t checksum, const SettingsFactors& settings);

    // Writes the model, view scale, checksum and load factors in the tagged layout. Returns
    // false when the stream refused a write.
    bool saveState(std::FILE* stream) const;
    // Replaces the model, view scale, checksum and load factors with a stream's, in either
    // layout; empties both stacks and the selection. Never fails: a short or damaged stream
    // leaves the model as far as it was read. The wave is not touched.
    void loadState(std::FILE* stream);
    // The checksum stored in a state stream, read from the stream's current position without
    // building a model; nothing when the stream ends before it.
    static std::optional<uint32_t> storedChecksum(std::FILE* stream);

    // Rescales the model from the factors it was built with to the current ones and makes
    // those the load factors. True when a factor differed, and the caller then saves the
    // model back into the row; otherwise the model is left as it is.
    bool applySettingsChange(const SettingsFactors& settings);

    // The phone list of the phrase at `cursor` (an index into the segments) for resynthesis
    // at neutral settings, and moves the cursor to the first segment after it. Callers loop
    // until the cursor reaches the end of the segments: a phrase may give no nodes (an empty
    // list, cursor moved). At the end, or when memory runs out, the list is empty and the
    // cursor stays.
    phonelist::OwnedPhoneList nextPhrase(size_t& cursor, const SettingsFactors& settings);

    PitchModel& model() { return m_model; }
    const PitchModel& model() const { return m_model; }

    // Puts a copy of the current model on the undo stack; the edit continues on the current.
    void pushUndo();
    // Ends a gesture that began with pushUndo: when the model's content is what the snapshot
    // holds, the snapshot is dropped and false returned; otherwise the redo stack is emptied
    // and true returned. Selection changes alone do not count as a change.
    bool finishGesture();
    // Drops the newest undo snapshot, leaving the current model as it is.
    void discardSnapshot();
    // Swap the current model with the newest undo (redo) entry and request resynthesis.
    // False, with nothing changed, when that stack is empty.
    bool undo();
    bool redo();
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    size_t undoDepth() const { return m_undo.size(); }
    size_t redoDepth() const { return m_redo.size(); }

    // True when a selected segment holds a devoiced vowel (code 5 or 6, or a consonant-vowel
    // mora with vowel 5 or 6).
    bool canVoiceDevoicedVowels() const;
    // Turns every devoiced vowel of the selection into its voiced one (5 → 1, 6 → 2) with one
    // undo entry and requests resynthesis. False, with nothing changed, when there is none.
    bool voiceDevoicedVowels();

    // Called after undo, redo and voiceDevoicedVowels changed the model: the owner marks the
    // row as pitch-edited and resynthesizes the sentence from the model.
    void setResynthesisRequest(std::function<void()> request) { m_request = std::move(request); }

    const std::string& wavePath() const { return m_wavePath; }
    uint32_t sampleRate() const { return m_sampleRate; }
    uint64_t frameCount() const { return m_frameCount; }
    uint32_t checksum() const { return m_checksum; }
    double loadSpeedFactor() const { return m_loadSpeedFactor; }
    double loadPitchFactor() const { return m_loadPitchFactor; }
    double viewScale() const { return m_viewScale; }
    void setViewScale(double framesPerPixel) { m_viewScale = framesPerPixel; }
    int64_t playhead() const { return m_playhead; }
    void setPlayhead(int64_t frame) { m_playhead = frame; }

  private:
    void clearStacks();
    void resetView();
    void readWaveHeader();
    void requestResynthesis();

    PitchModel m_model;
    std::vector<PitchModel> m_undo;  // newest last
    std::vector<PitchModel> m_redo;  // newest last
    std::string m_wavePath;
    uint32_t m_sampleRate = kDefaultSampleRate;
    uint64_t m_frameCount = 0;
    uint32_t m_checksum = 0;
    double m_loadSpeedFactor = 1.0;
    double m_loadPitchFactor = 1.0;
    double m_viewScale = kDefaultViewScale;
    int64_t m_playhead = 0;
    std::function<void()> m_request;
};

}  // namespace mirelva::pitcheditor

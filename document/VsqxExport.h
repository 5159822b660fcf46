#pragma once

// The VOCALOID3 sequence (.vsqx) export: every mora of the talk becomes a note whose lyric is
// its kana and whose phonemes are the singing engine's symbols, the pitch contour becomes
// pitch-bend controls and the sound fragments become wave parts whose audio is written into a
// folder beside the document. One tick is one millisecond (resolution 480 at 125 beats per
// minute). The save dialog and the settings dialog belong to the user interface; their results
// come in as VsqxExportOptions. User-interface thread only.

#include "phonelist/PhoneList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::platform {
class Profile;
class Prompter;
}  // namespace mirelva::platform
namespace mirelva::pitcheditor {
struct PitchModel;
class SettingsFactors;
}  // namespace mirelva::pitcheditor
namespace mirelva::session {
class EditorSession;
}
namespace mirelva::text {
class FragmentList;
}

namespace mirelva::document {

// The menu command and the texts of its dialogs, as shown.
inline constexpr int kVsqxExportCommand = 32834;
inline constexpr const char* kVsqxMenuText = "VOCALOID(VSQX)ファイルに書き出し";
inline constexpr const char* kVsqxSaveTitle = "VSQXファイルに保存";
inline constexpr const char* kVsqxFilterName = "VSQX Files (*.vsqx)";
inline constexpr const char* kVsqxFilterPattern = "*.vsqx";
inline constexpr const char* kVsqxAllFilesName = "All Files (*.*)";
inline constexpr const char* kVsqxAllFilesPattern = "*.*";
inline constexpr const char* kVsqxDefaultExtension = "vsqx";
inline constexpr const char* kVsqxSettingCaption = "VSQXの設定";
// Shown when the document or a wave part cannot be written.
inline constexpr const char* kVsqxWriteFailedMessage = "ファイルの書き込みに失敗しました。";

// The settings-file key of the export mode (section "MirelvaTalk", decimal text).
inline constexpr std::string_view kVsqxSettingKey = "VSQXSetting";

enum class VsqxMode : int32_t {
    NotesAndBends = 0,       // notes at the mora's mean pitch, pitch bends
    NotesOnly = 1,           // notes at the mora's mean pitch, no pitch bends
    FixedNotesAndBends = 2,  // every note 65, pitch bends relative to it
};

// The settings dialog's radio button texts, in mode order.
inline constexpr const char* kVsqxModeLabels[3] = {
    "ノートとピッチベンドを出力",
    "ノートのみを出力",
    "固定ノートとピッチベンドを出力",
};

// The stored mode; a missing key or a value that is no mode gives NotesAndBends.
VsqxMode readVsqxMode(const platform::Profile& settings);
// Stores the mode as the settings dialog's OK does ("%d"); false when the file was not written.
bool storeVsqxMode(platform::Profile& settings, VsqxMode mode);

// Ticks of the four pre-measures before the musical part, and of one 4/4 measure.
inline constexpr int32_t kVsqxPartStartTicks = 7680;
inline constexpr int32_t kVsqxMeasureTicks = 1920;
// The part length when there is neither a note nor a sound fragment.
inline constexpr int32_t kVsqxEmptyPartTicks = 61440;
// The note number of every note in mode FixedNotesAndBends.
inline constexpr int32_t kVsqxFixedNoteNumber = 65;
// Sound numbers from this on are fixed sounds, which are not exported.
inline constexpr int32_t kVsqxFirstFixedSound = 1024;

// A mora's lyric (UTF-8) and phonemes (blank-separated phoneme symbols).
struct VsqxMoraText {
    std::string lyric;
    std::string phonemes;
};

// The text of a mora made of `code` (a vowel, N, q or "-" alone, or a consonant) and, for a
// consonant, the code of the vowel element after it (5 and 6 use the rows of i and u). Nothing
// for other codes, and for a consonant followed by anything but a vowel (codes 0-6).
std::optional<VsqxMoraText> vsqxMoraText(int32_t code, int32_t vowelCode = -1);

// Times are in ms (= ticks) from the start of the musical part.
struct VsqxNote {
    int32_t noteNumber = 0;
    int32_t startMs = 0;
    int32_t endMs = 0;
    VsqxMoraText text;
};

struct VsqxPitchBend {
    int32_t timeMs = 0;
    int32_t pit = 0;
};

struct VsqxWavePart {
    int32_t timeMs = 0;
    int32_t soundNumber = 0;  // 1-1023
};

// What the document holds, in the order written.
struct VsqxSequence {
    std::vector<VsqxNote> notes;  // only moras with pitch values
    std::vector<VsqxPitchBend> bends;
    std::vector<VsqxWavePart> waveParts;
    int32_t partLengthTicks = kVsqxEmptyPartTicks;
};

// One phone list of all rows' models in row order, the rows following each other without a
// gap, for neutral settings: durations × the speed factor and pitch ÷ the pitch factor in
// force, starting from `settings` and changed by the speed (58) and pitch-level (57) control
// segments for the segments after them. A first segment that starts after 0 gets a leading
// code-40 element of 45 Hz; a code-63 segment other than the very first gives no element.
// Null when the models hold no element.
phonelist::OwnedPhoneList buildVsqxPhoneList(const std::vector<pitcheditor::PitchModel>& rows,
                                             const pitcheditor::SettingsFactors& settings);

// Walks a phone list into notes, bends (not in mode NotesOnly) and wave parts, and sets the
// part length from the last note or sound fragment end. A mora without a pitch value inside
// its time span gives no note and no bends; unvoiced values (0 Hz) are not counted. Control
// elements (codes 41-44 and 55-62) carry a control value, not a time, and take no time.
VsqxSequence buildVsqxSequence(const PhoneNode* list, VsqxMode mode);

// The part length for a content end in ms: the end rounded down to a whole measure plus one
// measure; kVsqxEmptyPartTicks when there is no content.
int32_t vsqxPartLength(std::optional<int32_t> contentEndMs);

// A sound fragment's audio for its wave part: a complete 44100 Hz mono 16-bit wave file.
struct VsqxWaveAudio {
    std::string fileBytes;
    uint64_t frames = 0;
    int32_t durationTicks = 0;  // frames ÷ 44100 × 1000, to the nearest integer
};

// Reads the samples of the source's data chunk as 16-bit mono at 22050 Hz (its format fields
// are not used) and converts them to 44100 Hz. Nothing when the source cannot be opened or has
// no "fmt " or "data" chunk.
std::optional<VsqxWaveAudio> convertFragmentWave(const std::string& sourcePath);

// A wave part as the document lists it.
struct VsqxWavePartEntry {
    int32_t timeMs = 0;
    int32_t soundNumber = 0;
    int32_t playTicks = 0;
    std::string name;  // the sound's menu name, UTF-8
};

// The document text: tab-indented lines ending in CR LF, UTF-8. Pitch bends are written in
// modes NotesAndBends and FixedNotesAndBends only.
std::string composeVsqxDocument(const VsqxSequence& sequence, VsqxMode mode,
                                const std::vector<VsqxWavePartEntry>& waveParts);

// The folder of the wave parts: the output path without its extension, then ".wavparts".
std::string vsqxCompanionFolder(const std::string& outputPath);

// Writes the document to `outputPath` and, when the sequence has wave parts, their audio from
// `dataFolder` + "onpen/<n>.wav" into the companion folder as "<n>.wav". A part whose source
// is missing or malformed is left out. Every file is written to a temporary file in its folder
// and renamed over the target, so a failure never leaves a half-written file; the document is
// written first. False when a file or the folder could not be written.
bool writeVsqxFiles(const VsqxSequence& sequence, VsqxMode mode, const std::string& outputPath,
                    const std::string& dataFolder, const text::FragmentList& fragments);

// The results of the save dialog and the settings dialog.
struct VsqxExportOptions {
    std::string outputPath;
    VsqxMode mode = VsqxMode::NotesAndBends;
    std::string dataFolder;  // the program's data, with a trailing '/'; holds onpen/<n>.wav
};

// The export command after its dialogs: brings every row up to date (asking whether rows whose
// text changed are resynthesized), reads all rows' records with `settings`' current speed and
// pitch factors, selects the remembered row again and writes the files. A write failure is
// shown with kVsqxWriteFailedMessage and returns false.
bool exportVsqx(session::EditorSession& session, const platform::Profile& settings,
                const text::FragmentList& fragments, platform::Prompter* prompter,
                const VsqxExportOptions& options);

}  // namespace mirelva::document

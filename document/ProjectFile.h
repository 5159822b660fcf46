// The project file (.tlk): the signature, one record per sentence row (text and pitch-and-timing
// state), the voice and mixer effect blocks with the plug-ins' paths, names, IDs, state and
// editor windows, the master volume and the current row. It holds no audio: loading
// resynthesizes every row from its record.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/WaveReaderThread.h"
#include "platform/Files.h"

namespace mirelva::session {
class EditorSession;
}
namespace mirelva::vsthost {
class EffectHost;
class PluginInstance;
}  // namespace mirelva::vsthost

namespace mirelva::document {

inline constexpr std::size_t kProjectSignatureSize = 58;

// Chunk tags, written as little-endian 32-bit values.
inline constexpr std::uint32_t kTagVoiceBlock = 0x76737468;  // "htsv" in the file
inline constexpr std::uint32_t kTagMixerBlock = 0x6d697868;  // "hxim"
inline constexpr std::uint32_t kTagVoiceSlot = 0x76737469;   // "itsv"
inline constexpr std::uint32_t kTagMixerSlot = 0x7673746d;   // "mtsv"
inline constexpr std::uint32_t kTagIndex = 0x696e6478;       // "xdni"
inline constexpr std::uint32_t kTagPath = 0x70617468;        // "htap"
inline constexpr std::uint32_t kTagName = 0x6e616d65;        // "eman"
inline constexpr std::uint32_t kTagUniqueId = 0x756e6964;    // "dinu"
inline constexpr std::uint32_t kTagState = 0x64617461;       // "atad"
inline constexpr std::uint32_t kTagLayout = 0x6c61796f;      // "oyal"
inline constexpr std::uint32_t kTagVolume = 0x766f6c31;      // "1lov"

inline constexpr int kProjectVoiceSlots = 2;
inline constexpr int kProjectMixerSlots = 4;

// The 58 bytes every project starts with: a CP932 sentence, the program's address in
// parentheses, a line feed and a zero byte.
std::string projectSignature();

// A master volume as the mixer's fader takes it: within 0..2, as the fader holds any value
// it is given. A value that is not a finite number (only damage gives one) is the default 1.0,
// and a subnormal one is 0, so playback never multiplies by NaN, an infinity, a negative gain
// that would invert the audio, or a subnormal.
float checkedMasterVolume(float volume);

// The mixer panel's master volume (1.0 = unity), read by playback and export for every piece.
class MasterVolumeSetting : public audio::MasterVolume {
  public:
    double masterVolume() const override { return m_volume.load(); }
    float value() const { return m_volume.load(); }
    void set(float volume) { m_volume = checkedMasterVolume(volume); }

  private:
    std::atomic<float> m_volume{1.0f};
};

// A plug-in editor window's rectangle in screen coordinates.
struct WindowRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// The editor windows of the plug-ins belong to the user interface.
class EditorWindowLayout {
  public:
    virtual ~EditorWindowLayout() = default;
    // The rectangle of the instance's editor window; nothing when it is closed.
    virtual std::optional<WindowRect> openEditorRect(vsthost::PluginInstance& instance) = 0;
    // Opens the instance's editor window at the rectangle's left and top (moved onto the
    // visible screens first), without resizing it.
    virtual void openEditorAt(vsthost::PluginInstance& instance, const WindowRect& rect) = 0;
};

// What a project is read from and written to. The host, the mixer and the layout may be null
// (no effects: the blocks are written empty and skipped on reading).
struct ProjectParts {
    session::EditorSession* session = nullptr;
    vsthost::EffectHost* host = nullptr;
    MasterVolumeSetting* mixer = nullptr;
    EditorWindowLayout* layout = nullptr;
    // The plug-in folders (trailing '/'): a plug-in inside one of them is stored by its name,
    // which the plug-in list of any machine resolves, instead of by this machine's path.
    std::function<std::vector<std::string>()> pluginFolders;
};

// The path a project stores for a plug-in at `path` named `name`: the name when the file lies
// in one of `folders`, else the path.
std::u16string storedPluginPath(const std::u16string& path, const std::u16string& name,
                                const std::vector<std::string>& folders);

// The bytes of the project, after committing the editor into the current row.
std::string projectBytes(ProjectParts& parts);

// Writes the project to `path` through a temporary file in the same folder that replaces the
// target only once it is complete, so a failed save leaves the previous file as it was. False
// when anything could not be written; `why` tells a path that is refused (a FIFO, a device, a
// link another user planted).
bool writeProject(const std::string& path, ProjectParts& parts,
                  platform::WriteRefusal* why = nullptr);

// A project file taken apart, before anything is applied.
struct SlotAction {
    enum Kind { Load, State, OpenEditor };
    Kind kind = Load;
    std::int32_t index = -1;
    std::string path;  // Load: the plug-in's path, "None" to empty the slot
    std::string name;
    std::int32_t uniqueId = -1;
    std::string state;  // State: the stored plug-in state
    WindowRect rect;    // OpenEditor: where the editor window was
};

struct ProjectContents {
    struct Record {
        std::u16string text;
        std::string state;
    };
    bool signatureMatches = false;
    bool damaged = false;  // cut short or inconsistent; what came before is kept
    std::vector<Record> records;
    std::vector<SlotAction> voiceActions;
    std::vector<SlotAction> mixerActions;
    std::optional<float> masterVolume;  // checked with checkedMasterVolume
    std::int32_t currentRow = -1;
};

// Reads the bytes of a project without applying them. Lengths and counts are checked against
// what is left, so damaged input is never read past its end.
ProjectContents parseProject(std::string_view bytes);

enum class ProjectLoad {
    Loaded,
    Empty,        // an empty file: an empty document
    Foreign,      // another signature: no rows were read (the effect blocks after it may be)
    CannotOpen,   // nothing read; only the mixer inserts were emptied
    NotAFile,     // a folder, device, FIFO or socket: as CannotOpen, nothing was read
    TooLarge,     // larger than a whole-file read takes: as CannotOpen
    Damaged,      // the rows and effects up to the damage were loaded
    TooManyRows,  // the rows past the row limit were passed over
    RowTooLong,   // a row holds more text than a row takes: no rows were read
};

// The row that stopped a load with RowTooLong: its index (from 0) and its length in UTF-16
// units.
struct OverlongRow {
    int row = -1;
    std::size_t characters = 0;
};

// Loads a project: empties the mixer inserts, clears the rows, loads and resynthesizes each
// record, applies the effect blocks and selects the stored current row.
// A row longer than the rows take (kMaxRowChars) is never cut: the load is refused with
// RowTooLong, naming the row in `overlong`, so a later save cannot write a shortened row back.
ProjectLoad loadProject(const std::string& path, ProjectParts& parts,
                        OverlongRow* overlong = nullptr);
// The same from bytes in memory (the mixer inserts are emptied first as well).
ProjectLoad loadProjectBytes(std::string_view bytes, ProjectParts& parts,
                             OverlongRow* overlong = nullptr);

}  // namespace mirelva::document

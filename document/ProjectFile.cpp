/*
 * Converts a project to bytes and back. The layout is a fixed signature, a counted list of
 * sentence records (UTF-16LE text plus a state blob), a voice-effect block, a mixer block carrying
 * the master volume, and the active row index. Saving goes through projectBytes and an atomic file
 * write. Loading runs parseProject, which only fills a ProjectContents, then loadProjectBytes,
 * which rebuilds the rows through the session and applies the slot actions to the effect host.
 * Tagged chunks are a little-endian tag, a length and a body, and readers skip tags they do not
 * know.
 */
#include "document/ProjectFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Profile.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"
#include "vsthost/BankFileBytes.h"
#include "vsthost/EffectHost.h"
#include "vsthost/StateRecord.h"

namespace mirelva::document {

namespace {

namespace bytes = vsthost::bytes;

// The program's address inside the signature: exactly 20 ASCII characters.
constexpr char kSignatureAddress[] = "www.mirelvatalk.net/";
// The length is pinned because parseProject compares a fixed-size prefix byte for byte with
// projectSignature().
static_assert(sizeof kSignatureAddress - 1 == 20);

void putChunk(std::string& out, std::uint32_t tag, std::string_view body) {
    // Chunk layout is a 32-bit tag, a 32-bit length counting bytes, then the body.
    bytes::putU32le(out, tag);
    bytes::putU32le(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
}

// A text sub-chunk whose length counts UTF-16 characters, not bytes.
void putTextChunk(std::string& out, std::uint32_t tag, const std::u16string& text) {
    // For example, "ab" is written with length 2 and a 4-byte body, and parseSlot doubles the
    // length back to bytes.
    bytes::putU32le(out, tag);
    bytes::putU32le(out, static_cast<std::uint32_t>(text.size()));
    out += platform::utf16ToLeBytes(text);
}

std::string slotChunk(int index, vsthost::PluginInstance* instance, EditorWindowLayout* layout,
                      const std::vector<std::string>& pluginFolders) {
    // Every slot chunk holds index, path, name, unique ID, state and layout, in that order. An
    // empty slot writes empty sub-chunks, so the reader still sees a Load without a path.
    std::string body;
    // The index comes first because parseSlot tags each later action with the index read so far.
    bytes::putU32le(body, kTagIndex);
    bytes::putU32le(body, 4);
    bytes::putI32le(body, index);
    if (!instance) {
        putTextChunk(body, kTagPath, {});
        putTextChunk(body, kTagName, {});
        putChunk(body, kTagUniqueId, {});
        putChunk(body, kTagState, {});
    } else {
        // storedPluginPath may store the display name instead of the full path when the file lies
        // inside one of the plug-in folders.
        putTextChunk(body, kTagPath,
                     storedPluginPath(instance->path(), instance->displayName, pluginFolders));
        putTextChunk(body, kTagName, instance->displayName);
        std::string id;
        bytes::putI32le(id, instance->uniqueId());
        putChunk(body, kTagUniqueId, id);
        putChunk(body, kTagState, vsthost::stateRecordBytes(*instance));
    }
    std::string placement;
    bytes::putI32le(placement, index);
    // A closed or missing editor writes an open flag of 0 and a zero rectangle, and the reader
    // ignores both.
    const std::optional<WindowRect> rect =
        instance && layout ? layout->openEditorRect(*instance) : std::nullopt;
    bytes::putI32le(placement, rect ? 1 : 0);
    const WindowRect r = rect.value_or(WindowRect{});
    for (std::int32_t v : {r.left, r.top, r.right, r.bottom})
        bytes::putI32le(placement, v);
    putChunk(body, kTagLayout, placement);
    return body;
}

std::string effectBlock(ProjectParts& parts, bool mixer) {
    std::string body;
    // The voice block always holds kProjectVoiceSlots slot chunks, and the mixer block holds
    // kProjectMixerSlots slot chunks plus the volume, each wrapped in one outer chunk. Without a
    // host, every slot is written empty.
    const int slots = mixer ? kProjectMixerSlots : kProjectVoiceSlots;
    const std::vector<std::string> folders =
        parts.pluginFolders ? parts.pluginFolders() : std::vector<std::string>{};
    for (int i = 0; i < slots; ++i) {
        vsthost::PluginInstance* instance = nullptr;
        if (parts.host)
            instance = mixer ? parts.host->mixerSlot(i) : parts.host->voiceSlot(i);
        putChunk(body, mixer ? kTagMixerSlot : kTagVoiceSlot,
                 slotChunk(i, instance, parts.layout, folders));
    }
    if (mixer) {
        // The volume is stored as the raw bits of the float, with 1.0 when there is no mixer
        // control.
        const float volume = parts.mixer ? parts.mixer->value() : 1.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &volume, 4);
        std::string value;
        bytes::putU32le(value, bits);
        putChunk(body, kTagVolume, value);
    }
    std::string block;
    putChunk(block, mixer ? kTagMixerBlock : kTagVoiceBlock, body);
    return block;
}

// Parses one slot chunk: sub-chunks in the order they stand, unknown ones skipped. A "dinu"
// loads the plug-in named by the path and name read before it.
void parseSlot(std::string_view chunk, std::vector<SlotAction>& actions) {
    bytes::Reader in(chunk);
    std::int32_t index = -1;
    std::string path;
    std::string name;
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    // Reading stops at the first header that does not fit in what remains.
    while (in.u32le(tag) && in.u32le(length)) {
        // The text sub-chunks count characters.
        const std::uint64_t bytes = (tag == kTagPath || tag == kTagName) ? 2ull * length : length;
        std::string_view body;
        // A body longer than what is left ends the slot, and the actions already collected stay.
        if (bytes > in.remaining() || !in.bytes(static_cast<std::size_t>(bytes), body))
            return;
        bytes::Reader field(body);
        SlotAction action;
        // An action takes the index in force when its sub-chunk is read. If no index has been read
        // yet it keeps -1, and applyActions skips it.
        action.index = index;
        switch (tag) {
            case kTagIndex:
                // A short index body resets the index to -1, so the rest of this slot's actions
                // are skipped.
                if (!field.i32le(index))
                    index = -1;
                break;
            case kTagPath:
                path = platform::utf16ToUtf8(platform::utf16FromLeBytes(body));
                break;
            case kTagName:
                name = platform::utf16ToUtf8(platform::utf16FromLeBytes(body));
                break;
            case kTagUniqueId:
                // The unique-ID sub-chunk triggers the load, using the path and name read before
                // it. An empty path becomes kNoPlugin, which empties the slot; an ID body shorter
                // than four bytes leaves uniqueId as SlotAction initialises it.
                action.kind = SlotAction::Load;
                action.path = path.empty() ? vsthost::kNoPlugin : path;
                action.name = name;
                field.i32le(action.uniqueId);
                actions.push_back(std::move(action));
                break;
            case kTagState:
                // An empty state body adds no action.
                if (!body.empty()) {
                    action.kind = SlotAction::State;
                    action.state = std::string(body);
                    actions.push_back(std::move(action));
                }
                break;
            case kTagLayout: {
                std::int32_t slot = 0, open = 0;
                WindowRect& rect = action.rect;
                // All six values must be present, the open flag non-zero and the rectangle
                // non-empty; otherwise no editor action is added.
                if (field.i32le(slot) && field.i32le(open) && field.i32le(rect.left) &&
                    field.i32le(rect.top) && field.i32le(rect.right) && field.i32le(rect.bottom) &&
                    open != 0 && !rect.empty()) {
                    action.kind = SlotAction::OpenEditor;
                    actions.push_back(std::move(action));
                }
                break;
            }
            default:
                break;
        }
    }
}

void parseBlock(std::string_view block, bool mixer, ProjectContents& contents) {
    bytes::Reader in(block);
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    std::string_view body;
    // A truncated chunk ends the block. Only slot chunks of this block's own kind are parsed, and
    // the volume is read only in the mixer block.
    while (in.u32le(tag) && in.u32le(length) && in.bytes(length, body)) {
        if (tag == (mixer ? kTagMixerSlot : kTagVoiceSlot)) {
            parseSlot(body, mixer ? contents.mixerActions : contents.voiceActions);
        } else if (mixer && tag == kTagVolume) {
            bytes::Reader value(body);
            std::uint32_t bits = 0;
            if (value.u32le(bits)) {
                float volume = 1.0f;
                std::memcpy(&volume, &bits, 4);
                // A later volume chunk replaces an earlier one, after going through
                // checkedMasterVolume.
                contents.masterVolume = checkedMasterVolume(volume);
            }
        }
    }
}

void applyActions(const std::vector<SlotAction>& actions, bool mixer, ProjectParts& parts) {
    // Actions run in file order, so a Load comes before the state and editor actions of its slot.
    // If the slot has no instance after loading, those actions are dropped.
    if (!parts.host)
        return;
    const int slots = mixer ? kProjectMixerSlots : kProjectVoiceSlots;
    const std::vector<std::string> folders =
        parts.pluginFolders ? parts.pluginFolders() : std::vector<std::string>{};
    for (const SlotAction& action : actions) {
        if (action.index < 0 || action.index >= slots)
            continue;
        if (action.kind == SlotAction::Load) {
            if (mixer)
                parts.host->loadMixerSlot(action.index, action.path, action.name, action.uniqueId);
            else
                parts.host->loadVoiceSlot(action.index, action.path, action.name, action.uniqueId);
            continue;
        }
        vsthost::PluginInstance* instance =
            mixer ? parts.host->mixerSlot(action.index) : parts.host->voiceSlot(action.index);
        if (!instance)
            continue;
        if (action.kind == SlotAction::State)
            vsthost::readStateRecord(action.state, *instance);
        else if (parts.layout)
            parts.layout->openEditorAt(*instance, action.rect);
    }
}

void emptyMixer(ProjectParts& parts) {
    // Runs at the start of every load, so that a file without a mixer block, or one that cannot be
    // read, leaves the mixer empty at volume 1.0.
    if (parts.host) {
        for (int i = 0; i < kProjectMixerSlots; ++i)
            parts.host->loadMixerSlot(i, vsthost::kNoPlugin, {}, vsthost::kAnyUniqueId);
    }
    if (parts.mixer)
        parts.mixer->set(1.0f);
}

// Loads one sentence record into row `index` and resynthesizes it silently from its model.
void loadRow(session::EditorSession& session, int index, const std::u16string& text,
             std::string_view state) {
    // Row 0 is set in place rather than appended; later rows are appended, and a refused append
    // skips the record.
    if (index > 0) {
        if (!session.appendRow(text))
            return;
    } else {
        session.setRowText(0, text);
    }
    // Leaving the active row first stores the editor there, not over the record written now.
    session.activateRow(-1, false);
    session.setRowStateBytes(index, state);
    session.activateRow(index, false);
    // The record goes into the editor, which is adapted to the current settings and resynthesized
    // without asking. A wave path produced by that is given to the row.
    session.loadActiveRowRecord();
    session.adaptEditorToSettings();
    session.resynthesizeFromModel(false);
    if (!session.editor().wavePath().empty())
        session.setActiveRowWavePath(session.editor().wavePath());
}

}  // namespace

float checkedMasterVolume(float volume) {
    // Non-finite values give 1.0; zero, -0.0 and subnormal values give +0.0; everything else is
    // clamped to 0..2. For example, -3.0 gives 0.0, 2.5 gives 2.0 and 0.75 stays 0.75.
    if (!std::isfinite(volume)) {
        return 1.0f;
    }
    if (volume == 0.0f || std::fpclassify(volume) == FP_SUBNORMAL) {
        return 0.0f;  // without a sign
    }
    return std::clamp(volume, 0.0f, 2.0f);
}

std::string projectSignature() {
    // The signature is the CP932 text, then kSignatureAddress in parentheses, a newline and a NUL
    // byte, which counts in its length.
    std::string signature = platform::utf16ToCp932(u"このファイルはTalk用ファイルです。");
    signature += '(';
    signature += kSignatureAddress;
    signature += ')';
    signature += '\n';
    signature += '\0';
    return signature;
}

std::u16string storedPluginPath(const std::u16string& path, const std::u16string& name,
                                const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(platform::utf16ToUtf8(path)).lexically_normal();
    for (const std::string& folder : folders) {
        const fs::path base = fs::path(folder).lexically_normal();
        const fs::path relative = file.lexically_relative(base);
        // The name is used only when it is non-empty, the folder is absolute and the normalised
        // file lies inside the folder. For example, folder /plugins with /plugins/x/eq gives the
        // name, while /other/eq gives "../other/eq" and keeps the path.
        if (!name.empty() && base.is_absolute() && !relative.empty() && *relative.begin() != "..") {
            return name;
        }
    }
    return path;
}

std::string projectBytes(ProjectParts& parts) {
    session::EditorSession& session = *parts.session;
    // The editor is committed first so that the active row's pending edits are in the row data
    // written below.
    session.commitEditor();
    std::string out = projectSignature();
    bytes::putI32le(out, static_cast<std::int32_t>(session.rowCount()));
    for (int i = 0; i < static_cast<int>(session.rowCount()); ++i) {
        // The text length here counts bytes, unlike the slot path and name.
        const std::string text = platform::utf16ToLeBytes(session.row(i).text);
        bytes::putI32le(out, static_cast<std::int32_t>(text.size()));
        out += text;
        const std::string state = session.rowStateBytes(i);
        bytes::putI32le(out, static_cast<std::int32_t>(state.size()));
        out += state;
    }
    out += effectBlock(parts, false);
    out += effectBlock(parts, true);
    // The reader accepts values from -1 up to the row count minus one.
    bytes::putI32le(out, session.activeIndex());
    return out;
}

bool writeProject(const std::string& path, ProjectParts& parts, platform::WriteRefusal* why) {
    // writeFileAtomically receives the whole byte image, and why receives the refusal reason.
    return platform::writeFileAtomically(path, projectBytes(parts), why);
}

ProjectLoad loadProject(const std::string& path, ProjectParts& parts, OverlongRow* overlong) {
    // The mixer is emptied even when the file cannot be read. Read errors other than the two named
    // ones map to CannotOpen.
    emptyMixer(parts);
    const platform::FileRead read = platform::readRegularFile(path);
    switch (read.error) {
        case platform::FileReadError::None:
            return loadProjectBytes(read.bytes, parts, overlong);
        case platform::FileReadError::NotRegularFile:
            return ProjectLoad::NotAFile;
        case platform::FileReadError::TooLarge:
            return ProjectLoad::TooLarge;
        default:
            return ProjectLoad::CannotOpen;
    }
}

ProjectContents parseProject(std::string_view bytes) {
    ProjectContents contents;
    bytes::Reader in(bytes);
    std::string_view signature;
    if (!in.bytes(kProjectSignatureSize, signature))
        return contents;  // shorter than a signature: an empty document
    // Without a matching signature no records are read, but effect blocks are still looked for
    // right after the signature-sized prefix.
    contents.signatureMatches = signature == projectSignature();
    if (contents.signatureMatches) {
        // For example, a count of 10 with 79 bytes left is damaged at once, and the 64-bit product
        // keeps a huge count from overflowing.
        std::int32_t count = 0;
        // Every record takes at least its two lengths.
        if (!in.i32le(count) || count < 0 || std::uint64_t(count) * 8 > in.remaining()) {
            contents.damaged = true;
            return contents;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t textBytes = 0;
            std::int32_t stateBytes = 0;
            std::string_view text;
            std::string_view state;
            // The text length must be even because the text is UTF-16LE. A negative or overrunning
            // length marks the file damaged, and the records read so far are kept.
            if (!in.i32le(textBytes) || textBytes < 0 || textBytes % 2 != 0 ||
                !in.bytes(std::size_t(textBytes), text) || !in.i32le(stateBytes) ||
                stateBytes < 0 || !in.bytes(std::size_t(stateBytes), state)) {
                contents.damaged = true;
                return contents;
            }
            contents.records.push_back({platform::utf16FromLeBytes(text), std::string(state)});
        }
    }
    std::uint32_t tag = 0;
    std::uint32_t size = 0;
    std::string_view block;
    for (bool mixer : {false, true}) {
        if (!in.u32le(tag) || tag != (mixer ? kTagMixerBlock : kTagVoiceBlock))
            continue;  // an older project without this block: its four bytes are consumed
        // A block tag followed by a missing size or a short body marks the file damaged.
        if (!in.u32le(size) || !in.bytes(size, block)) {
            contents.damaged = true;
            return contents;
        }
        parseBlock(block, mixer, contents);
    }
    std::int32_t current = -1;
    // A missing trailing index leaves currentRow as ProjectContents initialises it.
    if (in.i32le(current))
        contents.currentRow = current;
    return contents;
}

ProjectLoad loadProjectBytes(std::string_view bytes, ProjectParts& parts, OverlongRow* overlong) {
    emptyMixer(parts);
    session::EditorSession& session = *parts.session;
    session.clearRows();
    const ProjectContents contents = parseProject(bytes);
    // Overlong rows are rejected before any row is created, so the session is left with no rows
    // and no active row.
    for (std::size_t i = 0; i < contents.records.size(); ++i) {
        const std::size_t length = contents.records[i].text.size();
        if (length > synthesis::kMaxRowChars) {
            if (overlong)
                *overlong = {int(i), length};
            session.activateRow(-1, true);
            return ProjectLoad::RowTooLong;
        }
    }
    for (std::size_t i = 0; i < contents.records.size(); ++i) {
        // Rows beyond what the session accepts are passed over.
        if (i == 0 || session.rowCount() == i)
            loadRow(session, int(i), contents.records[i].text, contents.records[i].state);
    }
    applyActions(contents.voiceActions, false, parts);
    applyActions(contents.mixerActions, true, parts);
    if (contents.masterVolume && parts.mixer)
        parts.mixer->set(*contents.masterVolume);
    const int rows = static_cast<int>(session.rowCount());
    // A saved index outside -1..rows-1 falls back to -1; for example, 5 with 3 rows gives -1.
    const int current =
        contents.currentRow >= -1 && contents.currentRow < rows ? contents.currentRow : -1;
    session.activateRow(current, true);
    // The outcome is chosen in this order: Damaged, then Empty (zero bytes) or Foreign (no
    // signature), then TooManyRows, else Loaded. In every case, whatever was read has already been
    // applied.
    if (contents.damaged)
        return ProjectLoad::Damaged;
    if (!contents.signatureMatches)
        return bytes.empty() ? ProjectLoad::Empty : ProjectLoad::Foreign;
    if (session.rowCount() < contents.records.size())
        return ProjectLoad::TooManyRows;
    return ProjectLoad::Loaded;
}

}  // namespace mirelva::document

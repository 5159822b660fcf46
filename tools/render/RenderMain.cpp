// mirelvatalk-render: renders a project or a text file to WAV, MP3 or VSQX without a display,
// through the same core as the editor.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/AudioExport.h"
#include "document/Document.h"
#include "document/ProjectFile.h"
#include "document/Subtitles.h"
#include "document/TextImport.h"
#include "document/VsqxExport.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/TempFolder.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "synthesis/SynthesisSettings.h"
#include "text/FragmentList.h"
#include "vsthost/EffectHost.h"
#include "vsthost/PluginScan.h"

using namespace mirelva;

namespace {

// Printed to stdout by --help and followed there by the --param key list from paramKeysUsage. The
// exit statuses it describes are the values that run returns (0), that fail returns (1) and that
// usageError returns (2).
constexpr const char* kUsage = R"(usage: mirelvatalk-render [options] INPUT OUTPUT...

Renders INPUT to each OUTPUT with the MirelvaTalk speech engine, headlessly; the sentences are
synthesized once for all outputs.

  INPUT   a project (.tlk), or a text file (.txt) whose every non-empty line becomes one
          sentence row (CP932, UTF-8 or UTF-16 with its byte-order mark)
  OUTPUT  .wav or .mp3 (16-bit mono 44100 Hz, through the voice effects, the mixer inserts
          and the master volume as in playback), .vsqx (a VOCALOID3 sequence), or .srt or
          .vtt (subtitles: one cue per row, timed as the row's speech lies in the .wav)

options:
  -p, --param KEY=VALUE  a setting for this run only, as a key of section "MirelvaTalk"
                         of the settings file: one of the keys listed below, with a
                         VALUE in its range (an empty VALUE means the default), e.g.
                         ParamSpeed=8 or PauseKuten=500; may be repeated
  -s, --settings FILE    the settings file to start from (default: the editor's,
                         $XDG_CONFIG_HOME/Veltaro Co.,Ltd/MirelvaTalk/MirelvaTalk.ini)
  -y, --overwrite        replace OUTPUT when it exists
      --no-effects       load no plug-ins: the audio passes the chains unchanged
      --skip-missing-plugins
                         render without a plug-in that cannot be loaded (a warning
                         instead of a failure)
  -q, --quiet            no progress line
  -h, --help             this text

Exit status:
  0  every OUTPUT was written
  1  nothing was written, with a message that says why: INPUT cannot be read or is no
     project or text file, a row cannot be synthesized, the project has more rows than a
     document holds, a dictionary of the speech engine is missing, a voice effect or mixer
     insert cannot be loaded (unless --skip-missing-plugins), or an OUTPUT cannot be written
     (outputs written before that one stay)
  2  wrong usage
)";

// Filled by parseArguments and only read by run. effects starts true and is cleared by
// --no-effects; the other flags start false and are set by their options.
struct Options {
    std::string input;
    std::vector<std::string> outputs;
    // Empty means the editor's settings file from the configuration folder is copied instead, and
    // a missing one there is not an error.
    std::string settingsFile;
    // Key and value text in command-line order. The key is stored as the matching spec spells it,
    // not as typed, and run writes the pairs in this order.
    std::vector<std::pair<std::string, std::string>> params;
    bool overwrite = false;
    bool effects = true;
    bool skipMissingPlugins = false;
    bool quiet = false;
};

// Prints the message and a pointer to --help on stderr and returns 2, the usage exit status, so a
// caller can return it or store it in status directly.
int usageError(const std::string& message) {
    std::fprintf(stderr, "mirelvatalk-render: %s\n(see mirelvatalk-render --help)\n",
                 message.c_str());
    return 2;
}

// Messages of the core go to the error stream; questions take the answer that renders the
// document as it stands (resynthesize what changed, go on).
class ConsolePrompter : public platform::Prompter {
  public:
    // Never waits for input. Error messages are counted. Ok and OkCancel questions get Ok, and any
    // other button set gets Yes, so a yes/no question is answered yes. The leading carriage return
    // puts the text at column 0, over any progress line.
    platform::PromptAnswer ask(const std::string& text, platform::PromptButtons buttons,
                               platform::PromptIcon icon) override {
        std::fprintf(stderr, "\r%s%s\n", icon == platform::PromptIcon::Error ? "error: " : "",
                     text.c_str());
        if (icon == platform::PromptIcon::Error)
            ++errors;
        return buttons == platform::PromptButtons::Ok ||
                       buttons == platform::PromptButtons::OkCancel
                   ? platform::PromptAnswer::Ok
                   : platform::PromptAnswer::Yes;
    }
    // run checks this once, right after starting the engine; a count above zero there is reported
    // as dictionaries that could not be loaded.
    int errors = 0;
};

// One progress line on a terminal; nothing otherwise.
class ConsoleProgress : public platform::ProgressSink {
  public:
    // Drawing happens only when progress is wanted and stderr is a terminal, so redirected or
    // piped output gets no escape sequences.
    explicit ConsoleProgress(bool shown) : m_shown(shown && ::isatty(STDERR_FILENO)) {}
    void pump() override {}
    // This sink never asks an export to stop, so every export runs to its end or to its own
    // failure.
    bool cancelled() const override { return false; }
    // Fractions reported by the core are shown under the stage name last passed to show.
    void setProgress(double fraction) override { show(m_stage, fraction); }

    // The stage is stored even when nothing is drawn, so later setProgress calls still have it. A
    // negative fraction prints the stage alone. The escape clears the rest of the line, so a
    // shorter line leaves no old characters. Example: stage "writing a.wav" with 0.456 gives
    // int(45.6 + 0.5) = 46 and prints "writing a.wav  46%".
    void show(const std::string& stage, double fraction = -1.0) {
        m_stage = stage;
        if (!m_shown)
            return;
        if (fraction >= 0.0)
            std::fprintf(stderr, "\r\x1b[K%s %3d%%", stage.c_str(), int(fraction * 100.0 + 0.5));
        else
            std::fprintf(stderr, "\r\x1b[K%s", stage.c_str());
        std::fflush(stderr);
    }
    // Clears the progress line so the next message or the shell prompt starts on an empty line.
    void finish() override {
        if (m_shown)
            std::fprintf(stderr, "\r\x1b[K");
    }

  private:
    bool m_shown;
    std::string m_stage;
};

// The keys --param takes: the synthesis settings and the VSQX export's mode.
constexpr synthesis::SettingSpec kVsqxSetting =
    synthesis::integerSetting(document::kVsqxSettingKey, 0, 2, 0, {},
                              "VSQX notes: 0 with bends, 1 without, 2 all at 65 with bends");

// The VSQX key is checked first, ignoring case, and then the synthesis settings. A null result
// means the key is unknown, and parseArguments refuses it with status 2.
const synthesis::SettingSpec* findParamKey(std::string_view key) {
    if (platform::equalsIgnoringCase(key, kVsqxSetting.key))
        return &kVsqxSetting;
    return synthesis::findSetting(key);
}

// Appended to --help and to every --param refusal, so the user always sees all keys with their
// ranges; the VSQX key's line comes last.
std::string paramKeysUsage() {
    return "--param keys (KEY  VALUE  meaning):\n" + synthesis::settingsUsage() +
           synthesis::settingUsageLine(kVsqxSetting);
}

// Returns the options, or nothing with status set: 0 after --help and 2 for any usage error.
// Options and positional arguments may be mixed in any order; the first positional is INPUT and
// every later one is an OUTPUT.
std::optional<Options> parseArguments(int argc, char** argv, int& status) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value by advancing the loop index, so that
        // argument is not parsed again as an option or a path. At the end of argv it reports the
        // missing value and sets status 2.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                status = usageError(std::string(name) + " needs a value");
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        // Help stops parsing at once with status 0, so arguments after it are not looked at.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(("\n" + paramKeysUsage()).c_str(), stdout);
            status = 0;
            return std::nullopt;
        } else if (arg == "-p" || arg == "--param") {
            const std::optional<std::string> pair = value("--param");
            if (!pair)
                return std::nullopt;
            // The split is at the first '=', so a value may itself hold '='. An empty key, as in
            // "=5", is refused; an empty value is kept.
            const std::size_t eq = pair->find('=');
            if (eq == std::string::npos || eq == 0) {
                status = usageError("--param takes KEY=VALUE, not \"" + *pair + "\"\n" +
                                    paramKeysUsage());
                return std::nullopt;
            }
            const std::string key = pair->substr(0, eq);
            const std::string text = pair->substr(eq + 1);
            const synthesis::SettingSpec* spec = findParamKey(key);
            if (!spec) {
                status = usageError("unknown --param key " + key + "\n" + paramKeysUsage());
                return std::nullopt;
            }
            // The value is checked against the spec before anything runs, and the program's
            // dictionary folder is passed along. An empty result means the value is accepted.
            const std::string problem = synthesis::settingValueProblem(
                *spec, text, platform::runningProgramFolders().dicFolder());
            if (!problem.empty()) {
                status = usageError("--param " + *pair + ": " + problem + "\n" + paramKeysUsage());
                return std::nullopt;
            }
            // Stored under spec->key, so a key typed in other case is written under the known
            // key's spelling.
            options.params.emplace_back(std::string(spec->key), text);
        } else if (arg == "-s" || arg == "--settings") {
            const std::optional<std::string> file = value("--settings");
            if (!file)
                return std::nullopt;
            options.settingsFile = *file;
        } else if (arg == "-y" || arg == "--overwrite") {
            options.overwrite = true;
        } else if (arg == "--no-effects") {
            options.effects = false;
        } else if (arg == "--skip-missing-plugins") {
            options.skipMissingPlugins = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            status = usageError("unknown option " + arg);
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    // Needs at least INPUT and one OUTPUT. Example: "a.txt b.wav c.vsqx" gives input a.txt and
    // outputs b.wav and c.vsqx.
    if (positional.size() < 2) {
        status = usageError("INPUT and OUTPUT are needed");
        return std::nullopt;
    }
    options.input = positional[0];
    options.outputs.assign(positional.begin() + 1, positional.end());
    return options;
}

// The non-empty lines of a text file, each one row's text; nothing, with `error` saying why,
// when the file cannot be read or decoded (the editor's import refuses the same files).
std::optional<std::vector<std::u16string>> textLines(const std::string& path, std::string& error) {
    // Read errors become messages in this order: too large, not a regular file, then any other
    // failure. The limit is shown in MB by shifting the byte limit right by 20.
    const platform::FileRead read = platform::readRegularFile(path);
    if (!read.ok()) {
        if (read.error == platform::FileReadError::TooLarge)
            error = path + " is larger than " + std::to_string(platform::kMaxFileReadBytes >> 20) +
                    " MB";
        else if (read.error == platform::FileReadError::NotRegularFile)
            error = path + " is not a regular file";
        else
            error = "cannot read " + path;
        return std::nullopt;
    }
    // A failed decode names the line of its first fault. A NUL character is reported as such
    // whatever the encoding; any other fault is worded by the encoding the decoder chose.
    const document::TextFileDecoding decoded = document::decodeTextFile(read.bytes);
    if (!decoded.ok()) {
        error = path + ": line " + std::to_string(decoded.faultLine);
        if (decoded.fault == document::TextFault::ZeroCharacter)
            error += " holds a NUL character";
        else if (decoded.encoding == document::TextEncoding::Cp932)
            error += " is neither UTF-8 nor CP932 text";
        else if (decoded.encoding == document::TextEncoding::Utf8)
            error += " is not valid UTF-8 text";
        else
            error += decoded.encoding == document::TextEncoding::Utf16le
                         ? " is not valid UTF-16LE text"
                         : " is not valid UTF-16BE text";
        return std::nullopt;
    }
    std::vector<std::u16string> lines;
    std::u16string line;
    // Ends the current line. A trailing carriage return is dropped, so CRLF files give the same
    // rows. A line of only spaces, tabs and ideographic spaces is skipped like an empty one.
    // Example: "a\r\n\n \nb" gives the rows "a" and "b".
    auto flush = [&] {
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        if (line.find_first_not_of(u" \t\u3000") != std::u16string::npos)
            lines.push_back(line);
        line.clear();
    };
    for (char16_t c : decoded.text) {
        if (c == u'\n')
            flush();
        else
            line.push_back(c);
    }
    // The last line may have no newline; this final flush keeps it.
    flush();
    return lines;
}

// Why an output is not written, after its name.
std::string writeRefusalText(platform::WriteRefusal refusal) {
    // Gives one phrase for each refusal; None yields an empty string, and run calls this only for
    // a target that was refused.
    switch (refusal) {
        case platform::WriteRefusal::NotRegularFile:
            return " is not a regular file (a device, FIFO or folder); only files are written";
        case platform::WriteRefusal::UntrustedLink:
            return " is a link another user made in a shared folder; it is not followed";
        case platform::WriteRefusal::BrokenLink:
            return " is a link that cannot be followed";
        case platform::WriteRefusal::None:
            break;
    }
    return {};
}

// Clears any progress line first so the message starts on its own line, then returns 1, the status
// for a run that fails after its arguments were accepted.
int fail(ConsoleProgress& progress, const std::string& message) {
    progress.finish();
    std::fprintf(stderr, "mirelvatalk-render: %s\n", message.c_str());
    return 1;
}

// The steps run in this order: check every output, make a private temporary folder and settings
// copy, start the engine, build the effect host, load the input into rows, synthesize, then write
// the outputs in command-line order. Every check that can refuse an output comes before synthesis.
int run(const Options& options) {
    ConsoleProgress progress(!options.quiet);
    ConsolePrompter prompter;
    // The type is judged by the lowercased extension, so "IN.TXT" counts as text. A wrong INPUT
    // type returns 2 like other usage errors.
    const std::string inputType = document::lowerExtension(options.input);
    if (inputType != ".tlk" && inputType != ".txt")
        return usageError("INPUT must be a .tlk or .txt file: " + options.input);
    for (const std::string& output : options.outputs) {
        const std::string type = document::lowerExtension(output);
        if (type != ".wav" && type != ".mp3" && type != ".vsqx" && type != ".srt" && type != ".vtt")
            return usageError("OUTPUT must be a .wav, .mp3, .vsqx, .srt or .vtt file: " + output);
        // Existence is checked for every output before any work, so without --overwrite a single
        // existing output stops the whole run and nothing is written.
        if (!options.overwrite && ::access(output.c_str(), F_OK) == 0)
            return fail(progress, output + " exists (use --overwrite to replace it)");
        // This holds even with --overwrite: an output that resolveWriteTarget refuses, such as a
        // non-regular file or an unfollowable link, stops the run with the reason from
        // writeRefusalText.
        if (const platform::WriteTarget target = platform::resolveWriteTarget(output); !target.ok())
            return fail(progress, output + writeRefusalText(target.refusal));
    }

    std::string error;
    // The folder holds the settings copy and is handed to the session for its files; without it
    // the run cannot start.
    std::unique_ptr<platform::TempFolder> temp =
        platform::TempFolder::open(platform::TempFolder::defaultBase(), &error);
    if (!temp)
        return fail(progress, "no private temporary folder: " + error);
    // Declared before the session, so the folder goes after the files the session holds open.
    struct RemoveOnExit {
        platform::TempFolder& folder;
        ~RemoveOnExit() { folder.removeAll(); }
    } removeTemp{*temp};
    const platform::SettingsFolders folders =
        platform::locateSettingsFolders(platform::configHome(), temp->path());

    // The run's settings: a private copy of the settings file with the --param values.
    const std::string settingsPath = temp->createFile('S');
    // An empty path means the file could not be made.
    if (settingsPath.empty())
        return fail(progress, "cannot make a temporary settings file");
    const std::string source =
        options.settingsFile.empty() ? folders.settingsFile() : options.settingsFile;
    // The source is copied whole, so the --param values change only the copy and never the user's
    // file. A missing default settings file is not an error and leaves the copy as created; only a
    // file given with --settings that cannot be read fails.
    if (const std::optional<std::string> bytes = platform::readWholeFile(source)) {
        if (!platform::writeFileAtomically(settingsPath, *bytes))
            return fail(progress, "cannot copy the settings file " + source);
    } else if (!options.settingsFile.empty()) {
        return fail(progress, "cannot read the settings file " + source);
    }
    platform::Profile settings(settingsPath);
    // Each pair is written into the copy after the file's contents, so the pair takes the place of
    // the file's value for this run only.
    for (const auto& [key, value] : options.params) {
        if (!settings.writeString("MirelvaTalk", key, value))
            return fail(progress, "cannot set " + key);
    }

    const platform::ProgramFolders program = platform::runningProgramFolders();
    // Loaded once and shared by the session and by the VSQX and subtitle exports.
    const text::FragmentList fragments = text::FragmentList::load(program.fragmentListFile());
    session::SessionServices services;
    services.temp = temp.get();
    services.settings = &settings;
    services.prompter = &prompter;
    services.fragments = &fragments;
    // The session builds its speech engine through this factory.
    services.createEngine = [] {
        return std::unique_ptr<synthesis::SpeechEngine>(synthesis::Sabrel3SpeechEngine::create());
    };
    services.dictionaries = synthesis::dictionariesFromSettings(settings, program.dicFolder(),
                                                                folders.userDictionaryFile());
    // Whenever the session asks which rows to resynthesize, the answer is all of them, whatever
    // the flag it passes.
    services.chooseScope = [](bool) { return session::ResynthesisScope::All; };
    session::EditorSession session(std::move(services));
    progress.show("starting the speech engine");
    // Errors while starting are reported through the prompter. A missing engine and any counted
    // error both end the run before the input is read.
    session.initEngine(true);
    if (!session.engine())
        return fail(progress, "the speech engine could not be started");
    if (prompter.errors > 0)
        return fail(progress, "the speech engine's dictionaries could not be loaded");
    // Starts from an empty document, so every row comes from INPUT.
    session.clearRows();

    // The effect host with the plug-in list the editor builds, or no plug-ins at all. A
    // project's plug-in that the list does not know is checked in a child process first.
    vsthost::PluginScanner scanner;
    // The first callback supplies the known plug-in list, which is empty with effects off so
    // nothing is scanned. The second checks one plug-in the list does not know and records it in
    // the list file. Both update the progress line, since both can take time.
    vsthost::EffectHost host(
        prompter,
        [&](bool readListFile) {
            if (!options.effects)
                return std::vector<vsthost::PluginListEntry>{};
            progress.show("looking for plug-ins");
            scanner.build(readListFile, settings, folders.pluginListFile(),
                          program.vstPluginsFolder());
            return scanner.entries();
        },
        [&](const std::string& path) {
            progress.show("checking " + path);
            return scanner.learnFile(path, folders.pluginListFile());
        });
    // Default voice effects are loaded, and switched off after configure, only with effects on;
    // the host is configured for float stereo at 44100 Hz either way.
    if (options.effects)
        host.loadDefaultVoiceEffects(program.vstPluginsFolder());
    host.configure(vsthost::kFloatStereo44100);
    if (options.effects)
        host.switchVoiceEffectsOff();
    document::MasterVolumeSetting volume;
    // Without effects the project's slots stay empty, without a word.
    document::ProjectParts parts{&session, options.effects ? &host : nullptr, &volume, nullptr, {}};

    if (inputType == ".tlk") {
        progress.show("loading " + options.input);
        document::OverlongRow overlong;
        // For a row that is too long, overlong receives the zero-based row index and its character
        // count, and the message adds one to the index. Example: a third row of 1800 characters
        // reports "row 3 holds 1800 characters".
        const document::ProjectLoad loaded = document::loadProject(options.input, parts, &overlong);
        if (loaded == document::ProjectLoad::RowTooLong)
            return fail(progress, options.input + ": row " + std::to_string(overlong.row + 1) +
                                      " holds " + std::to_string(overlong.characters) +
                                      " characters, more than a row's " +
                                      std::to_string(synthesis::kMaxRowChars) +
                                      "; nothing was rendered");
        if (loaded == document::ProjectLoad::CannotOpen)
            return fail(progress, "cannot read " + options.input);
        if (loaded == document::ProjectLoad::Damaged)
            return fail(progress, options.input + " is damaged");
        if (loaded == document::ProjectLoad::NotAFile)
            return fail(progress, options.input + " is not a regular file");
        if (loaded == document::ProjectLoad::TooLarge)
            return fail(progress, options.input + " is larger than " +
                                      std::to_string(platform::kMaxFileReadBytes >> 20) + " MB");
        if (loaded == document::ProjectLoad::Empty || loaded == document::ProjectLoad::Foreign)
            return fail(progress, options.input + " is not a MirelvaTalk project");
        // A project with more than kMaxRows rows fails, rather than being rendered with its later
        // rows left out.
        if (loaded == document::ProjectLoad::TooManyRows)
            return fail(progress, options.input + " has more than " +
                                      std::to_string(synthesis::kMaxRows) +
                                      " rows; the rest would be left out");
    } else {
        std::string readError;
        const std::optional<std::vector<std::u16string>> lines =
            textLines(options.input, readError);
        if (!lines)
            return fail(progress, readError);
        if (lines->empty())
            return fail(progress, options.input + " holds no text");
        for (std::size_t i = 0; i < lines->size(); ++i) {
            const std::u16string& line = (*lines)[i];
            // The first line goes into row 0 through setRowText and every later line is appended.
            // A false return stops the run with the 1-based line number.
            const bool added = i == 0 ? session.setRowText(0, line) : session.appendRow(line);
            if (!added)
                return fail(progress, "line " + std::to_string(i + 1) + " cannot be a row");
        }
    }
    // By default a slot left empty by a failed load fails the run before any synthesis;
    // --skip-missing-plugins turns this into a warning and the render goes on.
    if (host.failedLoads() > 0) {
        const std::string what = std::to_string(host.failedLoads()) + " plug-in slot(s) stay empty";
        if (!options.skipMissingPlugins)
            return fail(progress,
                        what + " (see above); --skip-missing-plugins renders without them");
        std::fprintf(stderr, "mirelvatalk-render: warning: %s\n", what.c_str());
    }
    // Synthesize every row that has no wave yet (on every core), showing how far it got.
    const int rows = static_cast<int>(session.rowCount());
    // Only rows whose wave file path is empty are queued; rows that already have one keep it.
    std::vector<int> toSynthesize;
    for (int i = 0; i < rows; ++i) {
        if (session.row(i).data->waveFilePath.empty())
            toSynthesize.push_back(i);
    }
    int failedRow = -1;
    // The first callback runs before each row, showing progress and loading that row into the
    // editor. The second runs after each row, and returning false stops the loop at that row.
    session.synthesizeRows(
        toSynthesize,
        [&](int i) {
            progress.show("synthesizing row " + std::to_string(i + 1) + " of " +
                          std::to_string(rows));
            session.activateRow(i, false);
        },
        [&](int i, int32_t status) {
            // A row with text must give speech; one that gives none would be missing from the
            // audio.
            if (status != 0 ||
                (session.editor().wavePath().empty() && !session.row(i).text.empty())) {
                failedRow = i;
                return false;
            }
            // Only a row that passed both checks is committed from the editor.
            session.commitEditor();
            return true;
        });
    // failedRow is zero-based, so the message numbers rows from 1.
    if (failedRow >= 0)
        return fail(progress, "row " + std::to_string(failedRow + 1) + " could not be synthesized");
    // Passing -1 leaves no row active before the exports read the rows.
    session.activateRow(-1, false);

    for (const std::string& output : options.outputs) {
        progress.show("writing " + output);
        bool written = false;
        // The branch is chosen by the same lowercased extension that was checked at the start;
        // .srt and .vtt reach the subtitle branch through subtitleFormatForPath.
        if (document::lowerExtension(output) == ".vsqx") {
            document::VsqxExportOptions vsqx;
            vsqx.outputPath = output;
            // The mode is read from the settings copy, so a VSQX value given with --param applies
            // here.
            vsqx.mode = document::readVsqxMode(settings);
            vsqx.dataFolder = program.data;
            written = document::exportVsqx(session, settings, fragments, &prompter, vsqx);
        } else if (document::subtitleFormatForPath(output)) {
            written =
                document::exportSubtitles(session, document::ExportScope::AllSentences, output,
                                          fragments, &prompter) == document::ExportResult::Written;
        } else {
            // The slots are restarted before each audio output, so .wav and .mp3 outputs of one
            // run each start the effect chains afresh, with the same host and master volume.
            host.restartAllSlots();
            const audio::EffectPass effects{&host, &volume};
            written = document::exportAudio(
                          session, document::ExportScope::AllSentences, output, effects,
                          document::ExportOutput{&prompter, &progress, nullptr, nullptr}) ==
                      document::ExportResult::Written;
        }
        // The first output that fails ends the run with 1; outputs written earlier in the list
        // stay.
        if (!written)
            return fail(progress, output + " was not written");
    }
    progress.finish();
    return 0;
}

}  // namespace

// A parse failure or --help returns its status without running anything.
int main(int argc, char** argv) {
    int status = 0;
    const std::optional<Options> options = parseArguments(argc, argv, status);
    if (!options)
        return status;
    return run(*options);
}

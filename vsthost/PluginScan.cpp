/*
 * Finds plug-in files in configured folders, checks each one and keeps the results as list entries
 * in the scanner. build clears the entries and can take back the stored list. It then scans every
 * folder plus one level of subfolders, drops plain entries not met again and writes the list;
 * learnFile does the same for a single path. checkFile reuses an entry whose file identity is
 * unchanged; otherwise it calls the checker, by default checkPluginInChild. That checker forks,
 * runs the light check and a short processing run in the child, and reads the result back through
 * a pipe as a binary report within a time limit.
 */
#include "vsthost/PluginScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Text.h"
#include "vsthost/PluginInstance.h"

namespace mirelva::vsthost {

namespace {

// Size of the buffer handed to effShellGetNextPlugin; a name is read up to its first zero byte or
// the whole 64 bytes.
constexpr std::size_t kShellNameBufferSize = 64;
constexpr char kPluginSuffix[] = ".so";
// sizeof counts the terminating zero, so the length is 3.
constexpr std::size_t kPluginSuffixLength = sizeof kPluginSuffix - 1;
// encodeReport writes this last, and decodeReport accepts a report only when this value ends the
// data exactly. A report cut short by a dying child is therefore rejected.
constexpr std::uint32_t kReportEnd = 0x454E4421;  // closes a complete child report

// stat follows links, so a link to a folder counts as a folder; isFile below does the same for
// regular files.
bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Case-sensitive, so a name ending in ".SO" does not match the suffix.
bool endsWith(const std::string& text, const char* suffix, std::size_t length) {
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// An empty folder becomes "/", and "a/b" becomes "a/b/"; a path already ending in a slash is kept
// as is.
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// A text shorter than the prefix never matches; only the first prefix.size() characters are
// compared.
bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           platform::equalsIgnoringCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

// Names in a folder, sorted so that a scan's order does not depend on the file system.
std::vector<std::string> folderNames(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    // A folder that cannot be opened yields no names rather than an error.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + name;
        // Asking for folders keeps every entry that stats as a directory, hidden ones included;
        // otherwise only names ending in ".so" that stat as regular files are kept.
        if (folders ? isFolder(path)
                    : endsWith(name, kPluginSuffix, kPluginSuffixLength) && isFile(path)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    // Plain byte order, so "B.so" comes before "a.so".
    std::sort(names.begin(), names.end());
    return names;
}

// The child's report: fixed-size integers in native order and counted texts.
void putInt(std::string& out, std::uint32_t value) {
    // The raw bytes of the value. The child is a fork of this same program, so the parent reads
    // them back in the same order.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, const std::string& text) {
    putInt(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Layout: result, unique ID, category, initial delay, instrument flag, vendor text, sub-plug-in
// count, then a name and ID per sub-plug-in, then kReportEnd. timedOut is not sent, because the
// parent sets it.
std::string encodeReport(const CheckedPlugin& checked) {
    std::string out;
    putInt(out, static_cast<std::uint32_t>(checked.result));
    putInt(out, static_cast<std::uint32_t>(checked.uniqueId));
    putInt(out, static_cast<std::uint32_t>(checked.category));
    putInt(out, static_cast<std::uint32_t>(checked.initialDelay));
    putInt(out, checked.instrument ? 1 : 0);
    putText(out, checked.vendor);
    putInt(out, static_cast<std::uint32_t>(checked.subPlugins.size()));
    for (const auto& [name, id] : checked.subPlugins) {
        putText(out, name);
        putInt(out, static_cast<std::uint32_t>(id));
    }
    putInt(out, kReportEnd);
    return out;
}

// Holds a reference to the data, which must outlive the reader. Every read checks the bytes left
// before advancing, so the position never passes the end.
class ReportReader {
  public:
    explicit ReportReader(const std::string& data) : m_data(data) {}
    bool getInt(std::uint32_t& value) {
        // Written as size minus position rather than position plus size, so the comparison cannot
        // wrap.
        if (m_data.size() - m_pos < sizeof value)
            return false;
        std::memcpy(&value, m_data.data() + m_pos, sizeof value);
        m_pos += sizeof value;
        return true;
    }
    bool getInt(std::int32_t& value) {
        std::uint32_t raw = 0;
        if (!getInt(raw))
            return false;
        // The bits are reinterpreted, so a value such as -1 written as 0xFFFFFFFF comes back as
        // -1.
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    bool getText(std::string& text) {
        std::uint32_t length = 0;
        // A length larger than the bytes left fails without reading any of the text.
        if (!getInt(length) || m_data.size() - m_pos < length)
            return false;
        text.assign(m_data, m_pos, length);
        m_pos += length;
        return true;
    }
    bool atEnd() const { return m_pos == m_data.size(); }

  private:
    const std::string& m_data;
    std::size_t m_pos = 0;
};

// Fails on any short read, a missing end marker or bytes after it. On failure `checked` may be
// partly filled and sub-plug-ins appended, so callers pass a fresh object. Each sub-plug-in needs
// at least 8 bytes, so a huge count fails once the data runs out.
bool decodeReport(const std::string& data, CheckedPlugin& checked) {
    ReportReader in(data);
    std::int32_t result = 0, instrument = 0;
    std::uint32_t count = 0, end = 0;
    if (!in.getInt(result) || !in.getInt(checked.uniqueId) || !in.getInt(checked.category) ||
        !in.getInt(checked.initialDelay) || !in.getInt(instrument) || !in.getText(checked.vendor) ||
        !in.getInt(count)) {
        return false;
    }
    checked.result = result;
    checked.instrument = instrument != 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::int32_t id = 0;
        if (!in.getText(name) || !in.getInt(id))
            return false;
        checked.subPlugins.emplace_back(std::move(name), id);
    }
    return in.getInt(end) && end == kReportEnd && in.atEnd();
}

// Writes until all bytes are out, retrying after a signal interruption and continuing after a
// partial write. Any error, or a write of zero bytes, gives false.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool CheckedPlugin::operator==(const CheckedPlugin& other) const {
    return result == other.result && uniqueId == other.uniqueId && category == other.category &&
           initialDelay == other.initialDelay && instrument == other.instrument &&
           vendor == other.vendor && subPlugins == other.subPlugins && timedOut == other.timedOut;
}

namespace {

// Fills `checked` from an instance that check() opened.
void describe(PluginInstance& instance, CheckedPlugin& checked) {
    checked.uniqueId = instance.uniqueId();
    checked.initialDelay = instance.effect() ? instance.effect()->initialDelay : 0;
    checked.category = instance.plugCategory();
    checked.instrument = instance.isInstrument();
    checked.vendor = platform::utf16ToUtf8(instance.vendor());
    // Only an effect whose category is shell is asked for sub-plug-ins; for instruments and other
    // effects the list stays empty.
    if (checked.instrument || checked.category != kPlugCategShell)
        return;
    for (;;) {
        // A fresh zeroed buffer on each call, so a name that is not terminated is cut at the
        // buffer's size and no earlier name can leak into it.
        char name[kShellNameBufferSize] = {};
        const auto id =
            static_cast<std::int32_t>(instance.dispatch(effShellGetNextPlugin, 0, 0, name));
        const std::string text(name, strnlen(name, sizeof name));
        // An ID of 0 or an empty name ends the list. Names arrive in code page 932 and are stored
        // as UTF-8.
        if (id == 0 || text.empty())
            break;
        checked.subPlugins.emplace_back(platform::utf16ToUtf8(platform::cp932ToUtf16(text)), id);
    }
}

// Opens the plug-in as a slot does, starts it and runs a few blocks of silence through it, so a
// plug-in that faults in effOpen or in its processing faults during the check. False when the
// full load fails.
bool exercise(const std::string& path, std::int32_t subPluginId) {
    constexpr std::int32_t kFrames = 512;
    constexpr int kBlocks = 4;
    PluginInstance instance;
    // The same sub-plug-in ID a slot would request; kNoSubPluginId for a plain plug-in.
    if (instance.load(path, subPluginId) != kVstLoadOk)
        return false;
    instance.setInitialFormat(kFrames);
    // The host reads the state of a plug-in that keeps one as soon as it is in a slot.
    if (instance.hasProgramChunks())
        instance.chunk(true);
    instance.restart();
    AEffect* effect = instance.effect();
    // processReplacing is used when the plug-in declares it, otherwise the accumulating process.
    const bool replacing = (effect->flags & effFlagsCanReplacing) != 0;
    const ProcessProc process = replacing ? effect->processReplacing : effect->process;
    // Without a process function or any outputs, no blocks are run, but the load still counts as a
    // success.
    if (process && effect->numOutputs > 0) {
        const std::size_t inputs = inputTableSize(*effect);
        const std::size_t outputs = outputTableSize(*effect);
        // One zeroed 512-frame buffer per input and output table slot, so the plug-in receives
        // silence. The input pointers come first and the outputs start at index `inputs`.
        std::vector<std::vector<float>> buffers(inputs + outputs, std::vector<float>(kFrames));
        std::vector<float*> pointers;
        for (std::vector<float>& buffer : buffers)
            pointers.push_back(buffer.data());
        try {
            for (int block = 0; block < kBlocks; ++block)
                process(effect, pointers.data(), pointers.data() + inputs, kFrames);
        } catch (...) {
            // A plug-in that throws passes blocks through in a slot; it is usable.
        }
    }
    instance.unload();
    return true;
}

// The light check, then (for an effect) the full open and a little processing. The light check
// is unloaded before the full one is made.
CheckedPlugin checkFile(const std::string& path) {
    // On any failure, the light check's result is returned as it is.
    CheckedPlugin checked;
    {
        PluginInstance instance;
        checked.result = instance.check(path);
        if (checked.result == kVstLoadOk)
            describe(instance, checked);
        // Unloaded before exercise, so the light and full loads of the same file never overlap.
        instance.unload();
    }
    // Instruments and files that failed the light check are not exercised.
    if (checked.result != kVstLoadOk || checked.instrument)
        return checked;
    // A shell is exercised through its first sub-plug-in only.
    const std::int32_t subPluginId = checked.subPlugins.empty() ? PluginInstance::kNoSubPluginId
                                                                : checked.subPlugins.front().second;
    if (!exercise(path, subPluginId)) {
        // A fresh object, so everything the light check learnt is dropped and the scanner records
        // only a failed entry.
        CheckedPlugin failed;
        failed.result = kVstLoadBadEffect;
        return failed;
    }
    return checked;
}

[[noreturn]] void childMain(const std::string& path, int reportFd) {
    // Core dumps are switched off for the child, so a plug-in that crashes it leaves no core file.
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The result of writeAll is not checked; the parent finds out about a short write because
    // decodeReport rejects the incomplete report.
    writeAll(reportFd, encodeReport(checkFile(path)));
    ::close(reportFd);
    ::_exit(0);
}

using Clock = std::chrono::steady_clock;

// Reads the pipe until the child closes it, a whole report has come or the deadline passes.
void readReport(int fd, std::string& data, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Recomputed on every pass, so signal retries and partial reads all share one deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout or a poll error ends the read with whatever data has arrived so far.
        if (ready <= 0)
            return;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, meaning every write end has closed, or a read error, ends the read.
        if (n <= 0)
            return;
        data.append(buffer, static_cast<std::size_t>(n));
        // Something the plug-in started may hold the pipe open after the report.
        CheckedPlugin whole;
        if (decodeReport(data, whole))
            return;
    }
}

// Waits for the child until the deadline (it may still be unloading the plug-in), then kills
// its process group; the child is always reaped.
void finishChild(pid_t pid, Clock::time_point deadline) {
    // Reaping is polled every 5 ms so a child that exits on its own is not killed.
    constexpr auto kPollStep = std::chrono::milliseconds(5);
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        // Also stops on a waitpid error other than an interruption, since there is then no child
        // left to wait for.
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(kPollStep);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // A blocking wait after the kill, retried on interruption, so no zombie is left behind.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Runs both checks in the calling process, so a plug-in that crashes or hangs takes the caller
// with it.
CheckedPlugin checkPluginInProcess(const std::string& path) {
    return checkFile(path);
}

CheckedPlugin checkPluginInChild(const std::string& path, int timeLimitMs) {
    // Without a child nothing is learnt: "no library" records nothing, so the file is checked
    // again at the next scan instead of being marked failed or risked in this process.
    CheckedPlugin unchecked;
    unchecked.result = kVstLoadNoLibrary;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of any program a plug-in might execute.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return unchecked;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return unchecked;
    }
    // setpgid is called in both child and parent, so the group exists whichever of them runs
    // first.
    if (pid == 0) {
        // Its own process group, so whatever it starts is killed with it.
        ::setpgid(0, 0);
        ::close(fds[0]);
        childMain(path, fds[1]);
    }
    ::setpgid(pid, pid);
    ::close(fds[1]);
    // One deadline covers both reading and waiting, so the whole check takes at most about
    // timeLimitMs before the kill.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::string data;
    readReport(fds[0], data, deadline);
    ::close(fds[0]);
    finishChild(pid, deadline);
    CheckedPlugin checked;
    // A complete report is accepted even if the child then had to be killed while unloading.
    if (!decodeReport(data, checked)) {
        // Died, hung or garbled: what a fault inside an in-process check gives.
        CheckedPlugin failed;
        failed.result = kVstLoadBadEffect;
        // True only when the deadline has passed. A hang read until the limit gives true, while an
        // early crash gives end of file and a reaped child before then, so false. The scanner
        // keeps no identity for a timed-out file.
        failed.timedOut = Clock::now() >= deadline;
        return failed;
    }
    return checked;
}

// Reads keys VSTPath0 up to VSTPath(kPluginFolderKeys-1); empty values are skipped and the rest
// gain a trailing slash.
std::vector<std::string> configuredPluginFolders(const platform::Profile& settings) {
    std::vector<std::string> folders;
    for (int i = 0; i < kPluginFolderKeys; ++i) {
        const std::string key = "VSTPath" + std::to_string(i);
        const std::string value = settings.readString(platform::kVstSection, key, "");
        if (!value.empty())
            folders.push_back(withSlash(value));
    }
    return folders;
}

bool writePluginFolders(platform::Profile& settings, const std::vector<std::string>& folders) {
    bool ok = true;
    for (int i = 0; i < kPluginFolderKeys; ++i) {
        const std::string key = "VSTPath" + std::to_string(i);
        // Keys beyond the given folders are written empty, so older entries do not survive.
        const std::string value = size_t(i) < folders.size() ? withSlash(folders[size_t(i)]) : "";
        // The write comes before `&& ok`, so every key is written even after a failure, and the
        // result is false if any write failed.
        ok = settings.writeString(platform::kVstSection, key, value) && ok;
    }
    return ok;
}

PluginScanner::PluginScanner()
    : m_checker([](const std::string& path) {
          // The default checker runs each file in a child under kDefaultCheckTimeLimitMs.
          return checkPluginInChild(path, kDefaultCheckTimeLimitMs);
      }) {}

PluginScanner::PluginScanner(PluginChecker checker) : m_checker(std::move(checker)) {}

bool PluginScanner::build(bool readFile, const platform::Profile& settings,
                          const std::string& listFile, const std::string& vstPluginsFolder) {
    // Without readFile nothing earlier is kept, so every file is checked again.
    clear();
    if (readFile)
        readListFile(listFile);
    for (const std::string& folder : configuredPluginFolders(settings))
        scanFolder(folder);
    if (isFolder(vstPluginsFolder))
        scanFolder(withSlash(vstPluginsFolder));
    // Must follow all folder scans, because found is only set while scanning.
    dropEntriesNotFound();
    // Returns the result of writing the list; the scan results stay in memory either way.
    return writeListFile(listFile);
}

std::vector<PluginListEntry> PluginScanner::learnFile(const std::string& path,
                                                      const std::string& listFile) {
    // What the scan learnt about an earlier file at this path does not count for this one.
    const std::optional<PluginFileIdentity> identity = pluginFileIdentity(path);
    // Removes the path's entries, ignoring case, when the file cannot be stat'ed or its identity
    // differs. Entries for the unchanged file stay and are reused by checkFile.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const PluginListEntry& e) {
                                       return platform::equalsIgnoringCase(e.path, path) &&
                                              (!identity || e.identity != identity);
                                   }),
                    m_entries.end());
    const std::size_t slash = path.rfind('/');
    checkFile(path, slash == std::string::npos ? path : path.substr(slash + 1), std::string());
    // The result of the write is ignored; the entries learnt are returned anyway.
    writeListFile(listFile);
    std::vector<PluginListEntry> learnt;
    for (const PluginListEntry& entry : m_entries) {
        // Returns copies of every entry now held for the path, which may be several sub-plug-ins
        // of one shell or none.
        if (platform::equalsIgnoringCase(entry.path, path))
            learnt.push_back(entry);
    }
    return learnt;
}

void PluginScanner::readListFile(const std::string& listFile) {
    PluginListContents contents = readPluginListFile(listFile);
    // A Damaged list still gives back its whole entries.
    if (contents.status == PluginListStatus::Foreign)
        return;
    for (PluginListEntry& entry : contents.entries) {
        // Entries whose file no longer exists are dropped here.
        if (isFile(entry.path)) {
            // Reset so an entry counts as found only when a scan meets its file again.
            entry.found = 0;
            m_entries.push_back(std::move(entry));
        }
    }
}

void PluginScanner::scanFolder(const std::string& folderIn) {
    const std::string folder = withSlash(folderIn);
    // The observer can veto a folder before it is announced.
    if (m_observer && m_observer->skipFolder(folder))
        return;
    if (m_observer)
        m_observer->folderStarted(folder);
    // Files directly in the folder get an empty group; files one level down take their subfolder's
    // name as group, and deeper folders are not scanned.
    for (const std::string& name : folderNames(folder, false))
        checkFile(folder + name, name, std::string());
    for (const std::string& sub : folderNames(folder, true)) {
        const std::string subFolder = folder + sub + "/";
        for (const std::string& name : folderNames(subFolder, false))
            checkFile(subFolder + name, name, sub);
    }
    if (m_observer)
        m_observer->folderFinished(folder);
}

void PluginScanner::checkFile(const std::string& path, const std::string& fileName,
                              const std::string& group) {
    if (m_observer)
        m_observer->checkingFile(fileName);
    // Paths compare ignoring case, in all the lookups below.
    auto samePath = [&](const PluginListEntry& e) {
        return platform::equalsIgnoringCase(e.path, path);
    };
    // Taken before the check: a file that changes during it is checked again at its next use.
    const std::optional<PluginFileIdentity> identity = pluginFileIdentity(path);
    auto known = std::find_if(m_entries.begin(), m_entries.end(), samePath);
    // Met already in this scan (through another folder key), or the same file as checked.
    if (known != m_entries.end() &&
        (known->found == 1 || (identity && known->identity == identity))) {
        PluginListEntry entry = std::move(*known);
        m_entries.erase(known);
        entry.found = 1;
        m_entries.push_back(std::move(entry));
        return;
    }
    // Not known, or replaced since its check: what was learnt about the old file goes.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), samePath), m_entries.end());
    // A file whose name starts with this prefix, ignoring case, is skipped without a check, and
    // because its entries were just removed it leaves none.
    if (startsWithIgnoringCase(fileName, "NUENDO"))
        return;

    const CheckedPlugin checked = m_checker(path);
    PluginListEntry entry;
    // Drops the last three characters: "Delay.so" gives "Delay", and a name shorter than the
    // suffix gives an empty name.
    entry.name =
        fileName.substr(0, fileName.size() - std::min(fileName.size(), kPluginSuffixLength));
    entry.path = path;
    entry.found = 1;
    if (!checked.timedOut)
        entry.identity = identity;
    // A failed file is still listed, marked failed, ungrouped and, unless it timed out, with its
    // identity, so it is not checked again until it changes.
    if (checked.result == kVstLoadBadEffect) {
        entry.failed = 1;
        m_entries.push_back(std::move(entry));
        return;
    }
    // Any other result, such as no library, leaves no entry, so the file is checked again next
    // time.
    if (checked.result != kVstLoadOk)
        return;
    entry.initialDelay = checked.initialDelay;
    entry.uniqueId = checked.uniqueId;
    entry.category = checked.category;
    entry.group = group;
    if (checked.instrument) {
        entry.instrument = 1;
        m_entries.push_back(std::move(entry));
        return;
    }
    // checked.subPlugins is only filled for a shell.
    for (const auto& [subName, subId] : checked.subPlugins) {
        PluginListEntry sub;
        sub.name = checked.vendor + " " + subName;
        sub.path = path;
        sub.subPluginName = subName;
        sub.subPluginId = subId;
        sub.uniqueId = checked.uniqueId;
        sub.category = checked.category;
        sub.initialDelay = checked.initialDelay;
        // Counted after each push, so the groups fill in turn. If kShellGroupSize were 20, the
        // 21st sub-plug-in would go to vendor plus "1".
        sub.group = shellGroup(checked.vendor);
        sub.found = 1;
        sub.identity = identity;
        m_entries.push_back(std::move(sub));
    }
    if (checked.subPlugins.empty())
        m_entries.push_back(std::move(entry));
}

// Counts entries in a group across the whole list, whichever shell filled them. It then returns
// the vendor name, or vendor1, vendor2 and so on, whichever first has room.
std::string PluginScanner::shellGroup(const std::string& vendor) const {
    auto used = [&](const std::string& group) {
        return static_cast<std::size_t>(
            std::count_if(m_entries.begin(), m_entries.end(),
                          [&](const PluginListEntry& e) { return e.group == group; }));
    };
    if (used(vendor) < kShellGroupSize)
        return vendor;
    for (int number = 1;; ++number) {
        const std::string group = vendor + std::to_string(number);
        if (used(group) < kShellGroupSize)
            return group;
    }
}

void PluginScanner::dropEntriesNotFound() {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const PluginListEntry& e) {
                                       // Sub-plug-in entries, whose ID is not -1, are kept even
                                       // when not found.
                                       return e.subPluginId == -1 && e.found == 0;
                                   }),
                    m_entries.end());
}

bool PluginScanner::writeListFile(const std::string& listFile) const {
    std::vector<PluginListEntry> stored;
    for (const PluginListEntry& entry : m_entries) {
        // Uses the same rule as dropEntriesNotFound, so a plain entry not met by the current scan
        // is held in memory but not stored.
        if (entry.subPluginId != -1 || entry.found != 0)
            stored.push_back(entry);
    }
    return writePluginListFile(listFile, stored);
}

}  // namespace mirelva::vsthost

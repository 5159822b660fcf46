/*
 * Lists the movie files of a program folder and a user folder, finds a chosen name's path, copies
 * a user's movie into the user folder, and reads and writes the movie choice in the settings
 * profile. Every name goes through isMovieFileName, which takes a bare file name with a known
 * container extension. When both folders hold a name, the user folder's file is the one used.
 */
#include "movie/MovieSettings.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/Folders.h"
#include "platform/Text.h"

namespace mirelva::movie {

namespace fs = std::filesystem;

namespace {

// Compared without regard to case, so "Clip.WMV" counts.
constexpr std::string_view kMovieExtensions[] = {".wmv",  ".asf", ".avi",  ".mp4", ".m4v",
                                                 ".mov",  ".mkv", ".webm", ".ogv", ".mpg",
                                                 ".mpeg", ".flv", ".gif"};

void addNamesOf(const std::string& folder, std::set<std::string>& names) {
    if (folder.empty())
        return;
    std::error_code ec;
    // A folder that cannot be opened adds nothing instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ec) && isMovieFileName(name))
            names.insert(name);
    }
}

}  // namespace

std::string userMovieFolderIn(const std::string& dataHome) {
    const std::string folder = platform::programFolderUnder(dataHome);
    // An empty folder stays empty, so callers can tell there is none.
    return folder.empty() ? folder : folder + "Movie/";
}

bool isMovieFileName(std::string_view name) {
    // Only a bare file name passes, so a name can never reach outside its folder; ".wmv" alone is
    // refused because its dot comes first.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // The extension runs from the last dot: "clip.tar.mp4" gives ".mp4".
    const std::string_view extension = name.substr(dot);
    return std::any_of(
        std::begin(kMovieExtensions), std::end(kMovieExtensions),
        [&](std::string_view known) { return platform::equalsIgnoringCase(extension, known); });
}

std::vector<std::string> movieNames(const MovieFolders& folders) {
    // The set keeps a name found in both folders once, in sorted order.
    std::set<std::string> names;
    addNamesOf(folders.program, names);
    addNamesOf(folders.user, names);
    return {names.begin(), names.end()};
}

std::string moviePath(const MovieFolders& folders, const std::string& name) {
    if (!isMovieFileName(name))
        return {};
    std::error_code ec;
    // The user folder is tried first, so a user's file hides a program file of the same name.
    for (const std::string* folder : {&folders.user, &folders.program}) {
        if (!folder->empty() && fs::is_regular_file(*folder + name, ec))
            return *folder + name;
    }
    return {};
}

std::string addUserMovie(const MovieFolders& folders, const std::string& source, std::string* why) {
    const std::string name = fs::path(source).filename().string();
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return std::string();
    };
    if (!isMovieFileName(name))
        return fail("not a movie file name");
    if (folders.user.empty() || !platform::makeFolders(folders.user, 0700))
        return fail("the folder " + folders.user + " cannot be made");
    const std::string target = folders.user + name;
    std::error_code ec;
    // Adding a file that already is the user folder's copy returns its name without copying it
    // onto itself.
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec))
        return name;
    // Copied beside its place first, so a failed copy leaves the user's earlier file whole.
    const std::string partial = target + ".part";
    if (!fs::copy_file(source, partial, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(partial, ec);
        return fail(ec.message());
    }
    // Renaming replaces any earlier file of that name only once the copy is complete.
    fs::rename(partial, target, ec);
    if (ec) {
        const std::string message = ec.message();
        fs::remove(partial, ec);
        return fail(message);
    }
    return name;
}

MovieChoice readMovieChoice(const platform::Profile& settings) {
    MovieChoice choice;
    choice.stopped =
        settings.readString(platform::kMainSection, kStoppedMovieKey, kDefaultStoppedMovie);
    choice.playing =
        settings.readString(platform::kMainSection, kPlayingMovieKey, kDefaultPlayingMovie);
    choice.disabled = settings.readInt(platform::kMainSection, kMovieDisableKey, 0) != 0;
    return choice;
}

void setMovieStartingMark(platform::Profile& settings, bool starting) {
    settings.writeInt(platform::kMainSection, kMovieStartingKey, starting ? 1 : 0);
}

// Reports whether the mark was set and clears it, so one set mark is reported once.
bool takeMovieStartingMark(platform::Profile& settings) {
    if (settings.readInt(platform::kMainSection, kMovieStartingKey, 0) == 0)
        return false;
    setMovieStartingMark(settings, false);
    return true;
}

}  // namespace mirelva::movie

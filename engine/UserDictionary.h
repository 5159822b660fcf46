#pragma once

// The user dictionary file ("UserDict.lad"): UTF-8 text, the first line
// "MirelvaTalk user dictionary 1", then one word a line: surface, reading and part-of-speech
// code separated by tabs. Written through a temporary file and a rename.
//
// A file that is not read whole is never written: the user's words in it would be lost. What
// editors commonly add is read as harmless: a byte-order mark, Windows line ends, blank lines
// and blanks around the fields.

#include <string>
#include <vector>

namespace mirelva::engine {

struct UserWord {
    std::u16string surface;
    std::u16string reading;  // full-width katakana and "ー"
    int partOfSpeech = 1;    // 1-16

    bool operator==(const UserWord& o) const {
        return surface == o.surface && reading == o.reading && partOfSpeech == o.partOfSpeech;
    }
};

inline constexpr size_t kMaxUserWordLength = 1024;

// Why a word is refused, or empty when it is acceptable: an empty or over-long surface or
// reading, a line break or tab in either, a reading that is not katakana, a code outside 1-16.
std::string checkUserWord(const UserWord& word);

// What reading a dictionary file found.
struct UserDictionaryRead {
    enum class Status {
        Loaded,
        Missing,     // no file of that name
        Unreadable,  // not a regular file, too large, or not permitted
        Damaged,     // a line that is not a word (or the head is not ours)
    };
    Status status = Status::Missing;
    int line = 0;         // Damaged: the first line that could not be read (1 = the head)
    std::string problem;  // what is wrong, in English, with the line when there is one

    bool ok() const { return status == Status::Loaded; }
};

class UserDictionary {
  public:
    // Reads the file. An empty file is an empty dictionary. On any failure the dictionary is
    // left as it was.
    UserDictionaryRead load(const std::string& path);
    // Writes an empty dictionary file, only where no file is: false when one exists or the
    // file cannot be written.
    static bool create(const std::string& path);

    const std::string& path() const { return m_path; }
    const std::vector<UserWord>& words() const { return m_words; }

    // Adds a word, replacing one with the same surface and reading; saves. False when the
    // word is refused or the file cannot be written (the dictionary is then unchanged).
    bool add(const UserWord& word);
    // Removes the word with the same surface and reading; saves. False when absent or unsaved.
    bool remove(const UserWord& word);

  private:
    bool save(const std::vector<UserWord>& words) const;
    std::string m_path;
    std::vector<UserWord> m_words;
};

}  // namespace mirelva::engine

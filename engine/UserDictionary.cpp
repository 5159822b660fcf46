#include "engine/UserDictionary.h"

#include "platform/Profile.h"
#include "platform/Text.h"

namespace mirelva::engine {
namespace {

constexpr const char* kHeader = "MirelvaTalk user dictionary 1";

bool isKatakanaReading(const std::u16string& s) {
    for (char16_t c : s) {
        if (!((c >= 0x30A1 && c <= 0x30F6) || c == 0x30FC)) {
            return false;
        }
    }
    return true;
}

bool hasBreak(const std::u16string& s) {
    return s.find_first_of(u"\t\r\n") != std::u16string::npos ||
           s.find(char16_t(0)) != std::u16string::npos;
}

}  // namespace

std::string checkUserWord(const UserWord& w) {
    if (w.surface.empty() || w.reading.empty()) {
        return "the surface and the reading must not be empty";
    }
    if (w.surface.size() > kMaxUserWordLength || w.reading.size() > kMaxUserWordLength) {
        return "the surface or the reading is too long";
    }
    if (hasBreak(w.surface)) {
        return "the surface holds a tab or a line break";
    }
    if (!isKatakanaReading(w.reading)) {
        return "the reading must be full-width katakana";
    }
    if (w.partOfSpeech < 1 || w.partOfSpeech > 16) {
        return "the part of speech must be 1 to 16";
    }
    return {};
}

bool UserDictionary::load(const std::string& path) {
    auto text = platform::readWholeFile(path);
    if (!text) {
        return false;
    }
    std::vector<UserWord> words;
    bool first = true;
    for (std::string_view view : platform::splitLines(*text)) {
        std::string line(view);
        if (first) {
            if (line != kHeader) {
                return false;
            }
            first = false;
            continue;
        }
        size_t t1 = line.find('\t');
        size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) {
            continue;  // a damaged line is skipped; the others stay usable
        }
        UserWord w;
        w.surface = platform::utf8ToUtf16(line.substr(0, t1));
        w.reading = platform::utf8ToUtf16(line.substr(t1 + 1, t2 - t1 - 1));
        w.partOfSpeech = std::atoi(line.c_str() + t2 + 1);
        if (checkUserWord(w).empty()) {
            words.push_back(std::move(w));
        }
    }
    if (first) {
        return false;  // an empty file is not a dictionary
    }
    m_path = path;
    m_words = std::move(words);
    return true;
}

bool UserDictionary::create(const std::string& path) {
    return platform::writeFileAtomically(path, std::string(kHeader) + "\n");
}

bool UserDictionary::save(const std::vector<UserWord>& words) const {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& w : words) {
        out += platform::utf16ToUtf8(w.surface) + "\t" + platform::utf16ToUtf8(w.reading) + "\t" +
               std::to_string(w.partOfSpeech) + "\n";
    }
    return platform::writeFileAtomically(m_path, out);
}

bool UserDictionary::add(const UserWord& word) {
    if (m_path.empty() || !checkUserWord(word).empty()) {
        return false;
    }
    std::vector<UserWord> words = m_words;
    bool replaced = false;
    for (auto& w : words) {
        if (w.surface == word.surface && w.reading == word.reading) {
            w.partOfSpeech = word.partOfSpeech;
            replaced = true;
        }
    }
    if (!replaced) {
        words.push_back(word);
    }
    if (!save(words)) {
        return false;
    }
    m_words = std::move(words);
    return true;
}

bool UserDictionary::remove(const UserWord& word) {
    std::vector<UserWord> words;
    for (const auto& w : m_words) {
        if (!(w.surface == word.surface && w.reading == word.reading)) {
            words.push_back(w);
        }
    }
    if (m_path.empty() || words.size() == m_words.size() || !save(words)) {
        return false;
    }
    m_words = std::move(words);
    return true;
}

}  // namespace mirelva::engine

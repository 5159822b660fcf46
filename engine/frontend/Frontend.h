#pragma once

// Text analysis: Japanese text to an Utterance (accent phrases of moras, pauses, controls and
// sounds), using MeCab with the NAIST dictionary built for Open JTalk.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Utterance.h"

namespace mirelva::engine {

struct Word;

struct FrontendModes {
    int numerals = 1;    // 1 automatic, 2 digit groups with place values, 3 digit by digit
    int symbols = 1;     // 1 symbols are not read, 2 symbols are read
    int separators = 0;  // 0 automatic, else bits: 0 "。" 1 "、" 2 "，" 3 "．" 4 "！" 5 "？"
                         // 6 line break 7 box-drawing characters
    bool textCommands = false;
};

struct UserWordEntry {
    std::u16string surface;
    std::u16string reading;  // katakana and "ー"
    int partOfSpeech = 1;  // 1-16: 普通名詞 姓 名 固有名詞 地名 サ変名詞 副詞 連体詞 接続詞
                           // 感動詞 五段動詞 上・下一段動詞 サ変・ザ変動詞 形容詞 形容動詞
                           // 一般記号
};

class Frontend {
  public:
    // `dictionaryFolder`: a MeCab dictionary folder (with its dicrc).
    explicit Frontend(const std::string& dictionaryFolder);
    ~Frontend();
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    bool ok() const;
    const std::string& error() const;

    // User words replace the analysis wherever their surface occurs (the longest first).
    // Entries with an empty surface, a reading that is not katakana or a part of speech out of
    // range are ignored.
    void setUserWords(std::vector<UserWordEntry> words);

    Utterance analyze(std::u16string_view text, const FrontendModes& modes);

    // The word list before phrasing, for tests and the dump tool.
    std::vector<Word> words(std::u16string_view text, const FrontendModes& modes);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text as the analyser sees it: half-width forms widened, control characters other than
// line breaks dropped, line breaks unified to "\n".
std::u16string normalizeText(std::u16string_view text);

}  // namespace mirelva::engine

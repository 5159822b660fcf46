#pragma once

#include "synthesis/SpeechEngine.h"

#include <string>
#include <vector>

namespace mirelva::dictionary {

// The names of the parts of speech by code 1-16, in the order the word dialog lists them.
inline constexpr const char* kPartsOfSpeech[16] = {
    "普通名詞",       "姓",     "名",       "固有名詞", "地名",     "サ変名刺",
    "副詞",           "連体詞", "接続詞",   "感動詞",   "五段動詞", "上・下一段動詞",
    "サ変・ザ変動詞", "形容詞", "形容動詞", "一般記号"};

// The name of a part-of-speech code; empty outside 1-16.
const char* partOfSpeechName(int32_t code);

inline constexpr const char* kWordRefusedMessage =
    "この単語は登録できません。\n表記と、全角カタカナの読みを確かめてください。";

// The user dictionary as the list dialog edits it: the engine's words, and adding, changing
// and deleting them through the engine, which writes the file at once.
class UserDictionaryEditor {
  public:
    UserDictionaryEditor(synthesis::SpeechEngine& engine, std::string path);

    const std::string& path() const { return m_path; }
    // The words as the engine lists them (none when it cannot).
    const std::vector<synthesis::UserWord>& words() const { return m_words; }
    void reload();

    // False when the engine refuses the word; nothing changes then.
    bool add(const synthesis::UserWord& word);
    // The word at `index` becomes `word`. False when the engine refuses the new word: the old
    // word then stays in the dictionary.
    bool change(size_t index, const synthesis::UserWord& word);
    // Deletes the words at these indices, each once.
    void remove(std::vector<size_t> indices);

  private:
    synthesis::SpeechEngine& m_engine;
    std::string m_path;
    std::vector<synthesis::UserWord> m_words;
};

}  // namespace mirelva::dictionary

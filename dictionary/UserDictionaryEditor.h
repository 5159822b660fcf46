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
// Shown, with the dictionary's path on the next line, when a change cannot be written: the file
// could not be read at start (it is kept as it was), or its folder cannot be written.
inline constexpr const char* kDictionaryNotWrittenMessage =
    "ユーザー辞書に書き込めません。辞書ファイルが読み込めなかったか、書き込めない場所にあります。";

// What became of an addition or a change.
enum class EditResult {
    Done,
    WordRefused,  // the engine does not take the word (an empty surface, a reading not in kana)
    NotWritten,   // the dictionary is not loaded or its file cannot be written
};

// The user dictionary as the list dialog edits it: the engine's words, and adding, changing
// and deleting them through the engine, which writes the file at once.
class UserDictionaryEditor {
  public:
    UserDictionaryEditor(synthesis::SpeechEngine& engine, std::string path);

    const std::string& path() const { return m_path; }
    // The words as the engine lists them (none when it cannot).
    const std::vector<synthesis::UserWord>& words() const { return m_words; }
    void reload();

    // Nothing changes unless the result is Done.
    EditResult add(const synthesis::UserWord& word);
    // The word at `index` becomes `word`. When the new word is not taken, the old word stays in
    // the dictionary.
    EditResult change(size_t index, const synthesis::UserWord& word);
    // Deletes the words at these indices, each once.
    void remove(std::vector<size_t> indices);

  private:
    synthesis::SpeechEngine& m_engine;
    std::string m_path;
    std::vector<synthesis::UserWord> m_words;
};

}  // namespace mirelva::dictionary

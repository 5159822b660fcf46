/*
 * Keeps a copy of the engine's user-word list for one dictionary path and sends each edit through
 * the engine, which writes the file. After every edit that reaches the engine, the list is read
 * back with reload, so words() shows what the engine holds rather than what the editor expected.
 * resultOf turns engine status codes into EditResult.
 */
#include "dictionary/UserDictionaryEditor.h"

#include <algorithm>

namespace mirelva::dictionary {

const char* partOfSpeechName(int32_t code) {
    // Codes are 1-based: code 1 reads kPartsOfSpeech[0] and code 16 reads [15]. Zero, negative
    // codes and 17 or more give an empty string instead of reading outside the table.
    return code >= 1 && code <= 16 ? kPartsOfSpeech[code - 1] : "";
}

UserDictionaryEditor::UserDictionaryEditor(synthesis::SpeechEngine& engine, std::string path)
    : m_engine(engine), m_path(std::move(path)) {
    reload();
}

void UserDictionaryEditor::reload() {
    // A failed list call leaves no words, so the dialog shows an empty list rather than a stale
    // one.
    if (m_engine.listUserWords(m_path, &m_words) != 0)
        m_words.clear();
}

namespace {

// Zero means success. Only the engine's refused-word status becomes WordRefused; every other
// nonzero status is reported as a write failure.
EditResult resultOf(int32_t status) {
    if (status == 0)
        return EditResult::Done;
    return status == synthesis::kStatusUserWordRefused ? EditResult::WordRefused
                                                       : EditResult::NotWritten;
}

}  // namespace

EditResult UserDictionaryEditor::add(const synthesis::UserWord& word) {
    const EditResult result = resultOf(m_engine.addUserWord(m_path, word));
    reload();
    return result;
}

EditResult UserDictionaryEditor::change(size_t index, const synthesis::UserWord& word) {
    // An index beyond the list touches nothing in the engine.
    if (index >= m_words.size())
        return EditResult::NotWritten;
    const synthesis::UserWord old = m_words[index];
    // An unchanged word skips the delete-and-add entirely.
    if (old == word)
        return EditResult::Done;
    // A change is a delete followed by an add. If the delete fails, the old word is still there
    // and nothing is added.
    if (m_engine.deleteUserWord(m_path, old) != 0) {
        reload();
        return EditResult::NotWritten;
    }
    const EditResult result = resultOf(m_engine.addUserWord(m_path, word));
    // A refused change must not cost the user the word they had.
    if (result != EditResult::Done)
        m_engine.addUserWord(m_path, old);
    reload();
    return result;
}

void UserDictionaryEditor::remove(std::vector<size_t> indices) {
    // Sorting and then removing duplicates means an index selected twice gives a single delete.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // The words are collected before any delete, because the engine deletes by word while the
    // indices refer to the list as it was.
    std::vector<synthesis::UserWord> doomed;
    for (size_t i : indices) {
        if (i < m_words.size())
            doomed.push_back(m_words[i]);
    }
    // Delete failures are not reported; the reload shows which words remain.
    for (const synthesis::UserWord& word : doomed)
        m_engine.deleteUserWord(m_path, word);
    reload();
}

}  // namespace mirelva::dictionary

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelva::text {

// Section of the fragment list file ("onpen.ini" in the program folder).
inline constexpr std::string_view kFragmentSection = "onpen";

// Menu command number of the first fragment: a fragment's command is this plus its number.
inline constexpr int kFragmentCommandBase = 5000;

// One non-verbal sound: its number (the sound file onpen/<number>.wav) and its display name,
// which is also what the user writes between "＜" and "＞".
struct Fragment {
    int number = 0;
    std::u16string name;

    bool operator==(const Fragment& other) const {
        return number == other.number && name == other.name;
    }
};

// The fragment list in file order; that order is the menu order and decides which name wins
// when one name is a prefix of another. Read once at start-up and kept unchanged.
class FragmentList {
  public:
    FragmentList() = default;

    // Keeps the usable entries in the given order (see isUsable).
    explicit FragmentList(std::vector<Fragment> entries);

    // Entries as an INI section gives them (key = decimal number, value = UTF-8 name). A key
    // that is not all decimal digits, or whose number is not 1 to 1023, is dropped.
    static FragmentList fromIniEntries(
        const std::vector<std::pair<std::string, std::string>>& entries);

    // Reads section "onpen" of the file; a missing or unreadable file gives an empty list.
    static FragmentList load(const std::string& path);

    // A fragment is usable when its number is 1 to 1023 (0 means "no fragment" to the lookup;
    // 1024 and up are fixed sounds in phone lists) and its name is not empty (an empty name is a
    // prefix of every text and would capture every tag).
    static bool isUsable(const Fragment& fragment);

    const std::vector<Fragment>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }

    static int commandNumber(int fragmentNumber) { return kFragmentCommandBase + fragmentNumber; }

    // The first entry whose menu command is `command`, or null.
    const Fragment* findByCommand(int command) const;

  private:
    std::vector<Fragment> m_entries;
};

}  // namespace mirelva::text

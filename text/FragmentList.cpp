#include "text/FragmentList.h"

#include "platform/Profile.h"
#include "platform/Text.h"

namespace mirelva::text {
namespace {

// Phone lists carry a sound's number in one field, fixed sounds as 1024 + their number, so a
// fragment number must stay below 1024 or it would be taken for a fixed sound.
constexpr int kMaxFragmentNumber = 1023;

// The number of an all-digit key; 0 for anything else, including numbers past the largest
// fragment number.
int parseFragmentNumber(std::string_view key) {
    if (key.empty()) {
        return 0;
    }
    long long value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
        if (value > kMaxFragmentNumber) {
            return 0;
        }
    }
    return int(value);
}

}  // namespace

FragmentList::FragmentList(std::vector<Fragment> entries) {
    m_entries.reserve(entries.size());
    for (auto& e : entries) {
        if (isUsable(e)) {
            m_entries.push_back(std::move(e));
        }
    }
}

FragmentList FragmentList::fromIniEntries(
    const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<Fragment> fragments;
    fragments.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        fragments.push_back({parseFragmentNumber(key), platform::utf8ToUtf16(value)});
    }
    return FragmentList(std::move(fragments));
}

FragmentList FragmentList::load(const std::string& path) {
    return fromIniEntries(platform::Profile(path).entries(kFragmentSection));
}

bool FragmentList::isUsable(const Fragment& fragment) {
    return fragment.number > 0 && fragment.number <= kMaxFragmentNumber && !fragment.name.empty();
}

const Fragment* FragmentList::findByCommand(int command) const {
    for (const auto& e : m_entries) {
        if (commandNumber(e.number) == command) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace mirelva::text

/*
 * Helpers for phone lists this program builds itself: names for node codes, allocation of single
 * nodes and of appended copies of whole lists, freeing, length, and a checksum over text pieces.
 * Nodes and pitch arrays come from calloc and malloc, so freeOwnedPhoneList releases them with
 * free.
 */
#include "phonelist/PhoneList.h"

#include <cstdlib>
#include <cstring>

namespace mirelva::phonelist {
namespace {

// Indexed by node code from 0 to kPhoneTK; the assertion below ties the entry count to that range.
const char* const kNames[] = {
    "A",   "I",   "U",   "E",   "O",   "i",   "u",   "r",   "rY",  "w",   "y",   "n", "nY", "m",
    "mY",  "x",   "xY",  "z",   "j",   "b",   "bY",  "d",   "dY",  "g",   "gY",  "f", "hY", "kY",
    "t",   "pY",  "h",   "s",   "sH",  "cH",  "tS",  "k",   "p",   "N",   "q",   "-", "Q",  "AT0",
    "AT1", "WT0", "WT1", "ST0", "ST1", "PH0", "PH1", "BP0", "BP1", "BP2", "BP3", "TK"};
static_assert(sizeof kNames / sizeof kNames[0] == kPhoneTK + 1);

}  // namespace

const char* phoneCodeName(int32_t code) {
    if (code >= 0 && code <= kPhoneTK) {
        return kNames[code];
    }
    if (code == kPhoneQQ) {
        return "QQ";
    }
    // Codes 54 to 62 and negative codes match no branch and get the empty name.
    if (code >= kPhoneFirstPad) {
        return "PAD";
    }
    return "";
}

PhoneNode* makePhoneNode(int32_t code, uint16_t durationMs, const uint16_t* pitch, size_t frames) {
    // calloc leaves pitch, pitchBytes and next zeroed, so a node without pitch needs nothing more
    // set.
    auto* node = static_cast<PhoneNode*>(std::calloc(1, sizeof(PhoneNode)));
    if (!node) {
        return nullptr;
    }
    node->phonemeCode = code;
    node->durationMs = durationMs;
    if (pitch && frames > 0) {
        // pitchBytes counts bytes, not frames: 4 frames give 8.
        size_t bytes = frames * sizeof(uint16_t);
        auto* copy = static_cast<uint16_t*>(std::malloc(bytes));
        if (!copy) {
            std::free(node);
            return nullptr;
        }
        std::memcpy(copy, pitch, bytes);
        node->pitch = copy;
        node->pitchBytes = uint32_t(bytes);
    }
    return node;
}

bool appendPhoneListCopy(PhoneNode*& head, const PhoneNode* source) {
    // Walks to the tail first, so each append costs the length of the list already there.
    PhoneNode* last = head;
    while (last && last->next) {
        last = last->next;
    }
    for (const PhoneNode* s = source; s; s = s->next) {
        auto* node = static_cast<PhoneNode*>(std::calloc(1, sizeof(PhoneNode)));
        if (!node) {
            return false;
        }
        node->phonemeCode = s->phonemeCode;
        node->durationMs = s->durationMs;
        node->pitchBytes = s->pitchBytes;
        // A sound node's pitchBytes is its number: it never has a pitch array to copy.
        if (s->pitch && s->pitchBytes > 0 && s->phonemeCode != kPhoneSound) {
            void* copy = std::malloc(s->pitchBytes);
            if (!copy) {
                std::free(node);
                return false;
            }
            std::memcpy(copy, s->pitch, s->pitchBytes);
            node->pitch = static_cast<uint16_t*>(copy);
        }
        // A node is linked only after it is fully built, so after a failure the list is still well
        // formed and holds every node copied before it.
        if (last) {
            last->next = node;
        } else {
            head = node;
        }
        last = node;
    }
    return true;
}

void freeOwnedPhoneList(PhoneNode* head) {
    while (head) {
        PhoneNode* next = head->next;
        // free on a null pitch does nothing.
        std::free(head->pitch);
        std::free(head);
        head = next;
    }
}

size_t phoneListLength(const PhoneNode* head) {
    size_t n = 0;
    for (; head; head = head->next) {
        ++n;
    }
    return n;
}

uint32_t textChecksum(const std::vector<std::u16string>& pieces) {
    uint32_t sum = 0;
    for (const auto& piece : pieces) {
        for (size_t j = 0; j < piece.size(); ++j) {
            // The weight j mod 16 plus 1 restarts at 1 in every piece; unsigned overflow wraps by
            // definition.
            sum += uint32_t(piece[j]) * uint32_t((j % 16) + 1);
        }
    }
    return sum;
}

}  // namespace mirelva::phonelist

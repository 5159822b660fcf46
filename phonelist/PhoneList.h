#pragma once

#include "phonelist/PhoneNode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirelva::phonelist {

static_assert(offsetof(PhoneNode, durationMs) == 4 && offsetof(PhoneNode, pitchBytes) == 6 &&
                  offsetof(PhoneNode, pitch) == 10 &&
                  offsetof(PhoneNode, next) == 10 + sizeof(void*),
              "PhoneNode must stay packed in its published field order");

// Node codes of a phone list.
enum PhoneCode : int32_t {
    kPhoneA = 0,
    kPhoneI = 1,
    kPhoneU = 2,
    kPhoneE = 3,
    kPhoneO = 4,
    kPhoneVoicelessI = 5,
    kPhoneVoicelessU = 6,
    kPhoneFirstConsonant = 7,  // r
    kPhoneLastConsonant = 36,  // p
    kPhoneN = 37,              // moraic nasal
    kPhoneGeminate = 38,       // q
    kPhoneLongVowel = 39,      // "-"
    kPhoneTimedMark = 40,      // Q
    kPhoneAT0 = 41,
    kPhoneAT1 = 42,
    kPhoneWT0 = 43,
    kPhoneWT1 = 44,
    kPhoneST0 = 45,
    kPhoneST1 = 46,
    kPhonePH0 = 47,
    kPhonePH1 = 48,
    kPhoneBP0 = 49,
    kPhoneBP3 = 52,
    kPhoneTK = 53,
    kPhoneSound = 54,  // fixed sound or fragment; pitchBytes holds the sound number
    kPhoneFirstControl = 55,
    kPhonePitchControl = 57,  // durationMs = pitch level 1-5
    kPhoneSpeedControl = 58,  // durationMs = speed 0-9
    kPhoneLastControl = 62,
    kPhoneQQ = 63,
    kPhoneFirstPad = 64,
};

// Fixed sounds carry 1024 + their number in pitchBytes; fragments their fragment number.
inline constexpr uint32_t kFixedSoundBase = 1024;

// The name the system writes for a code ("A", "sH", "BP2", "PAD"...); "" for codes without one.
const char* phoneCodeName(int32_t code);

// Appends a copy of `source` (each node and its pitch array duplicated) after the last node of
// `head`, which may be null or hold the nodes of earlier pieces. A code-54 node's pitchBytes is
// a sound number, not a length, so its pitch is never copied; other nodes' pitch only when set.
// Returns false when memory runs out; `head` then holds what was copied so far, still a valid list.
bool appendPhoneListCopy(PhoneNode*& head, const PhoneNode* source);

// Frees a list that this program made (with appendPhoneListCopy or makePhoneNode), node by
// node, pitch array first. Never for lists the engine or the prosody library made.
void freeOwnedPhoneList(PhoneNode* head);

// A new node with a copy of `pitch` (frames values) or no pitch; null when memory runs out.
PhoneNode* makePhoneNode(int32_t code, uint16_t durationMs, const uint16_t* pitch = nullptr,
                         size_t frames = 0);

struct OwnedPhoneListDeleter {
    void operator()(PhoneNode* head) const { freeOwnedPhoneList(head); }
};
using OwnedPhoneList = std::unique_ptr<PhoneNode, OwnedPhoneListDeleter>;

size_t phoneListLength(const PhoneNode* head);

// The 32-bit text checksum of a sentence split into pieces: for each piece, for each UTF-16 unit
// c at index j within the piece, add c * ((j mod 16) + 1), wrapping at 32 bits.
uint32_t textChecksum(const std::vector<std::u16string>& pieces);

}  // namespace mirelva::phonelist

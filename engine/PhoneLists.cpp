/*
 * Maps phonemes and moras to phone list node codes and back, and parses a linked phone list into
 * voice pieces, sound pieces, controls and a pitch track. parsePhoneList walks the nodes once with
 * a running time t that only grows. It holds a consonant until its vowel arrives, and holds a
 * pause until it knows whether another mora follows, which splits or extends a piece, or the piece
 * ends, which makes the pause its tail. Pitch blocks found on the nodes are kept by start time and
 * expanded into one value per ms after the walk.
 */
#include "engine/PhoneLists.h"

#include <cmath>
#include <cstring>

namespace mirelva::engine {
namespace {

// Consonant node codes 7-36 in order. "x" and "xY" carry the voice's "v" and "ty".
const char* const kConsonants[] = {"r",  "ry", "w",  "y",  "n", "ny", "m",  "my", "v", "ty",
                                   "z",  "j",  "b",  "by", "d", "dy", "g",  "gy", "f", "hy",
                                   "ky", "t",  "py", "h",  "s", "sh", "ch", "ts", "k", "p"};
// With 30 entries the consonant codes run from 7 to 36, the range parsePhoneList tests for.
constexpr int kFirstConsonant = 7;
constexpr int kConsonantCount = int(sizeof kConsonants / sizeof kConsonants[0]);
static_assert(kConsonantCount == 30);

// These bounds make a list that is too long in time or in nodes fail, instead of growing the
// output without end.
constexpr double kMaxListMs = 30 * 60 * 1000.0;  // half an hour
constexpr size_t kMaxNodes = 1 << 20;

// 0-4 are the plain vowels, 5 and 6 devoiced "i" and "u", 37 "N", 38 "cl" and 39 a long vowel, as
// vowelCode hands them out.
bool isVowelNode(int c) {
    return (c >= 0 && c <= 6) || c == 37 || c == 38 || c == 39;
}
bool isPauseNode(int c) {
    return c == 40 || (c >= 45 && c <= 52);
}

}  // namespace

// A linear search over the table; "kw" falls back to "k" (code 35) and "gw" to "g" (code 23).
int consonantCode(const std::string& phoneme) {
    for (int i = 0; i < kConsonantCount; ++i) {
        if (phoneme == kConsonants[i]) {
            return kFirstConsonant + i;
        }
    }
    // Rare combinations the list has no code for are written with their nearest consonant.
    if (phoneme == "kw")
        return consonantCode("k");
    if (phoneme == "gw")
        return consonantCode("g");
    return -1;
}

const char* consonantPhoneme(int code) {
    int i = code - kFirstConsonant;
    return i >= 0 && i < kConsonantCount ? kConsonants[i] : nullptr;
}

// The long-vowel flag is tested first and wins over the vowel text. Devoicing changes only "i" and
// "u", and a vowel not in the table yields 0.
int vowelCode(const Mora& m) {
    if (m.longVowel) {
        return 39;
    }
    if (m.vowel == "N")
        return 37;
    if (m.vowel == "cl")
        return 38;
    static const char* const vowels[] = {"a", "i", "u", "e", "o"};
    for (int i = 0; i < 5; ++i) {
        if (m.vowel == vowels[i]) {
            if (m.devoiced && (i == 1 || i == 2)) {
                return i == 1 ? 5 : 6;
            }
            return i;
        }
    }
    return 0;
}

// Codes 39 and above 6 other than 37 and 38 leave the vowel text as it was, though the flags are
// still reset; parsePhoneList sets a long vowel itself.
void setMoraVowel(int code, Mora* m) {
    static const char* const vowels[] = {"a", "i", "u", "e", "o", "i", "u"};
    m->devoiced = code == 5 || code == 6;
    m->longVowel = false;
    if (code >= 0 && code <= 6) {
        m->vowel = vowels[code];
    } else if (code == 37) {
        m->vowel = "N";
    } else if (code == 38) {
        m->vowel = "cl";
    }
}

bool parsePhoneList(const PhoneNode* list, ParsedList* out, std::string* error, bool wholePieces) {
    *out = ParsedList();
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = what;
        }
        return false;
    };
    // A pitch block: where its node starts and its 16-bit values, which are read at 8 ms steps
    // below.
    struct Block {
        double start;
        const uint16_t* values;
        size_t count;
    };
    std::vector<Block> blocks;

    double t = 0;
    ListPiece piece;  // the voice piece being filled
    piece.segment.startMs = 0;
    bool havePhoneme = false;
    double pendingPause = 0;
    bool pausePending = false;
    int pendingConsonant = -1;
    double pendingConsonantMs = 0;

    // A pending pause becomes the piece's tail. A piece with no mora and no silence is dropped,
    // and the next piece starts at the current time.
    auto closeVoicePiece = [&] {
        TimedSegment& s = piece.segment;
        if (pausePending) {
            s.tailMs += pendingPause;
            pausePending = false;
            pendingPause = 0;
        }
        if (havePhoneme || s.leadMs > 0 || s.tailMs > 0) {
            out->pieces.push_back(std::move(piece));
        }
        piece = ListPiece();
        piece.segment.startMs = t;
        havePhoneme = false;
    };
    // `moraStart`: where the mora that needs the phrase begins.
    auto currentPhrase = [&](double moraStart) -> AccentPhrase& {
        // Example: a 75 ms pause gives first = 37 and second = 38. The old piece's tail grows by
        // 37 and the new piece starts 38 ms before the mora, with a 38 ms lead, so the cut lies
        // inside the pause.
        if (pausePending && !wholePieces) {
            // A pause inside a piece ends it: every stretch between pauses is rendered on its
            // own, so that an edit renders again only the stretch it touched. The pause is
            // shared between the two.
            const double first = std::floor(pendingPause / 2), second = pendingPause - first;
            piece.segment.tailMs += first;
            out->pieces.push_back(std::move(piece));
            piece = ListPiece();
            piece.segment.startMs = moraStart - second;
            piece.segment.leadMs = second;
            pausePending = false;
            pendingPause = 0;
        }
        TimedSegment& s = piece.segment;
        // Only with wholePieces can a pause still be pending here; it becomes a pause item with an
        // empty mora list, so pauseMs and moraMs stay one entry per item.
        if (pausePending) {
            Item pause;
            pause.kind = Item::kPause;
            pause.pauseMs = int(std::lround(pendingPause));
            s.utterance.items.push_back(pause);
            s.pauseMs.push_back(pendingPause);
            s.moraMs.emplace_back();
            pausePending = false;
            pendingPause = 0;
        }
        // A new phrase item is opened after a pause or at the start, again with matching pauseMs
        // and moraMs entries.
        if (s.utterance.items.empty() || s.utterance.items.back().kind != Item::kPhrase) {
            s.utterance.items.emplace_back();
            s.pauseMs.push_back(0);
            s.moraMs.emplace_back();
        }
        return s.utterance.items.back().phrase;
    };

    size_t count = 0;
    // Counting the nodes also ends a list whose links loop back, once it passes kMaxNodes.
    for (const PhoneNode* n = list; n; n = n->next) {
        if (++count > kMaxNodes) {
            return fail("the phone list is too long");
        }
        const int code = n->phonemeCode;
        const double d = n->durationMs;
        const uint16_t* pitch = n->pitch;
        const uint32_t pitchBytes = n->pitchBytes;
        // Only blocks with at least one 16-bit value are kept. For a sound node (54), pitchBytes
        // carries the sound number instead.
        if (pitch && pitchBytes >= 2 && code != 54) {
            blocks.push_back({t, pitch, pitchBytes / 2});
        }
        // A consonant node must be followed directly by a vowel node.
        if (pendingConsonant >= 0 && !isVowelNode(code)) {
            return fail("a consonant is not followed by its vowel");
        }
        // The consonant's time is counted now; the mora is placed from where the consonant began
        // (t minus its length).
        if (code >= 7 && code <= 36) {
            pendingConsonant = code;
            pendingConsonantMs = d;
            t += d;
        } else if (isVowelNode(code)) {
            AccentPhrase& phrase =
                currentPhrase(pendingConsonant >= 0 ? t - pendingConsonantMs : t);
            Mora m;
            // A long vowel repeats the previous mora's vowel, and falls back to "a" at the start
            // of a phrase or after "N" or "cl".
            if (code == 39) {
                m.vowel = phrase.moras.empty() ? "a" : phrase.moras.back().vowel;
                if (m.vowel == "N" || m.vowel == "cl") {
                    m.vowel = "a";
                }
                m.longVowel = true;
            } else {
                setMoraVowel(code, &m);
            }
            double consonantMs = 0;
            if (pendingConsonant >= 0) {
                m.consonant = consonantPhoneme(pendingConsonant);
                consonantMs = pendingConsonantMs;
                pendingConsonant = -1;
            }
            phrase.moras.push_back(m);
            // moraMs.back() is the entry of the phrase item currentPhrase just returned.
            piece.segment.moraMs.back().emplace_back(consonantMs, d);
            havePhoneme = true;
            t += d;
        } else if (isPauseNode(code)) {
            // Silence before the first mora becomes the piece's lead. Silence after a mora waits
            // as a pending pause, and pauses in a row add up.
            if (!havePhoneme) {
                piece.segment.leadMs += d;
            } else {
                pausePending = true;
                pendingPause += d;
            }
            t += d;
        } else if (code == 54) {
            // Closing first turns a pending pause into the voice piece's tail before the sound is
            // placed.
            closeVoicePiece();
            ListPiece sound;
            sound.sound = true;
            sound.soundNumber = int(pitchBytes);
            sound.soundMs = d;
            sound.segment.startMs = t;
            out->pieces.push_back(sound);
            t += d;
            // The next voice piece starts after the sound, not where closeVoicePiece set it.
            piece.segment.startMs = t;
        } else if (code >= 55 && code <= 62) {
            // Controls take no time; their value is the node's duration cut to an int.
            out->controls.push_back({t, code, int(n->durationMs)});
        } else if (code < 0) {
            return fail("unknown node code " + std::to_string(code));
        }
        // 41-44, 53, 63 and 64 and above carry no time.
        if (t > kMaxListMs) {
            return fail("the phone list is too long");
        }
    }
    // A list may not end on a consonant.
    if (pendingConsonant >= 0) {
        return fail("a consonant is not followed by its vowel");
    }
    closeVoicePiece();
    out->totalMs = t;

    // One pitch value per ms; a block's last value holds until the next block.
    out->f0PerMs.assign(size_t(std::ceil(t)) + 1, 0.0);
    size_t b = 0;
    for (size_t ms = 0; ms < out->f0PerMs.size(); ++ms) {
        // Blocks are in time order because t never falls, so b only moves forward to the last
        // block starting at or before this ms.
        while (b + 1 < blocks.size() && blocks[b + 1].start <= double(ms)) {
            ++b;
        }
        // Milliseconds before the first block keep pitch 0.
        if (blocks.empty() || blocks[b].start > double(ms)) {
            continue;
        }
        // Values lie 8 ms apart: a block starting at 100 ms gives index 2 at ms 117, and past the
        // end its last value holds.
        size_t k = size_t((double(ms) - blocks[b].start) / 8.0);
        if (k >= blocks[b].count) {
            k = blocks[b].count - 1;
        }
        out->f0PerMs[ms] = blocks[b].values[k];
    }
    return true;
}

}  // namespace mirelva::engine

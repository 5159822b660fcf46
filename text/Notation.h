#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/FragmentList.h"

namespace mirelva::text {

// Inline commands are written between "＜" and "＞". Two kinds are handled here rather than by
// the engine: fragment tags ("＜" + fragment name + "＞", sent to the engine as "＜音片N＞" with
// N in full-width digits) and fixed-sound tags ("＜定型音N＞"). Each is synthesized as a piece
// of its own.

// The number of the first fragment, in list order, whose name is a prefix of `afterBracket`
// (the text following a "＜"); 0 when none is.
int lookupFragment(const FragmentList& fragments, std::u16string_view afterBracket);

// "＜音片N＞" with the word and the digits of N in full width, the form the engine reads.
std::u16string fragmentTag(int number);

// Cuts a sentence into the pieces synthesized one after another. With text commands off the
// whole text is one piece, whatever it holds. With them on, every fragment tag (rewritten to
// its "＜音片N＞" form) and every "＜定型音...＞" tag becomes a piece of its own; the text
// between tags forms ordinary pieces, except that blank ones are dropped so they make no
// silence. Whatever follows a fragment's name up to the "＞" is dropped.
std::vector<std::u16string> splitSentence(std::u16string_view text, bool textCommands,
                                          const FragmentList& fragments);

// True when text commands are on and the piece is a fragment or fixed-sound tag.
bool isFixedSoundPiece(std::u16string_view piece, bool textCommands);

struct TranslatedText {
    std::u16string text;
    bool hasSoundTags = false;  // a fragment tag was rewritten or a "＜定型" was seen
};

// The text with every fragment tag rewritten as splitSentence would, without splitting.
TranslatedText translateFragmentTags(std::u16string_view text, const FragmentList& fragments);

// The text as a reader sees it, for subtitles: fragment and fixed-sound tags and control
// commands ("＜高さ３＞") removed, a reading command ("＜発音：text：reading＞") giving its text
// and a numeral command ("＜棒読み：chars＞", "＜桁読み：chars＞") its characters. Anything else
// in brackets stays as typed, as the engine would read it.
std::u16string readableText(std::u16string_view text, const FragmentList& fragments);

}  // namespace mirelva::text

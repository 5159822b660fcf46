#pragma once

// The prosody extraction prepared once for the prosody fuzz targets. The reference of one short
// sentence is synthesized at start-up; each input only replaces the recording and runs the
// analysis (noise reduction, voice activity, base pitch, alignment, pitch, the result list).
// Loading the voice and synthesizing the reference for every input would take most of an
// execution, and a long reference or recording makes the alignment's table grow with the
// product of both lengths.
#include "fuzz/AnalysedSentence.h"
#include "platform/Folders.h"
#include "prosody/ProsodyExtractor.h"

#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

// Two moras of one vowel: the labels hold a run of equal names, which the alignment spreads
// evenly, and the reference lasts about a third of a second.
inline constexpr char16_t kSentence[] = u"いい。";

// The default voice's rate: the library refuses a recording file of another rate.
inline constexpr uint32_t kRate = 22050;

// The longest recording analysed (0.74 s): more than twice the reference's aligned length, the
// most the alignment joins, with room for quiet parts around the speech.
inline constexpr std::size_t kMaxSamples = 16384;

inline std::string voicePath() {
    return mirelva::platform::programFolder() + "dic/mirelva22f_20140114b.vsd";
}

inline const std::string& analysedText() {
    static const std::string text = analysedSentence(kSentence);
    return text;
}

// Plain: the result as extracted. Shaped: moved onto the voice's base pitch, pitch and range
// scaled by 1.5 (both limited by the 100 … 800 Hz bounds).
inline mirelva::prosody::ProsodyExtractor& preparedExtraction(bool shaped) {
    auto prepare = [](bool shapedResult) {
        const std::string dictionary = voicePath();
        const int16_t silence[2] = {};
        mirelva::prosody::ExtractionRequest request;
        request.dictionaryPath = dictionary;
        request.phoneticText = analysedText();
        request.samples = silence;
        request.sampleBytes = sizeof silence;
        request.alignPitchBase = shapedResult;
        request.pitchScale = shapedResult ? 1.5 : 1.0;
        request.rangeScale = shapedResult ? 1.5 : 1.0;
        auto* object = new mirelva::prosody::ProsodyExtractor;
        if (object->prepare(request) != 0)
            std::abort();
        // The packed list keeps its pointers at unaligned offsets, where the leak checker does
        // not look for them: the list held for the whole run is marked as such.
        for (const PhoneNode* n = object->referenceList(); n; n = n->next) {
            __lsan_ignore_object(n);
            const uint16_t* pitch = n->pitch;
            if (pitch)
                __lsan_ignore_object(pitch);
        }
        return object;
    };
    static mirelva::prosody::ProsodyExtractor* plain = prepare(false);
    static mirelva::prosody::ProsodyExtractor* shapedObject = prepare(true);
    return shaped ? *shapedObject : *plain;
}

// Analyses a recording of the voice's rate against the prepared reference: the result list, or
// null when the status says the extraction failed. Success must come with a list.
inline PhoneNode* extract(std::vector<int16_t> samples, bool shaped) {
    mirelva::prosody::ProsodyExtractor& object = preparedExtraction(shaped);
    object.replaceRecording(std::move(samples));
    PhoneNode* list = nullptr;
    if (object.execute(&list) != 0)
        return nullptr;
    if (!list)
        std::abort();
    return list;
}

}  // namespace fuzzing

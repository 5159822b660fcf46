// Feeds arbitrary bytes as 16-bit recording samples to the prosody extraction (noise reduction,
// voice activity, pitch, label alignment, the result list) against one reference made once, so
// that the time goes to the analysis rather than to synthesizing the reference again.
#include "fuzz/AnalysedSentence.h"
#include "platform/Folders.h"
#include "platform/Text.h"
#include "prosody/KestaObject.h"

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

mirelva::prosody::CKESTAObject& prepared() {
    static mirelva::prosody::CKESTAObject* object = [] {
        const std::string folder = mirelva::platform::programFolder() + "dic/";
        const std::string analysed = analysedSentence(u"こんにちは。");
        const std::string dictionary = folder + "mirelva22f_20140114b.vsd";
        const int16_t silence[2] = {};
        mirelva::prosody::ExtractionRequest request;
        request.dictionaryPath = dictionary.c_str();
        request.phoneticText = analysed.c_str();
        request.samples = silence;
        request.sampleBytes = sizeof silence;
        auto* o = new mirelva::prosody::CKESTAObject;
        if (o->prepare(request) != 0)
            std::abort();
        // The packed list keeps its pointers at unaligned offsets, where the leak checker does
        // not look for them: the list held for the whole run is marked as such.
        for (const PhoneNode* n = o->referenceList(); n; n = n->next) {
            __lsan_ignore_object(n);
            const uint16_t* pitch = n->pitch;
            if (pitch)
                __lsan_ignore_object(pitch);
        }
        return o;
    }();
    return *object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400000)
        return 0;
    std::vector<int16_t> samples(size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(data[2 * i] | data[2 * i + 1] << 8);
    mirelva::prosody::CKESTAObject& object = prepared();
    object.replaceRecording(std::move(samples));
    PhoneNode* list = nullptr;
    if (object.execute(&list) == 0) {
        if (!list)
            std::abort();
        mirelva::prosody::freeResultList(list);
    }
    return 0;
}

// Feeds arbitrary bytes as 16-bit recording samples to the prosody extraction (noise reduction,
// voice activity, pitch, label alignment, the result list) against one reference made once, so
// that many recordings are tried per second.
#include "engine/include/sabrel3.h"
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
        SABREL3_HANDLE e = nullptr;
        Sabrel3_create(&e);
        if (Sabrel3_loadDictionaryA(e, SABREL3_DIC_LANGUAGE,
                                    (folder + "wd2k07-20131212.DIC").c_str(), 0) != 0) {
            std::abort();
        }
        const std::string sentence = mirelva::platform::utf16ToCp932(u"こんにちは。");
        char* out = nullptr;
        int32_t bytes = 0;
        if (Sabrel3_analyzeTextA(e, sentence.c_str(), int32_t(sentence.size()), &out, &bytes, 0) !=
            0) {
            std::abort();
        }
        const std::string analysed(out, std::size_t(bytes));
        Sabrel3_freeString(out);
        Sabrel3_destroy(e);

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

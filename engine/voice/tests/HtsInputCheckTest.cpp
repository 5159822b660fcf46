/*
 * Tests the checks made before input reaches the HTS engine: single label shapes, label list size
 * and content, and voice files that are whole, cut short or damaged. Each damaged voice is written
 * into a temporary folder under a fixed name and checked in turn, and every one must be refused.
 * Label shapes are table-driven, and the length limit is probed at its exact edge.
 */
#include "engine/voice/HtsInputCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/voice/tests/VoiceTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::engine {
namespace {

using voicetest::loadLabels;

// One label and whether isUsableLabel must accept it.
struct LabelCase {
    const char* label;
    bool usable;
};

TEST(HtsInputCheck, LabelShapes) {
    const LabelCase cases[] = {
        {"a^b-c+d=e", true},
        {"xx^xx-sil+ky=o", true},
        {"sil^ky-o+o=w/A:0+1+3/B:xx-xx_xx/K:1+3-11", true},
        {"", false},
        {"hello", false},        // crashes the HTS engine
        {"abc/A:", false},       // crashes the HTS engine
        {"123", false},          // read as a time by the HTS engine; crashes it
        {"1^b-c+d=e", false},    // phoneme names are letters
        {"a^b-c+d", false},      // the identity part is incomplete
        {"a^b-c+d=e x", false},  // spaces separate times from labels in HTS input
        {"a^b-c+d=e\t", false},
        {"a^b-c+d=e/A:\x01", false},
        {"a^b-c+d=\xe3\x81\x82", false},
        {"a^b-longphoneme+d=e", false},
        {"a^^b-c+d=e", false},
    };
    for (const LabelCase& c : cases) {
        EXPECT_EQ(isUsableLabel(c.label), c.usable) << c.label;
    }
    // Ten characters of prefix plus kMaxLabelLength - 10 x's reach the limit exactly and pass;
    // kMaxLabelLength x's go past it and fail.
    EXPECT_TRUE(isUsableLabel("a^b-c+d=e/" + std::string(kMaxLabelLength - 10, 'x')));
    EXPECT_FALSE(isUsableLabel("a^b-c+d=e/" + std::string(kMaxLabelLength, 'x')));
}

TEST(HtsInputCheck, OpenJTalkLabelsAreUsable) {
    for (const char* name : {"kyou_wa_ii_tenki.lab", "ashita_no_asa.lab", "sumimasen.lab"}) {
        auto fixture = loadLabels(name);
        ASSERT_TRUE(fixture.ok) << name;
        std::string why;
        EXPECT_TRUE(checkLabels(fixture.labels, &why)) << name << ": " << why;
    }
}

TEST(HtsInputCheck, LabelListLimits) {
    std::string why;
    // An empty list fails, and so does one label over kMaxLabels, while exactly kMaxLabels passes.
    EXPECT_FALSE(checkLabels({}, &why));
    EXPECT_FALSE(checkLabels(std::vector<std::string>(kMaxLabels + 1, "a^b-c+d=e"), &why));
    EXPECT_TRUE(checkLabels(std::vector<std::string>(kMaxLabels, "a^b-c+d=e"), &why));
    // One bad label fails the whole list, and why names it by its zero-based index.
    EXPECT_FALSE(checkLabels({"a^b-c+d=e", "junk"}, &why));
    EXPECT_NE(why.find("label 1"), std::string::npos) << why;
}

TEST(HtsInputCheck, VoiceFiles) {
    mirelva::testsupport::TestFolder folder;
    ASSERT_TRUE(folder.valid());
    std::ifstream in(voicetest::voicePath(), std::ios::binary);
    const std::string voice((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(voice.size(), 100000u);
    std::string why;
    EXPECT_TRUE(checkHtsVoiceFile(voicetest::voicePath(), &why)) << why;

    // Cut anywhere, including inside the last tree (which the HTS engine itself loads).
    for (size_t keep :
         {size_t{0}, size_t{20}, size_t{500}, size_t{100000}, size_t{2000000}, voice.size() - 1}) {
        // Every prefix, from empty to all but the last byte, must be refused.
        std::string path = folder.write("cut.htsvoice", voice.substr(0, keep));
        EXPECT_FALSE(checkHtsVoiceFile(path, &why)) << keep;
    }
    std::string damagedHead = voice;
    // Overwrites the character right after the LF0 stream's PDF key, 16 characters on.
    damagedHead.replace(damagedHead.find("STREAM_PDF[LF0]:") + 16, 1, "x");
    std::string badRate = voice;
    // Overwrites the five characters after the sampling frequency key with a zero and spaces, so
    // the rate reads as zero.
    badRate.replace(badRate.find("SAMPLING_FREQUENCY:") + 19, 5, "0    ");
    // Zero bytes, a bare global header, the two edits above and the whole voice behind a foreign
    // file signature must all be refused.
    const std::string bad[] = {
        std::string(4096, '\0'), "[GLOBAL]\nSAMPLING_FREQUENCY:48000\n", damagedHead, badRate,
        "\x89PNG\r\n" + voice,
    };
    for (const std::string& contents : bad) {
        std::string path = folder.write("bad.htsvoice", contents);
        EXPECT_FALSE(checkHtsVoiceFile(path, &why)) << contents.substr(0, 30);
    }
    // A directory and a path that does not exist are refused too.
    EXPECT_FALSE(checkHtsVoiceFile(folder.path(), &why));
    EXPECT_FALSE(checkHtsVoiceFile(folder.file("missing.htsvoice"), &why));
}

}  // namespace
}  // namespace mirelva::engine

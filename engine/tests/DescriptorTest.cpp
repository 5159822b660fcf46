/*
 * Checks that writeDescriptor and readDescriptor round-trip a descriptor's header and values. It
 * also checks where the base pitch sits in the file and how a value is resolved as a path next to
 * the descriptor. The second test feeds readDescriptor damaged or mismatched files and expects
 * each one to be refused with an error message.
 */
#include "engine/Descriptor.h"

#include "platform/Profile.h"
#include "platform/testing/TestFolder.h"

#include <gtest/gtest.h>

using namespace mirelva::engine;
using mirelva::testsupport::TestFolder;

TEST(Descriptor, WritesTheHeaderAndReadsItBack) {
    TestFolder dir;
    Descriptor d;
    d.kind = 3;
    d.sampleRate = 22050;
    d.name = "tohoku-f01 neutral";
    d.basePitch64 = 180 * 64;
    d.values["voice"] = "../voices/v.htsvoice";
    ASSERT_TRUE(writeDescriptor(dir.file("x.vsd"), d));

    auto bytes = mirelva::platform::readWholeFile(dir.file("x.vsd"));
    ASSERT_TRUE(bytes);
    ASSERT_GE(bytes->size(), 128u);
    // The base pitch x 64 at byte 92, little-endian, as other readers of the file expect.
    EXPECT_EQ(uint8_t((*bytes)[92]) | uint8_t((*bytes)[93]) << 8, 180 * 64);
    EXPECT_EQ(bytes->substr(0, 4), "SB3D");

    std::string error;
    auto back = readDescriptor(dir.file("x.vsd"), 3, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->sampleRate, 22050u);
    EXPECT_EQ(back->name, d.name);
    EXPECT_EQ(back->basePitch64, 180 * 64);
    // The value is joined to the descriptor's folder as written, without removing the "..". A key
    // that is not there gives "".
    EXPECT_EQ(back->path("voice", dir.file("x.vsd")), dir.path() + "/../voices/v.htsvoice");
    EXPECT_EQ(back->path("missing", dir.file("x.vsd")), "");
}

TEST(Descriptor, RefusesDamagedFiles) {
    TestFolder dir;
    Descriptor good;
    good.kind = 3;
    good.sampleRate = 22050;
    ASSERT_TRUE(writeDescriptor(dir.file("good.vsd"), good));
    // Each damaged case below is derived from this valid header.
    std::string header = *mirelva::platform::readWholeFile(dir.file("good.vsd"));

    struct Case {
        const char* what;
        std::string bytes;
        int kind;
    } cases[] = {
        {"empty", "", 3},
        {"short", header.substr(0, 60), 3},
        {"wrong magic", "XXXX" + header.substr(4), 3},
        {"other kind", header, 1},
        {"bad entry", header + "no equals sign\n", 3},
        {"zero rate", header.substr(0, 8) + std::string(4, '\0') + header.substr(12), 3},
    };
    for (const auto& c : cases) {
        dir.write("bad.vsd", c.bytes);
        std::string error;
        // Each case must both fail and leave an error text. "other kind" is a valid file read with
        // kind 1, so the kind the caller asks for must match the stored one. "zero rate" zeroes
        // the four bytes from offset 8.
        EXPECT_FALSE(readDescriptor(dir.file("bad.vsd"), c.kind, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A missing file is refused, and a null error pointer is accepted.
    EXPECT_FALSE(readDescriptor(dir.file("missing.vsd"), 3, nullptr));
}

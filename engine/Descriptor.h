#pragma once

// The engine's dictionary descriptor files (the ".DIC", ".vsd", ".bin" and ".db" files of the
// program's dic/ folder). Each is a 128-byte little-endian header followed by UTF-8 text lines
// "key=value" naming the data it stands for, relative paths counted from the descriptor's own
// folder:
//   0   4  magic "SB3D"
//   4   2  format version (1)
//   6   2  kind (1 language, 3 wave, 5 prosody, 7 voice database)
//   8   4  sample rate of the engine's output in Hz (wave dictionaries; else 0)
//   12 80  display name, UTF-8, zero-padded
//   92  2  base pitch of the voice in Hz x 64 (wave dictionaries; else 0)
//   94 34  zero
// Keys: wave "voice" (an .htsvoice file) and "fragments" (the folder of onpen/<n>.wav);
// language "mecab" (a MeCab dictionary folder); prosody "intonation" (a scale, 1 = as the
// voice speaks); voice database "voices" (the voices folder).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mirelva::engine {

struct Descriptor {
    static constexpr size_t kHeaderSize = 128;

    int kind = 0;
    uint32_t sampleRate = 0;
    std::string name;
    uint16_t basePitch64 = 0;
    std::map<std::string, std::string> values;

    // A value's path made absolute against the descriptor's folder; empty when missing.
    std::string path(const std::string& key, const std::string& descriptorPath) const;
};

// Reads a descriptor; nullopt (with a message) when the file is missing, short, not a
// descriptor, of another kind than `expectedKind` (0 = any) or damaged.
std::optional<Descriptor> readDescriptor(const std::string& path, int expectedKind,
                                         std::string* error);

bool writeDescriptor(const std::string& path, const Descriptor& descriptor);

}  // namespace mirelva::engine

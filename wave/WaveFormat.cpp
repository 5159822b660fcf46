/*
 * Builds, serializes and parses the fmt chunk record of a RIFF wave file. pcm16() derives block
 * align and byte rate from the channel count and rate. toBytes() lays all seven fields out
 * little-endian at offsets 0 to 16 of an 18-byte array, and fromBytes() reads them back from the
 * same offsets, so a record passed through toBytes() then fromBytes() compares equal.
 */
#include "wave/WaveFile.h"

#include "wave/ByteOrder.h"

#include <algorithm>

namespace mirelva::wave {

WaveFormat WaveFormat::pcm16(uint16_t channels, uint32_t sampleRate) {
    WaveFormat format;
    format.formatTag = kPcm;
    format.channels = channels;
    format.sampleRate = sampleRate;
    // Each 16-bit sample takes two bytes, so stereo gives 4, and 44100 Hz stereo then gives 176400
    // bytes per second.
    format.blockAlign = static_cast<uint16_t>(channels * 2u);
    format.bytesPerSecond = sampleRate * format.blockAlign;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    return format;
}

std::array<uint8_t, WaveFormat::kSize> WaveFormat::toBytes() const {
    std::array<uint8_t, kSize> bytes{};
    writeLE16(&bytes[0], formatTag);
    writeLE16(&bytes[2], channels);
    writeLE32(&bytes[4], sampleRate);
    writeLE32(&bytes[8], bytesPerSecond);
    writeLE16(&bytes[12], blockAlign);
    writeLE16(&bytes[14], bitsPerSample);
    writeLE16(&bytes[16], extraSize);
    return bytes;
}

WaveFormat WaveFormat::fromBytes(const uint8_t* bytes, size_t size) {
    // Decoding from a zero-filled full record gives zeros for whatever the input lacks.
    std::array<uint8_t, kSize> full{};
    // Only the first kSize bytes are used: a 40-byte extensible record keeps its first 18, while a
    // 17-byte one leaves the high byte of extraSize zero.
    std::copy_n(bytes, std::min(size, kSize), full.begin());
    WaveFormat format;
    format.formatTag = readLE16(&full[0]);
    format.channels = readLE16(&full[2]);
    format.sampleRate = readLE32(&full[4]);
    format.bytesPerSecond = readLE32(&full[8]);
    format.blockAlign = readLE16(&full[12]);
    format.bitsPerSample = readLE16(&full[14]);
    format.extraSize = readLE16(&full[16]);
    return format;
}

bool WaveFormat::operator==(const WaveFormat& other) const {
    return formatTag == other.formatTag && channels == other.channels &&
           sampleRate == other.sampleRate && bytesPerSecond == other.bytesPerSecond &&
           blockAlign == other.blockAlign && bitsPerSample == other.bitsPerSample &&
           extraSize == other.extraSize;
}

}  // namespace mirelva::wave

// The MP3 stream encoder over LAME: one stream per process, guarded by one lock.
#include "document/vtmp3/VtMP3.h"

#include <lame/lame.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Samples handed to LAME per call; the output buffer follows LAME's worst-case estimate for it
// (1.25 bytes per sample + 7200), which also covers the flush and the "Info" frame.
constexpr int kChunkSamples = 4096;
constexpr size_t kMp3BufferBytes = kChunkSamples * 5 / 4 + 7200;
constexpr int kDefaultBitrate = 128;

struct Stream {
    lame_global_flags* lame = nullptr;
    std::FILE* file = nullptr;
    bool failed = false;
    std::vector<short> pcm;
    std::vector<unsigned char> mp3;
};

std::mutex g_lock;
Stream g_stream;

uint32_t readLe(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Whether the record describes 16-bit mono PCM; gives its sample rate.
bool isMonoPcm16(const void* record, int* sampleRate) {
    if (!record) {
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(record);
    const uint32_t tag = readLe(p, 2);
    const uint32_t channels = readLe(p + 2, 2);
    const uint32_t rate = readLe(p + 4, 4);
    const uint32_t byteRate = readLe(p + 8, 4);
    const uint32_t blockAlign = readLe(p + 12, 2);
    const uint32_t bits = readLe(p + 14, 2);
    if (tag != 1 || channels != 1 || bits != 16 || blockAlign != 2 || rate == 0 || rate > 1000000 ||
        byteRate != 2 * rate) {
        return false;
    }
    *sampleRate = int(rate);
    return true;
}

// UTF-16 to UTF-8; false for an empty text or an unpaired surrogate.
bool toUtf8(const char16_t* text, std::string* out) {
    if (!text || !*text) {
        return false;
    }
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// Writes what LAME produced; a negative count is LAME's own failure.
void writeOut(Stream& s, int produced) {
    if (produced < 0) {
        s.failed = true;
    } else if (produced > 0 &&
               std::fwrite(s.mp3.data(), 1, size_t(produced), s.file) != size_t(produced)) {
        s.failed = true;
    }
}

void reset(Stream& s) {
    if (s.lame) {
        lame_close(s.lame);
    }
    s.lame = nullptr;
    s.file = nullptr;
    s.failed = false;
}

}  // namespace

extern "C" {

VTMP3_API int MP3StreamEncode_Write_Start(const char16_t* path, const void* waveFormat18,
                                          int bitrateKbps, const void* id3) {
    std::lock_guard<std::mutex> lock(g_lock);
    Stream& s = g_stream;
    int sampleRate = 0;
    std::string utf8;
    if (s.lame || id3 != nullptr || !isMonoPcm16(waveFormat18, &sampleRate) ||
        !toUtf8(path, &utf8)) {
        return 0;
    }
    try {
        s.pcm.resize(kChunkSamples);
        s.mp3.resize(kMp3BufferBytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Everything LAME can refuse is settled before the file is made.
    s.lame = lame_init();
    if (!s.lame) {
        return 0;
    }
    const bool configured =
        lame_set_in_samplerate(s.lame, sampleRate) == 0 && lame_set_num_channels(s.lame, 1) == 0 &&
        lame_set_mode(s.lame, MONO) == 0 && lame_set_VBR(s.lame, vbr_off) == 0 &&
        lame_set_brate(s.lame, bitrateKbps > 0 ? bitrateKbps : kDefaultBitrate) == 0 &&
        lame_set_bWriteVbrTag(s.lame, 1) == 0;
    lame_set_write_id3tag_automatic(s.lame, 0);
    if (!configured || lame_init_params(s.lame) < 0) {
        reset(s);
        return 0;
    }
    s.file = std::fopen(utf8.c_str(), "wb");
    if (!s.file) {
        reset(s);
        return 0;
    }
    return 1;
}

VTMP3_API int MP3StreamEncode_Write(const void* samples, int bytes) {
    std::lock_guard<std::mutex> lock(g_lock);
    Stream& s = g_stream;
    if (!s.lame || s.failed || bytes < 0 || bytes % 2 != 0 || (bytes > 0 && !samples)) {
        return -1;
    }
    const auto* in = static_cast<const unsigned char*>(samples);
    const int total = bytes / 2;
    for (int done = 0; done < total && !s.failed;) {
        const int n = total - done < kChunkSamples ? total - done : kChunkSamples;
        for (int i = 0; i < n; ++i) {
            s.pcm[size_t(i)] = short(int16_t(readLe(in + 2 * (done + i), 2)));
        }
        // With one channel LAME reads only the first buffer.
        writeOut(s, lame_encode_buffer(s.lame, s.pcm.data(), s.pcm.data(), n, s.mp3.data(),
                                       int(s.mp3.size())));
        done += n;
    }
    return s.failed ? -1 : bytes;
}

VTMP3_API int MP3StreamEncode_Write_End(void) {
    std::lock_guard<std::mutex> lock(g_lock);
    Stream& s = g_stream;
    if (!s.lame) {
        return 0;
    }
    if (!s.failed) {
        writeOut(s, lame_encode_flush(s.lame, s.mp3.data(), int(s.mp3.size())));
    }
    if (!s.failed) {
        // LAME began the stream with an empty frame; the "Info" frame, complete only now,
        // takes its place.
        const size_t tag = lame_get_lametag_frame(s.lame, s.mp3.data(), s.mp3.size());
        if (tag > s.mp3.size()) {
            s.failed = true;
        } else if (tag > 0) {
            s.failed = std::fseek(s.file, 0, SEEK_SET) != 0 ||
                       std::fwrite(s.mp3.data(), 1, tag, s.file) != tag;
        }
    }
    const bool closed = std::fclose(s.file) == 0;
    const bool ok = closed && !s.failed;
    reset(s);
    return ok ? 1 : 0;
}

}  // extern "C"

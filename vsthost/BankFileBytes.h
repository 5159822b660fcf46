/*
 * Bounds-checked reading and writing of 32-bit values in both byte orders. Reader walks a
 * string_view with a cursor that moves only when a read succeeds, and the put functions append
 * four bytes to a std::string. The fits helper checks an element count against the bytes left
 * before a caller reads that many elements.
 */
#pragma once

// Byte-level helpers shared by the bank/program file, state record and plug-in list code:
// a bounds-checked reader over outside bytes and appenders for both byte orders.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace mirelva::vsthost::bytes {

// Reads from a byte span; every read checks the remaining size first, and a failed read leaves
// the position where it was.
class Reader {
  public:
    explicit Reader(std::string_view data) : m_data(data) {}

    size_t position() const { return m_pos; }
    // Cannot underflow, since m_pos only moves after a check that enough bytes remain.
    size_t remaining() const { return m_data.size() - m_pos; }

    bool skip(size_t count) {
        if (count > remaining()) {
            return false;
        }
        m_pos += count;
        return true;
    }

    bool bytes(size_t count, std::string_view& out) {
        if (count > remaining()) {
            return false;
        }
        out = m_data.substr(m_pos, count);
        m_pos += count;
        return true;
    }

    // substr stops at the end of the data, so a tail shorter than the expected magic compares
    // unequal instead of failing: with 2 bytes left, a 4-byte magic never matches.
    bool magic(std::string_view expected) {
        if (m_data.substr(m_pos, expected.size()) != expected) {
            return false;
        }
        m_pos += expected.size();
        return true;
    }

    bool u32be(uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        // The first byte is the most significant: bytes 00 00 01 02 give 258.
        out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_pos += 4;
        return true;
    }

    bool u32le(uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_pos);
        // The first byte is the least significant: bytes 00 00 01 02 give 0x02010000.
        out = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
        m_pos += 4;
        return true;
    }

    bool i32be(int32_t& out) {
        uint32_t v = 0;
        if (!u32be(v)) {
            return false;
        }
        // Values above INT32_MAX wrap on two's-complement targets, so 0xFFFFFFFF gives -1.
        out = static_cast<int32_t>(v);
        return true;
    }

    bool i32le(int32_t& out) {
        uint32_t v = 0;
        if (!u32le(v)) {
            return false;
        }
        out = static_cast<int32_t>(v);
        return true;
    }

    bool f32be(float& out) {
        uint32_t v = 0;
        if (!u32be(v)) {
            return false;
        }
        // memcpy moves the bit pattern into the float without breaking aliasing rules; this relies
        // on float being four bytes.
        std::memcpy(&out, &v, sizeof out);
        return true;
    }

  private:
    std::string_view m_data;
    size_t m_pos = 0;
};

// The most significant byte goes first; each cast keeps only the low 8 bits of the shifted value.
inline void putU32be(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

inline void putU32le(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 24));
}

inline void putI32be(std::string& out, int32_t v) {
    putU32be(out, static_cast<uint32_t>(v));
}
inline void putI32le(std::string& out, int32_t v) {
    putU32le(out, static_cast<uint32_t>(v));
}

inline void putF32be(std::string& out, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    putU32be(out, bits);
}

// Whether `count` elements of `elementSize` bytes fit in `available` bytes (no overflow).
inline bool fits(uint64_t count, uint64_t elementSize, size_t available) {
    // Dividing avoids the overflow that count * elementSize could cause. Example: count 10, size 4
    // and 39 bytes available gives 39 / 4 = 9, so it does not fit. A zero element size always
    // fits.
    return elementSize == 0 || count <= available / elementSize;
}

}  // namespace mirelva::vsthost::bytes

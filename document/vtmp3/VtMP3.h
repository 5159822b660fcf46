/* libVtMP3: writes 16-bit PCM samples to an MP3 file as they arrive, through LAME.
 *
 * One encoder stream exists at a time in a process: a start while a stream is open fails, and
 * the three calls take one lock, so they may come from any thread but never interleave. The
 * calls return status codes and never throw.
 *
 * The output is MPEG audio at a constant bit rate, preceded by a LAME "Info" frame that gives
 * decoders the encoder delay and the padding of the last frame, so a decoder that reads it
 * returns exactly the samples given. No ID3 tag is written.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define VTMP3_API __attribute__((visibility("default")))
#else
#define VTMP3_API
#endif

/* Creates (or replaces) the file at `path` (UTF-16, zero-terminated) and starts a stream.
 * `waveFormat18` points to an 18-byte little-endian wave format record; it must describe 16-bit
 * PCM with one channel (format tag 1, block alignment 2, bytes per second twice the rate) at a
 * sample rate LAME encodes. `bitrateKbps` is the constant bit rate in kbit/s (the editor passes
 * 128; 0 or less means 128). `id3` stands for an ID3v2 tag record and must be null; a tag is
 * never written. Returns non-zero when the file is open and samples are accepted, 0 on any
 * failure (then no stream is open and no file was made). */
VTMP3_API int MP3StreamEncode_Write_Start(const char16_t* path, const void* waveFormat18,
                                          int bitrateKbps, const void* id3);

/* Encodes `bytes` bytes of 16-bit little-endian samples (a whole number of samples; `samples`
 * needs no alignment). Returns `bytes` when they were encoded and what they produced was
 * written; -1 when no stream is open, the length is negative or odd, or the encoder or the file
 * failed. Once the encoder or the file has failed, every further write fails too. */
VTMP3_API int MP3StreamEncode_Write(const void* samples, int bytes);

/* Encodes what LAME still holds, writes the final frames and the "Info" frame, closes the file
 * and ends the stream. Returns 1 when every write of the stream and the close succeeded, 0 when
 * something failed (the file stays as far as it was written) or no stream was open. */
VTMP3_API int MP3StreamEncode_Write_End(void);

#ifdef __cplusplus
}
#endif

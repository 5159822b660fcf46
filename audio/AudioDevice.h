// The two audio device interfaces of the editor: an output stream fed with buffers that the
// device gives back once played, and an input stream that gives back buffers once filled.
// Backends: PortAudio's default devices, and a null device that runs at real-time pace on its
// own thread (for tests and machines without sound).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mirelva::audio {

// Interleaved signed 16-bit PCM.
struct PcmFormat {
    int channels = 2;
    int sampleRate = 44100;

    int bytesPerFrame() const { return channels * 2; }
};

// A buffer lent to a device. The owner allocates the data; the device plays (or fills) `length`
// bytes from (into) it and hands the same record back.
struct DeviceBuffer {
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;  // bytes allocated at `data`
    std::uint32_t length = 0;    // bytes to play; for input, bytes recorded
    std::intptr_t user = 0;      // the owner's word, untouched by the device
};

class OutputClient {
  public:
    virtual ~OutputClient() = default;
    // A queued buffer has been played. Runs on the device's own thread; it may queue buffers
    // again (also this one), and must not block for long.
    virtual void bufferDone(DeviceBuffer& buffer) = 0;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Opens the device for the format (closing it first if open); false when it cannot be
    // opened (nothing else may then be called but close). The device starts paused.
    virtual bool open(const PcmFormat& format, OutputClient& client) = 0;
    // Appends a buffer to the device's queue; buffers play in queue order without gaps. A
    // buffer of length 0 comes back at once, after those queued before it.
    virtual void queue(DeviceBuffer& buffer) = 0;
    // Halts playback where it is, within a buffer / goes on from there. Both are cheap and
    // take effect within a few milliseconds; reset() leaves the paused state as it is.
    virtual void pause() = 0;
    virtual void restart() = 0;
    // Stops playing and forgets every queued buffer without giving it back. Waits for a
    // bufferDone running on the device's thread, so the buffers may be freed once it returns;
    // it may also be called from inside bufferDone.
    virtual void reset() = 0;
    // Resets and closes; no callback runs after close returns. Not to be called from inside
    // bufferDone.
    virtual void close() = 0;
};

class InputClient {
  public:
    virtual ~InputClient() = default;
    // A buffer has been filled (`length` bytes). Runs on the device's own thread; the client
    // gives it back with addBuffer to keep recording.
    virtual void bufferFilled(DeviceBuffer& buffer) = 0;
};

class AudioInput {
  public:
    virtual ~AudioInput() = default;
    // Opens the device for the format; false when the device cannot record it.
    virtual bool open(const PcmFormat& format, InputClient& client) = 0;
    // Lends a buffer to be filled (in the order lent).
    virtual void addBuffer(DeviceBuffer& buffer) = 0;
    virtual void start() = 0;
    // Stops recording and forgets the lent buffers; no callback runs after stop returns (a
    // bufferFilled running on another thread is waited for; stop may also be called from
    // inside bufferFilled). start() records again into buffers lent afterwards.
    virtual void stop() = 0;
    // Stops and closes. Not to be called from inside bufferFilled.
    virtual void close() = 0;
};

// Options of the null devices. A pace that is not positive counts as 1.
struct NullOutputOptions {
    double pace = 1.0;  // 1.0 = real time; 2.0 = twice as fast
    // When set, everything played is written to this WAV file in the opened format: each open
    // creates it anew (open fails when it cannot) and close finishes it. A partial frame at the
    // very end is left out.
    std::string captureFile;
};

struct NullInputOptions {
    double pace = 1.0;
    // A WAV file played in as the microphone, then silence; silence throughout when empty. It
    // must be 16-bit PCM at the opened rate (open fails otherwise); a mono file fills every
    // channel, a stereo file recorded in mono gives the mean of its two channels. While no
    // buffer is lent the file waits, so nothing of it is lost between buffers.
    std::string microphoneFile;
    bool stereoOnly = false;  // refuses 1-channel formats, as some devices do
};

std::unique_ptr<AudioOutput> createNullOutput(const NullOutputOptions& options);
std::unique_ptr<AudioInput> createNullInput(const NullInputOptions& options);
std::unique_ptr<AudioOutput> createPortAudioOutput();
std::unique_ptr<AudioInput> createPortAudioInput();

// The devices the editor uses. With MIRELVA_AUDIO=null the null devices (MIRELVA_AUDIO_CAPTURE
// names a WAV file for what is played, MIRELVA_AUDIO_MICROPHONE a WAV file to record from);
// otherwise PortAudio's default devices. An output that cannot be opened falls back to a null
// output, so that playback runs its course; an input does not (recording then tells the user).
std::unique_ptr<AudioOutput> createAudioOutput();
std::unique_ptr<AudioInput> createAudioInput();

}  // namespace mirelva::audio

#pragma once

#include "audio/AudioDevice.h"
#include "audio/LevelMeter.h"
#include "dsp/SampleRateConverter.h"
#include "platform/Prompter.h"
#include "wave/WaveFile.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mirelva::audio {

// A counting semaphore (mutex and condition variable) whose waiters can also be sent away.
class CountingSemaphore {
  public:
    explicit CountingSemaphore(int maximum) : m_maximum(maximum) {}

    // Adds one; false (nothing added) at the maximum.
    bool release();
    // Takes one, waiting for it; false once interrupt() has been called.
    bool acquire();
    // Ends every present and future acquire().
    void interrupt();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    int m_maximum;
    bool m_interrupted = false;
};

// The engine of the recording dialog: it records the default input at 44100 Hz (mono, else
// stereo), feeds the level meter from the moment it is made, and, while recording, writes the
// input as a mono 16-bit 22050 Hz wave file framed by 200 ms of silence on each side.
//
// Three threads meet here: the dialog's (every public call), the device's (bufferFilled) and
// the writer thread. The device copies each filled buffer into a ring of 32 slots and signals
// the writer; the writer converts slots and appends them to the file while recording. The file
// and the converter are guarded by one lock, shared between the writer and start/stop.
class Recorder : private InputClient {
  public:
    static constexpr int kInputRate = 44100;
    static constexpr int kFileRate = 22050;
    static constexpr std::uint32_t kBufferBytes = 2048;
    static constexpr int kDeviceBuffers = 8;
    static constexpr int kRingSlots = 32;
    static constexpr std::uint32_t kSilenceBytes = 8820;  // 200 ms at 22050 Hz mono

    static constexpr const char* kStartText = "録音開始";
    static constexpr const char* kStopText = "録音停止";
    static constexpr const char* kStopBeforeClosingMessage =
        "録音を停止してからダイアログを閉じてください。";

    // Opens `input` for 44100 Hz 16-bit mono, else stereo, lends it the device buffers and
    // starts it; the meter runs from then on. A device that opens in neither format leaves the
    // recorder usable: recordings then hold only the two silences (see deviceOpened()).
    // `filePath` is the file every recording (re)writes.
    Recorder(std::unique_ptr<AudioInput> input, std::string filePath);
    // Stops the device, finishes a recording still running as stop() does, ends the writer
    // thread and closes the device.
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Whether the device opened; when not, the caller tells the user that nothing can be
    // recorded.
    bool deviceOpened() const { return m_inputChannels != 0; }
    // 1 or 2, the channels the device was opened with; 0 without a device.
    int inputChannels() const { return m_inputChannels; }
    const std::string& filePath() const { return m_filePath; }

    // Starts a recording: creates (replaces) the file with its leading silence and resets the
    // recorded count. False, with no recording running, when already recording or the file
    // cannot be written.
    bool start();
    // Ends the recording: writes what the device has delivered so far, the converter's
    // remaining output and the trailing silence, and closes the file. False when not
    // recording or when any write failed (the file is then no usable recording).
    bool stop();
    bool isRecording() const { return m_recording.load(); }
    // Whether the last recording was finished and written without error.
    bool hasRecording() const { return m_hasRecording.load(); }

    // Input samples (all channels) written during the current or last recording.
    std::uint64_t recordedSamples() const { return m_recordedSamples.load(); }
    // The recorded time, "%02d:%02d:%02d.%02d".
    std::string elapsedText() const;
    // The meter level 0 … 255 of the most recently fed input sample; 0 before any input.
    int meterLevel() const;
    // Device buffers that found the ring full and were left out of the recording.
    std::uint64_t droppedBuffers() const { return m_droppedBuffers.load(); }

    // The dialog's buttons and closing.
    const char* recordButtonText() const { return isRecording() ? kStopText : kStartText; }
    // OK: only once a recording is finished, and not while recording.
    bool okEnabled() const { return !isRecording() && hasRecording(); }
    bool canClose() const { return !isRecording(); }
    // Cancel or the close box: while recording, tells the user to stop first and returns false
    // (the dialog stays open); otherwise deletes the file and returns true.
    bool cancel(platform::Prompter& prompter);

  private:
    struct Slot {
        std::array<std::uint8_t, kBufferBytes> data;
        std::uint32_t bytes = 0;
    };

    void openDevice();
    void bufferFilled(DeviceBuffer& buffer) override;
    void writerLoop();
    // Under m_lock: takes every slot the device has filled so far. The writer, start() and
    // stop() all take slots this way, so a semaphore count is only a wake-up: a count whose
    // slot was already taken finds nothing to do.
    void takePending();
    // Under m_lock: converts the slot at the read index and appends it while recording, then
    // moves the read index on.
    void takeSlot();
    // Under m_lock: appends `count` converter outputs to the file.
    void appendConverted(std::size_t count);

    std::unique_ptr<AudioInput> m_input;
    const std::string m_filePath;
    int m_inputChannels = 0;

    std::vector<std::uint8_t> m_bufferMemory;
    std::array<DeviceBuffer, kDeviceBuffers> m_buffers{};

    std::vector<Slot> m_ring;
    std::atomic<std::uint64_t> m_writeIndex{0};  // moved on by the device
    std::atomic<std::uint64_t> m_readIndex{0};   // moved on under m_lock
    CountingSemaphore m_slotsReady{kRingSlots};
    std::atomic<std::uint64_t> m_droppedBuffers{0};

    LevelMeter m_meter;
    std::atomic<std::uint64_t> m_meterCount{0};

    mutable std::mutex m_lock;  // the fields below
    wave::WaveWriter m_file;    // open exactly while recording
    dsp::SampleRateConverter m_converter;
    std::vector<float> m_mono;
    std::vector<float> m_converted;
    std::vector<std::int16_t> m_samples;
    bool m_converterFailed = false;
    std::atomic<bool> m_recording{false};  // set with m_file, read without the lock
    std::atomic<bool> m_hasRecording{false};

    std::atomic<std::uint64_t> m_recordedSamples{0};
    std::thread m_writer;
};

}  // namespace mirelva::audio

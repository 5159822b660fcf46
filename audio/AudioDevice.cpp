// The editor's choice of audio devices: the environment picks the null devices, otherwise
// PortAudio, with a null output standing in when no output device can be opened.
#include "audio/AudioDevice.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace mirelva::audio {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool nullDevicesChosen() {
    return environment("MIRELVA_AUDIO") == "null";
}

// Opens PortAudio's default output, or a real-time null output when that fails, so that
// playback runs its course (and its position moves) on a machine without sound.
class FallbackOutput final : public AudioOutput {
  public:
    ~FallbackOutput() override { close(); }

    bool open(const PcmFormat& format, OutputClient& client) override {
        close();
        std::unique_ptr<AudioOutput> device = createPortAudioOutput();
        if (!device->open(format, client)) {
            device->close();
            device = createNullOutput(NullOutputOptions{});
            if (!device->open(format, client)) {
                return false;
            }
        }
        m_device = std::move(device);
        return true;
    }
    void queue(DeviceBuffer& buffer) override {
        if (m_device) {
            m_device->queue(buffer);
        }
    }
    void pause() override {
        if (m_device) {
            m_device->pause();
        }
    }
    void restart() override {
        if (m_device) {
            m_device->restart();
        }
    }
    void reset() override {
        if (m_device) {
            m_device->reset();
        }
    }
    void close() override {
        if (m_device) {
            m_device->close();
            m_device.reset();
        }
    }

  private:
    std::unique_ptr<AudioOutput> m_device;
};

}  // namespace

std::unique_ptr<AudioOutput> createAudioOutput() {
    if (nullDevicesChosen()) {
        NullOutputOptions options;
        options.captureFile = environment("MIRELVA_AUDIO_CAPTURE");
        return createNullOutput(options);
    }
    return std::make_unique<FallbackOutput>();
}

std::unique_ptr<AudioInput> createAudioInput() {
    if (nullDevicesChosen()) {
        NullInputOptions options;
        options.microphoneFile = environment("MIRELVA_AUDIO_MICROPHONE");
        return createNullInput(options);
    }
    return createPortAudioInput();
}

}  // namespace mirelva::audio

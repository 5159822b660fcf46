#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mirelva::prosody {

// How one channel's spectral subtraction runs. The recording front end uses
// forRate(); the label alignment uses its own fixed set-up (FFT 1024, hop 128, the quietest
// 5 % of frames as noise, the whole signal in one pass).
struct NoiseReductionSetup {
    int fftSize = 1024;
    int hop = 128;
    int noisePercent = 50;     // share of the non-silent frames, quietest first, taken as noise
    double floorFactor = 0.1;  // the noise estimate is multiplied by biasFactor + floorFactor
    double biasFactor = 2.0;
    std::size_t blockSamples = 0;  // samples per independent block; 0: the whole input at once

    // n by rate (512 up to 8000 Hz, 1024 up to 16000, 2048 up to 32000, 4096 above), hop n/8,
    // blocks of n × 200 samples, 50 % noise frames, floor factor of mode 3.
    static NoiseReductionSetup forRate(int rate);
};

// One 16-bit channel of spectral subtraction: learn the noise from the quiet frames, then
// subtract it. The FFT, window and noise buffers are allocated at set-up; process() sizes its
// overlap-add buffer to the block it works on (at most blockSamples + fftSize values), so a short
// recording does not pay for a long block. The constructor throws std::invalid_argument
// for a set-up other than a power-of-two FFT of at least 64 points, a hop of 1 … fftSize and a
// noisePercent of 0 … 100, and std::bad_alloc when memory runs out.
class ChannelNoiseReducer {
  public:
    explicit ChannelNoiseReducer(const NoiseReductionSetup& setup);
    ~ChannelNoiseReducer();

    // Floor factor by mode: 0 → 1.0, 1 → 0.5, 2 → 0.2, 3 → 0.1, 4 → 0.05, 5 → 0.0. Returns false
    // for another mode.
    bool setMode(int mode);
    // 0, or −2 when there are fewer than fftSize samples. The estimate is scaled by
    // biasFactor + the floor factor of the mode set at this time.
    int learnNoise(const int16_t* samples, std::size_t count);
    // 0, −4 before any noise was learnt, −1 when memory runs out. `out` gets count samples.
    // Each block of blockSamples stands alone (the samples around it count as 0).
    int process(const int16_t* samples, std::size_t count, std::vector<int16_t>& out);

    bool ready() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The byte-level front: 8- or 16-bit, mono or stereo, 5000 … 48000 Hz, one processor per
// channel. create() returns 0, −2 for an unsupported format, −3 when a processor cannot be set
// up.
class NoiseReducer {
  public:
    NoiseReducer();
    ~NoiseReducer();
    int create(int rate, int channels, int bits);
    int setMode(int mode);  // 0 or −2
    // Both split stereo into channels and widen 8-bit samples; process packs the result back
    // into the same layout. Trailing bytes of an incomplete frame are ignored. learnNoise
    // returns −1 before create(); process returns −4 until noise was learnt. Both return −1
    // when memory runs out.
    int learnNoise(const void* data, std::size_t bytes);
    int process(const void* data, std::size_t bytes, std::vector<uint8_t>& out);
    void destroy();

  private:
    std::vector<std::vector<int16_t>> split(const void* data, std::size_t bytes) const;
    int processChannels(const void* data, std::size_t bytes, std::vector<uint8_t>& out);

    int m_rate = 0;
    int m_channels = 0;
    int m_bits = 0;
    std::unique_ptr<ChannelNoiseReducer> m_processors[2];
};

}  // namespace mirelva::prosody

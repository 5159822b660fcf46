// The pitch/time core library libVtPT.so: the C interface the formant plug-in Quellin loads
// from its own folder at run time. The plug-in resolves the six entry points by name with dlsym.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A core instance; null for a failed creation.
typedef void* PitchTimeCoreHandle;

// Fills `frames` frames of each of the two float channels at `channels` with the next input
// and returns the frames given. Called from inside PitchTimeCoreProcess on the caller's thread.
typedef int (*PitchTimeReadCallback)(float** channels, int frames, void* user);

// Property ids.
#define PITCH_TIME_PROPERTY_100 100  /* set to 1.0 after creation */
#define PITCH_TIME_FORMANT_RATIO 102 /* 0.5 .. 2.0; 1.0 leaves the formants as they are */
#define PITCH_TIME_PROPERTY_104 104  /* set to 4096.0 after creation */

// `a` = 200 and `b` = 300 are fixed creation values (accepted, not used); `channels` is 2.
// Null for other channel counts, a sample rate outside 8000 .. 768000 Hz or no callback.
PitchTimeCoreHandle PitchTimeCoreCreate(int a, int b, int channels, float sampleRate,
                                        PitchTimeReadCallback read, void* user);
void PitchTimeCoreDestroy(PitchTimeCoreHandle core);
void PitchTimeCoreSetProperty(int id, double value, PitchTimeCoreHandle core);
double PitchTimeCoreGetProperty(int id, PitchTimeCoreHandle core);
// Clears the processing state (mode 1); other modes do nothing.
void PitchTimeCoreReset(int mode, PitchTimeCoreHandle core);
// Writes at most `frames` processed frames into both channels and returns how many it wrote;
// input comes only through the read callback. Output frame n is input frame n processed: the
// core adds no latency of its own, and to do so it reads ahead of its output, never more than
// 16384 frames beyond the total frames asked for since creation or the last reset. It returns
// fewer frames only when the callback gives fewer than asked; the rest of the block is zeroed.
int PitchTimeCoreProcess(float** channels, int frames, PitchTimeCoreHandle core);

#ifdef __cplusplus
}
#endif

/*
 * Runs the effect: it loads an external pitch/time core library and feeds it host audio through a
 * delay ring. It also keeps three banks of program records. Host and panel calls change parameters
 * through setParameter, which stores atomics for the audio thread and mirrors each value into the
 * current working record; a formant change bumps a generation counter that the audio thread hands
 * on to the core. The audio path only tries the recursive lock and outputs silence while a rebuild
 * holds it. m_working holds edits, m_stored what was last saved or loaded, and m_factory the
 * records used by restore.
 */
#include "formantfx/FormantShifter.h"

#include "formantfx/panel/PanelLayout.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formantfx/FormantBankFile.h"

namespace mirelva::formantfx {

using namespace vsthost;

namespace {

// Creation values and properties handed to the core.
constexpr int kCoreCreateA = 200;
constexpr int kCoreCreateB = 300;
constexpr int kCoreResetMode = 1;
constexpr int kPropertyFormantRatio = PITCH_TIME_FORMANT_RATIO;
constexpr int kProperty100 = PITCH_TIME_PROPERTY_100;
constexpr int kProperty104 = PITCH_TIME_PROPERTY_104;
constexpr double kProperty100Value = 1.0;
constexpr double kProperty104Value = 4096.0;

// Cut from a path the host reports for the folder in locatePluginFolder.
constexpr const char* kPluginFileName = "Quellin.so";
// Longest folder text taken from the host.
constexpr std::size_t kMaxHostPath = 4096;

// Slots of the four-entry peak arrays. Input peaks come from copyIntoRing after the input gain;
// output peaks come from gainAndPeak after the output gain.
enum Peak { kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3 };

// A null buffer or a count of zero or less does nothing. Callers may pass computed counts such as
// `silent`, which is 0 once the delay line is full.
void zero(float* data, std::int32_t frames) {
    if (data && frames > 0)
        std::memset(data, 0, static_cast<std::size_t>(frames) * sizeof(float));
}

// Multiplies by `gain` and raises `peak` to the largest absolute value.
void gainAndPeak(float* data, std::int32_t frames, float gain, float& peak) {
    // The peak is taken after the gain, so the meter shows what leaves the effect.
    for (std::int32_t i = 0; i < frames; ++i) {
        data[i] *= gain;
        peak = std::max(peak, std::fabs(data[i]));
    }
}

// The folder of the shared object this code is in, with a trailing '/'.
std::string ownFolder() {
    // dladdr on a function of this object reports the path of the shared object holding it.
    // realpath resolves links so the folder is where the file really lives; when realpath fails,
    // the unresolved path is kept.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&FormantShifter::readInput), &info) == 0 ||
        !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    if (char* real = ::realpath(info.dli_fname, nullptr)) {
        path = real;
        std::free(real);
    }
    // A path without a slash gives an empty folder, which loadCoreLibrary treats as unknown.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// What the panel asks of the effect: parameter changes reported to the host as edits, the
// program operations and the meters.
class FormantShifter::PanelLink final : public panel::PanelHost {
  public:
    // Holds a reference to the effect. The destructor destroys the panel first, so no panel call
    // outlives the effect.
    explicit PanelLink(FormantShifter& fx) : m_fx(fx) {}

    float parameterValue(std::int32_t index) const override { return m_fx.getParameter(index); }
    std::string parameterText(std::int32_t index) const override {
        char text[kParamStringSize] = {};
        m_fx.parameterDisplay(index, text, sizeof text);
        return text;
    }
    double parameterDisplayValue(std::int32_t index) const override {
        return displayValue(index, m_fx.getParameter(index));
    }
    void beginGesture(std::int32_t index) override { m_fx.callHost(audioMasterBeginEdit, index); }
    // Sets the parameter, then reports the same normalized value as an automation edit so the host
    // records what the effect now uses.
    void setFromControl(std::int32_t index, float normalized) override {
        m_fx.setParameter(index, normalized);
        m_fx.callHost(audioMasterAutomate, index, 0, nullptr, normalized);
    }
    void endGesture(std::int32_t index) override { m_fx.callHost(audioMasterEndEdit, index); }
    // Turns a typed display value back into a normalized value. Formant clamps cents to ±1200; the
    // gains convert dB to a gain clamped to 0.001..maximum. Typing −6 dB for Input gives gain 0.5,
    // normalized (0.5 − 0.001) / 0.999 ≈ 0.4995. The edit is wrapped in a begin/end gesture, so
    // the host sees a complete edit.
    void setFromDisplayValue(std::int32_t index, double value) override {
        float normalized = 0.0f;
        if (index == kParamFormant) {
            normalized = normalize(index, std::clamp(value, -1200.0, 1200.0));
        } else {
            const double top = kParameterRanges[index].maximum;
            normalized = normalize(index, std::clamp(double(gainFromDb(value)), 0.001, top));
        }
        beginGesture(index);
        setFromControl(index, normalized);
        endGesture(index);
    }
    // When `restoreFactory` is set, the current program is then replaced by its factory record,
    // whose own ON/OFF value takes the place of the one just set.
    void setPower(bool on, bool restoreFactory) override {
        beginGesture(kParamOnOff);
        setFromControl(kParamOnOff, on ? 1.0f : 0.0f);
        endGesture(kParamOnOff);
        if (restoreFactory)
            m_fx.restoreFactoryProgram();
    }
    bool programModified() const override { return m_fx.isProgramModified(); }
    void revertProgram() override { m_fx.revertProgram(); }
    std::int32_t currentProgram() const override { return m_fx.currentProgram(); }
    std::int32_t programCount() const override { return kNumPrograms; }
    std::string programName(std::int32_t program) const override {
        const char* name = m_fx.programName(program);
        return name ? name : "";
    }
    void loadProgramIntoCurrent(std::int32_t program) override {
        m_fx.loadProgramIntoCurrent(program);
    }
    bool savePreset(std::int32_t slot, const std::string& name) override {
        return m_fx.savePreset(slot, name.c_str());
    }
    // Returns false when no block has run since `*counter` was taken. Otherwise it updates
    // `*counter`, so each block's peaks are handed out once.
    bool newMeters(std::int32_t* counter, float peaks[4]) const override {
        const std::int32_t now = m_fx.blockCounter();
        if (now == *counter || now == 0xFFFF)
            return false;
        *counter = now;
        const Meters m = m_fx.meters();
        peaks[0] = m.inputLeft;
        peaks[1] = m.inputRight;
        peaks[2] = m.outputLeft;
        peaks[3] = m.outputRight;
        return true;
    }

  private:
    FormantShifter& m_fx;
};

FormantShifter::FormantShifter(HostCallback host)
    : VstPlugin(host, vstplugin::VstPluginInfo{kUniqueId, 1, kNumPrograms, kParamCount, kChannels,
                                               kChannels, true}) {
    // All three banks start as "Empty" records until open reads the bank files.
    fillEmpty(m_working);
    fillEmpty(m_stored);
    fillEmpty(m_factory);
    for (auto& ring : m_ring)
        ring.assign(static_cast<std::size_t>(m_ringLength), 0.0f);
    // Four planes of one block each, used by processDouble: two for the converted inputs, two for
    // the outputs.
    m_doubleScratch.assign(static_cast<std::size_t>(4 * m_blockSize), 0.0f);
    m_presetFolder = resolvePresetFolder();
    // Output's normalized value starts at unity gain, so getParameter reports 0 dB before any
    // program is applied.
    m_output.store(normalize(kParamOutput, 1.0), std::memory_order_relaxed);
    // The double-precision entry exists, but its flag is not set.
    effect()->flags |= effFlagsCanMono | effFlagsHasEditor;
    m_panelLink = std::make_unique<PanelLink>(*this);
    m_panel = std::make_unique<panel::X11Panel>(*m_panelLink);
    // ERect is top, left, bottom, right, so the panel height goes in the third field and the width
    // in the fourth.
    m_editorRect = {0, 0, std::int16_t(panel::kPanelHeight), std::int16_t(panel::kPanelWidth)};
    effect()->processDoubleReplacing = &FormantShifter::processDoubleProc;
    effect()->initialDelay = m_latency;
    // resume sets ON/OFF to 1. No core exists yet, so its reset is skipped.
    resume();
}

FormantShifter::~FormantShifter() {
    // The panel goes first so no panel callback reaches a half-destroyed effect. The core is
    // destroyed under the lock and before the library is unloaded, since the destroy entry lives
    // in that library.
    m_panel.reset();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_core && m_library.destroy)
        m_library.destroy(m_core);
    m_core = nullptr;
    m_library.unload();
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void FormantShifter::open() {
    // The order matters: the library path and the bank files are built from the folder found here.
    // The core is created with the current block size and rate before any program is applied.
    locatePluginFolder();
    loadCoreLibrary();
    applyBlockSize(m_blockSize);
    applySampleRate(m_sampleRate);
    setProgram(0);
    // Gives m_stored a baseline even if readBanks finds no user bank.
    m_stored = m_working;
    readBanks();
}

void FormantShifter::locatePluginFolder() {
    std::string folder;
    // The host's answer is capped at kMaxHostPath characters by strnlen. Without one, the folder
    // of this shared object is used.
    const auto* host = reinterpret_cast<const char*>(callHost(audioMasterGetDirectory));
    if (host && host[0] != '\0')
        folder.assign(host, strnlen(host, kMaxHostPath));
    else
        folder = ownFolder();
    // Some hosts answer with the plug-in file itself.
    const std::size_t at = folder.find(kPluginFileName);
    // Cuts from the file name to the end, so "/x/Quellin.so" becomes "/x/".
    if (at != std::string::npos)
        folder.erase(at);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    m_pluginFolder = folder;
}

void FormantShifter::loadCoreLibrary() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The library is loaded once; later opens keep it.
    if (m_library.loaded())
        return;
    const std::string path = m_pluginFolder + kVtPTFileName;
    std::string error = "the plug-in folder is unknown";
    // `error` keeps its default text only when the folder is empty; otherwise load fills it. A
    // failure is only reported. The effect then runs without a core, and processPiece passes the
    // delayed input through.
    if (m_pluginFolder.empty() || !m_library.load(path, error)) {
        showMessage("Error Can't Load Dll - " + path);
        showMessage(error);
    }
}

// The user's file is tried first. The plug-in folder's file is tried only when the user's file
// could not be opened, so a user file that is damaged or foreign leaves the current programs as
// they are. The factory bank is always read from the plug-in folder.
void FormantShifter::readBanks() {
    const std::string pluginFile = m_pluginFolder.empty() ? "" : m_pluginFolder + kBankFileName;
    const std::string userFile = m_presetFolder.empty() ? "" : m_presetFolder + kBankFileName;
    FormantBank bank;
    BankReadResult user = BankReadResult::kNotOpened;
    if (!userFile.empty())
        user = readBankFile(userFile, kUniqueId, bank);
    if (user == BankReadResult::kNotOpened && !pluginFile.empty())
        user = readBankFile(pluginFile, kUniqueId, bank);
    if (user == BankReadResult::kOk) {
        m_working = bank;
        // decodeBank has already clamped this index to 0..63.
        setProgram(bank[0].programIndex);
    }
    // Set whether or not a bank was read, so isProgramModified compares against what the programs
    // now are.
    m_stored = m_working;
    FormantBank factory;
    if (!pluginFile.empty() && readBankFile(pluginFile, kUniqueId, factory) == BankReadResult::kOk)
        m_factory = factory;
}

void FormantShifter::sampleRateChanged() {
    // Rounds and clamps before narrowing to an integer: a host rate of 44100.4 becomes 44100.
    const double rate = std::round(static_cast<double>(sampleRate()));
    applySampleRate(static_cast<std::int32_t>(std::clamp(rate, 1.0, 1.0e7)));
}

void FormantShifter::blockSizeChanged() {
    applyBlockSize(blockSize());
}

void FormantShifter::applySampleRate(std::int32_t rate) {
    m_sampleRate = rate;
    recreateCore();
}

// The new core is made and configured before the lock is taken; only the exchange, the delay
// line reset and the property hand-over happen under it. The old core is destroyed after.
void FormantShifter::recreateCore() {
    PitchTimeCoreHandle fresh = nullptr;
    PitchTimeCoreHandle old = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Read before the ratio is handed to the new core and recorded as applied, so the audio
        // thread skips a redundant set. A change after this read bumps the counter again and is
        // applied on the next block.
        const std::uint32_t generation = m_ratioGeneration.load(std::memory_order_acquire);
        if (m_library.loaded()) {
            // The core pulls its input from the delay ring through readInput, with `this` as the
            // user pointer.
            fresh = m_library.create(kCoreCreateA, kCoreCreateB, kChannels,
                                     static_cast<float>(m_sampleRate), &FormantShifter::readInput,
                                     this);
            if (fresh && m_library.setProperty) {
                m_library.setProperty(kProperty100, kProperty100Value, fresh);
                m_library.setProperty(kPropertyFormantRatio,
                                      m_ratio.load(std::memory_order_relaxed), fresh);
                m_library.setProperty(kProperty104, kProperty104Value, fresh);
            }
        }
        old = m_core;
        m_core = fresh;
        m_appliedRatioGeneration = generation;
        // clearDelayLine takes the lock again; the mutex is recursive, so this does not deadlock.
        clearDelayLine();
    }
    // Destroyed after the lock is released, so the audio thread's try-lock is not kept failing
    // while the old core is torn down.
    if (old && m_library.destroy)
        m_library.destroy(old);
}

// The rings and the double-precision scratch are allocated before the lock is taken and
// exchanged under it; the old memory is freed after the lock is released.
void FormantShifter::applyBlockSize(std::int32_t size) {
    size = std::max(size, 1);
    m_blockSize = size;
    // Blocks up to kLargestDefaultBlock get the default sizes. A larger block of n frames gets
    // latency 2n and ring 3n, leaving processLocked a headroom of exactly n.
    const std::int32_t latency = size <= kLargestDefaultBlock ? kDefaultLatency : 2 * size;
    const std::int32_t ringLength = size <= kLargestDefaultBlock ? kDefaultRingLength : 3 * size;
    std::vector<float> rings[kChannels];
    for (auto& ring : rings)
        ring.assign(static_cast<std::size_t>(ringLength), 0.0f);
    std::vector<float> scratch(static_cast<std::size_t>(4) * static_cast<std::size_t>(size), 0.0f);
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_latency = latency;
        m_ringLength = ringLength;
        for (std::int32_t c = 0; c < kChannels; ++c)
            m_ring[c].swap(rings[c]);
        m_doubleScratch.swap(scratch);
        // The old samples are discarded, so both positions restart and the fill count is 0. The
        // next `latency` frames of output are silence.
        m_writePosition = 0;
        m_readPosition = 0;
        m_fillCount = 0;
    }
    // Reported to the host outside the lock.
    effect()->initialDelay = latency;
}

void FormantShifter::clearDelayLine() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    for (auto& ring : m_ring)
        std::fill(ring.begin(), ring.end(), 0.0f);
    m_writePosition = 0;
    m_readPosition = 0;
    m_fillCount = 0;
}

void FormantShifter::suspend() {
    // Turns off only the live value, not the working record, so isProgramModified is unaffected.
    m_onOff.store(0.0f, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_core && m_library.reset)
        m_library.reset(kCoreResetMode, m_core);
    clearDelayLine();
}

void FormantShifter::resume() {
    // Turns ON/OFF back on whatever the current record holds.
    m_onOff.store(1.0f, std::memory_order_relaxed);
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_core && m_library.reset)
        m_library.reset(kCoreResetMode, m_core);
}

std::int32_t FormantShifter::latency() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_latency;
}

std::int32_t FormantShifter::ringLength() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_ringLength;
}

bool FormantShifter::hasCore() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_core != nullptr;
}

void FormantShifter::showMessage(const std::string& text) const {
    std::fprintf(stderr, "Quellin: %s\n", text.c_str());
}

// ---------------------------------------------------------------------------------------------
// Parameters and programs

void FormantShifter::setParameter(std::int32_t index, float value) {
    // Non-finite values are dropped; others are clamped to 0..1.
    if (!validParameter(index) || !std::isfinite(value))
        return;
    value = std::clamp(value, 0.0f, 1.0f);
    // Every change is also written into the current working record, which saveState and
    // isProgramModified read.
    FormantProgram& record = m_working[static_cast<std::size_t>(currentProgram())];
    switch (index) {
        case kParamOnOff:
            m_onOff.store(value, std::memory_order_relaxed);
            record.onOff = value;
            break;
        case kParamOutput: {
            // The dB value is clamped to −100..6 before it becomes a gain. Normalized 0.5 gives a
            // linear value of 0.001 + 0.5 × 1.999 = 1.0005, about +0.004 dB.
            const float db = displayValue(kParamOutput, value);
            m_output.store(value, std::memory_order_relaxed);
            m_outputDb.store(db, std::memory_order_relaxed);
            m_outputGain.store(gainFromDb(db), std::memory_order_relaxed);
            record.output = value;
            break;
        }
        case kParamInput: {
            const float db = displayValue(kParamInput, value);
            m_input.store(value, std::memory_order_relaxed);
            m_inputDb.store(db, std::memory_order_relaxed);
            m_inputGain.store(gainFromDb(db), std::memory_order_relaxed);
            record.input = value;
            break;
        }
        case kParamFormant: {
            const float cents = displayValue(kParamFormant, value);
            m_formant.store(value, std::memory_order_relaxed);
            m_formantCents.store(cents, std::memory_order_relaxed);
            // ratioFromCents clamps to 0.5..2. Normalized 0.75 gives +600 cents and a ratio of
            // 2^0.5 ≈ 1.414.
            m_ratio.store(ratioFromCents(cents), std::memory_order_relaxed);
            // The audio thread hands the ratio to the core before its next block.
            m_ratioGeneration.fetch_add(1, std::memory_order_release);
            record.formant = value;
            break;
        }
        default:
            break;
    }
}

// Reads the live atomics, not the working record, so a suspended effect reports ON/OFF as 0.
float FormantShifter::getParameter(std::int32_t index) const {
    switch (index) {
        case kParamOnOff:
            return m_onOff.load(std::memory_order_relaxed);
        case kParamOutput:
            return m_output.load(std::memory_order_relaxed);
        case kParamInput:
            return m_input.load(std::memory_order_relaxed);
        case kParamFormant:
            return m_formant.load(std::memory_order_relaxed);
        default:
            return 0.0f;
    }
}

const char* FormantShifter::parameterName(std::int32_t index) const {
    return validParameter(index) ? kParameterRanges[index].name : "";
}

const char* FormantShifter::parameterLabel(std::int32_t index) const {
    return validParameter(index) ? kParameterRanges[index].label : "";
}

void FormantShifter::parameterDisplay(std::int32_t index, char* text, std::size_t size) const {
    if (!validParameter(index)) {
        if (text && size > 0)
            text[0] = '\0';
        return;
    }
    formatDisplay(index, getParameter(index), text, size);
}

// ON/OFF is described as a switch. The others get a 0.1 step and integer bounds truncated from the
// range table: Output 0..2, Input 0..1, Formant −1200..1200.
bool FormantShifter::getParameterProperties(std::int32_t index,
                                            VstParameterProperties* props) const {
    if (!props || !validParameter(index))
        return false;
    const ParameterRange& range = kParameterRanges[index];
    *props = VstParameterProperties{};
    copyString(props->label, range.name, sizeof props->label);
    props->displayIndex = static_cast<std::int16_t>(index);
    if (range.stepped) {
        props->flags =
            kVstParameterIsSwitch | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp;
    } else {
        props->flags =
            kVstParameterUsesFloatStep | kVstParameterSupportsDisplayIndex | kVstParameterCanRamp;
        props->stepFloat = 0.1f;
        props->smallStepFloat = 0.1f;
        props->largeStepFloat = 0.1f;
        props->minInteger = static_cast<std::int32_t>(range.minimum);
        props->maxInteger = static_cast<std::int32_t>(range.maximum);
    }
    return true;
}

std::int32_t FormantShifter::canDo(const char* feature) const {
    static const struct {
        const char* text;
        std::int32_t answer;
    } answers[] = {
        {"sendVstEvents", -1},     {"sendVstMidiEvent", -1},
        {"receiveVstEvents", -1},  {"receiveVstMidiEvent", -1},
        {"receiveVstTimeInfo", 1}, {"offline", -1},
        {"midiProgramNames", -1},  {"bypass", 1},
    };
    // Answers follow the VST convention: 1 is yes, −1 is no, and 0, for any text not listed, is
    // unknown.
    for (const auto& a : answers) {
        if (std::strcmp(feature, a.text) == 0)
            return a.answer;
    }
    return 0;
}

VstIntPtr FormantShifter::dispatchOther(std::int32_t opcode, std::int32_t index, VstIntPtr value,
                                        void* ptr, float /*opt*/) {
    switch (opcode) {
        case effGetParameterProperties:
            return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
        case effGetNumProgramCategories:
            return 1;
        case effEditGetRect:
            if (!ptr)
                return 0;
            *static_cast<vsthost::ERect**>(ptr) = &m_editorRect;
            return 1;
        case effEditOpen:
            // The host passes its parent window handle in `ptr`.
            return m_panel->open(reinterpret_cast<unsigned long>(ptr)) ? 1 : 0;
        case effEditClose:
            m_panel->close();
            return 1;
        case effEditIdle:
            m_panel->idle();
            return 1;
        case effEditKeyDown:
            // The host forwards keys as virtual key codes: 4 is return, 6 is escape.
            return m_panel->hostKey(value == 4 || index == '\r', value == 6 || index == 27) ? 1 : 0;
        case effSetBypass:            // the ON/OFF parameter is the bypass
        case effSetProcessPrecision:  // single precision only
        case effProcessVarIo:         // not supported; takes no lock
        default:
            return 0;
    }
}

void FormantShifter::setProgram(std::int32_t program) {
    if (program < 0 || program >= kNumPrograms)
        return;
    // Goes through the dispatcher so the base stores the index and then calls programChanged.
    // Out-of-range numbers are ignored before that.
    dispatch(effSetProgram, 0, program, nullptr, 0.0f);
}

// The base has stored the index; the record's four values become the working values.
void FormantShifter::programChanged() {
    const FormantProgram record = m_working[static_cast<std::size_t>(currentProgram())];
    // Each setParameter also writes its value back into this same record, so the record ends as it
    // was.
    setParameter(kParamOnOff, record.onOff);
    setParameter(kParamOutput, record.output);
    setParameter(kParamInput, record.input);
    setParameter(kParamFormant, record.formant);
}

void FormantShifter::setProgramName(std::int32_t program, const char* name) {
    if (program >= 0 && program < kNumPrograms)
        setProgramRecordName(m_working[static_cast<std::size_t>(program)], name);
}

const char* FormantShifter::programName(std::int32_t program) const {
    if (program < 0 || program >= kNumPrograms)
        return nullptr;
    // Points into the working bank, so the text changes when that record is renamed or replaced.
    return m_working[static_cast<std::size_t>(program)].name;
}

// The program chunk is the current record; the bank chunk is the working bank with the current
// program in record 0's program-index field.
bool FormantShifter::saveState(bool programOnly, std::vector<std::uint8_t>& out) const {
    const std::int32_t current = currentProgram();
    if (programOnly) {
        const auto* bytes =
            reinterpret_cast<const std::uint8_t*>(&m_working[static_cast<std::size_t>(current)]);
        out.assign(bytes, bytes + kProgramChunkSize);
        return true;
    }
    FormantBank bank = m_working;
    // The index is written only into the copy; the working bank's record 0 keeps its own field.
    bank[0].programIndex = current;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(bank.data());
    out.assign(bytes, bytes + kBankChunkSize);
    return true;
}

// A chunk of the wrong size or with values that are not normalized values is refused and the
// programs stay as they were.
bool FormantShifter::loadState(bool programOnly, const std::uint8_t* data, std::size_t size) {
    const std::int32_t current = currentProgram();
    if (programOnly) {
        FormantProgram record;
        if (!decodeProgram(data, size, record))
            return false;
        m_working[static_cast<std::size_t>(current)] = record;
        // Re-applies the replaced record's four values to the live parameters.
        setProgram(current);
        return true;
    }
    FormantBank bank;
    if (!decodeBank(data, size, bank))
        return false;
    m_working = bank;
    // decodeBank has already clamped this index to 0..63.
    setProgram(bank[0].programIndex);
    return true;
}

bool FormantShifter::savePreset(std::int32_t slot, const char* name) {
    if (slot < 0 || slot >= kNumPrograms)
        return false;
    const auto current = static_cast<std::size_t>(currentProgram());
    const auto target = static_cast<std::size_t>(slot);
    // Example: current program 3 edited, saved to slot 10. Slot 10 gets the edited values and the
    // new name and becomes stored; record 3 goes back to its stored values; program 10 becomes
    // current. When `slot` is the current program, the record is renamed and stored in place.
    m_working[target] = m_working[current];
    setProgramRecordName(m_working[target], name);
    m_stored[target] = m_working[target];
    // Unsaved changes of the current program now live in `slot`; its own slot goes back to
    // what was stored.
    m_working[current] = m_stored[current];
    setProgram(slot);
    // Set after the switch so the file written below reopens on `slot` when readBanks loads it.
    m_working[0].programIndex = slot;
    // Writes the whole working bank. With no preset folder, nothing is written and false is
    // returned, though the programs have changed.
    const bool saved = !m_presetFolder.empty() &&
                       writeBankFile(m_presetFolder + kBankFileName, m_working, kUniqueId);
    // Lets the host redraw program names.
    callHost(audioMasterUpdateDisplay);
    return saved;
}

void FormantShifter::loadProgramIntoCurrent(std::int32_t program) {
    if (program < 0 || program >= kNumPrograms)
        return;
    const std::int32_t current = currentProgram();
    // Copies the whole record, name included, over the current one, which stays the current
    // program.
    m_working[static_cast<std::size_t>(current)] = m_working[static_cast<std::size_t>(program)];
    setProgram(current);
    callHost(audioMasterUpdateDisplay);
}

bool FormantShifter::isProgramModified() const {
    const auto current = static_cast<std::size_t>(currentProgram());
    return !sameValues(m_working[current], m_stored[current]);
}

void FormantShifter::revertProgram() {
    const std::int32_t current = currentProgram();
    m_working[static_cast<std::size_t>(current)] = m_stored[static_cast<std::size_t>(current)];
    setProgram(current);
    callHost(audioMasterUpdateDisplay);
}

void FormantShifter::restoreFactoryProgram() {
    const std::int32_t current = currentProgram();
    // The factory record comes from the plug-in folder's bank, or is "Empty" when that file could
    // not be read.
    m_working[static_cast<std::size_t>(current)] = m_factory[static_cast<std::size_t>(current)];
    setProgram(current);
    callHost(audioMasterUpdateDisplay);
}

// ---------------------------------------------------------------------------------------------
// Audio thread

FormantShifter::Meters FormantShifter::meters() const {
    // Each load is separate, so the four values may come from different blocks.
    return Meters{m_peaks[kInLeft].load(std::memory_order_relaxed),
                  m_peaks[kInRight].load(std::memory_order_relaxed),
                  m_peaks[kOutLeft].load(std::memory_order_relaxed),
                  m_peaks[kOutRight].load(std::memory_order_relaxed)};
}

void FormantShifter::publishMeters(const float (&peaks)[4]) {
    for (int i = 0; i < 4; ++i)
        m_peaks[i].store(peaks[i], std::memory_order_relaxed);
}

void FormantShifter::processReplacing(const float* const* inputs, float* const* outputs,
                                      std::int32_t frames) {
    // Only the outputs must exist; a null input channel is read as silence further down.
    if (!outputs[0] || !outputs[1])
        return;
    // The audio thread never waits: when the lock is held, the block is silence.
    std::unique_lock<std::recursive_mutex> lock(m_lock, std::try_to_lock);
    if (lock.owns_lock()) {
        float peaks[4] = {};
        processLocked(inputs, outputs, frames, peaks);
        publishMeters(peaks);
    } else {
        // A user-interface call is rebuilding the delay line or the core: silence, no waiting.
        zero(outputs[0], frames);
        zero(outputs[1], frames);
    }
    // Bumped for every block, silent ones too, so the panel's meter check sees progress.
    m_blockCounter.fetch_add(1, std::memory_order_relaxed);
}

void FormantShifter::processDoubleProc(AEffect* effect, double** inputs, double** outputs,
                                       std::int32_t frames) {
    auto* plugin = static_cast<FormantShifter*>(fromEffect(effect));
    if (!plugin || !inputs || !outputs || frames <= 0 || !outputs[0] || !outputs[1])
        return;
    plugin->processDouble(inputs, outputs, frames);
}

// Converts through the scratch buffers allocated with the block size, in pieces of at most
// the block size, so nothing is allocated here.
void FormantShifter::processDouble(const double* const* inputs, double* const* outputs,
                                   std::int32_t frames) {
    std::unique_lock<std::recursive_mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        std::fill(outputs[0], outputs[0] + frames, 0.0);
        std::fill(outputs[1], outputs[1] + frames, 0.0);
        m_blockCounter.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A quarter of the scratch is one block, so a host block larger than the block size is
    // converted in several passes. The peaks keep growing across the passes.
    const std::int32_t piece =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(m_doubleScratch.size() / 4));
    float* scratch[4];
    for (int i = 0; i < 4; ++i)
        scratch[i] = m_doubleScratch.data() + static_cast<std::size_t>(i) * piece;
    float peaks[4] = {};
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(piece, frames - done);
        for (int c = 0; c < kChannels; ++c) {
            const double* in = inputs[c];
            for (std::int32_t i = 0; i < n; ++i)
                scratch[c][i] = in ? static_cast<float>(in[done + i]) : 0.0f;
        }
        const float* in[2] = {scratch[0], scratch[1]};
        float* out[2] = {scratch[2], scratch[3]};
        processLocked(in, out, n, peaks);
        for (int c = 0; c < kChannels; ++c) {
            for (std::int32_t i = 0; i < n; ++i)
                outputs[c][done + i] = static_cast<double>(out[c][i]);
        }
        done += n;
    }
    publishMeters(peaks);
    m_blockCounter.fetch_add(1, std::memory_order_relaxed);
}

// Works in pieces of at most the ring's headroom (ring length - latency, at least the block
// size), so a host that sends more than the block size cannot overrun the delay line.
void FormantShifter::processLocked(const float* const* inputs, float* const* outputs,
                                   std::int32_t frames, float (&peaks)[4]) {
    // With a large block of n frames, the ring is 3n and the latency 2n, so the headroom is n. A
    // call of 3n frames then runs as three pieces.
    const std::int32_t headroom = std::max(m_ringLength - m_latency, 1);
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(headroom, frames - done);
        // Pieces keep a null input channel null, so copyIntoRing writes silence for it.
        const float* in[2] = {inputs[0] ? inputs[0] + done : nullptr,
                              inputs[1] ? inputs[1] + done : nullptr};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        processPiece(in, out, n, peaks);
        done += n;
    }
}

void FormantShifter::applyPendingRatio() {
    // m_appliedRatioGeneration is touched only under the lock: here on the audio thread and in
    // recreateCore.
    const std::uint32_t generation = m_ratioGeneration.load(std::memory_order_acquire);
    if (generation == m_appliedRatioGeneration)
        return;
    m_appliedRatioGeneration = generation;
    if (m_core && m_library.setProperty)
        m_library.setProperty(kPropertyFormantRatio, m_ratio.load(std::memory_order_relaxed),
                              m_core);
}

void FormantShifter::processPiece(const float* const* inputs, float* const* outputs,
                                  std::int32_t frames, float (&peaks)[4]) {
    applyPendingRatio();
    // Off, or no core: the delayed input at unity gain.
    const bool useCore = m_onOff.load(std::memory_order_relaxed) != 0.0f && m_core;
    const float inputGain = useCore ? m_inputGain.load(std::memory_order_relaxed) : 1.0f;
    const float outputGain = useCore ? m_outputGain.load(std::memory_order_relaxed) : 1.0f;

    // The input is written to the ring even when the core is off. Bypass then reads the same delay
    // line, and switching on finds it full.
    copyIntoRing(inputs[0], inputs[1], frames, inputGain, peaks);

    // Right after a reset, the first `latency` frames are silence. With latency 1000, fill count
    // 900 and 256 frames, 100 frames are silent and 156 come from the core or the ring.
    if (m_fillCount + frames > m_latency) {
        const std::int32_t silent = m_latency - m_fillCount;
        zero(outputs[0], silent);
        zero(outputs[1], silent);
        m_fillCount = m_latency;
        float* destination[2] = {outputs[0] + silent, outputs[1] + silent};
        const std::int32_t wanted = frames - silent;
        std::int32_t produced = 0;
        if (useCore) {
            // The core's count is clamped to 0..wanted. The core reads its input through readInput
            // during this call.
            produced = std::clamp(m_library.process(destination, wanted, m_core), 0, wanted);
        } else {
            // Reading starts at 0 once the fill reaches the latency, so the read position trails
            // the write position by exactly `latency` frames, and bypass delays the input by the
            // latency reported to the host.
            produced = readRing(destination, wanted);
        }
        // Frames the core did not produce are silence, not whatever the buffer held.
        zero(destination[0] + produced, wanted - produced);
        zero(destination[1] + produced, wanted - produced);
        // The output gain and the peaks cover only the produced frames; the zeroed rest stays
        // zero.
        gainAndPeak(destination[0], produced, outputGain, peaks[kOutLeft]);
        gainAndPeak(destination[1], produced, outputGain, peaks[kOutRight]);
    } else {
        zero(outputs[0], frames);
        zero(outputs[1], frames);
        m_fillCount += frames;
    }
}

// Appends the frames times `gain` at the write position, wrapping at the ring length. The
// host's input buffers are only read.
void FormantShifter::copyIntoRing(const float* left, const float* right, std::int32_t frames,
                                  float gain, float (&peaks)[4]) {
    const float* sources[kChannels] = {left, right};
    for (std::int32_t c = 0; c < kChannels; ++c) {
        float* ring = m_ring[c].data();
        const float* source = sources[c];
        // Input peaks are taken after the input gain; a null source writes zeros and adds nothing
        // to its peak.
        float& peak = peaks[c == 0 ? kInLeft : kInRight];
        std::int32_t at = m_writePosition;
        for (std::int32_t i = 0; i < frames; ++i) {
            const float v = source ? source[i] * gain : 0.0f;
            peak = std::max(peak, std::fabs(v));
            ring[at] = v;
            if (++at == m_ringLength)
                at = 0;
        }
    }
    // The sum is taken in 64 bits so it cannot overflow before the wrap.
    m_writePosition = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(m_writePosition) + frames) % m_ringLength);
}

// A static entry for the core, which hands back the `this` passed at creation as `user`.
int FormantShifter::readInput(float** channels, int frames, void* user) {
    auto* self = static_cast<FormantShifter*>(user);
    return self ? self->readRing(channels, frames) : 0;
}

// Copies from the read position, wrapping at the ring length; never more than one ring.
int FormantShifter::readRing(float** channels, int frames) {
    if (!channels || frames <= 0)
        return 0;
    // Capped at one ring, so a read never laps the ring and repeats samples.
    frames = std::min(frames, m_ringLength);
    // Two copies handle the wrap. With a ring of 10, read position 8 and 5 frames, positions 8..9
    // are copied, then 0..2, and the new read position is 3.
    const std::int32_t first = std::min(frames, m_ringLength - m_readPosition);
    for (std::int32_t c = 0; c < kChannels; ++c) {
        float* out = channels[c];
        // A null channel is skipped, but the read position still advances for all channels.
        if (!out)
            continue;
        const float* ring = m_ring[c].data();
        std::memcpy(out, ring + m_readPosition, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(out + first, ring, static_cast<std::size_t>(frames - first) * sizeof(float));
    }
    m_readPosition = (m_readPosition + frames) % m_ringLength;
    return frames;
}

}  // namespace mirelva::formantfx

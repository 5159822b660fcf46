/*
 * Supplies the shared test host and helpers. TestHost::callback answers the plug-in's host calls
 * from static state: the folder it reports, a count of display updates and a log of automation
 * edits. QuellinFixture resets that state for each test, gives the test a fresh temporary root,
 * and points XDG_CONFIG_HOME at a config folder inside it. makeEffect must follow SetUp, because
 * it sets TestHost::folder and TearDown clears it. noise and constant build stereo buffers,
 * process feeds them through processReplacing block by block, and the free functions wrap the
 * effect's dispatcher, setParameter and getParameter for a FormantShifter.
 */
#include "formantfx/tests/QuellinTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "formantfx/FormantBankFile.h"

namespace mirelva::formantfx::test {

using namespace vsthost;

std::string TestHost::folder;
int TestHost::displayUpdates = 0;
std::vector<TestHost::Edit> TestHost::edits;

// Handles only the opcodes the tests look at; every other opcode gets 0.
VstIntPtr TestHost::callback(AEffect*, std::int32_t opcode, std::int32_t index, VstIntPtr, void*,
                             float opt) {
    switch (opcode) {
        case audioMasterAutomate:
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
            // Begin, automate and end edits are logged in arrival order with the parameter index
            // and value, so a test can check a whole gesture.
            edits.push_back({opcode, index, opt});
            return 1;
        case audioMasterVersion:
            return 2400;
        case audioMasterGetDirectory:
            // 0 when no folder is set; otherwise a pointer into folder's storage, which stays
            // valid only until folder is changed or cleared.
            return folder.empty() ? 0 : reinterpret_cast<VstIntPtr>(folder.c_str());
        case audioMasterUpdateDisplay:
            ++displayUpdates;
            return 1;
        default:
            return 0;
    }
}

Stereo noise(std::size_t frames, unsigned seed) {
    // A fixed seed gives the same samples on every run; left and right are drawn alternately from
    // one generator, so the channels differ.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Stereo s;
    for (std::size_t i = 0; i < frames; ++i) {
        s.left.push_back(uniform(random));
        s.right.push_back(uniform(random));
    }
    return s;
}

Stereo constant(std::size_t frames, float value) {
    return Stereo{std::vector<float>(frames, value), std::vector<float>(frames, value)};
}

Stereo process(AEffect* effect, const Stereo& input, std::int32_t block) {
    // Prefilling with -7.0 makes any frame the plug-in never writes stand out against real output.
    Stereo out{std::vector<float>(input.size(), -7.0f), std::vector<float>(input.size(), -7.0f)};
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(block)) {
        const auto frames = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(block), input.size() - at));
        // const_cast only because processReplacing takes float**; the input buffers belong to the
        // caller.
        float* in[2] = {const_cast<float*>(input.left.data() + at),
                        const_cast<float*>(input.right.data() + at)};
        float* o[2] = {out.left.data() + at, out.right.data() + at};
        effect->processReplacing(effect, in, o, frames);
    }
    return out;
}

void QuellinFixture::SetUp() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/quellin-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_config = m_root + "/config";
    m_pluginFolder = m_root + "/plugin/";
    std::filesystem::create_directories(m_config);
    std::filesystem::create_directories(m_pluginFolder);
    ::setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
    // These statics outlive each test, so they are reset here before the effect can report
    // anything.
    TestHost::displayUpdates = 0;
    TestHost::edits.clear();
}

void QuellinFixture::TearDown() {
    // Cleared so a later test never reports a folder whose root has already been removed.
    TestHost::folder.clear();
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(m_root, error);
}

std::unique_ptr<FormantShifter> QuellinFixture::makeEffect(const std::string& pluginFolder) {
    // Set before the effect is built and opened, so any audioMasterGetDirectory from then on gets
    // this folder.
    TestHost::folder = pluginFolder;
    auto fx = std::make_unique<FormantShifter>(&TestHost::callback);
    dispatch(*fx, effOpen);
    return fx;
}

std::string QuellinFixture::presetFile() const {
    return m_config + "/Veltaro Co.,Ltd/EFX/" + kBankFileName;
}

VstIntPtr dispatch(FormantShifter& fx, std::int32_t opcode, std::int32_t index, VstIntPtr value,
                   void* ptr, float opt) {
    return fx.effect()->dispatcher(fx.effect(), opcode, index, value, ptr, opt);
}

void setParameter(FormantShifter& fx, std::int32_t index, float value) {
    fx.effect()->setParameter(fx.effect(), index, value);
}

float getParameter(FormantShifter& fx, std::int32_t index) {
    return fx.effect()->getParameter(fx.effect(), index);
}

std::string displayText(FormantShifter& fx, std::int32_t index) {
    char text[256] = {};
    dispatch(fx, effGetParamDisplay, index, 0, text);
    return text;
}

std::vector<std::uint8_t> getChunk(FormantShifter& fx, bool programOnly) {
    void* data = nullptr;
    // Index 1 asks for the current program's chunk and 0 for the whole bank; the bytes are copied
    // because the plug-in owns the memory that data points to.
    const VstIntPtr size = dispatch(fx, effGetChunk, programOnly ? 1 : 0, 0, &data);
    if (size <= 0 || !data)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Taken by value so data() gives the non-const pointer the dispatcher takes; true only when the
// plug-in answers 1.
bool setChunk(FormantShifter& fx, std::vector<std::uint8_t> bytes, bool programOnly) {
    return dispatch(fx, effSetChunk, programOnly ? 1 : 0, static_cast<VstIntPtr>(bytes.size()),
                    bytes.data()) == 1;
}

}  // namespace mirelva::formantfx::test

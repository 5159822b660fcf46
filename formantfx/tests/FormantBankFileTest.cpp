// The "FormantDef" bank file: its bytes, the readers' checks, the preset folder, and which
// banks an effect reads when it opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "formantfx/FormantBankFile.h"
#include "formantfx/tests/QuellinTestSupport.h"

namespace mirelva::formantfx::test {
namespace {

using namespace vsthost;

// Tests the "FormantDef" bank file. encodeBankFile builds its bytes, parseBankFile and
// readBankFile check them against a plug-in ID, writeBankFile puts them on disk, and
// resolvePresetFolder chooses and creates the folder the file goes in. Every reader fills the
// FormantBank it is given only when it returns kOk. The last two tests construct whole effects and
// check which banks they load from the preset folder and from the plug-in folder. kOtherId packs
// the characters of "2BEQ" with the first one in the high byte, giving an ID that differs from
// FormantShifter::kUniqueId.
constexpr std::int32_t kOtherId = ('2' << 24) | ('B' << 16) | ('E' << 8) | 'Q';

FormantBank sampleBank(std::int32_t current, float formant) {
    FormantBank bank;
    fillEmpty(bank);
    for (std::int32_t i = 0; i < kNumPrograms; ++i) {
        // Record 63 gets exactly `formant` and record 0 gets 0, so every record differs and a
        // misplaced record shows up in sameBank.
        bank[i].formant = formant * static_cast<float>(i) / 63.0f;
        bank[i].output = static_cast<float>(i) / 64.0f;
        char name[24];
        std::snprintf(name, sizeof name, "Preset %d", static_cast<int>(i));
        setProgramRecordName(bank[i], name);
    }
    // Record 0's programIndex field holds the bank's current program.
    bank[0].programIndex = current;
    return bank;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. A path that cannot be opened yields an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool sameBank(const FormantBank& a, const FormantBank& b) {
    // Compares the whole chunk byte by byte, so names, padding and programIndex all count.
    return std::memcmp(a.data(), b.data(), kBankChunkSize) == 0;
}

class FormantBankFileTest : public QuellinFixture {};

TEST_F(FormantBankFileTest, WrittenFileHasTheBankLayout) {
    const FormantBank bank = sampleBank(9, 1.0f);
    const auto bytes = encodeBankFile(bank, FormantShifter::kUniqueId);
    // 2976 bytes is a 160-byte header followed by the 2816-byte chunk.
    ASSERT_EQ(bytes.size(), 2976u);
    // The header holds the 'CcnK' magic, a byte size written as 0, 'FBCh' (a bank stored as one
    // chunk), version 1, the plug-in ID as four characters, plug-in version 1 and 64 programs.
    // Each integer is big-endian.
    const std::uint8_t header[] = {
        'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F', 'B', 'C', 'h', 0, 0,
        0,   1,   'Q', 'L', 'V', '2', 0, 0, 0,   1,   0,   0,   0, 64,
    };
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
    // Bytes 28 to 155 are the 128 reserved bytes, and all of them must be zero.
    for (std::size_t i = 28; i < 156; ++i)
        ASSERT_EQ(bytes[i], 0) << "reserved byte " << i;
    const std::uint8_t chunkSize[] = {0, 0, 0x0B, 0x00};  // 2816
    EXPECT_EQ(std::memcmp(bytes.data() + 156, chunkSize, 4), 0);
    // The chunk is copied in FormantBank's memory order, with no byte swapping, unlike the header.
    EXPECT_EQ(std::memcmp(bytes.data() + 160, bank.data(), kBankChunkSize), 0);
}

TEST_F(FormantBankFileTest, ReaderChecksEveryField) {
    const FormantBank bank = sampleBank(4, 0.5f);
    const auto good = encodeBankFile(bank, FormantShifter::kUniqueId);
    using Change = std::function<void(std::vector<std::uint8_t>&)>;
    // The byte size at offset 4 is not checked, and bytes after the chunk are ignored. The chunk
    // size is big-endian at offset 156. Setting byte 159 to 1 gives 0x0B01 = 2817, clearing byte
    // 158 gives 0, and four 0xFF bytes give 4294967295; each of these is kDamaged. So is a chunk
    // where the top byte of the first float in record 5 (offset 160 + 44*5) is raised to 0x7F.
    const struct {
        const char* name;
        Change change;
        BankReadResult result;
    } cases[] = {
        {"as written", [](auto&) {}, BankReadResult::kOk},
        {"any byte size", [](auto& b) { b[5] = 0x7F; }, BankReadResult::kOk},
        {"bytes after the chunk", [](auto& b) { b.resize(b.size() + 100, 0xEE); },
         BankReadResult::kOk},
        {"empty", [](auto& b) { b.clear(); }, BankReadResult::kNotBank},
        {"wrong chunk magic", [](auto& b) { b[0] = 'X'; }, BankReadResult::kNotBank},
        {"parameter bank", [](auto& b) { std::memcpy(&b[8], "FxBk", 4); },
         BankReadResult::kNoChunk},
        {"another plug-in", [](auto& b) { std::memcpy(&b[16], "2BEQ", 4); },
         BankReadResult::kForeign},
        {"chunk size 2817", [](auto& b) { b[159] = 0x01; }, BankReadResult::kDamaged},
        {"chunk size 0", [](auto& b) { b[158] = 0; }, BankReadResult::kDamaged},
        {"chunk size 4 GiB", [](auto& b) { std::memset(&b[156], 0xFF, 4); },
         BankReadResult::kDamaged},
        {"an infinite value", [](auto& b) { b[160 + 44 * 5 + 3] = 0x7F; },
         BankReadResult::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.change(bytes);
        // out starts as a different bank, so a failing parse that wrote even one byte would be
        // caught by the check below.
        FormantBank out = sampleBank(0, 0.0f);
        const FormantBank before = out;
        EXPECT_EQ(parseBankFile(bytes.data(), bytes.size(), FormantShifter::kUniqueId, out),
                  c.result);
        // On kOk out must equal the encoded bank; on any other result it must be exactly as
        // before.
        EXPECT_TRUE(sameBank(out, c.result == BankReadResult::kOk ? bank : before));
    }
    // Every truncation is refused without reading past the end (checked under ASan).
    for (std::size_t size = 0; size < good.size(); ++size) {
        // Every prefix from 0 to 2975 bytes is tried, including ones with a complete header and a
        // partial chunk.
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
        FormantBank out;
        ASSERT_NE(parseBankFile(cut.data(), cut.size(), FormantShifter::kUniqueId, out),
                  BankReadResult::kOk)
            << size;
    }
}

TEST_F(FormantBankFileTest, WriteReplacesTheFileWhole) {
    const std::string path = m_root + "/FormantDef";
    // The existing 5000 bytes are more than a bank file holds, so a write that did not truncate
    // would leave a tail and the comparison below would fail.
    writeBytes(path, std::vector<std::uint8_t>(5000, 1));
    ASSERT_TRUE(writeBankFile(path, sampleBank(2, 1.0f), FormantShifter::kUniqueId));
    EXPECT_EQ(readBytes(path), encodeBankFile(sampleBank(2, 1.0f), FormantShifter::kUniqueId));
    FormantBank back;
    EXPECT_EQ(readBankFile(path, FormantShifter::kUniqueId, back), BankReadResult::kOk);
    EXPECT_TRUE(sameBank(back, sampleBank(2, 1.0f)));
    // The parent folder does not exist, so writing fails and reading reports kNotOpened rather
    // than kNotBank.
    EXPECT_FALSE(writeBankFile(m_root + "/missing/FormantDef", back, FormantShifter::kUniqueId));
    EXPECT_EQ(readBankFile(m_root + "/missing/FormantDef", FormantShifter::kUniqueId, back),
              BankReadResult::kNotOpened);
    // No temporary file is left behind.
    std::size_t files = 0;
    // Counts every entry in m_root. A temporary file left beside FormantDef would raise the count
    // to 4.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_root))
        ++files;
    EXPECT_EQ(files, 3u);  // config/, plugin/ and FormantDef
}

TEST_F(FormantBankFileTest, PresetFolderFollowsXdgConfigHome) {
    // The old HOME is kept because setenv changes the environment of the whole test process; it is
    // put back at the end.
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string home = m_root + "/home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    // Only an absolute XDG_CONFIG_HOME is used. A relative, empty or unset value falls back to
    // $HOME/.config with the same subpath. Each expected folder ends in a slash.
    const struct {
        const char* name;
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {"absolute", m_config.c_str(), m_config + "/Veltaro Co.,Ltd/EFX/"},
        {"relative", "relative/config", home + "/.config/Veltaro Co.,Ltd/EFX/"},
        {"empty", "", home + "/.config/Veltaro Co.,Ltd/EFX/"},
        {"unset", nullptr, home + "/.config/Veltaro Co.,Ltd/EFX/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(resolvePresetFolder(), c.expected);
        // resolvePresetFolder must leave the folder existing, not just return its name.
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    // HOME is set back, or unset again if it was unset. XDG_CONFIG_HOME is left as the last case
    // set it.
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(FormantBankFileTest, SavedBankIsReadBackByTheNextEffect) {
    auto first = makeEffect();
    dispatch(*first, effSetProgram, 0, 12);
    setParameter(*first, kParamFormant, 0.125f);
    setParameter(*first, kParamInput, 0.75f);
    // Saving from program 12 into slot 20 moves the edits to slot 20.
    ASSERT_TRUE(first->savePreset(20, "Bright"));
    dispatch(*first, effSetProgram, 0, 30);
    setParameter(*first, kParamOutput, 0.6f);
    // Saves into the current slot 30, so the file written last records 30 as the current program.
    ASSERT_TRUE(first->savePreset(30, "Loud"));
    // Each save writes the whole bank file, not a single program.
    EXPECT_EQ(readBytes(presetFile()).size(), kBankFileSize);

    // A new effect reads that file when it is constructed.
    auto second = makeEffect();
    EXPECT_TRUE(sameBank(second->workingBank(), first->workingBank()));
    EXPECT_TRUE(sameBank(second->storedBank(), second->workingBank()));
    // Program 30 comes from the programIndex in record 0 of the saved bank.
    EXPECT_EQ(second->currentProgram(), 30);
    EXPECT_EQ(getParameter(*second, kParamOutput), 0.6f);
    // The loaded bank is both the working and the stored bank, so nothing counts as modified.
    EXPECT_FALSE(second->isProgramModified());
    dispatch(*second, effSetProgram, 0, 20);
    EXPECT_EQ(getParameter(*second, kParamFormant), 0.125f);
    EXPECT_EQ(getParameter(*second, kParamInput), 0.75f);
}

TEST_F(FormantBankFileTest, BanksReadAtOpen) {
    const FormantBank user = sampleBank(6, 1.0f);
    const FormantBank factory = sampleBank(2, 0.5f);
    FormantBank empty;
    fillEmpty(empty);
    // The user bank goes in the preset folder under m_config, and the factory bank goes in the
    // plug-in folder.
    const std::string userFile = m_config + "/Veltaro Co.,Ltd/EFX/FormantDef";
    const std::string factoryFile = m_pluginFolder + "FormantDef";
    std::filesystem::create_directories(m_config + "/Veltaro Co.,Ltd/EFX");
    std::vector<std::uint8_t> truncated = encodeBankFile(user, FormantShifter::kUniqueId);
    // Cutting the file to 1000 bytes keeps the header but cuts the chunk, which makes a damaged
    // user bank.
    truncated.resize(1000);
    // With a valid user bank, the working and stored banks are that bank, and the factory bank is
    // the plug-in folder's file or the empty bank. With no user file, the plug-in folder's bank is
    // also the working bank. A user file with another plug-in's ID leaves the empty bank working
    // even beside a valid factory bank.
    const struct {
        const char* name;
        std::vector<std::uint8_t> userBytes;     // empty: no file
        std::vector<std::uint8_t> factoryBytes;  // empty: no file
        const FormantBank* working;
        std::int32_t current;
        const FormantBank* factoryBank;
    } cases[] = {
        {"no files", {}, {}, &empty, 0, &empty},
        {"user bank", encodeBankFile(user, FormantShifter::kUniqueId), {}, &user, 6, &empty},
        {"user and factory", encodeBankFile(user, FormantShifter::kUniqueId),
         encodeBankFile(factory, FormantShifter::kUniqueId), &user, 6, &factory},
        {"only the plug-in folder's bank",
         {},
         encodeBankFile(factory, FormantShifter::kUniqueId),
         &factory,
         2,
         &factory},
        {"a bank of another plug-in is ignored", encodeBankFile(user, kOtherId),
         encodeBankFile(factory, FormantShifter::kUniqueId), &empty, 0, &factory},
        {"a damaged bank is ignored", truncated, {}, &empty, 0, &empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files of the previous case. A missing file is not an error for remove.
        std::filesystem::remove(userFile);
        std::filesystem::remove(factoryFile);
        if (!c.userBytes.empty())
            writeBytes(userFile, c.userBytes);
        if (!c.factoryBytes.empty())
            writeBytes(factoryFile, c.factoryBytes);
        auto fx = makeEffect();
        EXPECT_TRUE(sameBank(fx->workingBank(), *c.working));
        EXPECT_TRUE(sameBank(fx->storedBank(), *c.working));
        EXPECT_TRUE(sameBank(fx->factoryBank(), *c.factoryBank));
        EXPECT_EQ(fx->currentProgram(), c.current);
        // The expected current program picks the record whose values the effect must show as
        // parameters.
        const FormantProgram& program = (*c.working)[static_cast<std::size_t>(c.current)];
        EXPECT_EQ(getParameter(*fx, kParamFormant), program.formant);
        EXPECT_EQ(getParameter(*fx, kParamOutput), program.output);
    }
    // A FIFO of that name in the preset folder is no bank: the plug-in opens at once, with the
    // factory bank, instead of waiting for a writer that never comes.
    std::filesystem::remove(userFile);
    writeBytes(factoryFile, encodeBankFile(factory, FormantShifter::kUniqueId));
    // Reading a FIFO with a plain open blocks until a writer appears, so this construction would
    // hang if the FIFO were read.
    ASSERT_EQ(::mkfifo(userFile.c_str(), 0600), 0);
    auto fx = makeEffect();
    // A rejected FIFO is handled like a missing user file: the plug-in folder's bank becomes the
    // working bank.
    EXPECT_TRUE(sameBank(fx->workingBank(), factory));
    std::filesystem::remove(userFile);
}

}  // namespace
}  // namespace mirelva::formantfx::test

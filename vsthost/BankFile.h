#pragma once

// VST bank (.fxb) and program (.fxp) files: "CcnK" records of the kinds "FxCk" (program of
// parameter values), "FPCh" (program chunk), "FxBk" (bank of programs) and "FBCh" (bank chunk).
// All integers and floats are big-endian. The plug-in is reached through PluginStateAccess, so
// the formats work with any object that can hand over and take parameters and chunks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelva::vsthost {

// What the file formats need from a loaded plug-in. Program names are code-page bytes.
class PluginStateAccess {
  public:
    virtual ~PluginStateAccess() = default;

    virtual int32_t uniqueId() const = 0;
    virtual int32_t numPrograms() const = 0;
    virtual int32_t numParams() const = 0;
    // The plug-in keeps its state as an opaque chunk (effFlagsProgramChunks).
    virtual bool hasProgramChunks() const = 0;

    // The current program; -1 when the plug-in is not loaded.
    virtual int32_t currentProgram() = 0;
    // Makes `index` the current program and lets the plug-in idle (effSetProgram, effIdle).
    virtual void setProgram(int32_t index) = 0;
    // The name of program `index` (effGetProgramNameIndexed).
    virtual std::string programName(int32_t index) = 0;
    // Renames the current program and lets the plug-in idle (effSetProgramName, effIdle).
    virtual void setProgramName(std::string_view name) = 0;

    virtual float parameter(int32_t index) = 0;
    virtual void setParameter(int32_t index, float value) = 0;

    // effGetChunk for the bank (true) or the current program (false); nullopt when the
    // plug-in gives no pointer.
    virtual std::optional<std::string> chunk(bool bank) = 0;
    // effSetChunk for the bank (true) or the current program (false).
    virtual void setChunk(bool bank, std::string_view data) = 0;

    // The instance's bypass flag, stored with the plug-in state in projects.
    virtual bool bypassed() const = 0;
    virtual void setBypassed(bool bypassed) = 0;
};

// Results of reading bank and program files (shown to the user by the editor window).
inline constexpr int kFxOk = 0;
inline constexpr int kFxOpenError = -1;    // cannot open (read) or cannot write
inline constexpr int kFxWrongKind = -2;    // not a file of an acceptable kind, or damaged
inline constexpr int kFxOtherPlugin = -3;  // made for another plug-in

// Size of a program name field in the files; on reading at most kFxNameUsed bytes are used.
inline constexpr size_t kFxNameField = 28;
inline constexpr size_t kFxNameUsed = 24;

// Reads a program file's bytes and applies them to the plug-in: "FxCk" sets the current
// program's name and parameters, "FPCh" (or the old "FxCh") passes the program chunk. A file of
// another magic is accepted and changes nothing. Damaged or truncated input gives kFxWrongKind
// and changes nothing.
int readProgramBytes(std::string_view data, PluginStateAccess& plugin);

// Reads a bank file's bytes and applies them: "FxBk" sets every program in turn, "FBCh" passes
// the bank chunk. The program current before is made current again. A damaged program record
// stops the reading with kFxWrongKind (or kFxOtherPlugin) after the programs before it were set.
int readBankBytes(std::string_view data, PluginStateAccess& plugin);

// The bytes of a program file of the current program: "FPCh" for a plug-in with program
// chunks, else "FxCk". nullopt when a chunk plug-in gives no chunk.
std::optional<std::string> programFileBytes(PluginStateAccess& plugin);

// The bytes of a bank file: "FBCh" for a plug-in with program chunks, else "FxBk" with every
// program (walked with setProgram; the program current before is restored).
std::optional<std::string> bankFileBytes(PluginStateAccess& plugin);

// The same on files. Reading returns kFxOpenError when the file cannot be read; writing
// replaces the file as a whole and returns kFxOk or kFxOpenError.
int readProgramFile(const std::string& path, PluginStateAccess& plugin);
int readBankFile(const std::string& path, PluginStateAccess& plugin);
int writeProgramFile(const std::string& path, PluginStateAccess& plugin);
int writeBankFile(const std::string& path, PluginStateAccess& plugin);

// A program name as stored in a 28-byte field: at most 27 bytes, so the field always ends in a
// zero byte, then zero padding.
std::string fxNameField(std::string_view name);
// The name read from a 28-byte field: up to the first zero byte, at most kFxNameUsed bytes.
std::string fxNameFromField(std::string_view field);

// A stored parameter value as a plug-in may be given it: VST parameters are 0..1, and plug-ins
// use them unchecked (as gains, indexes, filter settings). A value beyond the range is held at
// its edge; one that is not a finite number carries nothing to hold, so nullopt leaves the
// plug-in's own value. A subnormal value or a negative zero is 0.
std::optional<float> storedParameterValue(float stored);

}  // namespace mirelva::vsthost

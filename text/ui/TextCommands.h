#pragma once

namespace mirelva::text::ui {

// Command numbers of the rows window and its row context menu (the frame's menu uses the same).
enum TextCommand : int {
    kCmdAddRow = 1136,
    kCmdInsertRow = 1137,
    kCmdDeleteRow = 1138,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdPaste = 57637,
    kCmdUndoRows = 57643,
    kCmdRedoRows = 57644,
    // Handled by the frame; the row context menu passes them on through commandRequested.
    kCmdInsertReading = 32826,
    kCmdInsertControl = 32827,
    kCmdInsertNumeral = 32829,
    kCmdInsertFixedSound = 32831,
    kCmdSpeechSettings = 61226,
    kCmdPauseSettings = 61227,
    kCmdAddUserWord = 61228,
};

// Fragment commands: 5000 + fragment number.
inline constexpr int kCmdFirstFragment = 5000;
inline constexpr int kCmdLastFragment = 5256;

}  // namespace mirelva::text::ui

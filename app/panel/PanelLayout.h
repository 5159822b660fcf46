// The operation panel's fixed facts and layout rules, free of any widget code: the buttons and
// their commands, where the buttons, the time display and the logo go, and the last seen on/off
// state of the two voice effects.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mirelva::app::panel {

inline constexpr int kCommandSynthesize = 1000;
inline constexpr int kCommandMicSynthesize = 1001;
inline constexpr int kCommandToStart = 1005;
inline constexpr int kCommandPlay = 1002;
inline constexpr int kCommandMixer = 1004;
inline constexpr int kCommandSettings = 1003;
inline constexpr int kCommandEqualizer = 1134;
inline constexpr int kCommandFormant = 1135;
inline constexpr int kCommandPitchEdit = 1163;
// The control that holds the time display.
inline constexpr int kTimeDisplayControl = 1082;

struct PanelButtonInfo {
    int command;
    const char* text;  // UTF-8
};

// The picture buttons, left to right.
inline constexpr std::array<PanelButtonInfo, 9> kPanelButtons{{
    {kCommandSynthesize, "合成"},
    {kCommandMicSynthesize, "マイク合成"},
    {kCommandToStart, "先頭"},
    {kCommandPlay, "再生"},
    {kCommandMixer, "ミキサー"},
    {kCommandSettings, "設定"},
    {kCommandEqualizer, "イコライザ"},
    {kCommandFormant, "フォルマント"},
    {kCommandPitchEdit, "ピッチエディット"},
}};
// The time display sits between the fourth and the fifth button.
inline constexpr std::size_t kButtonsBeforeTimeDisplay = 4;

inline constexpr int kBarHeight = 90;
inline constexpr int kButtonTop = 21;
inline constexpr int kFirstButtonLeft = 15;
inline constexpr int kButtonGap = 7;
inline constexpr int kTimeDisplayTop = 14;
inline constexpr int kTimeDisplaySpace = 14;
inline constexpr int kLogoWidth = 160;
inline constexpr int kLogoHeight = 78;
inline constexpr int kLogoTop = 7;
inline constexpr int kLogoRightMargin = 10;
// The logo is drawn only when the main window's client area is wider than this.
inline constexpr int kLogoFrameWidthLimit = 1250;
// The effect-state timer's period in milliseconds.
inline constexpr int kEffectTimerMs = 300;

// The bar's background as a Windows colour value (0x00BBGGRR).
inline constexpr std::uint32_t kBarColourRef = 0x41382E;

struct Rgb {
    int red;
    int green;
    int blue;
    bool operator==(const Rgb& other) const {
        return red == other.red && green == other.green && blue == other.blue;
    }
};

// Splits a Windows colour value, whose lowest byte is red, into its channels.
constexpr Rgb colourRefToRgb(std::uint32_t colourRef) {
    return Rgb{static_cast<int>(colourRef & 0xFFu), static_cast<int>((colourRef >> 8) & 0xFFu),
               static_cast<int>((colourRef >> 16) & 0xFFu)};
}

struct Size {
    int width;
    int height;
};

struct Rect {
    int x;
    int y;
    int width;
    int height;
    int right() const { return x + width; }  // one past the last column
    bool operator==(const Rect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

struct PanelPlacement {
    std::vector<Rect> buttons;  // in the order of the given sizes
    Rect timeDisplay;
    // One past the right edge of the last item.
    int contentRight = 0;
};

// Places the buttons (each the size of its normal image) at y = kButtonTop from x =
// kFirstButtonLeft, kButtonGap apart, with the time display (at its own size, y =
// kTimeDisplayTop) after the first kButtonsBeforeTimeDisplay buttons and kTimeDisplaySpace free
// on both of its sides.
PanelPlacement placePanel(const std::vector<Size>& buttonSizes, Size timeDisplaySize);

// Whether the logo is drawn for a main window whose client area is `clientWidth` wide.
constexpr bool logoShown(int clientWidth) {
    return clientWidth > kLogoFrameWidthLimit;
}

// Where the logo goes on a bar `barWidth` wide.
Rect logoRect(int barWidth);

// The last seen on/off state of the equalizer and of the formant effect; both start off.
class EffectStateWatch {
  public:
    // Records the states; returns true when either differs from the last seen one.
    bool update(bool equalizerOn, bool formantOn);
    bool equalizerOn() const { return m_equalizerOn; }
    bool formantOn() const { return m_formantOn; }

  private:
    bool m_equalizerOn = false;
    bool m_formantOn = false;
};

}  // namespace mirelva::app::panel

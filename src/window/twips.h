#pragma once

namespace varnolet {

inline constexpr int TwipsPerInch = 1440;

// The window is designed in twips so it keeps its proportions at any screen
// resolution; dotsPerInch is the logical resolution of the axis being converted.
constexpr int TwipsToPixels(int twips, int dotsPerInch) {
    const long long scaled = static_cast<long long>(twips) * dotsPerInch;
    // Rounds to the nearest pixel; the design's values are all whole pixels at 96 dpi.
    return static_cast<int>((scaled + TwipsPerInch / 2) / TwipsPerInch);
}

struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
};

}  // namespace varnolet

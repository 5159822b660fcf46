/*
 * Maps phone codes to label names and back by a linear search of one fixed table. Several codes
 * share a name (40, 49 and 50 are "Q"; 51, 52 and 63 are "QQ"), so going from a name back to a
 * code can only return the first of them.
 */
#include "prosody/LabelNames.h"

#include <iterator>

namespace mirelva::prosody {

namespace {
struct Entry {
    int code;
    const char* name;
};
constexpr Entry kNames[] = {
    {0, "A"},   {1, "I"},   {2, "U"},   {3, "E"},   {4, "O"},   {5, "i"},   {6, "u"},   {7, "r"},
    {8, "rY"},  {9, "w"},   {10, "y"},  {11, "n"},  {12, "nY"}, {13, "m"},  {14, "mY"}, {15, "x"},
    {16, "xY"}, {17, "z"},  {18, "j"},  {19, "b"},  {20, "bY"}, {21, "d"},  {22, "dY"}, {23, "g"},
    {24, "gY"}, {25, "f"},  {26, "hY"}, {27, "kY"}, {28, "t"},  {29, "pY"}, {30, "h"},  {31, "s"},
    {32, "sH"}, {33, "cH"}, {34, "tS"}, {35, "k"},  {36, "p"},  {37, "N"},  {38, "q"},  {39, "-"},
    {40, "Q"},  {49, "Q"},  {50, "Q"},  {51, "QQ"}, {52, "QQ"}, {63, "QQ"},
};
}  // namespace

// A code missing from the table, such as 41 to 48, gives nullptr.
const char* labelNameOf(int code) {
    for (const Entry& e : kNames) {
        if (e.code == code)
            return e.name;
    }
    return nullptr;
}

// The first entry in table order wins, so "Q" always gives 40, never 49 or 50.
int labelCodeOf(std::string_view name) {
    for (const Entry& e : kNames) {
        if (name == e.name)
            return e.code;
    }
    return -1;
}

}  // namespace mirelva::prosody

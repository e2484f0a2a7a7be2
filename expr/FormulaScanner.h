// Turning formula text into the token string the compiler reads.
#pragma once

#include <string>
#include <string_view>

namespace zeroset {

// Token codes of negation and the twelve functions; the ranges matter:
// a function is SinCode..FaCode, negation or a function is NegCode..FaCode.
inline constexpr unsigned char NegCode = 0xC7;
inline constexpr unsigned char SinCode = 0xC8;
inline constexpr unsigned char CosCode = 0xC9;
inline constexpr unsigned char ExpCode = 0xCA;
inline constexpr unsigned char LnCode = 0xCB;
inline constexpr unsigned char ArctanCode = 0xCC;
inline constexpr unsigned char TanCode = 0xCD;
inline constexpr unsigned char SqrCode = 0xCE;
inline constexpr unsigned char SqrtCode = 0xCF;
inline constexpr unsigned char AbsCode = 0xD0;
inline constexpr unsigned char ArcsinCode = 0xD1;
inline constexpr unsigned char ArccosCode = 0xD2;
inline constexpr unsigned char FaCode = 0xD3;

// The token string of a formula, or the text "Chybny vyraz" in its place.
std::string NormalizeFormula(std::string_view formula);

struct TToken {
    char kind = 0;       // '$' number, '#' malformed number, else the character
    double value = 0.0;  // the number, for '$'
    int length = 0;      // characters of a number
};

// Reads the token at position (counted from 1). Returns false past the end;
// for a character that is not a number, kind is set and value and length are
// left as they were. A number is the longest run of digits and points there,
// rounded once to the nearest double ("." is the point whatever the locale);
// '#' when it holds more than one point. A number beyond the double range
// raises TArithmeticFault (overflow); one too small for it reads as 0.
bool ScanToken(std::string_view tokens, int position, TToken& token);

} // namespace zeroset

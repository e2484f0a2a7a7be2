// Random formula texts over the whole language, for the tests that run two
// evaluation paths side by side: every operator, negation and function,
// numbers from 0 to near the top of the double range, pi, all eight
// variables, and the shapes that fault or overflow (ln, sqrt, "/" and non-whole
// powers of values that may be negative, exp of large values, factorials of
// non-whole or huge values) together with the ones that can hide an overflow
// behind a finite result (1/inf, arctan(inf), exp(-inf), inf^0).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zeroset::test {

// The pieces one after the other. (Chains of + on strings trip a false
// -Wrestrict warning of GCC 12 at -O3.)
template <typename... TParts>
std::string Concat(const TParts&... parts) {
    std::string text;
    (text.append(parts), ...);
    return text;
}

// 1e300 written out, as the formula language has no exponent notation: two of
// them multiplied leave the double range.
inline const std::string Huge = Concat("1", std::string(300, '0'));

class TRandomFormula {
public:
    explicit TRandomFormula(std::uint32_t seed) : engine_(seed) {}

    // A formula of at most depth nested levels; Y is the likeliest leaf,
    // since it is the variable the rows differ in.
    std::string Next(int depth = 4) { return Expression(depth); }

    // A number in [low, high).
    double Uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    // An integer in [low, high].
    int Integer(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }
    bool Chance(double probability) { return Uniform(0.0, 1.0) < probability; }

private:
    template <typename T>
    const T& Pick(const std::vector<T>& choices) {
        return choices[static_cast<std::size_t>(Integer(0, static_cast<int>(choices.size()) - 1))];
    }

    std::string Leaf() {
        static const std::vector<std::string> Variables = {"y", "y", "y", "y", "x", "x", "z",
                                                           "z", "k", "n", "r", "s", "t"};
        static const std::vector<std::string> Numbers = {
            "0", "1", "2", "3", "0.5", "2.5", "10", "13", "170", "pi",
            // The threshold of the domain tests and a number just below it.
            "0.000000000000001", "0.0000000000000009",
            // 2^31, the first exponent out of the 32-bit range.
            "2147483648", Huge};
        return Chance(0.6) ? Pick(Variables) : Pick(Numbers);
    }

    std::string Exponent(int depth) {
        static const std::vector<std::string> Exponents = {
            "2", "3", "0", "4", "(-1)", "(-2)", "0.5", "(1/3)", "17", "(-3)", "2147483648", "y"};
        return Chance(0.75) ? Pick(Exponents) : Concat("(", Expression(depth - 1), ")");
    }

    std::string Expression(int depth) {
        if (depth <= 0 || Chance(0.2)) {
            return Leaf();
        }
        static const std::vector<std::string> Functions = {"sin",    "cos",    "exp",    "ln",
                                                           "arctan", "tan",    "sqr",    "sqrt",
                                                           "abs",    "arcsin", "arccos", "fa"};
        const std::string a = Concat("(", Expression(depth - 1), ")");
        switch (Integer(0, 9)) {
        case 0:
        case 1:
            return Concat(a, Pick(std::vector<std::string>{"+", "-", "*", "/"}), "(",
                          Expression(depth - 1), ")");
        case 2:
            return Concat(a, "*(", Expression(depth - 1), ")");
        case 3:
            return Concat(a, "^", Exponent(depth));
        case 4:
            return Concat("-", a);
        case 5:
        case 6:
            return Concat(Pick(Functions), a);
        case 7:
            // Large values, which may overflow on their way.
            return Pick(std::vector<std::string>{Concat("exp(1000*", a, ")"), Concat(a, "*", Huge),
                                                 Concat(a, "^400"),
                                                 Concat("fa(abs(", a, ")*100)")});
        case 8:
            // Places where an infinity could turn finite again.
            return Pick(std::vector<std::string>{
                Concat("1/", a), Concat("arctan", a), Concat("exp(-", a, ")"), Concat(a, "^0"),
                Concat(a, "^(-1)"), Concat(a, "^(-0.5)"), Concat("2^", a)});
        default:
            // The common shape of a surface: a polynomial in x, y and z.
            return Concat(a, "*y^2+", Pick(std::vector<std::string>{"x", "z", "2"}), "*y-", a);
        }
    }

    std::mt19937 engine_;
};

} // namespace zeroset::test

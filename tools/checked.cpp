// checked.cpp: overflow-checked sizes and sums.
#include "checked.h"

namespace tgaseq {

std::size_t CheckedProduct(std::initializer_list<std::size_t> factors, const std::string& what, std::size_t limit) {
    std::size_t product = 1;
    for (std::size_t f : factors) {
        // The limit applies after each factor, so a later zero cannot rescue it: with limit 100,
        // {20, 10, 0} throws at 200 but {0, 20, 10} gives 0.
        if (__builtin_mul_overflow(product, f, &product) || product > limit)
            throw Failure(what + " needs more than " + std::to_string(limit) + " bytes; the tool does not go that far");
    }
    return product;
}

long SaturatedSum(long a, long b, long limit) {
    // Comparing b with limit - a avoids overflowing a + b; limit itself must stay below LONG_MAX
    // for limit + 1 to fit.
    if (a < 0 || b < 0 || a > limit || b > limit - a) return limit + 1;
    return a + b;
}

}  // namespace tgaseq

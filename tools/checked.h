// checked.h: the one place where the tool multiplies and adds sizes and frame
// numbers: every product or sum is checked against a limit and never wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "module_client.h"

namespace tgaseq {

// Frame indices and counts travel through the module's tables as LONG.
constexpr long kMaxFrames = 0x7FFFFFFF;
// A buffer the module fills or takes is sized by a LONG, and the tool holds
// nothing bigger for a frame or a picture.
constexpr std::size_t kMaxBufferBytes = 0x7FFFFFFF;

// The product of factors, or a Failure saying that what (e.g. "a 70000 x 70000
// picture") needs more than limit bytes or elements.
std::size_t CheckedProduct(std::initializer_list<std::size_t> factors, const std::string& what,
                           std::size_t limit = kMaxBufferBytes);

// a + b when it stays within [0, limit]; otherwise limit + 1, a value every
// caller treats as past the end (a and b are never negative).
long SaturatedSum(long a, long b, long limit = kMaxFrames);

}  // namespace tgaseq

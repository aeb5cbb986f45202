// The one running hash of the toolkit: the sprite cache's keys and the frame record's signatures
// are both mixed with it.
#pragma once

#include <cstdint>

namespace calorix {

// Mixes `value` into a running hash: splitmix64's finaliser over the running seed, cheap and
// spreads every input bit.
inline std::uint64_t mix_hash(std::uint64_t seed, std::uint64_t value) {
    std::uint64_t z = seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace calorix

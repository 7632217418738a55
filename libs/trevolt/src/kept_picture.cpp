/*
 * Tells whether a picture's bytes equal those of the call before, updating the kept copy as it
 * compares, so an unchanged picture costs no writes.
 */
#include "trevolt/kept_picture.hpp"

#include <algorithm>
#include <cstring>

namespace trevolt {

bool KeptPicture::same_as_kept(std::span<const std::uint8_t> bytes) {
    // An empty copy never counts as the same, not even for empty input.
    if (kept_.empty() || kept_.size() != bytes.size()) {
        kept_.assign(bytes.begin(), bytes.end());
        return false;
    }
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        if (std::memcmp(kept_.data() + at, bytes.data() + at, n) != 0) {
            // Everything before this block is the same already.
            std::memcpy(kept_.data() + at, bytes.data() + at, bytes.size() - at);
            return false;
        }
    }
    return true;
}

}  // namespace trevolt

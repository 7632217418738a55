#pragma once
// The picture of the last frame a session sent, for a server that cannot say whether a source
// changed (one without the DAMAGE extension): there every look grabs, and a grab equal to the
// last frame's picture is no new frame. Without this, a still desktop sent a frame at every
// look, and each was uploaded and drawn again.
//
// A still source costs one comparison per look, which ends at the first difference; a
// changed one costs the comparison up to that difference and a copy from there on, so either
// way about one pass over the frame (1080p: 8 MB).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trevolt {

class KeptPicture {
public:
    // Whether `bytes` are the kept picture, byte for byte (false while none is kept). Either
    // way the kept picture is `bytes` afterwards.
    bool same_as_kept(std::span<const std::uint8_t> bytes);

private:
    // Compared a block at a time, so that a difference is found where it is and only what
    // follows it is copied.
    static constexpr std::size_t kBlock = 16 * 1024;

    std::vector<std::uint8_t> kept_;  // empty while none is kept
};

}  // namespace trevolt

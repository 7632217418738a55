/*
 * Checks the debug text of image frames, character for character, and the sample count worked out
 * for audio frames from the byte count and the format.
 */
#include <gtest/gtest.h>

#include "trevolt/frame.hpp"

namespace {

TEST(FrameDebugText, NamesTheVariantTheRecordAndEveryField) {
    trevolt::BGRAFrame bgra;
    // The text does not show this time as zero, since its intervals count from an earlier start.
    // The two frames below leave display_time alone and print the same number.
    bgra.display_time = trevolt::SystemTime{};  // 1 January 1970
    bgra.width = 1;
    bgra.height = 1;
    bgra.data = {1, 2, 3, 255};
    EXPECT_EQ(trevolt::debug_text(trevolt::ImageFrame{std::move(bgra)}),
              "BGRA(BGRAFrame { display_time: SystemTime { intervals: 116444736000000000 }, width: 1, height: 1, "
              "data: [1, 2, 3, 255] })");
    trevolt::BGRFrame bgr;
    // The prefix is the variant's name, BGR0, which differs from the record's name, BGRFrame.
    EXPECT_EQ(trevolt::debug_text(trevolt::ImageFrame{std::move(bgr)}),
              "BGR0(BGRFrame { display_time: SystemTime { intervals: 116444736000000000 }, width: 0, height: 0, "
              "data: [] })");
    trevolt::YUVFrame yuv;
    yuv.luminance_bytes = {16};
    yuv.luminance_stride = 1;
    EXPECT_EQ(trevolt::debug_text(trevolt::ImageFrame{yuv}),
              "YUVFrame(YUVFrame { display_time: SystemTime { intervals: 116444736000000000 }, width: 0, height: 0, "
              "luminance_bytes: [16], luminance_stride: 1, chrominance_bytes: [], chrominance_stride: 0 })");
}

TEST(AudioFrames, CountSamplesPerChannel) {
    struct Case {
        trevolt::AudioConfig config;
        std::size_t bytes;
        std::optional<std::size_t> samples;
    };
    // The count is the bytes divided by channels times sample size, rounded down: 3843 bytes at 2
    // x 2 give 960 with 3 left over, and 48 bytes at 6 x 8 give 1.
    const Case cases[] = {
        {{2, 48000, trevolt::AudioFormat::F32}, 3840, 480},  // stereo float: 8 bytes a sample frame
        {{2, 48000, trevolt::AudioFormat::I16}, 3843, 960},  // a partial sample is not counted
        {{1, 44100, trevolt::AudioFormat::U8}, 7, 7},
        {{6, 48000, trevolt::AudioFormat::F64}, 48, 1},
        {{0, 48000, trevolt::AudioFormat::F32}, 3840, std::nullopt},  // no channels: no frame, no division by zero
    };
    for (const auto& c : cases) {
        auto frame = trevolt::make_audio_frame(c.config, std::vector<std::uint8_t>(c.bytes), {});
        // Must be an ASSERT: once both sides agree, a frame that exists guarantees that c.samples
        // may be dereferenced below.
        ASSERT_EQ(frame.has_value(), c.samples.has_value());
        if (frame) {
            EXPECT_EQ(frame->sample_count, *c.samples);
            // Leftover bytes stay in the data: the 3843-byte case keeps all 3843, though only 3840
            // are counted as samples.
            EXPECT_EQ(frame->data.size(), c.bytes);
        }
    }
}

}  // namespace

// From a captured frame to the screen's image: the frame conversion, the capture target,
// the copy into the image (resizes, partial copies, mismatches) and the per-frame update.

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/assets.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/ostrel_plugins/screen_entities.hpp"

namespace {

using namespace tessary;
using tessary::data::CapturedFrame;

ostrel::Image image_of(glm::uvec2 size, std::uint8_t fill) {
    return ostrel::Image::filled(size, ostrel::TextureFormat::Bgra8UnormSrgb, {fill, fill, fill, fill});
}

CapturedFrame frame_of(std::uint32_t w, std::uint32_t h, std::size_t bytes, std::uint8_t fill) {
    return {std::vector<std::uint8_t>(bytes, fill), w, h};
}

// Runs of equal bytes: {{32, 1}, {96, 0}} is 32 ones, then 96 zeros.
std::vector<std::uint8_t> runs(std::initializer_list<std::pair<std::size_t, std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& [count, value] : parts) out.insert(out.end(), count, value);
    return out;
}

// What a resize of the image to a frame's size says: sizes in pixels and in bytes.
std::string resized(glm::uvec2 from, glm::uvec2 to, std::size_t frame_bytes) {
    const auto size = [](glm::uvec2 s) { return std::to_string(s.x) + "x" + std::to_string(s.y); };
    const auto bytes = [](glm::uvec2 s) { return std::to_string(std::size_t{s.x} * s.y * 4) + " bytes"; };
    return "Resized texture from " + size(from) + " (" + bytes(from) + ") to " + size(to) + " (" + bytes(to) +
           ") to match frame size (frame: " + std::to_string(frame_bytes) + " bytes, expected: " + bytes(to) + ")";
}

TEST(CopyFrameIntoImage, ResizesCopiesAndReports) {
    EXPECT_EQ(resized({4, 2}, {8, 4}, 130),
              "Resized texture from 4x2 (32 bytes) to 8x4 (128 bytes) to match frame size (frame: 130 bytes, "
              "expected: 128 bytes)");
    struct Case {
        glm::uvec2 image;  // of 1s
        glm::uvec2 frame;  // of 7s
        std::size_t frame_bytes;
        std::vector<std::uint8_t> pixels_after;  // the image has the frame's size afterwards
        std::vector<std::string> lines;
        const char* why;
    };
    const Case cases[] = {
        {{4, 2}, {4, 2}, 32, runs({{32, 7}}), {}, "same size: copied without a word"},
        {{4, 2},
         {8, 4},
         128,
         runs({{128, 7}}),
         {resized({4, 2}, {8, 4}, 128)},
         "bigger frame: resized, then copied whole"},
        {{4, 2},
         {4, 2},
         36,
         runs({{32, 1}}),
         {"Size mismatch: texture 4x2 = 32 bytes, frame 36 bytes"},
         "same size but a longer buffer: nothing copied"},
        {{4, 2},
         {8, 4},
         130,
         runs({{128, 7}}),
         {resized({4, 2}, {8, 4}, 130), "Partial copy: copied 128 bytes (texture: 128 bytes, frame: 130 bytes)"},
         "resized, and the whole pixels both hold are copied"},
        {{4, 2},
         {8, 4},
         2,
         runs({{32, 1}, {96, 0}}),  // grown with zero bytes, nothing copied
         {resized({4, 2}, {8, 4}, 2), "Frame size mismatch: texture 8x4 = 128 bytes, frame 2 bytes"},
         "resized, but not one whole pixel to copy"},
        {{8, 4}, {4, 2}, 32, runs({{32, 7}}), {resized({8, 4}, {4, 2}, 32)}, "smaller frame: the image shrinks with it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        common::PrintedLines printed;
        auto image = image_of(c.image, 1);
        copy_frame_into_image(image, frame_of(c.frame.x, c.frame.y, c.frame_bytes, 7));
        EXPECT_EQ(image.size, c.frame);
        EXPECT_EQ(image.data, c.pixels_after);
        EXPECT_EQ(printed.lines(), c.lines);
    }
}

TEST(CopyFrameIntoImage, AnImageWithoutPixelsIsOnlyResized) {
    common::PrintedLines printed;
    ostrel::Image image;
    image.size = {4, 2};
    copy_frame_into_image(image, frame_of(8, 4, 128, 7));
    EXPECT_EQ(image.size, glm::uvec2(8, 4));
    EXPECT_TRUE(image.data.empty());
    EXPECT_EQ(printed.lines().size(), 1u);
}

TEST(CopyFrameIntoImage, TheFramesBufferBecomesTheImagesPixelsAndTheOldOnesComeBack) {
    // The one copy between the grab and the texture is the capture's own conversion: the
    // texture update hands the frame's buffer over instead of copying it, and the image's
    // former pixels come back to be grabbed into again.
    for (const glm::uvec2 image_size : {glm::uvec2(4, 2), glm::uvec2(2, 2)}) {
        auto image = image_of(image_size, 1);
        const auto* old_bytes = image.data.data();
        auto frame = frame_of(4, 2, 32, 7);
        const auto* bytes = frame.data.data();
        const auto left = copy_frame_into_image(image, std::move(frame));
        EXPECT_EQ(image.data.data(), bytes) << image_size.x << "x" << image_size.y;
        EXPECT_EQ(left.data(), old_bytes) << image_size.x << "x" << image_size.y;
        EXPECT_EQ(left.size(), std::size_t{image_size.x} * image_size.y * 4);
    }
    // Nothing handed over (the lengths disagree): the frame's own bytes come back.
    common::PrintedLines printed;
    auto image = image_of({4, 2}, 1);
    auto frame = frame_of(4, 2, 36, 7);
    const auto* bytes = frame.data.data();
    EXPECT_EQ(copy_frame_into_image(image, std::move(frame)).data(), bytes);
}

// 0, 1, 2, ... as bytes.
std::vector<std::uint8_t> sequence(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i);
    return out;
}

std::vector<std::uint8_t> red_blue_swapped(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

TEST(ConvertFrame, EveryKindToTheImagesByteOrder) {
    using trevolt::kPixelFormatBgra;
    const auto packed = [](auto frame, std::vector<std::uint8_t> data, std::int32_t w, std::int32_t h) {
        frame.width = w;
        frame.height = h;
        frame.data = std::move(data);
        return trevolt::ImageFrame{std::move(frame)};
    };
    struct Case {
        trevolt::ImageFrame frame;
        std::uint8_t pixel_format;
        std::vector<std::uint8_t> expected;
        const char* why;
    };
    Case cases[] = {
        {packed(trevolt::BGRAFrame{}, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1),
         kPixelFormatBgra,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "asked for in the image's order: passed on as it is"},
        {packed(trevolt::BGRAFrame{}, {1, 2, 3, 4, 5, 6, 7, 8}, 2, 1),
         1,
         {3, 2, 1, 4, 7, 6, 5, 8},
         "red first: red and blue change places"},
        {packed(trevolt::BGRAFrame{}, {1, 2, 3, 4, 5, 6}, 1, 1), 1, {3, 2, 1, 4}, "a ragged tail is dropped"},
        {packed(trevolt::BGRAFrame{}, sequence(67), 4, 4), 1, red_blue_swapped(sequence(64)),
         "many pixels at once, and a ragged tail"},
        {packed(trevolt::BGRxFrame{}, {1, 2, 3, 0, 5, 6, 7, 0}, 2, 1),
         1,
         {1, 2, 3, 255, 5, 6, 7, 255},
         "padding byte becomes opaque"},
        {packed(trevolt::BGRFrame{}, {1, 2, 3, 4, 5, 6, 9}, 2, 1),
         1,
         {1, 2, 3, 255, 4, 5, 6, 255},
         "three bytes a pixel, whole pixels only"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto out = data::convert_frame(std::move(c.frame), c.pixel_format);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->data, c.expected);
    }
    common::PrintedLines printed;
    EXPECT_FALSE(data::convert_frame(packed(trevolt::RGBFrame{}, {1, 2, 3}, 1, 1), 1).has_value());
    EXPECT_EQ(printed.lines(), std::vector<std::string>{"Unhandled Frame RGB (1 x 1)"});
}

TEST(FindCaptureTarget, ByIdOrByNameInListOrder) {
    corvell::RenderingWindow source;
    source.id = 7;
    source.name = "DP-1";
    const auto target = [](std::uint32_t id, std::string title) {
        return trevolt::CaptureTarget::display({id, std::move(title), id, {}});
    };
    struct Case {
        std::vector<trevolt::CaptureTarget> targets;
        std::optional<std::uint32_t> found;
        const char* why;
    };
    const Case cases[] = {
        {{target(1, "HDMI-1"), target(7, "x")}, 7, "by id"},
        {{target(3, "DP-1"), target(7, "x")}, 3, "a title match earlier in the list wins"},
        {{target(3, "dp-1")}, std::nullopt, "titles compare exactly"},
        {{}, std::nullopt, "nothing to capture"},
    };
    for (const auto& c : cases) {
        const auto found = data::find_capture_target(source, c.targets);
        EXPECT_EQ(found ? std::optional(found->info.target_id) : std::nullopt, c.found) << c.why;
    }
}

// An app running the texture update, with one screen showing a 2x1 image of zeros.
class UpdateVideoTexture : public ::testing::Test {
protected:
    UpdateVideoTexture() {
        app.add_systems(ostrel::Update, ostrel::fn<update_video_texture>);
        world.init_resource<ostrel::Assets<ostrel::Mesh>>();
        renderer.image = images.add(image_of({2, 1}, 0));
        screen = world.spawn(renderer, data::VideoRendererInfo{});
    }

    ostrel::App app;
    ostrel::World& world = app.world();
    ostrel::Assets<ostrel::Image>& images = world.init_resource<ostrel::Assets<ostrel::Image>>();
    data::VideoRenderer renderer;
    ostrel::Entity screen;
};

TEST_F(UpdateVideoTexture, TakesTheNewestFrameOnceAndLetsGoOfAScreenWithoutImage) {
    app.update();

    // Two frames before a run: only the second arrives.
    (void)renderer.latest_frame->put(frame_of(2, 1, 8, 1));
    (void)renderer.latest_frame->put(frame_of(2, 1, 8, 2));
    const auto version = images.version(renderer.image);
    app.update();
    EXPECT_EQ(images.get(renderer.image)->data, std::vector<std::uint8_t>(8, 2));
    EXPECT_GT(images.version(renderer.image), version);
    EXPECT_FALSE(renderer.latest_frame->take().has_value());

    // No frame: the image is not touched, so it is not uploaded again.
    const auto unchanged = images.version(renderer.image);
    app.update();
    EXPECT_EQ(images.version(renderer.image), unchanged);

    // The image is gone: the frame is dropped and the screen loses its description.
    images.remove(renderer.image);
    (void)renderer.latest_frame->put(frame_of(2, 1, 8, 3));
    app.update();
    EXPECT_FALSE(world.has<data::VideoRendererInfo>(screen));
    EXPECT_TRUE(world.has<data::VideoRenderer>(screen));
}

TEST_F(UpdateVideoTexture, GivesTheBytesItIsDoneWithBackToTheCaptureThread) {
    // The engine thread frees no frame: the image's former pixels, and a frame it cannot
    // show, go back through the slot to the capture thread.
    std::vector<common::ByteBuffer> back;

    const auto* first_pixels = images.get(renderer.image)->data.data();
    (void)renderer.latest_frame->put(frame_of(2, 1, 8, 1));
    app.update();
    renderer.latest_frame->collect_given_back(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].data(), first_pixels);
    EXPECT_EQ(back[0], std::vector<std::uint8_t>(8, 0));

    // The buffer goes round: grabbed into again, it is the image's pixels once more.
    auto again = std::move(back[0]);
    std::fill(again.begin(), again.end(), std::uint8_t{2});
    (void)renderer.latest_frame->put({std::move(again), 2, 1});
    app.update();
    EXPECT_EQ(images.get(renderer.image)->data.data(), first_pixels);
    EXPECT_EQ(images.get(renderer.image)->data, std::vector<std::uint8_t>(8, 2));
    renderer.latest_frame->collect_given_back(back);
    EXPECT_EQ(back.size(), 1u);

    // Nothing taken, nothing given back.
    app.update();
    renderer.latest_frame->collect_given_back(back);
    EXPECT_TRUE(back.empty());

    // The image is gone: the frame's bytes go back rather than being freed here.
    images.remove(renderer.image);
    auto last = frame_of(2, 1, 8, 3);
    const auto* last_bytes = last.data.data();
    (void)renderer.latest_frame->put(std::move(last));
    app.update();
    renderer.latest_frame->collect_given_back(back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].data(), last_bytes);
}

TEST(FrameSlot, KeepsAFewGivenBackBuffersAndIgnoresEmptyOnes) {
    data::FrameSlot slot;
    slot.give_back({});
    for (std::size_t i = 0; i < data::FrameSlot::kGivenBackLimit + 2; ++i)
        slot.give_back(std::vector<std::uint8_t>(4, 1));
    std::vector<common::ByteBuffer> back;
    back.emplace_back(4, std::uint8_t{9});  // cleared first
    slot.collect_given_back(back);
    EXPECT_EQ(back.size(), data::FrameSlot::kGivenBackLimit);
    for (const auto& b : back) EXPECT_EQ(b, std::vector<std::uint8_t>(4, 1));
    slot.collect_given_back(back);
    EXPECT_TRUE(back.empty());
}

}  // namespace

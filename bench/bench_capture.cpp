// Capture costs. Every figure is a ratio against a baseline measured in the same run: the
// two are timed in alternating rounds, so that whatever else the machine does weighs on both
// alike, and the counters are medians over the rounds.
//
// BM_Convert/<kernel>/<width>/<height>: converting one X image (red and blue swapped, alpha
// forced) into a frame buffer, over a memcpy of the same bytes between the same buffers.
// Kernel 0 is the portable loop, 1 SSSE3, 2 AVX2 (skipped where the processor lacks it).
// BM_ConvertIntoNewBuffer/<width>/<height>: the same conversion into a buffer made for the
// frame (allocated, zero-filled, freed), as every grab did before frames came from a pool.
// BM_KeptPicture/<difference>/<width>/<height>: what a look costs on top of its grab on a server
// without DAMAGE, where each grab is compared with the last frame's picture: a still picture
// (difference -1: compared whole), or one that differs from the last at that percentage of its
// bytes (compared up to there, copied from there on), over a memcpy of the same bytes.
// BM_GrabAndConvert1080p/<cursor>: one frame, in the program's byte order, through a running
// capture of the 1080p display under Xvfb (the look at what changed, the grab into the frame's
// own segment in that order, the cursor when asked, the queue; the reader gives the bytes back),
// over the bare MIT-SHM grab of the same area. A corner pixel is drawn into all the time from
// another connection, in both parts alike, so that every look of the capture finds a change
// to grab. Beside it, the bare grab followed by a copy of its bytes out of the shared
// segment: what handing a frame on cost when frames were copied out of one segment.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "trevolt/capturer.hpp"
#include "trevolt/convert.hpp"
#include "trevolt/frame_pool.hpp"
#include "trevolt/kept_picture.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using bench::median;
using bench::seconds_of;

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> v(bytes);
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    return v;
}

// `convert` (a conversion of `in`) against a memcpy of the same bytes from `in` into `out`;
// sets the counters: medians of both times and of the per-round ratio of memcpy over
// conversion, and the conversion's throughput.
template <class Convert>
void convert_against_memcpy(benchmark::State& state, Convert&& convert, const std::vector<std::uint8_t>& in,
                            std::vector<std::uint8_t>& out) {
    const auto t = bench::against_memcpy(state, convert, in.data(), out.data(), in.size());
    state.counters["convert_us"] = t.subject() * 1e6;
    state.counters["memcpy_us"] = t.baseline() * 1e6;
    state.counters["vs_memcpy"] = t.baseline_over_subject();
    state.counters["GB_per_s"] = static_cast<double>(in.size()) / t.subject() / 1e9;
}

void BM_Convert(benchmark::State& state) {
    const auto kernel = static_cast<trevolt::ConvertKernel>(state.range(0));
    const auto kernels = trevolt::available_kernels();
    if (std::find(kernels.begin(), kernels.end(), kernel) == kernels.end()) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    const auto width = static_cast<std::uint32_t>(state.range(1));
    const auto height = static_cast<std::uint32_t>(state.range(2));
    const std::size_t bytes = std::size_t{width} * height * 4;
    const auto in = noise(bytes);
    std::vector<std::uint8_t> out(bytes);
    state.SetLabel(std::string(trevolt::text(kernel)));
    convert_against_memcpy(
        state,
        [&] {
            trevolt::convert_pixels(kernel, in.data(), std::size_t{width} * 4, width, height, {},
                                    trevolt::OutputOrder::Rgba, out.data());
            benchmark::ClobberMemory();
        },
        in, out);
}
void convert_args(benchmark::internal::Benchmark* b) {
    for (const int kernel : {0, 1, 2}) {
        b->Args({kernel, 1920, 1080});
        b->Args({kernel, 3840, 2160});
    }
}
BENCHMARK(BM_Convert)->Apply(convert_args)->Iterations(101)->Unit(benchmark::kMicrosecond);

void BM_ConvertIntoNewBuffer(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::size_t bytes = std::size_t{width} * height * 4;
    const auto in = noise(bytes);
    std::vector<std::uint8_t> out(bytes);
    convert_against_memcpy(
        state,
        [&] {
            std::vector<std::uint8_t> fresh(bytes);
            trevolt::convert_pixels(in.data(), std::size_t{width} * 4, width, height, {}, trevolt::OutputOrder::Rgba,
                                    fresh.data());
            benchmark::DoNotOptimize(fresh.data());
            benchmark::ClobberMemory();
        },
        in, out);
}
BENCHMARK(BM_ConvertIntoNewBuffer)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(101)
    ->Unit(benchmark::kMicrosecond);

void BM_KeptPicture(benchmark::State& state) {
    const auto difference = state.range(0);
    const auto width = static_cast<std::size_t>(state.range(1));
    const auto height = static_cast<std::size_t>(state.range(2));
    const std::size_t bytes = width * height * 4;
    // Two pictures that differ at one byte; a changing source shows them in turn, so that every
    // look finds the difference. A still one shows the first again and again.
    const auto first = noise(bytes);
    auto second = first;
    if (difference >= 0) second[std::min(bytes - 1, bytes * static_cast<std::size_t>(difference) / 100)] ^= 0xFF;
    std::vector<std::uint8_t> out(bytes);
    trevolt::KeptPicture kept;
    (void)kept.same_as_kept(first);
    bool show_second = true;
    bool wrong = false;
    const auto t = bench::against_memcpy(
        state,
        [&] {
            const auto& picture = difference >= 0 && show_second ? second : first;
            wrong = kept.same_as_kept(picture) != (difference < 0) || wrong;
            show_second = !show_second;
            benchmark::ClobberMemory();
        },
        first.data(), out.data(), bytes);
    if (wrong) {
        state.SkipWithError("a picture was judged wrongly");
        return;
    }
    state.SetLabel(difference < 0 ? "still" : "changed at " + std::to_string(difference) + " %");
    state.counters["look_us"] = t.subject() * 1e6;
    state.counters["memcpy_us"] = t.baseline() * 1e6;
    state.counters["over_memcpy"] = t.subject_over_baseline();
}
void kept_picture_args(benchmark::internal::Benchmark* b) {
    for (const int difference : {-1, 0, 50, 100}) {
        b->Args({difference, 1920, 1080});
        b->Args({difference, 3840, 2160});
    }
}
BENCHMARK(BM_KeptPicture)->Apply(kept_picture_args)->Iterations(101)->Unit(benchmark::kMicrosecond);

// MIT-SHM grabs of the root window's top-left `width` x `height` on a connection of its own.
class BareGrab {
public:
    BareGrab(unsigned width, unsigned height) : d_(XOpenDisplay(nullptr)) {
        if (!d_) return;
        const int screen = DefaultScreen(d_);
        image_ = XShmCreateImage(d_, DefaultVisual(d_, screen), static_cast<unsigned>(DefaultDepth(d_, screen)),
                                 ZPixmap, nullptr, &info_, width, height);
        if (!image_) return;
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        shmctl(info_.shmid, IPC_RMID, nullptr);
        info_.readOnly = False;
        attached_ = XShmAttach(d_, &info_) != 0;
        XSync(d_, False);
    }
    ~BareGrab() {
        if (attached_) XShmDetach(d_, &info_);
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (d_) XCloseDisplay(d_);
    }
    BareGrab(const BareGrab&) = delete;
    BareGrab& operator=(const BareGrab&) = delete;

    bool ok() const { return attached_; }
    void grab() {
        XShmGetImage(d_, DefaultRootWindow(d_), image_, 0, 0, AllPlanes);
        benchmark::DoNotOptimize(image_->data);
    }
    // The grab, then its bytes copied out of the shared segment (which the next grab
    // overwrites): the least any capture that hands frames on can do.
    void grab_and_copy(std::vector<std::uint8_t>& out) {
        grab();
        std::memcpy(out.data(), image_->data, out.size());
        benchmark::ClobberMemory();
    }

private:
    Display* d_;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// Draws one pixel in the display's corner over and over from its own connection.
class Scribbler {
public:
    Scribbler() : thread_([this] { scribble(); }) {}
    ~Scribbler() {
        stop_ = true;
        thread_.join();
    }

private:
    void scribble() {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
        for (unsigned long shade = 0; !stop_; ++shade) {
            XSetForeground(d, gc, shade & 0xFFFFFF);
            XDrawPoint(d, DefaultRootWindow(d), gc, 0, 0);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_GrabAndConvert1080p(benchmark::State& state) {
    fixture::Xvfb x;
    if (!x.ok()) {
        state.SkipWithError(x.error().c_str());
        return;
    }
    const Scribbler scribbler;
    BareGrab bare(1920, 1080);
    if (!bare.ok()) {
        state.SkipWithError("no MIT-SHM");
        return;
    }
    trevolt::CaptureOptions options;
    options.fps = 1'000'000;  // as fast as frames can be made: the interval is the cost
    options.show_cursor = state.range(0) != 0;
    options.pixel_format = trevolt::kPixelFormatBgra;  // what the program asks for
    // One pool for every round's capture, as one session keeps its own: after the first
    // round, grabs write into buffers that are there already.
    trevolt::CaptureSeams seams;
    seams.frame_pool = std::make_shared<trevolt::FramePool>();
    constexpr int kFrames = 16;
    std::vector<double> capture_s, bare_s, copied_s, ratios, copied_ratios;
    std::vector<std::uint8_t> copy(std::size_t{1920} * 1080 * 4);
    bool failed = false;
    for (auto _ : state) {
        // The capture runs only in its own part of the round, so that the two never meet at
        // the server.
        const double b = seconds_of([&] {
                             for (int i = 0; i < kFrames; ++i) bare.grab();
                         }) /
                         kFrames;
        const double bc = seconds_of([&] {
                              for (int i = 0; i < kFrames; ++i) bare.grab_and_copy(copy);
                          }) /
                          kFrames;
        auto capturer = trevolt::ScreenCapturer::create(options, seams);
        if (!capturer || !capturer->start()) {
            failed = true;
            break;
        }
        // One frame, read and given back as a screen does once it is shown.
        const auto next = [&] {
            auto frame = capturer->next_frame(5s);
            if (!frame) return false;
            if (auto* image = std::get_if<trevolt::ImageFrame>(&*frame)) seams.frame_pool->give_back(std::move(*image));
            return true;
        };
        // Warm up, then empty the queue: the next frame read is one the session has only
        // just pushed, so the clock starts on a frame boundary.
        failed = !next() || !next() || failed;
        while (!failed && capturer->queued_frames() > 0) failed = !next();
        failed = failed || !next();
        // Timed by the session's own count: frames read ahead of time or dropped unread do
        // not bend the figure, and the reader (faster than the session) only keeps up.
        const auto first = capturer->frames_delivered();
        auto last = first;
        const double c = seconds_of([&] {
                             while (!failed && (last = capturer->frames_delivered()) < first + kFrames) {
                                 failed = !next();
                             }
                         }) /
                         static_cast<double>(std::max<std::uint64_t>(last - first, 1));
        capturer->stop();
        capture_s.push_back(c);
        bare_s.push_back(b);
        copied_s.push_back(bc);
        ratios.push_back(c / b);
        copied_ratios.push_back(bc / b);
    }
    if (failed) {
        state.SkipWithError("no frame");
        return;
    }
    state.counters["capture_ms"] = median(capture_s) * 1e3;
    state.counters["bare_grab_ms"] = median(bare_s) * 1e3;
    state.counters["grab_copy_ms"] = median(copied_s) * 1e3;
    state.counters["capture_over_grab"] = median(ratios);
    state.counters["grab_copy_over_grab"] = median(copied_ratios);
}
BENCHMARK(BM_GrabAndConvert1080p)->Arg(0)->Arg(1)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

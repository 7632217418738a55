#include "x11_grabber.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "trevolt/convert.hpp"
#include "trevolt/kept_picture.hpp"
#include "trevolt/monitors.hpp"
#include "x11_damage.hpp"
#include "x11_monitors.hpp"
#include "x11_segments.hpp"
#include "xlink/connection.hpp"

namespace trevolt::x11 {

namespace {

// Rectangles in the drawable's pixels.
struct Rect {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

Rect intersect(Rect a, Rect b) {
    const auto x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const auto x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max<std::int64_t>(x1 - x0, 0), std::max<std::int64_t>(y1 - y0, 0)};
}

// A whole number of pixels from a crop value; values beyond any screen are cut to one.
std::int64_t whole(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -1.0e9, 1.0e9));
}

// The part of the area that lies on the source. A crop rounded up to even can reach one
// row or column past it, and X refuses (fatally, under the default handler) a grab that
// leaves the drawable, so the rectangle is cut to the source instead.
Rect crop_on_source(const std::optional<CaptureArea>& crop, Rect source) {
    if (!crop) return source;
    const Rect wanted{source.x + whole(crop->x), source.y + whole(crop->y), whole(crop->width), whole(crop->height)};
    return intersect(wanted, source);
}

std::optional<std::uint32_t> byte_shift(unsigned long mask) {
    if (mask == 0 || std::popcount(mask) != 8) return std::nullopt;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(mask));
    if (shift % 8 != 0 || (mask >> shift) != 0xFFu) return std::nullopt;
    return shift;
}

// The pointer's image over a frame: its top-left pixel in the frame, and which image.
struct PointerState {
    bool shown = false;
    std::int64_t left = 0, top = 0;
    unsigned long serial = 0;
    friend bool operator==(const PointerState&, const PointerState&) = default;
};

// Blue, green, red and a spare (or alpha) byte in memory.
constexpr SourceLayout kBgraLayout{16, 8, 0, true};

struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

class X11Grabber final : public Grabber {
public:
    X11Grabber(std::unique_ptr<xlink::Connection> c, const CaptureOptions& options, std::shared_ptr<FramePool> pool)
        : c_(std::move(c)), options_(options), pool_(pool ? std::move(pool) : std::make_shared<FramePool>()) {}
    ~X11Grabber() override {
        if (wake_ >= 0) ::close(wake_);
    }
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    bool wait_for_news(std::chrono::milliseconds longest, std::stop_token stop) override {
        // Without pointer reports a pointer moving over the source would be seen late: look
        // at the period. Without damage reports nothing wakes the session for a drawing, and
        // a change shows at the next look, `longest` later at the most.
        const bool pointer_unreported = options_.show_cursor && cursor_ && !pointer_events_;
        if (pointer_unreported) return !stop.stop_requested();
        return sleep_on_connection(longest, stop);
    }

    bool wait_for_monitor(std::stop_token stop) override {
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(listed_at_ + kGoneRecheck -
                                                                      std::chrono::steady_clock::now());
        if (due.count() <= 0) return !stop.stop_requested();
        return sleep_on_connection(due, stop);
    }

    std::optional<StartError> prepare() {
        Display* d = c_->display();
        int opcode = 0, event = 0, error = 0;
        const auto target = options_.target;
        if (!target || target->is_display()) {
            auto monitors = x11::list_display_monitors(*c_);
            if (!monitors) return StartError{StartError::Kind::NoDisplay, monitors.error().message};
            std::optional<DisplayMonitor> monitor;
            if (target) {
                for (const auto& m : *monitors) {
                    if (m.id == target->info.target_id) monitor = m;
                }
            } else {
                auto primary = primary_display();
                if (primary) {
                    for (const auto& m : *monitors) {
                        if (m.id == primary->target_id) monitor = m;
                    }
                }
            }
            if (!monitor) return StartError{StartError::Kind::TargetNotFound, "no such monitor"};
            drawable_ = DefaultRootWindow(d);
            monitor_id_ = monitor->id;
            if (!place_on(*monitor)) {
                return StartError{StartError::Kind::TargetNotFound, "the monitor is off the screen"};
            }
            // RandR tells every client that listens when monitors or the screen change.
            int rr_error = 0;
            if (XRRQueryExtension(d, &rr_event_, &rr_error)) {
                XRRSelectInput(d, drawable_,
                               RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
            } else {
                rr_event_ = 0;
            }
            XSelectInput(d, drawable_, StructureNotifyMask);
            return set_format(DefaultVisual(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)));
        }
        if (!XQueryExtension(d, "Composite", &opcode, &event, &error)) {
            return StartError{StartError::Kind::Unsupported, "no Composite extension"};
        }
        window_ = static_cast<::Window>(target->info.handle);
        drawable_ = window_;
        XWindowAttributes attrs{};
        const Status found = XGetWindowAttributes(d, window_, &attrs);
        if (!found || c_->sync_errors()) return StartError{StartError::Kind::TargetNotFound, "the window is gone"};
        // Redirected, the window keeps its own pixels off screen: covered or partly off the
        // screen, it is still captured whole. Automatic redirection stacks with a
        // compositing window manager's own.
        XCompositeRedirectWindow(d, window_, CompositeRedirectAutomatic);
        XSelectInput(d, window_, StructureNotifyMask);
        if (c_->sync_errors()) return StartError{StartError::Kind::TargetNotFound, "the window is gone"};
        return set_format(attrs.visual, attrs.depth);
    }

    GrabOutcome grab() override {
        // Once the server is gone every request fails at once; whatever the grab made of
        // that, the session is over.
        auto outcome = grab_once();
        if (c_->lost()) return DisplayLost{};
        return outcome;
    }

private:
    // Until the server reports anything, `longest` has passed or `stop` is requested.
    bool sleep_on_connection(std::chrono::milliseconds longest, std::stop_token stop) {
        if (wake_ < 0 || c_->lost() || stop.stop_requested()) return !stop.stop_requested();
        Display* d = c_->display();
        // Sends what the look asked of the server and takes in what has come.
        if (XEventsQueued(d, QueuedAfterFlush) > 0) return true;
        std::stop_callback on_stop(stop, [wake = wake_] { (void)::eventfd_write(wake, 1); });
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
        (void)::poll(fds, 2, static_cast<int>(longest.count()));
        return !stop.stop_requested();
    }

    GrabOutcome grab_once() {
        take_reports();
        if (window_ && destroyed_) return Closed{};
        if (!window_ && monitors_changed()) {
            const bool was_gone = std::exchange(gone_, !follow_monitor());
            // Back: what it shows now is not what the last frame showed.
            if (was_gone && !gone_) stale_ = true;
        }
        if (gone_) return MonitorGone{};
        Rect r = display_rect_;
        if (window_) {
            XWindowAttributes attrs{};
            const Status ok = XGetWindowAttributes(c_->display(), window_, &attrs);
            if (!ok || c_->sync_errors()) return Closed{};
            if (attrs.map_state != IsViewable) return Skipped{};
            r = crop_on_source(options_.crop, {0, 0, attrs.width, attrs.height});
            if (r.empty()) return CropFailed{};
        }
        // Every look takes the server's reports in, grab or not, so none is left to count later.
        // Without them nothing says the picture stayed the same: every look grabs, and the
        // grab itself tells.
        if (damage_ && damage_->drawn_within(r.x, r.y, r.width, r.height)) stale_ = true;
        if (r != grabbed_rect_) stale_ = true;
        PointerState pointer;
        if (options_.show_cursor && cursor_) {
            // The pointer's image is asked for only when the pointer may have moved or
            // changed; in between, the image and place last seen stand. Without damage
            // reports every look grabs anyway, and a still source's looks are far apart: the
            // one round trip more per look shows a warped pointer at the next look.
            const bool news = pointer_news() || !damage_;
            if (news || ++looks_since_pointer_ >= kPointerPoll || !seen_pointer_ || r != grabbed_rect_) {
                cursor_image_.reset(XFixesGetCursorImage(c_->display()));
                seen_pointer_ = pointer_over(cursor_image_.get(), r);
                looks_since_pointer_ = 0;
            }
            pointer = *seen_pointer_;
        }
        if (damage_ && !stale_ && pointer == drawn_pointer_) return Unchanged{};

        const auto order = options_.pixel_format == kPixelFormatBgra ? OutputOrder::Bgra : OutputOrder::Rgba;
        std::optional<xlink::XError> error;
        auto bytes = segments_ ? read_shared(r, order, error) : read_plain(r, order, error);
        if (!bytes) {
            if (window_ && error && (error->code == BadWindow || error->code == BadDrawable)) return Closed{};
            // The screen may have shrunk under the monitor: look again before the next grab.
            if (!window_) recheck_monitor_ = true;
            return CropFailed{};
        }
        // The picture as grabbed, before the pointer is drawn in: the pointer is compared on its own.
        const bool same_picture = !damage_ && picture_.same_as_kept(*bytes);
        if (same_picture && !stale_ && pointer == drawn_pointer_) {
            pool_->give_back(std::move(*bytes));
            return Unchanged{};
        }
        BGRAFrame frame;
        frame.display_time = std::chrono::system_clock::now();
        frame.width = static_cast<std::int32_t>(r.width);
        frame.height = static_cast<std::int32_t>(r.height);
        frame.data = std::move(*bytes);
        if (cursor_image_ && pointer.shown) draw_cursor(frame, *cursor_image_, pointer, order);
        stale_ = false;
        grabbed_rect_ = r;
        drawn_pointer_ = pointer;
        return frame;
    }

    // The area grabbed straight into a segment of the session's, converted where it lies.
    std::optional<common::ByteBuffer> read_shared(Rect r, OutputOrder order, std::optional<xlink::XError>& error) {
        const auto w = static_cast<std::uint32_t>(r.width), h = static_cast<std::uint32_t>(r.height);
        auto bytes = segments_->take(*pool_, w, h);
        if (bytes.empty()) {
            // No segment to be had (the system's limit on them, say): plain reads from now on.
            segments_.reset();
            return read_plain(r, order, error);
        }
        bool bgra = false;
        if (!segments_->read(drawable_, static_cast<int>(r.x), static_cast<int>(r.y), bytes, error, bgra)) {
            pool_->give_back(std::move(bytes));
            return std::nullopt;
        }
        if (bgra && order == OutputOrder::Bgra) return bytes;  // the server made them so already
        convert_pixels(bytes.data(), std::size_t{w} * 4, w, h, bgra ? kBgraLayout : layout_, order, bytes.data());
        return bytes;
    }

    // The area read into Xlib's memory, then converted into a buffer of the pool's.
    std::optional<common::ByteBuffer> read_plain(Rect r, OutputOrder order, std::optional<xlink::XError>& error) {
        const std::unique_ptr<XImage, ImageDeleter> image(
            XGetImage(c_->display(), drawable_, static_cast<int>(r.x), static_cast<int>(r.y),
                      static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AllPlanes, ZPixmap));
        error = c_->received_errors();
        if (!image || error) return std::nullopt;
        // A used buffer of the session's: the conversion writes every byte, so no zero fill.
        auto bytes = pool_->take(std::size_t(r.width) * std::size_t(r.height) * 4);
        convert_pixels(reinterpret_cast<const std::uint8_t*>(image->data), std::size_t(image->bytes_per_line),
                       static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), layout_, order,
                       bytes.data());
        return bytes;
    }

    std::optional<StartError> set_format(Visual* visual, int depth) {
        auto red = byte_shift(visual->red_mask), green = byte_shift(visual->green_mask),
             blue = byte_shift(visual->blue_mask);
        // Only 24- and 32-bit true colour: every desktop of the last twenty years.
        if (!red || !green || !blue || (depth != 24 && depth != 32)) {
            return StartError{StartError::Kind::Unsupported, "pixels other than 8 bits a channel"};
        }
        layout_ = {*red, *green, *blue, ImageByteOrder(c_->display()) == LSBFirst};
        segments_ = Segments::open(*c_, visual, depth);
        // Blue, green, red and a spare byte, as nearly every X server keeps a true-colour
        // screen: the server can copy straight into the frame's order.
        if (segments_ && layout_ == kBgraLayout) (void)segments_->read_as_bgra(drawable_, visual);
        damage_ = DamageWatch::open(*c_, drawable_);
        int error = 0;
        cursor_ = XFixesQueryExtension(c_->display(), &cursor_event_, &error) != 0;
        if (cursor_ && options_.show_cursor) watch_pointer();
        return std::nullopt;
    }

    // Everything the server reported since the last look, taken in with one read and sorted
    // out here: damage, the pointer's motion and image, RandR's notes and the root's or the
    // window's configuration. What none of them wants is dropped, so nothing piles up.
    void take_reports() {
        Display* d = c_->display();
        const ::Window root = DefaultRootWindow(d);
        for (int n = XEventsQueued(d, QueuedAfterFlush); n > 0; --n) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (damage_ && damage_->note(ev)) continue;
            if (rr_event_ != 0 && (ev.type == rr_event_ + RRScreenChangeNotify || ev.type == rr_event_ + RRNotify)) {
                monitors_news_ = true;
            } else if (ev.type == GenericEvent || (cursor_ && ev.type == cursor_event_ + XFixesCursorNotify)) {
                pointer_news_ = true;
            } else if (ev.xany.window == root && is_structure_report(ev.type)) {
                monitors_news_ = true;
            } else if (window_ && ev.xany.window == window_ && ev.type == DestroyNotify) {
                destroyed_ = true;
            }
        }
    }

    static bool is_structure_report(int type) {
        switch (type) {
            case CirculateNotify:
            case ConfigureNotify:
            case DestroyNotify:
            case GravityNotify:
            case MapNotify:
            case ReparentNotify:
            case UnmapNotify: return true;
            default: return false;
        }
    }

    // Reports since the last look that the pointer moved (a device's raw motion) or took
    // another image; true without such reports from the server, to be asked every look.
    bool pointer_news() {
        if (!pointer_events_) return true;
        return std::exchange(pointer_news_, false);
    }

    // Raw motion of every pointer device and changes of the pointer's image, as events:
    // a look then needs no round trip to learn that the pointer stayed where it was.
    void watch_pointer() {
        Display* d = c_->display();
        int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
        if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(d, &major, &minor) != Success) {
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
        XFixesSelectCursorInput(d, DefaultRootWindow(d), XFixesDisplayCursorNotifyMask);
        pointer_events_ = !c_->sync_errors();
    }

    // Puts the capture rectangle on `monitor` as it is now, cut to the screen (RandR lets a
    // client declare a monitor anywhere); false when nothing of it is on the screen.
    bool place_on(const DisplayMonitor& monitor) {
        Display* d = c_->display();
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &width, &height, &border, &depth)) return false;
        const Rect screen{0, 0, width, height};
        const Rect on_screen = intersect({monitor.x, monitor.y, monitor.width, monitor.height}, screen);
        display_rect_ = crop_on_source(options_.crop, on_screen);
        return !display_rect_.empty();
    }

    // Whether RandR said something changed (its notes, or the root's configuration), or a
    // grab failed since the last look; while the monitor is gone, also whenever
    // `kGoneRecheck` has passed since it was last looked for, in case a change came
    // without a report.
    bool monitors_changed() {
        const bool reported = std::exchange(monitors_news_, false);
        const bool due = gone_ && std::chrono::steady_clock::now() - listed_at_ >= kGoneRecheck;
        return std::exchange(recheck_monitor_, false) || reported || due;
    }

    // The captured monitor as it is now: the rectangle follows it; false when it is gone. A
    // monitor's id is its name's atom, so one that comes back under its name is found by it.
    bool follow_monitor() {
        listed_at_ = std::chrono::steady_clock::now();
        auto monitors = x11::list_display_monitors(*c_);
        // Unreadable for now: as it was (grabbing where it was, or gone); a failing grab or
        // the next recheck asks again.
        if (!monitors) return !gone_;
        const auto it = std::find_if(monitors->begin(), monitors->end(),
                                     [&](const DisplayMonitor& m) { return m.id == monitor_id_; });
        return it != monitors->end() && place_on(*it);
    }

    // Where the pointer's image lies over the frame of area `r`, and which image it is.
    PointerState pointer_over(const XFixesCursorImage* cursor, Rect r) {
        if (cursor == nullptr) return {};
        // Desktop position of the frame's top-left pixel: a display's rectangle is in root
        // coordinates already, a window's is relative to the window.
        std::int64_t fx = r.x, fy = r.y;
        if (window_) {
            int wx = 0, wy = 0;
            ::Window child = 0;
            XTranslateCoordinates(c_->display(), window_, DefaultRootWindow(c_->display()), 0, 0, &wx, &wy, &child);
            fx = wx + r.x;
            fy = wy + r.y;
        }
        PointerState p;
        p.left = std::int64_t{cursor->x} - cursor->xhot - fx;
        p.top = std::int64_t{cursor->y} - cursor->yhot - fy;
        p.serial = cursor->cursor_serial;
        p.shown = !intersect({p.left, p.top, cursor->width, cursor->height}, {0, 0, r.width, r.height}).empty();
        if (!p.shown) p = PointerState{};  // off the frame, where it is does not matter
        return p;
    }

    // Blends the pointer's image over the frame where the pointer is.
    static void draw_cursor(BGRAFrame& frame, const XFixesCursorImage& cursor, const PointerState& p,
                            OutputOrder order) {
        const std::int64_t fw = frame.width, fh = frame.height;
        for (std::int64_t cy = 0; cy < cursor.height; ++cy) {
            const std::int64_t y = p.top + cy;
            if (y < 0 || y >= fh) continue;
            for (std::int64_t cx = 0; cx < cursor.width; ++cx) {
                const std::int64_t x = p.left + cx;
                if (x < 0 || x >= fw) continue;
                // Premultiplied ARGB, one pixel per unsigned long.
                const auto argb = static_cast<std::uint32_t>(cursor.pixels[cy * cursor.width + cx]);
                const std::uint32_t a = argb >> 24;
                if (a == 0) continue;
                std::uint8_t* px = frame.data.data() + (y * fw + x) * 4;
                const std::uint32_t sr = (argb >> 16) & 0xFF, sg = (argb >> 8) & 0xFF, sb = argb & 0xFF;
                const auto blend = [a](std::uint8_t dst, std::uint32_t src) {
                    return static_cast<std::uint8_t>(src + dst * (255 - a) / 255);
                };
                const std::size_t ri = order == OutputOrder::Bgra ? 2 : 0, bi = order == OutputOrder::Bgra ? 0 : 2;
                px[ri] = blend(px[ri], sr);
                px[1] = blend(px[1], sg);
                px[bi] = blend(px[bi], sb);
            }
        }
    }

    std::unique_ptr<xlink::Connection> c_;
    CaptureOptions options_;
    std::shared_ptr<FramePool> pool_;
    Drawable drawable_ = 0;
    ::Window window_ = 0;
    Rect display_rect_;             // in root coordinates
    std::uint32_t monitor_id_ = 0;  // a display's monitor
    int rr_event_ = 0;              // RandR's first event code; 0: no RandR
    bool recheck_monitor_ = false;
    bool gone_ = false;                                // the monitor, when it was last looked for
    std::chrono::steady_clock::time_point listed_at_;  // when it was last looked for
    static constexpr std::chrono::milliseconds kGoneRecheck{1000};
    // What the reports taken in said since the last look.
    bool monitors_news_ = false;
    bool pointer_news_ = false;
    bool destroyed_ = false;  // the window; for good
    SourceLayout layout_;
    bool cursor_ = false;
    // Declared after the connection they use, so they go first.
    std::unique_ptr<Segments> segments_;   // none: plain reads
    std::unique_ptr<DamageWatch> damage_;  // none: every look grabs, compared with `picture_`
    KeptPicture picture_;                  // without damage: the last frame's, without the pointer
    bool stale_ = true;                    // the picture may differ from the last frame
    Rect grabbed_rect_;                    // the area the last frame shows
    PointerState drawn_pointer_;           // the pointer as the last frame shows it
    // The pointer as last seen, and looks since. A pointer moved without device motion (an
    // application warping it) sends no event; it is seen at the next poll.
    static constexpr int kPointerPoll = 10;
    std::optional<PointerState> seen_pointer_;
    xlink::XPointer<XFixesCursorImage> cursor_image_;  // the image `seen_pointer_` was seen with
    int looks_since_pointer_ = 0;
    bool pointer_events_ = false;
    int cursor_event_ = 0;
    // Raised when the session is asked to stop while it waits for the server.
    int wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

}  // namespace

common::Expected<std::unique_ptr<Grabber>, StartError> Grabber::open(const CaptureOptions& options,
                                                                     std::shared_ptr<FramePool> pool) {
    auto c = xlink::Connection::open();
    if (!c) return StartError{StartError::Kind::NoDisplay, "cannot open the X display"};
    auto grabber = std::make_unique<X11Grabber>(std::move(c), options, std::move(pool));
    if (auto error = grabber->prepare()) return *error;
    return std::unique_ptr<Grabber>(std::move(grabber));
}

}  // namespace trevolt::x11

#include "x11_grabber.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "trevolt/convert.hpp"
#include "trevolt/monitors.hpp"
#include "x11_monitors.hpp"
#include "xlink/connection.hpp"

namespace trevolt::x11 {

namespace {

// Rectangles in the drawable's pixels.
struct Rect {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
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

// An XImage whose pixels live in shared memory, or plain memory when the server cannot
// share (a remote display).
class Image {
public:
    Image(xlink::Connection& c, Visual* visual, int depth, bool shm)
        : c_(c), visual_(visual), depth_(depth), shm_(shm) {}
    ~Image() { release(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Reads `r` of `drawable` into the image; null on an X error (`error` says which).
    XImage* read(Drawable drawable, Rect r, std::optional<xlink::XError>& error) {
        if (shm_ && ensure_shm(r)) {
            const Bool ok = XShmGetImage(c_.display(), drawable, image_, static_cast<int>(r.x), static_cast<int>(r.y), AllPlanes);
            // The grab waited for its reply: no second round trip to collect its errors.
            error = c_.received_errors();
            return ok && !error ? image_ : nullptr;
        }
        release();
        image_ = XGetImage(c_.display(), drawable, static_cast<int>(r.x), static_cast<int>(r.y),
                           static_cast<unsigned>(r.width), static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
        error = c_.received_errors();
        return error ? nullptr : image_;
    }

private:
    bool ensure_shm(Rect r) {
        if (image_ && image_->width == r.width && image_->height == r.height) return true;
        release();
        image_ = XShmCreateImage(c_.display(), visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &info_,
                                 static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
        if (!image_) return fall_back();
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(image_->height), IPC_CREAT | 0600);
        if (info_.shmid < 0) return fall_back();
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes with the last detach, even if this
        // process dies mid-capture.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            return fall_back();
        }
        info_.readOnly = False;
        XShmAttach(c_.display(), &info_);
        if (c_.sync_errors()) return fall_back();
        attached_ = true;
        return true;
    }

    bool fall_back() {
        release();
        shm_ = false;
        return false;
    }

    void release() {
        if (!image_) return;
        if (attached_) {
            XShmDetach(c_.display(), &info_);
            (void)c_.sync_errors();
            attached_ = false;
        }
        if (info_.shmaddr) {
            shmdt(info_.shmaddr);
            info_.shmaddr = nullptr;
            image_->data = nullptr;  // not Xlib's to free
        }
        XDestroyImage(image_);
        image_ = nullptr;
    }

    xlink::Connection& c_;
    Visual* visual_;
    int depth_;
    bool shm_;
    bool attached_ = false;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
};

class X11Grabber final : public Grabber {
public:
    X11Grabber(std::unique_ptr<xlink::Connection> c, const CaptureOptions& options, std::shared_ptr<FramePool> pool)
        : c_(std::move(c)), options_(options), pool_(pool ? std::move(pool) : std::make_shared<FramePool>()) {}

    std::optional<StartError> prepare() {
        Display* d = c_->display();
        int opcode = 0, event = 0, error = 0;
        const bool shm = XShmQueryExtension(d) != 0;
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
            int rr_event = 0, rr_error = 0;
            if (XRRQueryExtension(d, &rr_event, &rr_error)) {
                XRRSelectInput(d, drawable_,
                               RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
            }
            XSelectInput(d, drawable_, StructureNotifyMask);
            return set_format(DefaultVisual(d, DefaultScreen(d)), DefaultDepth(d, DefaultScreen(d)), shm);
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
        return set_format(attrs.visual, attrs.depth, shm);
    }

    GrabOutcome grab() override {
        // Once the server is gone every request fails at once; whatever the grab made of
        // that, the session is over.
        auto outcome = grab_once();
        if (c_->lost()) return DisplayLost{};
        return outcome;
    }

private:
    GrabOutcome grab_once() {
        if (window_ && window_destroyed()) return Closed{};
        if (!window_ && monitors_changed() && !follow_monitor()) return MonitorGone{};
        Rect r = display_rect_;
        if (window_) {
            XWindowAttributes attrs{};
            const Status ok = XGetWindowAttributes(c_->display(), window_, &attrs);
            if (!ok || c_->sync_errors()) return Closed{};
            if (attrs.map_state != IsViewable) return Skipped{};
            r = crop_on_source(options_.crop, {0, 0, attrs.width, attrs.height});
            if (r.empty()) return CropFailed{};
        }
        std::optional<xlink::XError> error;
        XImage* image = image_->read(drawable_, r, error);
        if (!image) {
            if (window_ && error && (error->code == BadWindow || error->code == BadDrawable)) return Closed{};
            // The screen may have shrunk under the monitor: look again before the next grab.
            if (!window_) recheck_monitor_ = true;
            return CropFailed{};
        }
        BGRAFrame frame;
        frame.display_time = std::chrono::system_clock::now();
        frame.width = static_cast<std::int32_t>(r.width);
        frame.height = static_cast<std::int32_t>(r.height);
        // A used buffer of the session's: the conversion writes every byte, so no zero fill.
        frame.data = pool_->take(std::size_t(r.width) * std::size_t(r.height) * 4);
        const auto order = options_.pixel_format == kPixelFormatBgra ? OutputOrder::Bgra : OutputOrder::Rgba;
        convert_pixels(reinterpret_cast<const std::uint8_t*>(image->data), std::size_t(image->bytes_per_line),
                       static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), layout_, order,
                       frame.data.data());
        if (options_.show_cursor) draw_cursor(frame, r, order);
        return frame;
    }

    std::optional<StartError> set_format(Visual* visual, int depth, bool shm) {
        auto red = byte_shift(visual->red_mask), green = byte_shift(visual->green_mask), blue = byte_shift(visual->blue_mask);
        // Only 24- and 32-bit true colour: every desktop of the last twenty years.
        if (!red || !green || !blue || (depth != 24 && depth != 32)) {
            return StartError{StartError::Kind::Unsupported, "pixels other than 8 bits a channel"};
        }
        layout_ = {*red, *green, *blue, ImageByteOrder(c_->display()) == LSBFirst};
        image_ = std::make_unique<Image>(*c_, visual, depth, shm);
        int event = 0, error = 0;
        cursor_ = XFixesQueryExtension(c_->display(), &event, &error) != 0;
        return std::nullopt;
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

    // Whether RandR said something changed (every event this connection selected is one of
    // its notes or the root's configuration), or a grab failed since the last look.
    bool monitors_changed() {
        Display* d = c_->display();
        bool changed = std::exchange(recheck_monitor_, false);
        // Only what the last reply brought in: no extra trip to the server per grab.
        while (XEventsQueued(d, QueuedAlready) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            changed = true;
        }
        return changed;
    }

    // The captured monitor as it is now: the rectangle follows it; false when it is gone.
    bool follow_monitor() {
        auto monitors = x11::list_display_monitors(*c_);
        // Unreadable for now: keep grabbing where it was; a failing grab asks again.
        if (!monitors) return true;
        const auto it = std::find_if(monitors->begin(), monitors->end(),
                                     [&](const DisplayMonitor& m) { return m.id == monitor_id_; });
        return it != monitors->end() && place_on(*it);
    }

    bool window_destroyed() {
        Display* d = c_->display();
        XEvent ev;
        while (XCheckWindowEvent(d, window_, StructureNotifyMask, &ev)) {
            if (ev.type == DestroyNotify) return true;
        }
        return false;
    }

    // Blends the pointer's image over the frame where the pointer is.
    void draw_cursor(BGRAFrame& frame, Rect r, OutputOrder order) {
        if (!cursor_) return;
        const xlink::XPointer<XFixesCursorImage> cursor(XFixesGetCursorImage(c_->display()));
        if (!cursor) return;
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
        const std::int64_t left = std::int64_t{cursor->x} - cursor->xhot - fx;
        const std::int64_t top = std::int64_t{cursor->y} - cursor->yhot - fy;
        for (std::int64_t cy = 0; cy < cursor->height; ++cy) {
            const std::int64_t y = top + cy;
            if (y < 0 || y >= r.height) continue;
            for (std::int64_t cx = 0; cx < cursor->width; ++cx) {
                const std::int64_t x = left + cx;
                if (x < 0 || x >= r.width) continue;
                // Premultiplied ARGB, one pixel per unsigned long.
                const auto argb = static_cast<std::uint32_t>(cursor->pixels[cy * cursor->width + cx]);
                const std::uint32_t a = argb >> 24;
                if (a == 0) continue;
                std::uint8_t* px = frame.data.data() + (y * r.width + x) * 4;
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
    Rect display_rect_;  // in root coordinates
    std::uint32_t monitor_id_ = 0;  // a display's monitor
    bool recheck_monitor_ = false;
    SourceLayout layout_;
    std::unique_ptr<Image> image_;
    bool cursor_ = false;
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

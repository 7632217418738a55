#include "x11_segments.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace trevolt::x11 {

class Segments::Segment final : public common::ByteBuffer::Storage {
public:
    Segment(XShmSegmentInfo info, std::size_t capacity, std::shared_ptr<Retired> retired)
        : info_(info), capacity_(capacity), retired_(std::move(retired)) {}
    ~Segment() override {
        shmdt(info_.shmaddr);
        std::lock_guard lock(retired_->mutex);
        // A closed session's connection is gone, and the server let its segments go with it.
        if (retired_->open) retired_->segments.push_back({info_.shmseg, pixmap, picture});
    }

    // The pixmap on the segment and its picture, of `pixmap_size`; made by the session
    // thread when RENDER copies first need them.
    Pixmap pixmap = 0;
    Picture picture = 0;
    std::pair<unsigned, unsigned> pixmap_size{0, 0};
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    std::uint8_t* bytes() override { return reinterpret_cast<std::uint8_t*>(info_.shmaddr); }
    std::size_t capacity() const override { return capacity_; }
    // The session's list of retired segments stands for the session: it lives as long as any
    // of its segments, so no later session can share its address, as one could the
    // `Segments` object's once that is gone.
    const void* maker() const override { return retired_.get(); }
    const XShmSegmentInfo& info() const { return info_; }

private:
    XShmSegmentInfo info_;
    std::size_t capacity_;
    std::shared_ptr<Retired> retired_;
};

std::unique_ptr<Segments> Segments::open(xlink::Connection& c, Visual* visual, int depth) {
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(c.display(), &major, &minor, &pixmaps)) return nullptr;
    auto segments = std::unique_ptr<Segments>(new Segments(c, visual, depth));
    // A small header tells how the server lays pixels out: four bytes each, rows unpadded.
    if (!segments->fit_header(2, 2) || segments->header_->bits_per_pixel != 32 ||
        segments->header_->bytes_per_line != 8) {
        return nullptr;
    }
    return segments;
}

Segments::~Segments() {
    detach_retired();
    if (source_ && !c_.lost()) XRenderFreePicture(c_.display(), source_);
    {
        std::lock_guard lock(retired_->mutex);
        retired_->open = false;
    }
    if (header_) {
        header_->data = nullptr;  // never Xlib's memory
        XDestroyImage(header_);
    }
}

bool Segments::fit_header(unsigned width, unsigned height) {
    if (header_ && static_cast<unsigned>(header_->width) == width && static_cast<unsigned>(header_->height) == height) {
        return true;
    }
    if (header_) {
        header_->data = nullptr;
        XDestroyImage(header_);
    }
    header_ = XShmCreateImage(c_.display(), visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &info_, width,
                              height);
    return header_ != nullptr && std::size_t(header_->bytes_per_line) == std::size_t{width} * 4;
}

common::ByteBuffer Segments::take(FramePool& pool, unsigned width, unsigned height) {
    detach_retired();
    if (!fit_header(width, height)) return {};
    const std::size_t bytes = std::size_t{width} * height * 4;
    auto buffer = pool.take_made_by(retired_.get(), bytes);
    if (buffer.capacity() >= bytes) return buffer;
    return make(bytes);
}

common::ByteBuffer Segments::make(std::size_t bytes) {
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return {};
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return {};
    }
    info.readOnly = False;
    const bool attached = XShmAttach(c_.display(), &info) != 0 && !c_.sync_errors();
    // Marked for removal once both sides hold it: it goes with the last detach, even if this
    // process dies mid-capture.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(info.shmaddr);
        return {};
    }
    ++made_;
    return common::ByteBuffer(std::make_unique<Segment>(info, bytes, retired_), bytes);
}

bool Segments::read_as_bgra(Drawable drawable, Visual* visual) {
    Display* d = c_.display();
    int event = 0, error = 0, major = 0, minor = 0;
    Bool pixmaps = False;
    if (!XShmQueryVersion(d, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(d) != ZPixmap ||
        !XRenderQueryExtension(d, &event, &error)) {
        return false;
    }
    XRenderPictFormat* format = XRenderFindVisualFormat(d, visual);
    argb_ = XRenderFindStandardFormat(d, PictStandardARGB32);
    // A drawable with an alpha channel of its own keeps it through the copy; frames are opaque.
    if (!format || !argb_ || format->type != PictTypeDirect || format->direct.alphaMask != 0) return false;
    XRenderPictureAttributes attributes{};
    attributes.subwindow_mode = IncludeInferiors;  // what shows on screen, windows and all
    source_ = XRenderCreatePicture(d, drawable, format, CPSubwindowMode, &attributes);
    if (c_.sync_errors()) {
        source_ = 0;
        return false;
    }
    return true;
}

bool Segments::copy_as_bgra(Segment& segment, int x, int y, unsigned width, unsigned height,
                            std::optional<xlink::XError>& error) {
    Display* d = c_.display();
    if (segment.pixmap_size != std::pair{width, height}) {
        if (segment.picture) XRenderFreePicture(d, segment.picture);
        if (segment.pixmap) XFreePixmap(d, segment.pixmap);
        XShmSegmentInfo info = segment.info();
        segment.pixmap = XShmCreatePixmap(d, DefaultRootWindow(d), info.shmaddr, &info, width, height, 32);
        segment.picture = XRenderCreatePicture(d, segment.pixmap, argb_, 0, nullptr);
        segment.pixmap_size = {width, height};
    }
    // The server's own copy turns the spare byte into alpha 255 as it goes: nothing is left
    // for this side to convert.
    XRenderComposite(d, PictOpSrc, source_, 0, segment.picture, x, y, 0, 0, 0, 0, width, height);
    error = c_.sync_errors();
    return !error;
}

bool Segments::read(Drawable drawable, int x, int y, common::ByteBuffer& buffer, std::optional<xlink::XError>& error,
                    bool& bgra) {
    auto* segment = buffer.maker() == retired_.get() ? static_cast<Segment*>(buffer.storage()) : nullptr;
    if (!segment || !header_) return false;
    bgra = source_ != 0;
    if (bgra) {
        return copy_as_bgra(*segment, x, y, static_cast<unsigned>(header_->width),
                            static_cast<unsigned>(header_->height), error);
    }
    info_ = segment->info();
    header_->data = info_.shmaddr;
    const Bool ok = XShmGetImage(c_.display(), drawable, header_, x, y, AllPlanes);
    header_->data = nullptr;
    // The grab waited for its reply: no second round trip to collect its errors.
    error = c_.received_errors();
    return ok && !error;
}

void Segments::detach_retired() {
    std::vector<ServerSide> retired;
    {
        std::lock_guard lock(retired_->mutex);
        retired.swap(retired_->segments);
    }
    for (const auto& side : retired) {
        if (side.picture) XRenderFreePicture(c_.display(), side.picture);
        if (side.pixmap) XFreePixmap(c_.display(), side.pixmap);
        XShmSegmentInfo info{};
        info.shmseg = side.segment;
        XShmDetach(c_.display(), &info);
    }
}

}  // namespace trevolt::x11

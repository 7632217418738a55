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
        if (retired_->open) retired_->segments.push_back(info_.shmseg);
    }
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

bool Segments::read(Drawable drawable, int x, int y, common::ByteBuffer& buffer, std::optional<xlink::XError>& error) {
    auto* segment = buffer.maker() == retired_.get() ? static_cast<Segment*>(buffer.storage()) : nullptr;
    if (!segment || !header_) return false;
    info_ = segment->info();
    header_->data = info_.shmaddr;
    const Bool ok = XShmGetImage(c_.display(), drawable, header_, x, y, AllPlanes);
    header_->data = nullptr;
    // The grab waited for its reply: no second round trip to collect its errors.
    error = c_.received_errors();
    return ok && !error;
}

void Segments::detach_retired() {
    std::vector<ShmSeg> retired;
    {
        std::lock_guard lock(retired_->mutex);
        retired.swap(retired_->segments);
    }
    for (const auto id : retired) {
        XShmSegmentInfo info{};
        info.shmseg = id;
        XShmDetach(c_.display(), &info);
    }
}

}  // namespace trevolt::x11

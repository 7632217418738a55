#include "glimwick/remote_glasses.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/print.hpp"
#include "ketterin/opentrack.hpp"
#include "net.hpp"

namespace glimwick {

namespace {

const auto& logger() {
    static const auto log = common::log::get("glimwick::remote_glasses");
    return log;
}

void warn(const std::string& line) { logger()->warn("{}", line); }

}  // namespace

OpenResult RemoteGlasses::open(std::string_view address, const DriverContext& context) {
    auto socket = net::bind_udp(address);
    if (!socket) return GlassesError{glasses_error::IoError{std::move(socket).error()}};
    auto local = net::local_address(socket->get());
    if (!local) return GlassesError{glasses_error::IoError{std::move(local).error()}};
    common::print_line("Local IP address: " + *local);
    return std::make_unique<RemoteGlasses>(std::move(socket).value(), context.remote);
}

RemoteGlasses::RemoteGlasses(OwnedFd socket, RemoteOptions options) : socket_(std::move(socket)), options_(options) {}

std::string RemoteGlasses::local_address() const {
    auto local = net::local_address(socket_.get());
    return local ? *local : std::string();
}

ReadResult RemoteGlasses::read_event() {
    // A quiet sender is normal: running out of the slice only hands control back to the
    // bridge so it can take its commands.
    auto readable = net::wait_readable(socket_.get(), options_.read_slice);
    if (!readable) return GlassesError{glasses_error::IoError{std::move(readable).error()}};
    if (!*readable) {
        // A flood that stopped still has its count said.
        for (auto* reports : {&empty_reports_, &short_reports_, &non_finite_reports_}) reports->tick(warn);
        return std::optional<GlassesEvent>{};
    }

    const auto received = ::recv(socket_.get(), datagram_.data(), datagram_.size(), 0);
    if (received < 0) {
        if (errno == EINTR || errno == EAGAIN) return std::optional<GlassesEvent>{};
        return GlassesError{glasses_error::IoError{IoFailure::from_errno(errno)}};
    }
    // Anyone on the machine can send us a datagram; one that is no pose is reported and
    // passed over instead of ending head tracking.
    // Any local process can send them as fast as it likes: the first is said, then a count at
    // most once a second.
    if (received == 0) {
        empty_reports_.occurred("No data received from socket", warn);
        return std::optional<GlassesEvent>{};
    }
    const auto length = static_cast<std::size_t>(received);
    if (length < ketterin::opentrack_packet_size) {
        short_reports_.occurred(fmt::format("OpenTrack UDP packet too short: {} bytes (expected {})", length,
                                            ketterin::opentrack_packet_size),
                                warn);
        return std::optional<GlassesEvent>{};
    }

    const auto pose = ketterin::opentrack_pose(std::span<const std::uint8_t, ketterin::opentrack_packet_size>(
        datagram_.data(), ketterin::opentrack_packet_size));
    if (!ketterin::is_finite(pose)) {
        non_finite_reports_.occurred("OpenTrack UDP packet with non-finite values dropped", warn);
        return std::optional<GlassesEvent>{};
    }
    return std::optional<GlassesEvent>(glasses_event::Pose{pose.position, pose.orientation});
}

}  // namespace glimwick

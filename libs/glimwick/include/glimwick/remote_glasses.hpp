#pragma once
// A remote pose source: another program sends head poses as OpenTrack UDP packets (for
// example a second instance of this program in server mode), and each becomes a `Pose`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/repeat_limit.hpp"
#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "glimwick/owned_fd.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

class RemoteGlasses final : public GlassesDriver {
public:
    // Binds to `address` ("host:port", "[v6]:port"); each resolved address is tried in turn.
    static OpenResult open(std::string_view address, const DriverContext& context);

    RemoteGlasses(OwnedFd socket, RemoteOptions options);

    // Datagrams from any sender are taken. A datagram that is no usable pose (empty, short,
    // or carrying non-finite numbers) is logged and read as empty: one stray packet from
    // anywhere on the machine must not end head tracking. A flood of them is logged as the
    // first and then a count at most once a second.
    ReadResult read_event() override;
    std::string_view name() const override { return ketterin::remote_name; }

    // The bound address and port, as printed at open.
    std::string local_address() const;

private:
    OwnedFd socket_;
    RemoteOptions options_;
    std::array<std::uint8_t, 1024> datagram_{};
    common::RepeatLimiter empty_reports_;
    common::RepeatLimiter short_reports_;
    common::RepeatLimiter non_finite_reports_;
};

}  // namespace glimwick

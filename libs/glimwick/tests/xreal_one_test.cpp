// The XREAL One driver against a real TCP peer on 127.0.0.1.
#include "glimwick/xreal_one.hpp"

#include <memory>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "fake_hid.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"
#include "net_peers.hpp"
#include "xreal_one_frame.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace xreal_one_test;
namespace ge = glimwick::glasses_error;

using glimwick::family_test::ManualClock;

// Sets up the three things the driver depends on: a fake HID list that decides the model, a real
// local TCP peer that supplies the sensor stream, and a manual clock that decides when silence has
// lasted too long.
class XrealOneTest : public ::testing::Test {
protected:
    DriverContext context(std::uint16_t port) {
        DriverContext c;
        c.hid = hid.accessor();
        c.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
        c.clock = time.clock();
        c.xreal_one.glasses_link_address = {"127.0.0.1", port};
        // Makes a read without data return soon in real time. The silence limit is measured on the
        // manual clock, so tests reach it without waiting.
        c.xreal_one.read_slice = std::chrono::milliseconds{20};
        return c;
    }

    // Goes through the detector with the built-in openers, so choosing the driver is covered as
    // well. The detector is a temporary, gone before the returned driver is used.
    OpenResult open(std::uint16_t port) {
        return GlassesDetector(context(port), GlassesOpeners::builtin()).open_glasses(corvell::ar_device::XrealOne{});
    }

    // Reads until something other than an empty read comes back; a bounded number of tries
    // so a broken driver fails the test instead of hanging it.
    static ReadResult next(GlassesDriver& driver) {
        // The manual clock stands still in this loop, so repeated empty reads do not add up to a
        // silence timeout.
        for (int i = 0; i < 1000; ++i) {
            auto result = driver.read_event();
            if (!result || result->has_value()) return result;
        }
        return GlassesError{ge::OtherString{"no reading after 1000 reads"}};
    }

    FakeHidProvider hid;
    ManualClock time;
    net_peers::TcpPeer peer;
};

TEST_F(XrealOneTest, ModelComesFromTheHidProductId) {
    struct Case {
        std::uint16_t product_id;
        std::string_view name;
        std::optional<float> pitch;
    };
    const Case cases[] = {
        {0x0435, "Xreal OnePro", -35.0f},
        {0x0438, "Xreal One", std::nullopt},
        {0x043D, "Xreal OneS", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh list for each row, because devices added to a shared one would stay there and
        // the first XREAL device decides the model.
        FakeHidProvider devices;
        devices.add(device_info(0x3318, c.product_id, 0, "/dev/hidraw0"));
        auto ctx = context(peer.port());
        ctx.hid = devices.accessor();
        auto driver = XrealOne::open(ctx);
        ASSERT_TRUE(driver) << driver.error();
        EXPECT_EQ((*driver)->name(), c.name);
        EXPECT_EQ((*driver)->pitch_adjustment(), c.pitch);
        // The peer has not accepted yet and sends nothing, so these answers cannot come from the
        // glasses.
        EXPECT_EQ(*(*driver)->serial(), "-");
        EXPECT_EQ(*(*driver)->get_display_mode(), DisplayMode{0});
        EXPECT_TRUE((*driver)->set_display_mode(DisplayMode{1}));
        // Opening succeeds before this call because the system completes the connection for a
        // listening socket. Accepting and closing here clears the way for the next row's
        // connection.
        peer.accept();
        peer.close_client();
    }
}

TEST_F(XrealOneTest, ReadsSamplesFromAStreamCutAnywhere) {
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    auto driver = open(peer.port());
    ASSERT_TRUE(driver) << driver.error();
    peer.accept();

    // The gyroscope and accelerometer values must pass the plausibility check or the frame would
    // be dropped without notice. 9.81 along one axis is a head at rest.
    const Bytes second = frame({{0.5f, 0.0f, 0.0f}, {0.0f, 9.81f, 0.0f}, 5'000'000});
    const Bytes first = frame();
    peer.send(Bytes{0x01, 0x02, 0x03});                  // the stream joined mid-frame
    peer.send(Bytes(first.begin(), first.begin() + 4));  // a header cut in two
    // The rest of the first frame and all of the second go out together, so one socket read may
    // hold more than the sample being asked for.
    peer.send(join({Bytes(first.begin() + 4, first.end()), second}));

    auto a = next(**driver);
    ASSERT_TRUE(a) << a.error();
    const auto& sample = std::get<glasses_event::ImuSample>(**a);
    // The frame's x, y, z come out as -x, -z, -y: 0.1, 0.2, 0.3 become -0.1, -0.3, -0.2.
    EXPECT_EQ(sample.gyroscope, glm::vec3(-0.1f, -0.3f, -0.2f));
    EXPECT_EQ(sample.accelerometer, glm::vec3(-1.0f, -9.5f, -2.0f));
    EXPECT_EQ(sample.timestamp, 1999u);
    auto b = next(**driver);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(std::get<glasses_event::ImuSample>(**b).timestamp, 5000u);
}

TEST_F(XrealOneTest, QuietGlassesGiveEmptyReadsUntilTheSilenceLimit) {
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    auto driver = open(peer.port());
    ASSERT_TRUE(driver);
    peer.accept();

    // Empty reads hand control back to the bridge so it can take its commands.
    time.advance(std::chrono::milliseconds{1999});
    auto quiet = (*driver)->read_event();
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->has_value());

    // 1999 + 1 ms reaches the limit of 2000 ms exactly, so the limit itself already counts as too
    // long.
    time.advance(std::chrono::milliseconds{1});
    // Starts after the quiet read, so the text compared below comes from the failing read alone.
    common::PrintedLines captured;
    auto gone = (*driver)->read_event();
    const std::string printed = captured.text();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), GlassesError{ge::IoError{IoFailure::from_errno(ETIMEDOUT)}});
    // 110 is the value of ETIMEDOUT on Linux.
    EXPECT_EQ(printed, "Error reading glasses event: Connection timed out (os error 110)\n");
}

TEST_F(XrealOneTest, DataRestartsTheSilenceCount) {
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    auto driver = open(peer.port());
    ASSERT_TRUE(driver);
    peer.accept();
    time.advance(std::chrono::milliseconds{1500});
    peer.send(frame());
    // The sample has to be read, not just sent, before the clock moves on, because the driver
    // notices data only while reading.
    ASSERT_TRUE(next(**driver));
    time.advance(std::chrono::milliseconds{1500});  // 3 s since open, 1.5 s since data
    auto quiet = (*driver)->read_event();
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_FALSE(quiet->has_value());
}

TEST_F(XrealOneTest, ThePeerClosingEndsTheRead) {
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    auto driver = open(peer.port());
    ASSERT_TRUE(driver);
    peer.accept();
    peer.close_client();
    common::PrintedLines captured;
    // The close may take a moment to arrive, so empty reads before it are tolerated.
    auto closed = next(**driver);
    const std::string printed = captured.text();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(),
              GlassesError{ge::IoError{IoFailure::custom(IoErrorKind::UnexpectedEof, "Connection closed")}});
    EXPECT_EQ(printed, "Connection closed\n");
}

TEST_F(XrealOneTest, OpenNeedsAnXrealOneInTheHidList) {
    struct Case {
        std::vector<DeviceInfo> devices;
    };
    const Case cases[] = {
        {{}},                                      // nothing attached
        {{device_info(0x04D2, 0x0001, 0, "/r")}},  // other glasses only
        {{device_info(0x3318, 0x0424, 3, "/air"),  // the first XREAL device decides: an Air
          device_info(0x3318, 0x0437, 0, "/one")}},
    };
    // The peer is listening in every row, so NotFound shows that the HID list alone can rule the
    // glasses out, whether or not the address would answer.
    for (const auto& c : cases) {
        FakeHidProvider devices;
        for (const auto& d : c.devices) devices.add(d);
        auto ctx = context(peer.port());
        ctx.hid = devices.accessor();
        auto driver = XrealOne::open(ctx);
        ASSERT_FALSE(driver);
        EXPECT_EQ(driver.error(), GlassesError{ge::NotFound{}});
    }
}

TEST_F(XrealOneTest, AnUnreachableEndpointIsAnIoError) {
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    std::uint16_t closed_port = 0;
    {
        // Borrows a port that was just in use. Leaving the block destroys the listener, so nothing
        // accepts on that port and the connection is refused at once.
        net_peers::TcpPeer gone;
        closed_port = gone.port();
    }
    auto driver = open(closed_port);
    ASSERT_FALSE(driver);
    // Checked first because std::get would throw if the error were of another kind.
    ASSERT_TRUE(std::holds_alternative<ge::IoError>(driver.error()));
    EXPECT_EQ(std::get<ge::IoError>(driver.error()).error.kind, IoErrorKind::ConnectionRefused);
}

// The glasses answer only on their own link-local endpoint; a slip here means glasses that never
// connect, and no socket test would notice (they all point the driver at a local server).
TEST(XrealOneDefaults, TheGlassesLinkAddressIsTheirLinkLocalEndpoint) {
    // Takes the options from the system context, whereas the fixture replaces the address with its
    // local peer.
    const auto options = DriverContext::system().xreal_one;
    EXPECT_EQ(options.glasses_link_address.host, "169.254.2.1");
    EXPECT_EQ(options.glasses_link_address.port, 52998);
}

}  // namespace

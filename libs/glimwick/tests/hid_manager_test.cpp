/*
 * Exercises GlassesDetector and the free HID lookup functions against a scripted HID provider, so
 * no real glasses are needed. The tests build a DriverContext from a FakeHidProvider and a USB
 * list, then pass it to a detector together with either RecordingOpeners, which note which kinds
 * were asked for, or the built-in openers. The expectations cover the result and also the path to
 * it: the order of openers asked, the open calls that reached the provider, and what was logged.
 * The later tests call the lookups directly, with a working and with a failed HID context.
 */
#include "glimwick/hid_manager.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "fake_hid.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using corvell::ArDeviceType;
namespace ar = corvell::ar_device;
namespace ge = glimwick::glasses_error;

// A driver that only tells who it is and then reads one reading.
class NamedDriver final : public GlassesDriver {
public:
    NamedDriver(std::string name, GlassesEvent reading) : name_(std::move(name)), reading_(std::move(reading)) {}
    // Returns a fresh copy of the same reading on every call, so the driver never runs dry and
    // never fails.
    ReadResult read_event() override { return std::optional<GlassesEvent>(reading_); }
    std::string_view name() const override { return name_; }

private:
    std::string name_;
    GlassesEvent reading_;
};

// Openers that record which kinds were asked for; the kinds in `present` open.
struct RecordingOpeners {
    // Grows by one entry per opener call, in call order, refused calls included. Comparing it
    // whole therefore checks order, duplicates and extra calls at once.
    std::vector<std::string> asked;
    std::vector<std::string> present;
    // Stays empty until the remote opener runs.
    std::string remote_address;

    // The returned opener captures this object by pointer, so a RecordingOpeners must stay in
    // place and outlive the detector that received its table. The tests declare it before the
    // detector for that reason.
    FamilyOpener family(std::string name) {
        return [this, name](const DriverContext&) -> OpenResult {
            // Recorded before the check of present, so that a refusal shows up in asked as well.
            asked.push_back(name);
            if (std::find(present.begin(), present.end(), name) == present.end()) {
                // The kind's name goes into the error text, which lets a test tell whose failure
                // came back, such as "rokid refused".
                return GlassesError{ge::OtherString{name + " refused"}};
            }
            return std::unique_ptr<GlassesDriver>(std::make_unique<NamedDriver>(name, glasses_event::KeyPress{1}));
        };
    }

    GlassesOpeners table() {
        GlassesOpeners openers;
        openers.xreal = family("xreal");
        openers.xreal_one = family("xreal_one");
        openers.rokid = family("rokid");
        openers.nreal = family("nreal");
        openers.rayneo = family("rayneo");
        openers.viture = family("viture");
        // Unlike the family openers, this one does not consult present: a remote address opens
        // every time.
        openers.remote = [this](std::string address, const DriverContext&) -> OpenResult {
            asked.push_back("remote");
            remote_address = address;
            return std::unique_ptr<GlassesDriver>(std::make_unique<NamedDriver>("remote", glasses_event::KeyPress{1}));
        };
        return openers;
    }
};

// The USB list is copied into the callback, so callers may pass a temporary. The HID side goes
// through the accessor of the given provider, which lets a test count how often the context was
// requested.
DriverContext context_for(FakeHidProvider& hid, std::vector<UsbDeviceInfo> usb = {}) {
    DriverContext context;
    context.hid = hid.accessor();
    context.usb_devices = [usb] { return usb; };
    context.clock = steady_clock();
    return context;
}

// Models a machine where the HID library could not start: every request for the context yields the
// failed one, and the USB list is empty, so nothing can be found that way either.
DriverContext failed_context() {
    DriverContext context;
    context.hid = []() -> const HidContext& { return failed_hid_context(); };
    context.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
    context.clock = steady_clock();
    return context;
}

TEST(OpenGlasses, SendsEachKindToItsOwnOpener) {
    struct Case {
        ArDeviceType kind;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {ar::Xreal{}, {"xreal"}},
        {ar::XrealOne{}, {"xreal_one"}},
        {ar::Rokid{}, {"rokid"}},
        {ar::Nreal{}, {"nreal"}},
        {ar::RayNeo{}, {"rayneo"}},
        {ar::Viture{}, {"viture"}},
        {ar::Remote{"0.0.0.0:4242"}, {"remote"}},
    };
    // A fresh provider and recorder per kind keep asked from carrying entries over to the next
    // case.
    for (const auto& c : cases) {
        FakeHidProvider hid;
        RecordingOpeners openers;
        // The six HID kinds would all open, so a detector that picked the wrong one would still
        // succeed; only the comparison of asked and the driver's name reveals it.
        openers.present = {"xreal", "xreal_one", "rokid", "nreal", "rayneo", "viture"};
        GlassesDetector detector(context_for(hid), openers.table());
        auto driver = detector.open_glasses(c.kind);
        ASSERT_TRUE(driver);
        EXPECT_EQ(openers.asked, c.asked);
        // The name must come through whatever the detector puts around the opened driver.
        EXPECT_EQ((*driver)->name(), c.asked.front());
    }
}

TEST(OpenGlasses, HandsTheRemoteAddressToItsOpener) {
    FakeHidProvider hid;
    RecordingOpeners openers;
    GlassesDetector detector(context_for(hid), openers.table());
    // No entry in present is needed here, because the remote opener accepts any address.
    ASSERT_TRUE(detector.open_glasses(ar::Remote{"192.168.1.5:4242"}));
    EXPECT_EQ(openers.remote_address, "192.168.1.5:4242");
}

TEST(OpenGlasses, VirtualIsNotFoundAndTouchesNoDevice) {
    FakeHidProvider hid;
    // A device that the scan would recognise as an XREAL One is attached, so NotFound here cannot
    // be explained by an empty list.
    hid.add(device_info(0x3318, 0x0437, 0, "/dev/hidraw0"));
    RecordingOpeners openers;
    GlassesDetector detector(context_for(hid), openers.table());
    auto result = detector.open_glasses(ar::Virtual{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GlassesError{ge::NotFound{}});
    EXPECT_TRUE(openers.asked.empty());
    // Not even the HID context may be requested: the kind alone decides the answer.
    EXPECT_EQ(hid.context_requests(), 0);
    EXPECT_TRUE(hid.open_calls().empty());
}

TEST(OpenGlasses, ReturnsAFamilyFailureUnchanged) {
    FakeHidProvider hid;
    RecordingOpeners openers;
    GlassesDetector detector(context_for(hid), openers.table());
    // Nothing is in present, so the Rokid opener refuses, and its own error has to arrive instead
    // of a general NotFound.
    auto result = detector.open_glasses(ar::Rokid{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GlassesError{ge::OtherString{"rokid refused"}});
}

TEST(OpenGlasses, DropsNonFiniteReadingsOfEveryDriverItOpens) {
    // Whatever family opened, a poisoned reading must not reach the bridge.
    FakeHidProvider hid;
    GlassesOpeners openers;
    // Returns a driver whose sample has one vector filled with NaN and the other with zeros. One
    // bad vector must be enough to drop the whole sample.
    openers.rokid = [](const DriverContext&) -> OpenResult {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return std::unique_ptr<GlassesDriver>(std::make_unique<NamedDriver>(
            "Rokid", glasses_event::ImuSample{std::nullopt, std::nullopt, 1, glm::vec3(nan), glm::vec3(0)}));
    };
    GlassesDetector detector(context_for(hid), openers);
    auto driver = detector.open_glasses(ar::Rokid{});
    ASSERT_TRUE(driver);
    auto reading = (*driver)->read_event();
    ASSERT_TRUE(reading);
    // A dropped reading is a successful read with no event, not an error, so a caller's read loop
    // goes on.
    EXPECT_FALSE(reading->has_value());
}

TEST(AnyGlasses, TriesTheKindsInOrderAndReturnsTheFirstThatOpens) {
    struct Case {
        std::vector<std::string> present;
        std::vector<std::string> asked;
        // Name of the driver expected back; nullopt means that the search must end in NotFound.
        std::optional<std::string> opened;
    };
    const Case cases[] = {
        // nothing attached: every kind tried once, in order, and only NotFound comes back
        {{}, {"xreal", "xreal_one", "viture", "rokid", "rayneo", "nreal"}, std::nullopt},
        // the first success ends the search
        {{"viture", "nreal"}, {"xreal", "xreal_one", "viture"}, "viture"},
        {{"xreal"}, {"xreal"}, "xreal"},
        {{"nreal"}, {"xreal", "xreal_one", "viture", "rokid", "rayneo", "nreal"}, "nreal"},
    };
    for (const auto& c : cases) {
        FakeHidProvider hid;
        RecordingOpeners openers;
        openers.present = c.present;
        GlassesDetector detector(context_for(hid), openers.table());
        // Starts capturing before the search, so that a message logged by any_glasses itself would
        // be seen.
        common::log::Capture log;
        auto result = detector.any_glasses();
        // With viture and nreal present, asked must stop after the third entry: nreal could open
        // too, but comes later in the order.
        EXPECT_EQ(openers.asked, c.asked);
        if (c.opened) {
            ASSERT_TRUE(result);
            EXPECT_EQ((*result)->name(), *c.opened);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), GlassesError{ge::NotFound{}});  // the families' own errors are hidden
            EXPECT_TRUE(log.lines().empty());                         // and nothing of its own is logged
        }
    }
}

TEST(AnyGlasses, WithTheBuiltInDriversAndNoGlassesIsNotFound) {
    FakeHidProvider hid;
    hid.add(device_info(0x046D, 0xC52B, 0, "/dev/hidraw0"));  // a mouse receiver
    GlassesDetector detector(context_for(hid), GlassesOpeners::builtin());
    auto result = detector.any_glasses();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GlassesError{ge::NotFound{}});
    // Nreal Light is opened by its ids, without a look at the list; it is the only family
    // that asks the HID library for a device that the list does not hold.
    EXPECT_EQ(hid.open_calls(), std::vector<std::string>{"open 0486:573c"});
}

// Puts texts on a device record. A nullopt text is kept as absent, which the scan reports as
// "Unknown".
DeviceInfo named(DeviceInfo info, std::optional<std::string> product, std::optional<std::string> manufacturer) {
    info.product = std::move(product);
    info.manufacturer = std::move(manufacturer);
    return info;
}

TEST(ScanConnectedGlasses, ListsTheFirstRecognisedHidDeviceAndUsbOnlyViture) {
    using List = std::vector<ConnectedGlasses>;
    // The field why names the row in failure messages, since the loop gives no other hint of which
    // case failed.
    struct Case {
        const char* why;
        std::vector<DeviceInfo> hid;
        std::vector<UsbDeviceInfo> usb;
        List expected;
    };
    // The expected entries give the product id before the vendor id, the reverse of device_info:
    // device_info(0x3318, 0x0424, ...) becomes {..., 0x0424, 0x3318}. In the USB-only row the
    // second device, product 0x1000, is not among the results although its vendor matches.
    const Case cases[] = {
        {"two recognised devices: only the first in enumeration order",
         {named(device_info(0x3318, 0x0424, 3, "/a"), "XREAL Air", "XREAL"),
          named(device_info(0x04D2, 0x162F, 0, "/b"), "Rokid Max", "Rokid")},
         {},
         List{{"XREAL Air", "XREAL", ar::Xreal{}, 0x0424, 0x3318}}},
        {"an XREAL vendor device with an unsupported product is passed over",
         {device_info(0x3318, 0x0999, 0, "/a"), named(device_info(0x04D2, 0x0001, 0, "/b"), std::nullopt, "Rokid")},
         {},
         List{{"Unknown", "Rokid", ar::Rokid{}, 0x0001, 0x04D2}}},
        {"VITURE seen only on USB, without texts",
         {},
         {{0x35CA, 0x1201, std::nullopt, std::nullopt}, {0x35CA, 0x1000, std::nullopt, std::nullopt}},
         List{{"Unknown", "Unknown", ar::Viture{}, 0x1201, 0x35CA}}},
        {"USB VITURE entries follow the HID entry",
         {named(device_info(0x3318, 0x0437, 0, "/a"), "XREAL One", "XREAL")},
         {{0x35CA, 0x1011, "VITURE One", std::nullopt}},
         List{{"XREAL One", "XREAL", ar::XrealOne{}, 0x0437, 0x3318},
              {"VITURE One", "Unknown", ar::Viture{}, 0x1011, 0x35CA}}},
        {"VITURE already in the HID list: USB is not asked",
         {named(device_info(0x35CA, 0x1131, 0, "/a"), "Luma", "VITURE")},
         {{0x35CA, 0x1011, "other", std::nullopt}},
         List{{"Luma", "VITURE", ar::Viture{}, 0x1131, 0x35CA}}},
        {"nothing", {}, {}, List{}},
    };
    for (const auto& c : cases) {
        FakeHidProvider hid;
        for (const auto& info : c.hid) hid.add(info);
        GlassesDetector detector(context_for(hid, c.usb), GlassesOpeners::builtin());
        auto scanned = detector.scan_connected_glasses();
        ASSERT_TRUE(scanned) << c.why;
        // Compares the lists in order, so an HID entry must stand before the USB entries.
        EXPECT_EQ(*scanned, c.expected) << c.why;
        EXPECT_TRUE(hid.open_calls().empty()) << c.why;  // listing opens nothing
    }
}

TEST(ScanConnectedGlasses, SaysWhenItLooksAtUsb) {
    // The messages checked below are at debug level, so the level is lowered for this module while
    // everything else stays at info.
    common::log::set_filter("info,glimwick::hid_manager=debug");
    common::log::Capture log;
    FakeHidProvider hid;
    // The HID provider is left empty, which is what sends the scan on to the USB list.
    GlassesDetector detector(context_for(hid, {{0x35CA, 0x1201, std::nullopt, std::nullopt}}),
                             GlassesOpeners::builtin());
    ASSERT_TRUE(detector.scan_connected_glasses());
    EXPECT_TRUE(log.contains("Viture is not present in hidapi, trying to get it from usb devices"));
    EXPECT_TRUE(log.contains("Viture found in usb devices"));
    // Sets a filter without the debug rule, so that later tests do not inherit it.
    common::log::set_filter("info");
}

TEST(ScanConnectedGlasses, FailedHidContextFailsTheScanAndEmptiesTheList) {
    GlassesDetector detector(failed_context(), GlassesOpeners::builtin());
    auto scanned = detector.scan_connected_glasses();
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error(), GlassesError{ge::Other{"Failed to initialize hidapi"}});
    // The two calls differ on failure: the scan reports the error, while list_connected_glasses
    // turns it into an empty list.
    EXPECT_TRUE(detector.list_connected_glasses().empty());
}

TEST(Lookups, AnswerFromTheDeviceList) {
    // Four devices share vendor 0x35CA but differ in product, interface and path, so each lookup
    // below has more than one candidate to choose from.
    FakeHidProvider hid;
    hid.add(device_info(0x35CA, 0x1011, 0, "/v0"));
    hid.add(device_info(0x35CA, 0x1013, 1, "/v1")).fail_open();
    hid.add(device_info(0x35CA, 0x1011, 1, "/v2"));
    hid.add(device_info(0x35CA, 0x1013, 2, "/v3"));
    hid.add(device_info(0x1BBB, 0xAF50, 0, "/rayneo"));
    hid.add(device_info(0x04D2, 0x0042, 0, "/rokid"));

    // The product id is that of the vendor's first device in the list, /v0.
    EXPECT_EQ(vendor_present(hid.context(), 0x35CA), (VendorPresence{true, 0x1011}));
    EXPECT_EQ(vendor_present(hid.context(), 0x3318), VendorPresence{});
    // Four devices, two distinct products: each id is listed once.
    EXPECT_EQ(product_ids_of_vendor(hid.context(), 0x35CA), (std::vector<std::uint16_t>{0x1011, 0x1013}));
    EXPECT_EQ(product_ids_of_vendor(hid.context(), 0x3318), std::vector<std::uint16_t>{});

    // The first matching device fails to open, so the next one is taken.
    auto opened = open_by_vendor_and_interface(hid.context(), 0x35CA, 1);
    ASSERT_TRUE(opened);
    // /v0 has interface 0 and /v3 interface 2, so neither is tried; the search also ends at /v2,
    // the first that opens.
    EXPECT_EQ(hid.open_calls(), (std::vector<std::string>{"open_path /v1", "open_path /v2"}));
    // No device of the vendor has interface 5, which gives NotFound rather than an open error.
    EXPECT_EQ(open_by_vendor_and_interface(hid.context(), 0x35CA, 5).error(), GlassesError{ge::NotFound{}});

    EXPECT_EQ(find_rayneo_device(hid.context())->path, "/rayneo");
    EXPECT_EQ(find_rokid_device(hid.context())->path, "/rokid");
}

TEST(Lookups, FailedHidContext) {
    const auto& failed = failed_hid_context();
    const GlassesError init_failed = ge::Other{"Failed to initialize hidapi"};
    // Same answer as for an absent vendor, so this lookup cannot tell a caller that the library
    // failed.
    EXPECT_EQ(vendor_present(failed, 0x3318), VendorPresence{});
    // Here the failure is visible: nullopt, whereas a vendor without devices gives an empty
    // vector.
    EXPECT_EQ(product_ids_of_vendor(failed, 0x35CA), std::nullopt);
    // Lookups that return an error pass on the failure of the context instead of NotFound.
    EXPECT_EQ(open_by_vendor_and_interface(failed, 0x35CA, 0).error(), init_failed);
    EXPECT_EQ(find_xreal_air_device(failed, true).error(), init_failed);
    EXPECT_EQ(find_rayneo_device(failed), std::nullopt);
    EXPECT_EQ(find_rokid_device(failed), std::nullopt);
}

TEST(FindXrealAirDevice, PicksTheInterfaceOfTheModel) {
    struct Case {
        std::uint16_t product_id;
        bool second_interface;
        std::int32_t interface_number;
    };
    const Case cases[] = {
        {0x0424, true, 4},   // Air: sensor interface
        {0x0424, false, 3},  // Air: control interface
        {0x0432, true, 4},   // Air 2 Pro like the others
        {0x0426, true, 8},   // Air 2 Ultra numbers its interfaces differently
        {0x0426, false, 2},
    };
    for (const auto& c : cases) {
        FakeHidProvider hid;
        // Has the wanted vendor and interface number and comes first in the list, so a search that
        // ignored the product id would open it.
        hid.add(device_info(0x3318, 0x0999, c.interface_number, "/unsupported"));  // skipped: no Air model
        // Offers interfaces 2, 3, 4 and 8 for every model, so both numberings are present and the
        // model alone has to decide.
        for (std::int32_t i : {2, 3, 4, 8}) hid.add(device_info(0x3318, c.product_id, i, "/if" + std::to_string(i)));
        auto found = find_xreal_air_device(hid.context(), c.second_interface);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->model, *ketterin::xreal_air_model(c.product_id));
        // Exactly one open call: for product 0x0426 with second_interface set it is /if8, and /if4
        // is left alone.
        EXPECT_EQ(hid.open_calls(), std::vector<std::string>{"open_path /if" + std::to_string(c.interface_number)});
    }
}

TEST(FindXrealAirDevice, AnOpenFailureOfTheWantedInterfaceIsAHidError) {
    FakeHidProvider hid;
    hid.add(device_info(0x3318, 0x0424, 4, "/if4")).fail_open();
    hid.add(device_info(0x3318, 0x0424, 4, "/if4b"));  // never reached: the first match decides
    auto found = find_xreal_air_device(hid.context(), true);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), GlassesError{ge::HidError{HidLayerError::of(HidLayerError::Kind::OpenHidDeviceError)}});
    // Without the second interface an Air needs interface 3, which is not listed. Absent gives
    // NotFound, whereas present but refusing to open gives the HidError above.
    EXPECT_EQ(find_xreal_air_device(hid.context(), false).error(), GlassesError{ge::NotFound{}});
}

TEST(OpenDeviceRecord, ByPathThenBySerialElseTheRecordIsTheError) {
    FakeHidProvider hid;
    // The empty path rules out opening by path, so the serial number is what remains.
    auto with_serial = device_info(0x3318, 0x0424, 3, "");
    with_serial.serial_number = "S1";
    hid.add(with_serial);

    ASSERT_TRUE(open_device_record(hid, with_serial));
    // Neither path nor serial number: there is nothing to open it by.
    const auto bare = device_info(0x3318, 0x0424, 3, "");
    auto failed = open_device_record(hid, bare);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), HidLayerError::cannot_open(bare));  // not an open error: nothing was tried
    EXPECT_FALSE(open_device_record(hid, device_info(0x3318, 0x0424, 3, "/nowhere")));
    // The bare record left no call behind, and the last record was tried by its path.
    EXPECT_EQ(hid.open_calls(), (std::vector<std::string>{"open_serial 3318:0424 S1", "open_path /nowhere"}));
}

}  // namespace

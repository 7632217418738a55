/*
 * Pins the two text forms of the driver errors: a short display text and a debug text that spells
 * out the nested cause. Tables of errors are run through to_string and debug_string and compared
 * with exact strings, so any change of wording, field order or quoting fails here.
 */
#include "glimwick/glasses_error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

using namespace glimwick;
namespace ge = glimwick::glasses_error;

TEST(GlassesError, DisplayAndDebugForms) {
    DeviceInfo record;
    record.vendor_id = 0x3318;
    struct Case {
        GlassesError error;
        std::string display;
        std::string debug;
    };
    // Both I/O rows share one display text and differ only in debug: an Os form with code and kind
    // for errno values, a Custom form for failures made in code. The expected number 111 is the
    // Linux value of ECONNREFUSED.
    const Case cases[] = {
        // the operating system's text stays out of the display text
        {ge::IoError{IoFailure::from_errno(ECONNREFUSED)}, "I/O error",
         "IoError(Os { code: 111, kind: ConnectionRefused, message: \"Connection refused\" })"},
        {ge::IoError{IoFailure::custom(IoErrorKind::UnexpectedEof, "Connection closed")}, "I/O error",
         "IoError(Custom { kind: UnexpectedEof, error: \"Connection closed\" })"},
        {ge::HidError{HidLayerError::other("hid_read failed")}, "Hidapi error", "HidError(Other(\"hid_read failed\"))"},
        {ge::HidError{HidLayerError::of(HidLayerError::Kind::InitializationError)}, "Hidapi error",
         "HidError(InitializationError)"},
        {ge::NotFound{}, "Glasses not found", "NotFound"},
        {ge::NotImplemented{}, "Not implemented for these glasses", "NotImplemented"},
        {ge::PacketTimeout{}, "Packet timeout", "PacketTimeout"},  // the bridge reports "ReadError: PacketTimeout"
        {ge::Other{"Failed to initialize hidapi"}, "Failed to initialize hidapi",
         "Other(\"Failed to initialize hidapi\")"},
        {ge::OtherString{"say \"hi\""}, "say \"hi\"",
         "OtherString(\"say \\\"hi\\\"\")"},  // quotes escaped in debug only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.error), c.display);
        EXPECT_EQ(debug_string(c.error), c.debug);
    }
}

// The whole record is printed, with unset optional texts as None and set ones as Some. Ids appear
// in decimal, so 13080 is 0x3318.
TEST(HidLayerError, NamesTheRecordThatCouldNotBeOpened) {
    DeviceInfo record;
    record.product = "XREAL Air";
    record.interface_number = 3;
    record.vendor_id = 13080;
    const auto error = HidLayerError::cannot_open(record);
    EXPECT_EQ(debug_string(error),
              "OpenHidDeviceWithDeviceInfoError { device_info: DeviceInfo { serial_number: None, manufacturer: None, "
              "product: Some(\"XREAL Air\"), path: \"\", interface_number: 3, vendor_id: 13080, product_id: 0, "
              "release_number: 0, usage_page: 0, usage: 0 } }");
}

// Only failures built from errno carry the number suffix; custom ones show their bare message. The
// 110 is Linux's ETIMEDOUT.
TEST(IoFailure, ShowsTheOsErrorNumberInItsText) {
    EXPECT_EQ(to_string(IoFailure::from_errno(ETIMEDOUT)), "Connection timed out (os error 110)");
    EXPECT_EQ(IoFailure::from_errno(ETIMEDOUT).kind, IoErrorKind::TimedOut);
    EXPECT_EQ(to_string(IoFailure::custom(IoErrorKind::UnexpectedEof, "Connection closed")), "Connection closed");
}

}  // namespace

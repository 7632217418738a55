// The VITURE SDK backend against the fake vendor library, loaded through dlopen as the
// real one would be. The fake's callback thread delivers the readings.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/print.hpp"
#include "fake_viture_sdk.hpp"
#include "family_test_support.hpp"
#include "glimwick/hid_manager.hpp"
#include "glimwick/viture_sdk/viture_official.hpp"

namespace {

using namespace glimwick;
using namespace glimwick::testing;
using namespace glimwick::family_test;
namespace ge = glimwick::glasses_error;
namespace ev = glimwick::glasses_event;
namespace fs = std::filesystem;

// The knobs of the fake, looked up in the same loaded library the driver uses. Holding the
// library open keeps the fake's state between the driver's loads.
// It is never unloaded, so the fake's own state stays reachable.
class FakeSdk {
public:
    // dlopen on a path that is already loaded gives the same object again, so these knobs and the
    // driver act on one set of globals. RTLD_NODELETE leaves that object mapped even after the
    // last dlclose.
    explicit FakeSdk(const char* path = FAKE_VITURE_SDK)
        : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (handle_ == nullptr) throw std::runtime_error(::dlerror());
        reset = knob<FakeVitureReset>("fake_viture_reset");
        set_device_type = knob<FakeVitureSetDeviceType>("fake_viture_set_device_type");
        set_result = knob<FakeVitureSetResult>("fake_viture_set_result");
        set_pose = knob<FakeVitureSetPose>("fake_viture_set_pose");
        push = knob<FakeViturePush>("fake_viture_push");
        wait_idle = knob<FakeVitureWaitIdle>("fake_viture_wait_idle");
        calls_into = knob<FakeVitureCalls>("fake_viture_calls");
        // State outlives each FakeSdk, so results, device type and recorded calls from an earlier
        // test are cleared before the new one begins.
        reset();
    }
    ~FakeSdk() {
        reset();
        ::dlclose(handle_);
    }

    std::string calls() const {
        std::string text(8192, '\0');
        // A reported size above 8191 is held to 8191, so the resize below only ever shrinks the
        // 8192-character buffer.
        const int size = calls_into(text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(std::min<int>(size, 8191)));
        return text;
    }

    // The constructor body fills these pointers one by one before it calls reset(). None can be
    // null afterwards, because knob throws on a missing symbol.
    FakeVitureReset reset;
    FakeVitureSetDeviceType set_device_type;
    FakeVitureSetResult set_result;
    FakeVitureSetPose set_pose;
    FakeViturePush push;
    FakeVitureWaitIdle wait_idle;
    FakeVitureCalls calls_into;

private:
    // F has to be the function pointer type the fake really exports: dlsym gives a bare address,
    // and nothing here checks the signature. A missing symbol throws its own name, so the failing
    // test says which knob is absent.
    template <class F>
    F knob(const char* name) {
        void* address = ::dlsym(handle_, name);
        if (address == nullptr) throw std::runtime_error(name);
        return std::bit_cast<F>(address);
    }
    void* handle_;
};

// Readings left by an earlier test would be read first.
void drain_channel() {
    auto& receiver = viture_sdk::event_channel().receiver;
    // try_recv yields something false once the channel is empty, which ends the loop. Drain only
    // while no provider is sending, or a reading may arrive after the last check.
    while (receiver.try_recv()) {}
}

// Tests build a context, pass it to load(), push readings through `sdk` and collect them with
// next_reading(). Every test gets its own folder, HID provider and clock, but the fake library and
// the event channel belong to the whole process, so they are reset and drained instead.
class VitureSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test programs running side by side out of each
        // other's folders. SearchOrder depends on starting with an empty one.
        folder = fs::temp_directory_path() / ("viture_sdk_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        drain_channel();
    }
    void TearDown() override { fs::remove_all(folder); }

    // The default environment points straight at the fake. Passing an empty map leaves
    // VITURE_SDK_PATH unset, which sends the search to the working folder.
    DriverContext context(std::map<std::string, std::string> environment = {{"VITURE_SDK_PATH", FAKE_VITURE_SDK}}) {
        DriverContext c = context_for(hid, time);
        // Captured by value, so the lookup stays valid after this function returns. A variable set
        // to an empty text is still found; only a missing name gives nothing.
        c.viture.environment = [environment](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        c.viture.working_directory = folder;
        c.viture.start_delay = std::chrono::milliseconds(0);
        c.viture.response_wait = std::chrono::milliseconds(0);
        c.viture.read_slice = std::chrono::milliseconds(20);
        return c;
    }

    // Loads the backend; its printed lines (not the logger's) go into `printed`.
    Expected<std::unique_ptr<VitureOfficial>, GlassesError> load(const DriverContext& c, std::uint16_t id = 0x1011) {
        // Capturing starts before the load and the text is taken before `captured` goes out of
        // scope, so exactly the lines of this load are kept.
        common::PrintedLines captured;
        auto backend = load_vendor_sdk(c, id);
        printed = captured.text();
        return backend;
    }

    // The fake delivers from its own thread, so a read may come back empty before the reading
    // arrives. Empty results are tried again, an error is returned at once, and after 200 empty
    // reads the caller gets an error rather than a hang.
    static ReadResult next_reading(VitureBackend& backend) {
        for (int i = 0; i < 200; ++i) {
            auto result = backend.read_event();
            if (!result || result->has_value()) return result;
        }
        return GlassesError{ge::OtherString{"no reading"}};
    }

    // Declared first, so the fake is reset before the other members exist and is let go after
    // them.
    FakeSdk sdk;
    FakeHidProvider hid;
    ManualClock time;
    fs::path folder;
    std::string printed;
};

// The copy in viture_sdk/ stays in place for every case, so a case that finds another file shows
// that file winning over it, and the last case shows that a bad VITURE_SDK_PATH does not fall back
// to it.
TEST_F(VitureSdkTest, SearchOrder) {
    fs::create_directories(folder / "viture_sdk");
    fs::copy_file(FAKE_VITURE_SDK, folder / "viture_sdk" / "libglasses.so");
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> files;  // made in the working folder
        std::optional<fs::path> found;   // relative to the folder; nothing: not found
    };
    const Case cases[] = {
        // only viture_sdk/ holds a library
        {{}, {}, fs::path("viture_sdk/libglasses.so")},
        // any entry of the working folder starting with "glasses" comes first
        {{}, {"glasses_notes.txt"}, fs::path("glasses_notes.txt")},
        {{}, {"viture_glasses.so", "readme"}, fs::path("viture_glasses.so")},
        // a path that does not exist ends the search at once
        {{{"VITURE_SDK_PATH", "/nonexistent/libglasses.so"}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const auto& file : c.files) std::ofstream(folder / file) << "text";
        // Only the search runs here and nothing is loaded, which is why a plain text file can
        // count as found.
        auto options = context(c.environment).viture;
        auto found = viture_sdk::find_library(options);
        if (!c.found) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), GlassesError{ge::OtherString{"Viture SDK library not found"}});
        } else {
            ASSERT_TRUE(found) << found.error();
            // The expected path goes through canonical as well, so a temporary folder reached by a
            // symbolic link still compares equal.
            EXPECT_EQ(found->path, fs::canonical(folder / *c.found));
            EXPECT_TRUE(found->searched);
        }
        // Left behind, glasses_notes.txt would still be in the folder when the next case looks for
        // viture_glasses.so.
        for (const auto& file : c.files) fs::remove(folder / file);
    }
}

TEST_F(VitureSdkTest, AFoundFileThatIsNoLibraryFailsWithTheLoadersText) {
    std::ofstream(folder / "glasses_notes.txt") << "not a library";
    // With no variables set, the search picks the text file by its name, and the failure comes
    // only when it is loaded. The check asks for the file name alone, since the rest of the
    // wording is the system loader's.
    auto backend = load(context({}));
    ASSERT_FALSE(backend);
    const auto* text = std::get_if<ge::OtherString>(&backend.error());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->text.find("glasses_notes.txt"), std::string::npos) << text->text;
}

TEST_F(VitureSdkTest, Gen1PoseModeDeliversPoses) {
    auto backend = load(context());
    ASSERT_TRUE(backend) << backend.error();
    EXPECT_EQ(printed,
              "Device type: 0 (Gen1 (One/Lite/Pro/Luma/Luma Pro))\n"
              "Registering Gen1 IMU pose callback (before init)...\n"
              "Starting provider...\nProvider started\n"
              "Opening IMU (POSE mode, 120Hz)...\nIMU opened in POSE mode at 120Hz\n"
              "Firmware version: 1.2.3\n");
    // Index 3 holds w, followed by x, y and z. The driver turns (w, x, y, z) into (w, -y, z, -x),
    // so (0.5, 0.1, 0.2, 0.3) becomes (0.5, -0.2, 0.3, -0.1), and the event has no position.
    const float pose[7] = {0, 0, 0, 0.5f, 0.1f, 0.2f, 0.3f};
    sdk.push(pose, 7, 1);
    auto reading = next_reading(**backend);
    ASSERT_TRUE(reading);
    EXPECT_EQ(**reading, GlassesEvent(ev::Pose{std::nullopt, glm::quat(0.5f, -0.2f, 0.3f, -0.1f)}));
    // Destroys the backend held in the Expected, unlike sdk.reset(), which clears the fake. It
    // must come before the log is compared, because the last four calls are made by this teardown.
    backend->reset();
    // Order matters here: the callback is registered before initialize, and the teardown closes
    // the IMU, then stops, shuts down and destroys. 4113 is the default id 0x1011 in decimal.
    EXPECT_EQ(sdk.calls(),
              "set_log_level(1)\nis_product_id_valid(4113)\nget_market_name(4113,64)\ncreate(4113)\n"
              "get_device_type\nregister_imu_pose_callback(fn)\ninitialize(null,null)\nstart\nopen_imu(1,2)\n"
              "get_glasses_version(64)\nclose_imu(1)\nstop\nshutdown\ndestroy\n");
}

TEST_F(VitureSdkTest, RawModeIsChosenOnlyByTheExactWord) {
    struct Case {
        int device_type;
        std::string variable;
        bool raw;
    };
    const Case cases[] = {
        {0, "true", true},
        {0, "TRUE", false},   // case-sensitive
        {0, "true ", false},  // no trimming
        {1, "", true},        // Gen2 is always raw
    };
    for (const auto& c : cases) {
        // Recorded calls pile up until a reset. Without it, the raw registration of the first case
        // would still be in the log when the second expects none.
        sdk.reset();
        drain_channel();
        sdk.set_device_type(c.device_type);
        auto backend = load(context({{"VITURE_SDK_PATH", FAKE_VITURE_SDK}, {"VITURE_USE_RAW_IMU_MODE", c.variable}}));
        ASSERT_TRUE(backend) << backend.error();
        const std::string calls = sdk.calls();
        EXPECT_EQ(calls.find("register_imu_raw_callback") != std::string::npos, c.raw) << c.variable;
        // The registered callback and the opened mode have to agree: open_imu takes 0 first for
        // raw readings and 1 for poses.
        EXPECT_NE(calls.find(c.raw ? "open_imu(0,2)" : "open_imu(1,2)"), std::string::npos);
    }
}

// The nine floats are gyroscope, accelerometer, magnetometer. Only the gyroscope is turned: Gen1
// gives (y, -x, z), so (1, 2, 3) becomes (2, -1, 3), and Gen2 gives (-x, -z, -y), so it becomes
// (-1, -3, -2).
TEST_F(VitureSdkTest, RawCallbacksMapTheAxes) {
    struct Case {
        int device_type;
        std::vector<float> array;
        ev::ImuSample expected;
    };
    const auto sample = [](glm::vec3 gyro, glm::vec3 accel, std::optional<glm::vec3> magnet) {
        ev::ImuSample s;
        s.gyroscope = gyro;
        s.accelerometer = accel;
        s.magnetometer = magnet;
        return s;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, sample({2, -1, 3}, {4, 5, 6}, glm::vec3(7, 8, 9))},
        {0, {1, 2, 3, 4, 5, 6, 0, 0, 0}, sample({2, -1, 3}, {4, 5, 6}, std::nullopt)},  // all-zero magnetometer
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, sample({-1, -3, -2}, {4, 5, 6}, glm::vec3(7, 8, 9))},
    };
    for (const auto& c : cases) {
        sdk.reset();
        drain_channel();
        sdk.set_device_type(c.device_type);
        auto backend = load(context({{"VITURE_SDK_PATH", FAKE_VITURE_SDK}, {"VITURE_USE_RAW_IMU_MODE", "true"}}));
        ASSERT_TRUE(backend);
        sdk.push(c.array.data(), 9, 1);
        auto reading = next_reading(**backend);
        ASSERT_TRUE(reading);
        auto got = std::get<ev::ImuSample>(**reading);
        EXPECT_GT(got.timestamp, 0u);  // the wall clock
        // Cleared because the time of arrival differs on every run, while the expected samples
        // keep their default timestamp.
        got.timestamp = 0;
        EXPECT_EQ(got, c.expected);
    }
    // A NaN counts as a reading of the magnetometer.
    sdk.reset();
    drain_channel();
    auto backend = load(context({{"VITURE_SDK_PATH", FAKE_VITURE_SDK}, {"VITURE_USE_RAW_IMU_MODE", "true"}}));
    ASSERT_TRUE(backend);
    // NaN is not equal to zero, so this magnetometer is not taken for the all-zero one that means
    // no reading. Only its presence is checked, as NaN would also make a comparison of whole
    // samples fail.
    const float with_nan[9] = {0, 0, 0, 0, 0, 0, nan, 0, 0};
    sdk.push(with_nan, 9, 1);
    auto reading = next_reading(**backend);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(std::get<ev::ImuSample>(**reading).magnetometer.has_value());
}

TEST_F(VitureSdkTest, CarinaPollsThePoseAndFallsBackToTheSample) {
    sdk.set_device_type(2);
    const float pose[7] = {1, 2, 3, 0.5f, 0.5f, 0.5f, 0.5f};
    sdk.set_pose(pose);
    auto backend = load(context(), 0x1101);
    ASSERT_TRUE(backend) << backend.error();
    EXPECT_TRUE((*backend)->poll_pose());
    EXPECT_EQ(sdk.calls().find("open_imu"), std::string::npos);
    // Only the third callback slot is filled. Poses are asked for rather than delivered, and the
    // IMU is never opened.
    EXPECT_NE(sdk.calls().find("register_callbacks_carina(null,null,fn,null)"), std::string::npos);

    const float imu[6] = {1, 2, 3, 4, 5, 6};
    sdk.push(imu, 6, 1);
    auto polled = next_reading(**backend);
    ASSERT_TRUE(polled);
    // A sample was pushed, yet the reading is the polled pose: with a pose to be had, it takes
    // precedence. Unlike the Gen1 pose, this one carries its position and its components are not
    // reordered.
    EXPECT_EQ(**polled, GlassesEvent(ev::Pose{glm::vec3(1, 2, 3), glm::quat(0.5f, 0.5f, 0.5f, 0.5f)}));

    sdk.set_result("pose_status", 1);  // no pose: the received sample instead
    sdk.push(imu, 6, 1);
    auto sampled = next_reading(**backend);
    ASSERT_TRUE(sampled);
    const auto& sample = std::get<ev::ImuSample>(**sampled);
    // Carina samples put the accelerometer first and the gyroscope second, the reverse of the raw
    // callback's order, and have no magnetometer part.
    EXPECT_EQ(sample.accelerometer, glm::vec3(1, 2, 3));
    EXPECT_EQ(sample.gyroscope, glm::vec3(4, 5, 6));
    EXPECT_FALSE(sample.magnetometer);
    backend->reset();
    EXPECT_EQ(sdk.calls().find("close_imu"), std::string::npos);  // Carina opens no IMU to close
}

TEST_F(VitureSdkTest, Gen2WithoutImuPollsForThePose) {
    sdk.set_device_type(1);
    // On Gen2, -3 from open_imu is not fatal: the load succeeds and the backend polls instead.
    // FailuresDestroyTheProvider shows the same result ending the load on Gen1, and -9 ending it
    // on Gen2.
    sdk.set_result("open_imu", -3);
    common::log::Capture log;
    auto backend = load(context(), 0x1201);
    ASSERT_TRUE(backend) << backend.error();
    EXPECT_TRUE((*backend)->poll_pose());
    EXPECT_TRUE(log.contains("Gen2 open_imu returned -3; using get_gl_pose_carina polling for pose"));
}

TEST_F(VitureSdkTest, FailuresDestroyTheProvider) {
    struct Case {
        const char* function;
        int result;
        int device_type;
        std::string error;
        bool created;
    };
    // For is_product_id_valid, 0 is the failure; for the other functions listed, the failures are
    // results other than 0, of either sign, and the number is repeated in the error text.
    const Case cases[] = {
        {"is_product_id_valid", 0, 0, "Invalid product ID: 0x1011", false},  // nothing to destroy yet
        {"register", -5, 0, "Failed to register IMU callback: -5", true},
        {"initialize", 3, 0, "Failed to initialize provider: 3", true},
        {"start", -1, 0, "Failed to start provider: -1", true},
        {"open_imu", -1, 0, "Failed to open IMU (-1): param error", true},
        {"open_imu", -3, 0, "Failed to open IMU (-3): device type not supported", true},  // only Gen2 polls
        {"open_imu", -9, 1, "Failed to open IMU (-9): unknown", true},
        {"", 0, 7, "Failed to register IMU callback: -1", true},  // unknown device type
    };
    for (const auto& c : cases) {
        sdk.reset();
        sdk.set_device_type(c.device_type);
        // The last case names no function, as the unknown device type is enough to make the load
        // fail.
        if (*c.function != '\0') sdk.set_result(c.function, c.result);
        auto backend = load(context());
        ASSERT_FALSE(backend) << c.error;
        EXPECT_EQ(backend.error(), GlassesError{ge::OtherString{c.error}});
        const std::string calls = sdk.calls();
        EXPECT_EQ(calls.find("create(") != std::string::npos, c.created) << calls;
        if (c.created) {
            // "destroy" and its newline are eight characters, so the comparison proves that
            // destroy was the very last call.
            EXPECT_EQ(calls.substr(calls.size() - 8), "destroy\n") << calls;
            // stop is not called on these paths, even where open_imu fails after a successful
            // start.
            EXPECT_EQ(calls.find("stop"), std::string::npos);
        }
    }
}

TEST_F(VitureSdkTest, AMissingFunctionFailsWhenItIsCalled) {
    // A second library with its own state, so the calls are read from `partial` and not from
    // `sdk`. Its knobs must all exist, or this constructor throws.
    FakeSdk partial(FAKE_VITURE_SDK_PARTIAL);
    auto backend = load(context({{"VITURE_SDK_PATH", FAKE_VITURE_SDK_PARTIAL}}));
    ASSERT_FALSE(backend);
    const auto* text = std::get_if<ge::OtherString>(&backend.error());
    ASSERT_NE(text, nullptr);
    // rfind from position 0 tests only the beginning, leaving the rest of the message free.
    EXPECT_EQ(text->text.rfind("Viture SDK function xr_device_provider_start is missing", 0), 0u) << text->text;
    const std::string calls = partial.calls();
    EXPECT_EQ(calls.substr(calls.size() - 8), "destroy\n") << calls;
}

TEST_F(VitureSdkTest, ASecondProviderReadsWhatTheFirstLeftInTheChannel) {
    auto first = load(context());
    ASSERT_TRUE(first);
    // Three poses of seven floats, with w at indexes 3, 10 and 17. The values 1, 2 and 3 mark
    // their order and come through without being normalised.
    const float poses[21] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    sdk.push(poses, 7, 3);
    // All three must be in the channel before the first provider goes, or the second would find
    // fewer.
    sdk.wait_idle();
    first->reset();

    auto second = load(context());
    ASSERT_TRUE(second);
    for (float w : {1.0f, 2.0f, 3.0f}) {
        auto reading = next_reading(**second);
        ASSERT_TRUE(reading);
        EXPECT_EQ(std::get<ev::Pose>(**reading).orientation.w, w);
    }
}

TEST_F(VitureSdkTest, AFullChannelDropsInsteadOfHoldingTheSdk) {
    auto backend = load(context());
    ASSERT_TRUE(backend);
    const auto dropped_before = viture_sdk::dropped_events();
    // 140 has to stay above event_channel_capacity: the expected number of drops is an unsigned
    // difference and would wrap around otherwise.
    std::vector<float> poses(7 * 140, 0.0f);
    sdk.push(poses.data(), 7, 140);
    sdk.wait_idle();  // returns although nobody reads
    // The counter runs on for the whole process, so only its growth is compared. The exact number
    // also relies on SetUp having emptied the channel.
    EXPECT_EQ(viture_sdk::dropped_events() - dropped_before, 140u - viture_sdk::event_channel_capacity);
    backend->reset();  // and the shutdown does not hang
}

TEST_F(VitureSdkTest, SilenceEndsTheReading) {
    auto backend = load(context());
    ASSERT_TRUE(backend);
    // A short silence is a success without an event. Only once the clock has moved two seconds
    // does the same call give PacketTimeout, and moving it by hand spares the test the wait.
    auto quiet = (*backend)->read_event();
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(quiet->has_value());
    time.advance(std::chrono::milliseconds(2000));
    auto gone = (*backend)->read_event();
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), GlassesError{ge::PacketTimeout{}});
}

TEST_F(VitureSdkTest, VitureOpensWithTheSdkBackendWhenItLoads) {
    hid.add(device_info(0x35CA, 0x1101, 0, "/dev/viture"));  // a Luma Ultra, which needs the SDK
    sdk.set_device_type(2);
    common::PrintedLines quiet;
    auto driver = Viture::open(context());
    ASSERT_TRUE(driver) << driver.error();
    EXPECT_EQ((*driver)->name(), "Viture Luma Ultra");
    EXPECT_EQ((*driver)->pitch_adjustment(), 0.0f);
    // The reference cast throws if the driver is not a Viture, while the pointer cast gives null
    // for any other backend, which is what the check looks for.
    EXPECT_NE(dynamic_cast<VitureOfficial*>(&dynamic_cast<Viture&>(**driver).backend()), nullptr);
}

}  // namespace

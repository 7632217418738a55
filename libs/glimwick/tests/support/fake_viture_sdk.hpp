#pragma once
// The knobs of the fake VITURE SDK library (a shared library the tests load with dlopen,
// exactly as the driver loads the vendor's). Besides the SDK's own functions it exports
// these, which the tests look up in the same loaded library:
//
//     fake_viture_reset()                   device type 0, every call succeeds, nothing queued
//     fake_viture_set_device_type(2)        what xr_device_provider_get_device_type answers
//     fake_viture_set_result("start", -1)   the result of one function (names below)
//     fake_viture_set_pose(seven_floats)    what get_gl_pose_carina writes on success
//     fake_viture_push(values, 9, 3)        the callback thread calls the registered callback
//                                           with three arrays of nine floats
//     fake_viture_wait_idle()               until the callback thread has pushed everything
//     fake_viture_calls(buffer, size)       every SDK call so far, one "name(args)" per line
//
// Result names: "is_product_id_valid" (1 true, 0 false), "get_market_name", "register",
// "initialize", "start", "open_imu", "get_glasses_version", "get_gl_pose_carina",
// "pose_status" (the status get_gl_pose_carina reports).

extern "C" {
typedef void (*FakeVitureReset)();
typedef void (*FakeVitureSetDeviceType)(int type);
typedef void (*FakeVitureSetResult)(const char* function, int result);
typedef void (*FakeVitureSetPose)(const float* seven);
typedef void (*FakeViturePush)(const float* values, int floats_per_array, int arrays);
typedef void (*FakeVitureWaitIdle)();
typedef int (*FakeVitureCalls)(char* buffer, int size);
}

/*
 * Answers whether Windows is at least a given version by letting VerifyVersionInfoW do the
 * comparing; no version number is read back.
 */
#include <windows.h>

#include "version_probe.hpp"

namespace halcott {
namespace {

// VerifyVersionInfoW rejects a record whose size field is not that of the extended record.
static_assert(sizeof(OSVERSIONINFOEXW) == 284);

class WindowsVersionProbe final : public VersionProbe {
public:
    // Without a manifest that declares Windows 10, the system compares as an older version, so
    // asking for 10.0 yields false even there.
    bool IsWindowsVersionAtLeast(std::uint32_t major, std::uint32_t minor,
                                 std::uint16_t service_pack_major) const override {
        OSVERSIONINFOEXW wanted{};
        wanted.dwOSVersionInfoSize = sizeof(wanted);
        wanted.dwMajorVersion = major;
        wanted.dwMinorVersion = minor;
        wanted.wServicePackMajor = service_pack_major;

        // Each call returns the mask with one condition added, so it must feed the next.
        DWORDLONG conditions = 0;
        conditions = VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
        conditions = VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
        conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
        // A failed call also reads as false. Asked for 6.1 with service pack 1, a bare 6.2 passes:
        // the higher minor decides first.
        return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) !=
               FALSE;
    }
};

}  // namespace

std::unique_ptr<VersionProbe> MakeSystemVersionProbe() { return std::make_unique<WindowsVersionProbe>(); }

}  // namespace halcott

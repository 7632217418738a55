#pragma once

#include <cstdint>
#include <memory>

namespace halcott {

// Asks the operating system which Windows it is.
class VersionProbe {
public:
    VersionProbe() = default;
    VersionProbe(const VersionProbe&) = delete;
    VersionProbe& operator=(const VersionProbe&) = delete;
    virtual ~VersionProbe() = default;

    // Whether the running Windows is at least major.minor with at least the given service pack,
    // compared in that order: major first, minor only between equal majors, and so on.
    virtual bool IsWindowsVersionAtLeast(std::uint32_t major, std::uint32_t minor,
                                         std::uint16_t service_pack_major) const = 0;
};

// The probe of the system the library runs on. Where there is no Windows it never holds.
std::unique_ptr<VersionProbe> MakeSystemVersionProbe();

}  // namespace halcott

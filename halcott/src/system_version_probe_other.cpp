#include "version_probe.hpp"

namespace halcott {
namespace {

// Off Windows there is no Windows version to be at least anything.
class NoWindowsVersionProbe final : public VersionProbe {
public:
    bool IsWindowsVersionAtLeast(std::uint32_t, std::uint32_t, std::uint16_t) const override { return false; }
};

}  // namespace

std::unique_ptr<VersionProbe> MakeSystemVersionProbe() { return std::make_unique<NoWindowsVersionProbe>(); }

}  // namespace halcott

#pragma once
// The first of the program's own plugins in both modes: the run-time state resources, every
// application-wide settings record loaded from its file, and the message types the
// subsystems talk through.

namespace ostrel {
class App;
}

namespace tessary {

struct OstrelResourceRegisterPlugin {
    void build(ostrel::App& app);
};

}  // namespace tessary

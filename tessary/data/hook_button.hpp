#pragma once
// `HookButton` belongs to the input-hook library, which reports it; the hotkey record and
// the editors keep naming it from here.

#include "wendle/hook_button.hpp"

namespace tessary::data {

namespace hook_button = wendle::hook_button;
using wendle::HookButton;

}  // namespace tessary::data

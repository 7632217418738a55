#pragma once
// `HotKeyEvent` travels in companion messages, so it is defined with them in lassock; the
// program's settings and plugins keep naming it from here.

#include "lassock/hotkey_event.hpp"

namespace tessary::data {

using lassock::all_hot_key_events;
using lassock::hot_key_event_count;
using lassock::HotKeyEvent;

}  // namespace tessary::data

#pragma once
// The engine layer in one include.

#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/hierarchy.hpp"
#include "ostrel/message.hpp"
#include "ostrel/names.hpp"
#include "ostrel/observer.hpp"
#include "ostrel/param_bundle.hpp"
#include "ostrel/params.hpp"
#include "ostrel/query.hpp"
#include "ostrel/schedule.hpp"
#include "ostrel/system.hpp"
#include "ostrel/time.hpp"
#include "ostrel/transform.hpp"
#include "ostrel/world.hpp"

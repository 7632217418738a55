#pragma once
// Everything a user of settings files needs: the wrapper, its builder and their types.

#include "common/fatal.hpp"
#include "pendrel/error.hpp"
#include "pendrel/format.hpp"
#include "pendrel/load_options.hpp"
#include "pendrel/persistent.hpp"
#include "pendrel/storage.hpp"

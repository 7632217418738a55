#pragma once
// Between the engine's transform and the form the settings files store it in. The stored
// quaternion keeps its scalar part last; the engine's keeps it first. Neither direction
// normalises, so a stored rotation is used exactly as the file gives it.

#include "corvell/records/stored_transform.hpp"
#include "ostrel/transform.hpp"

namespace tessary::data {

ostrel::Transform to_engine_transform(const corvell::StoredTransform& stored);
corvell::StoredTransform to_stored_transform(const ostrel::Transform& transform);

}  // namespace tessary::data

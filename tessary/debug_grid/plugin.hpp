#pragma once
// The debug floor grid as an engine plugin. It registers the two line materials and the
// grid's systems, so any grid entity spawned later is drawn; with `floor_grid` set it also
// spawns the floor grid: a grid in the plane y = -`floor_below_eye` that follows the camera
// in whole cells.
//
//   app.add_plugins(TrackedDebugGridPlugin<ostrel::Camera>{show_debug_grid});
//
// `CameraMarker` is the component of the cameras a tracked grid follows.

#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/schedule.hpp"
#include "tessary/debug_grid/systems.hpp"

namespace tessary::debug_grid {

// How far the floor lies under the camera's height at start (y = 0). It is not in the
// camera's own plane: seen edge-on from there, the floor showed nothing but its axis lines,
// drawn straight across the screens. 10 units is about a metre where a monitor is 6 units
// across, below the bottom edge of the screens around the eye.
inline constexpr float floor_below_eye = 10.0f;

// Start-up: the floor grid, 16 main lines of 10 units on each side, 9 sub lines per cell and
// the world's x and z axes in red and blue, `floor_below_eye` under the camera.
void spawn_floor_grid(ostrel::Commands commands);

template <class CameraMarker>
struct TrackedDebugGridPlugin {
    bool floor_grid = false;

    void build(ostrel::App& app) {
        using ostrel::fn;
        app.add_plugins(ostrel::MaterialPlugin<ClippedLineMaterial>{}, ostrel::MaterialPlugin<SimpleLineMaterial>{})
            .template init_resource<GridLineAssets>()
            // Each mesher rebuilds its own kind of children and the trackers only move grids,
            // so the members of each group need no order among them.
            .add_systems(ostrel::PreUpdate,
                         ostrel::group(fn<main_grid_mesher_untracked>, fn<main_grid_mesher_tracked>,
                                       fn<sub_grid_mesher>, fn<grid_axis_mesher>,
                                       fn<tracked_grid_updater<CameraMarker>>, fn<custom_tracked_grid_updater>))
            .add_systems(ostrel::Update, ostrel::group(fn<despawn_children_upon_removal<Grid, GridChild>>,
                                                       fn<despawn_children_upon_removal<Grid, SubGridChild>>,
                                                       fn<despawn_children_upon_removal<Grid, GridAxisChild>>,
                                                       fn<despawn_children_upon_removal<SubGrid, SubGridChild>>,
                                                       fn<despawn_children_upon_removal<GridAxis, GridAxisChild>>))
            // Last, after every despawn of the frame, so a rebuilt grid's old assets go at once.
            .add_systems(ostrel::Last, fn<release_grid_line_assets>);
        if (floor_grid) app.add_systems(ostrel::Startup, fn<spawn_floor_grid>);
    }
};

}  // namespace tessary::debug_grid

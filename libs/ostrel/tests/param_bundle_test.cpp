/*
 * Checks structs and classes that gather several system parameters, so that a system can take them
 * all as one argument. A bundle lists its members in a static system_param, and that list decides
 * which parameters are fetched and how a missing one is named in the log. The tests cover skipped
 * systems, state that lives on between runs of one system, and a class with private members that
 * is built through its constructor. They run single schedules by hand, so nothing else happens
 * between two runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"

namespace {

using namespace ostrel;

struct Settings {
    int volume = 0;
};
struct Glasses {
    bool connected = false;
};
struct Note {
    std::string text;
};
struct Position {
    float x = 0;
};

// Like the menu's records: resources that must exist, one that may not, a message writer.
struct Records {
    ResMut<Settings> settings;
    OptResMut<Glasses> glasses;
    MessageWriter<Note> notes;
    // The order matters: when several fields are missing, the log names the first one in this
    // list.
    static constexpr auto system_param = fields<&Records::settings, &Records::glasses, &Records::notes>;
};

// A bundle inside a bundle.
struct Menu {
    Records records;
    Query<const Position> positions;
    static constexpr auto system_param = fields<&Menu::records, &Menu::positions>;
};

// A class that keeps its handles to itself and is built through its constructor, like a
// store of assets that hands out only what it means to.
class Store {
public:
    // Takes its parameters in the order in which system_param lists the members, since the bundle
    // is built by this call.
    Store(ResMut<Settings> settings, Query<Position> positions)
        : settings_(std::move(settings)), positions_(std::move(positions)) {}
    void reset() {
        settings_->volume = 0;
        for (auto [entity, position] : positions_) position->x = 0;
    }

private:
    ResMut<Settings> settings_;
    Query<Position> positions_;

public:
    // Has to stand after the members it names, because the initializer of a static member sees
    // only what is declared above it. Being inside the class, it may point to private members.
    static constexpr auto system_param = fields<&Store::settings_, &Store::positions_>;
};

// Settled at compile time: having a system_param makes a type a bundle, and a plain resource such
// as Settings is none.
static_assert(ParamBundle<Records> && ParamBundle<Store>);
static_assert(!ParamBundle<Settings>);

TEST(ParamBundle, AMissingFieldSkipsTheSystemNamingBundleAndField) {
    struct Case {
        const char* why;
        bool settings, glasses, notes;
        // Hides the bundle type, so that rows with Records, Menu and Store fit in one table. The
        // system keeps a reference to the flag, which must outlive the run.
        std::function<void(App&, bool&)> add;
        std::optional<const char*> missing;  // none: the system runs
    };
    const auto records = [](App& app, bool& ran) { app.add_systems(Update, [&ran](Records) { ran = true; }); };
    const auto menu = [](App& app, bool& ran) { app.add_systems(Update, [&ran](Menu) { ran = true; }); };
    const auto store = [](App& app, bool& ran) { app.add_systems(Update, [&ran](Store) { ran = true; }); };
    const Case cases[] = {
        {"everything there", true, true, true, records, std::nullopt},
        {"an optional field may be missing", true, false, true, records, std::nullopt},
        {"a resource", false, true, true, records, "Records::settings does not exist"},
        {"a message store", true, true, false, records, "Records::notes does not exist"},
        {"the first missing in the order listed", false, true, false, records, "Records::settings does not exist"},
        {"a nested bundle is one field of its own", false, true, true, menu, "Menu::records does not exist"},
        {"a private handle", false, true, true, store, "Store::settings_ does not exist"},
    };
    for (const auto& c : cases) {
        // Created before the schedule runs, so the line about the skipped system falls into it.
        common::log::Capture capture;
        App app;
        if (c.settings) app.insert_resource(Settings{});
        if (c.glasses) app.insert_resource(Glasses{});
        if (c.notes) app.add_message<Note>();
        bool ran = false;
        c.add(app, ran);
        app.run_schedule(Update);
        // An empty missing means that no field is lacking, so the system must have run; otherwise
        // it must have been skipped.
        EXPECT_EQ(ran, !c.missing) << c.why;
        if (c.missing) {
            EXPECT_TRUE(capture.contains(*c.missing)) << c.why;
        }
    }
}

// What one system sees through a bundle, run after run.
struct Watch {
    Res<Settings> settings;
    Query<const Position, Changed<Position>> moved;
    MessageReader<Note> notes;
    Local<int> runs;
    static constexpr auto system_param = fields<&Watch::settings, &Watch::moved, &Watch::notes, &Watch::runs>;
};

// The defaulted equality lets the test compare the whole history in one step.
struct Seen {
    bool settings_changed;
    std::size_t moved, notes;
    int runs;
    friend bool operator==(const Seen&, const Seen&) = default;
};

TEST(ParamBundle, FieldsKeepTheirStateAndSeeChangesSinceTheSystemsLastRun) {
    App app;
    app.insert_resource(Settings{}).add_message<Note>();
    app.world().spawn(Position{1});
    app.world().write_message(Note{"before the first run"});
    std::vector<Seen> seen;
    app.add_systems(Update, [&](Watch w) {
        // read() moves this system's reader forward and ++*w.runs changes its Local, so both
        // affect what the next run records.
        seen.push_back({w.settings.is_changed(), w.moved.count(), w.notes.read().size(), ++*w.runs});
    });
    // Writes through a bundle are changes like any other.
    app.add_systems(PreUpdate, [](Records r, Query<Position> positions) {
        // Runs although no Glasses resource was inserted, because that field of Records is
        // optional.
        r.settings->volume = 7;
        r.notes.write(Note{"moved"});
        for (auto [entity, position] : positions) position->x += 1;
    });

    // The first two runs have nothing between them, so the second must see no change. PreUpdate
    // then writes the setting, the note and the position, and the third run sees one of each.
    app.run_schedule(Update);
    app.run_schedule(Update);
    app.run_schedule(PreUpdate);
    app.run_schedule(Update);
    EXPECT_EQ(seen, (std::vector<Seen>{
                        {true, 1, 1, 1},   // a first run sees everything as new
                        {false, 0, 0, 2},  // nothing since; the note was read once, the count kept
                        {true, 1, 1, 3},   // the other system's writes
                    }));
    EXPECT_EQ(app.world().resource<Settings>().volume, 7);
}

// The system can reach the world only through reset(), as the handles are private. Both values
// start above zero, so a reset that worked on copies would show.
TEST(ParamBundle, AClassIsBuiltThroughItsConstructor) {
    App app;
    app.insert_resource(Settings{5});
    const auto e = app.world().spawn(Position{3});
    app.add_systems(Update, [](Store store) { store.reset(); });
    app.run_schedule(Update);
    EXPECT_EQ(app.world().resource<Settings>().volume, 0);
    EXPECT_EQ(app.world().get<Position>(e)->x, 0);
}

}  // namespace

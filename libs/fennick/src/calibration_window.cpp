#include "fennick/calibration_window.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace fennick {

namespace {

using Slice = CalibrationWindow::Slice;

// How still readings are told from the others (see still_slices below). Every driver hands the
// gyroscope over in rad/s (those of glasses that send °/s convert it), so the rates here are in
// the stored bias's unit. Accelerometers read m/s² on some glasses and g on others, and
// magnetometers have units of their own: their limits are shares and angles.
//
// A real gyroscope's bias on these glasses is a few hundredths of a rad/s at most (0.5 °/s is
// usual), and most drivers take the factory's offsets off before. A steady rate faster than
// this is the glasses being turned, never a bias. Below it, a steady turn about the vertical
// reads like a bias to the gyroscope and the accelerometer alike: only a magnetometer, or a
// change of pace within the window, tells the two apart.
constexpr double largest_bias = 0.1;  // rad/s, about 5.7 °/s
// The slow part of the motion: the mean of the readings over this span around each slice.
// Vibration that comes back to where it started within it (knocks on the desk, a hum of some
// tens of hertz) averages out here as it does in the window's mean, and a turn does not. Short
// enough that a walk still shows: a bounce at 2 Hz keeps three quarters of its size.
constexpr std::chrono::milliseconds slow_span{200};
// Glasses set down still rock and settle for a moment: a slice is steady only when the slow
// part stays within the tolerances below this far on either side of it.
constexpr std::chrono::milliseconds steady_reach{100};
// How far the slow rate may move on any axis while the glasses count as steady, and how far
// apart two stretches' rates may lie while they count as the same pace. Several times what a
// gyroscope's noise moves a mean over 200 ms (a few thousandths of a rad/s at worst), and the
// floor of what can be told from a bias: a turn that changes pace by less goes unseen.
constexpr double rate_tolerance = 0.01;  // rad/s, about 0.6 °/s
// How far the slow accelerometer may move on any axis, as a share of its length: a tilt of
// 1.1° or a push of 0.02 g.
constexpr double acceleration_tolerance = 0.02;
// How far gravity may turn between the first and the second half of a rest. A pitch or roll of
// 0.01 rad/s all through the window turns it by 1.4° between them; the accelerometer's noise
// moves the halves' means by a hundredth of that.
constexpr double gravity_tolerance = 0.5 * 3.14159265358979323846 / 180.0;  // 0.5°
// The same for the magnetic field, where the glasses measure one. A magnetometer scatters by a
// few hundredths of the field where an accelerometer scatters by thousandths, so the field gets
// twice the room. A heading turn moves the field by less than the turn (by half of it where the
// field dips 60°, less nearer the poles), and an offset of the magnetometer's own makes that
// smaller still: a heading turn of 0.02 rad/s through the window moves it by about 1.4°.
constexpr double field_tolerance = 1.0 * 3.14159265358979323846 / 180.0;  // 1°
// Where the glasses' own offset cancels much of the earth's field, the raw field is short and
// its noise a large share of it: a field of 10 parts scattering by 1 per axis and reading turns
// by more than 1° between the halves of a still 5 s window at 100 readings a second one time
// in seven, one of 5 parts nearly two times in three. So the field may also turn by this many
// times what its noise alone turns it by (see field_room). The halves' means differ across the
// field by a two-dimensional normal, so that turn passes k times its spread in exp(-k²/2) of
// still windows: at 5, four in a million. With the spread taken from the rest's own readings it
// is (1 + k²/d)^(-d/2) for d degrees of freedom: one in ten thousand on the shortest rest, 200
// ms at 60 readings a second. A field whose noise reaches round the circle tells nothing, and
// the glasses are judged as those without a magnetometer; the noise of a clean field stays far
// under 1° and leaves the limit where it was.
constexpr double field_noise_reach = 5.0;

bool is_finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool within(const glm::dvec3& spread, double band) { return spread.x <= band && spread.y <= band && spread.z <= band; }

double angle_between(const glm::dvec3& a, const glm::dvec3& b) {
    return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b));
}

// The slow part of the motion: the mean rate and acceleration over each span of `slow_span`,
// by the span's first slice.
class SlowPart {
public:
    explicit SlowPart(const std::vector<Slice>& slices)
        : length_(std::min(static_cast<std::size_t>(slow_span / CalibrationWindow::slice_length), slices.size())),
          spans_(slices.size() - length_ + 1) {
        // Running sums, so that each span's mean is one difference.
        std::vector<Slice> running(slices.size() + 1);
        for (std::size_t i = 0; i < slices.size(); ++i) {
            running[i + 1].gyroscope_sum = running[i].gyroscope_sum + slices[i].gyroscope_sum;
            running[i + 1].accelerometer_sum = running[i].accelerometer_sum + slices[i].accelerometer_sum;
            running[i + 1].count = running[i].count + slices[i].count;
        }
        for (std::size_t first = 0; first < spans_.size(); ++first) {
            const Slice& from = running[first];
            const Slice& to = running[first + length_];
            Span& span = spans_[first];
            span.readings = to.count - from.count;
            if (span.readings == 0) continue;
            span.rate = (to.gyroscope_sum - from.gyroscope_sum) / static_cast<double>(span.readings);
            span.acceleration = (to.accelerometer_sum - from.accelerometer_sum) / static_cast<double>(span.readings);
        }
    }

    struct Span {
        glm::dvec3 rate{0.0};
        glm::dvec3 acceleration{0.0};
        std::uint32_t readings = 0;
    };
    const std::vector<Span>& spans() const { return spans_; }

    // The span around a slice. At the window's ends it keeps its length and leans inwards, so
    // that vibration averages out there too.
    std::size_t span_of(std::size_t slice) const {
        return std::min(slice >= length_ / 2 ? slice - length_ / 2 : 0, spans_.size() - 1);
    }

private:
    std::size_t length_;
    std::vector<Span> spans_;
};

// Consecutive steady slices whose rate could be a bias; slices without readings neither end
// nor join one.
struct Run {
    std::size_t readings = 0;
    glm::dvec3 pace{0.0};  // the mean of its readings
    std::vector<std::size_t> members;
};

std::vector<Run> steady_runs(const std::vector<Slice>& slices, const SlowPart& slow) {
    const auto reach = static_cast<std::size_t>(steady_reach / CalibrationWindow::slice_length);
    const auto& spans = slow.spans();
    // The spans from `reach` slices before to `reach` after this slice's own.
    const auto steady = [&](std::size_t own) {
        glm::dvec3 rate_low = spans[own].rate, rate_high = spans[own].rate;
        glm::dvec3 acceleration_low = spans[own].acceleration, acceleration_high = spans[own].acceleration;
        for (std::size_t s = own >= reach ? own - reach : 0; s <= std::min(own + reach, spans.size() - 1); ++s) {
            if (spans[s].readings == 0) continue;
            rate_low = glm::min(rate_low, spans[s].rate);
            rate_high = glm::max(rate_high, spans[s].rate);
            acceleration_low = glm::min(acceleration_low, spans[s].acceleration);
            acceleration_high = glm::max(acceleration_high, spans[s].acceleration);
        }
        return within(rate_high - rate_low, rate_tolerance) &&
               within(acceleration_high - acceleration_low,
                      acceleration_tolerance * glm::length(spans[own].acceleration));
    };

    std::vector<Run> runs;
    bool open = false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (slices[i].count == 0) continue;
        const std::size_t own = slow.span_of(i);
        if (!(glm::length(spans[own].rate) <= largest_bias && steady(own))) {
            open = false;
            continue;
        }
        if (!open) runs.emplace_back();
        open = true;
        Run& run = runs.back();
        run.readings += slices[i].count;
        run.pace += slices[i].gyroscope_sum;
        run.members.push_back(i);
    }
    // A run shorter than the slow span is a moment between two disturbances: too short to say
    // whether its pace is another.
    const auto span = static_cast<std::size_t>(slow_span / CalibrationWindow::slice_length);
    std::erase_if(runs, [&](const Run& run) { return run.members.back() - run.members.front() + 1 < span; });
    for (Run& run : runs) run.pace /= static_cast<double>(run.readings);
    return runs;
}

bool same_pace(const glm::dvec3& a, const glm::dvec3& b) { return within(glm::abs(a - b), rate_tolerance); }

// The magnetometer readings of one half of a rest.
struct FieldHalf {
    glm::dvec3 sum{0.0};
    double square_sum = 0.0;
    std::size_t readings = 0;
};

// How far the field may turn between the halves of a rest: `field_tolerance`, or
// `field_noise_reach` times the turn its noise alone gives, whichever is more. Not the two
// added: the degree is already the room for a usual magnetometer's noise, and a clean field
// keeps it, so that a slow heading turn still shows. The noise is the readings' scatter about
// their own half's mean, per axis, as a share of the field's length, so that it holds for a
// magnetometer of any unit.
double field_room(const FieldHalf& first, const FieldHalf& second) {
    const auto n0 = static_cast<double>(first.readings), n1 = static_cast<double>(second.readings);
    const double freedom = 3.0 * (n0 + n1 - 2.0);
    const double length = glm::length(first.sum + second.sum) / (n0 + n1);
    if (freedom <= 0.0 || !(length > 0.0)) return field_tolerance;
    const double scatter = first.square_sum - glm::dot(first.sum, first.sum) / n0 + second.square_sum -
                           glm::dot(second.sum, second.sum) / n1;
    const double noise = std::sqrt(std::max(scatter, 0.0) / freedom) / length;
    // Each half's mean scatters by noise/√n per axis, and their difference by the two together.
    return std::max(field_tolerance, field_noise_reach * noise * std::sqrt(1.0 / n0 + 1.0 / n1));
}

// Whether gravity, and the magnetic field where there is one, point the same way in the first
// and in the second half of these slices' readings: a turn at a steady pace shows nowhere else.
bool stays_put(const std::vector<Slice>& slices, const std::vector<std::size_t>& members) {
    std::size_t total = 0;
    for (const std::size_t i : members) total += slices[i].count;
    glm::dvec3 gravity[2]{glm::dvec3(0.0), glm::dvec3(0.0)};
    FieldHalf field[2];
    std::size_t readings[2]{0, 0};
    std::size_t seen = 0;
    for (const std::size_t i : members) {
        const int half = 2 * seen < total ? 0 : 1;
        gravity[half] += slices[i].accelerometer_sum;
        field[half].sum += slices[i].magnetometer_sum;
        field[half].square_sum += slices[i].magnetometer_square_sum;
        field[half].readings += slices[i].magnetometer_count;
        readings[half] += slices[i].count;
        seen += slices[i].count;
    }
    if (readings[0] > 0 && readings[1] > 0 && angle_between(gravity[0], gravity[1]) > gravity_tolerance) {
        return false;
    }
    return field[0].readings == 0 || field[1].readings == 0 ||
           angle_between(field[0].sum, field[1].sum) <= field_room(field[0], field[1]);
}

}  // namespace

CalibrationWindow::CalibrationWindow(std::chrono::milliseconds length)
    : slices_(static_cast<std::size_t>(std::max<std::chrono::milliseconds::rep>(length / slice_length, 1))) {}

void CalibrationWindow::clear() {
    std::fill(slices_.begin(), slices_.end(), Slice{});
    readings_ = 0;
}

void CalibrationWindow::add(std::chrono::milliseconds elapsed, const glm::vec3& gyroscope,
                            const glm::vec3& accelerometer, const std::optional<glm::vec3>& magnetometer) {
    if (!is_finite(gyroscope) || !is_finite(accelerometer)) return;
    // A clock that went backwards puts the reading at the start, a late one at the end.
    const auto index = elapsed.count() < 0
                           ? std::size_t{0}
                           : std::min(static_cast<std::size_t>(elapsed / slice_length), slices_.size() - 1);
    Slice& slice = slices_[index];
    slice.gyroscope_sum += glm::dvec3(gyroscope);
    slice.accelerometer_sum += glm::dvec3(accelerometer);
    ++slice.count;
    if (magnetometer && is_finite(*magnetometer)) {
        const glm::dvec3 field(*magnetometer);
        slice.magnetometer_sum += field;
        slice.magnetometer_square_sum += glm::dot(field, field);
        ++slice.magnetometer_count;
    }
    ++readings_;
}

// Stillness is judged from the slow part of the motion, in three steps.
//
// 1. Steady slices: those around which the slow rate and the slow accelerometer stay within
//    their tolerances, at a rate no faster than `largest_bias`. Handling, settling, nodding and
//    walking are not steady; knocks and a hum that average out are. Runs of steady slices are
//    the stretches the glasses may have lain still in.
// 2. Rests: the runs over which gravity (and the magnetic field, as far as its noise lets its
//    direction be told) stay put. A steady pitch or roll turns gravity and a steady heading
//    turn turns the field, so neither is a rest. A steady turn about the vertical slower than
//    `largest_bias`, on glasses without a magnetometer, is one: over a whole window nothing
//    tells it from a bias.
// 3. One pace: the rest with the most readings gives the pace, and every rest must share it.
//    Two rests at different paces (a turn, then still) mean that one of them was a turn, and
//    nothing says which: the window has no still readings. So does a window without a rest, or
//    whose rests together do not stay put: a slow pitch cut into pieces by knocks, and also
//    glasses set down again at another tilt.
std::vector<bool> CalibrationWindow::still_slices() const {
    std::vector<bool> still(slices_.size(), false);
    if (readings_ == 0) return still;

    std::vector<Run> rests;
    for (Run& run : steady_runs(slices_, SlowPart(slices_))) {
        if (stays_put(slices_, run.members)) rests.push_back(std::move(run));
    }
    if (rests.empty()) return still;
    const Run& reference = *std::max_element(rests.begin(), rests.end(),
                                             [](const Run& a, const Run& b) { return a.readings < b.readings; });
    std::vector<std::size_t> members;
    for (const Run& rest : rests) {
        if (!same_pace(rest.pace, reference.pace)) return still;
        members.insert(members.end(), rest.members.begin(), rest.members.end());
    }
    if (!stays_put(slices_, members)) return still;
    for (const std::size_t i : members) still[i] = true;
    return still;
}

StillMeans CalibrationWindow::still_means() const {
    StillMeans out;
    out.readings = readings_;
    const auto still = still_slices();
    glm::dvec3 gyroscope(0.0), accelerometer(0.0), magnetometer(0.0);
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        if (!still[i]) continue;
        const Slice& s = slices_[i];
        gyroscope += s.gyroscope_sum;
        accelerometer += s.accelerometer_sum;
        magnetometer += s.magnetometer_sum;
        out.still_readings += s.count;
        out.still_magnetometer_readings += s.magnetometer_count;
    }
    if (out.still_readings > 0) {
        out.gyroscope = glm::vec3(gyroscope / static_cast<double>(out.still_readings));
        out.accelerometer = glm::vec3(accelerometer / static_cast<double>(out.still_readings));
    }
    if (out.still_magnetometer_readings > 0) {
        out.magnetometer = glm::vec3(magnetometer / static_cast<double>(out.still_magnetometer_readings));
    }
    return out;
}

}  // namespace fennick

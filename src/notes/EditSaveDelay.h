#pragma once

// When the oldest unsaved change of the open note was scheduled for saving.
// From it the editor saves 0.5 seconds after the last change, but never
// later than 5 seconds after the first unsaved one while typing goes on.

#include <cmath>
#include <optional>

namespace pellum {

struct EditSaveDelay {
    std::optional<double> pendingSince; // seconds since 2001, wall clock

    static constexpr double kQuietSeconds = 0.5;
    static constexpr double kLongestSeconds = 5.0;

    // The wait before the save of a change made at `now`; keeps the start of
    // the unsaved stretch.
    double schedule(double now)
    {
        const double start = pendingSince.value_or(now);
        pendingSince = start;
        double delay = start + kLongestSeconds - now;
        if (!(delay > 0)) // also not a number
            delay = 0;
        return delay < kQuietSeconds ? delay : kQuietSeconds;
    }

    bool operator==(const EditSaveDelay &) const = default;
};

} // namespace pellum

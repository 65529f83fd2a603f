/*
 * Gives the geometry of walking tags: the log-distance signal curve, each station's own curve,
 * where a walker stands at a given time, and its distance from either end of its leg.
 */
#include "tools/readersim/walk.h"

#include <algorithm>
#include <cmath>

double rssiAt(const PathLoss& loss, double metres) {
    // For example, at 20 m with the defaults: -30 - 25 * log10(20), about -62.5.
    return loss.rssi1m - 10.0 * loss.exponent * std::log10(std::max(metres, 1.0));
}

PathLoss pathLossOf(const std::vector<StationPathLoss>& losses, int station) {
    for (const StationPathLoss& own : losses)
        if (own.station == station) return own.loss;
    return PathLoss{};
}

WalkLeg walkLeg(int stationFirst, int stationLast, std::int64_t legMs, std::int64_t elapsedMs) {
    int legs = stationLast - stationFirst;
    if (legs <= 0 || legMs <= 0) return {stationFirst, stationFirst, 0.0};
    // Out along the line and back again: 2 * legs legs make one round.
    std::int64_t round = 2 * static_cast<std::int64_t>(legs) * legMs;
    // With stations 1..3 and legMs 1000, a round is 4000 ms; 2500 ms falls on leg 2, going from 3
    // back to 2 at fraction 0.5.
    std::int64_t at = ((elapsedMs % round) + round) % round;
    auto leg = static_cast<int>(at / legMs);
    double fraction = static_cast<double>(at % legMs) / static_cast<double>(legMs);
    if (leg < legs) return {stationFirst + leg, stationFirst + leg + 1, fraction};
    int back = leg - legs;
    return {stationLast - back, stationLast - back - 1, fraction};
}

double distanceFrom(const WalkLeg& leg, int station) {
    double along = station == leg.from ? leg.fraction : 1.0 - leg.fraction;
    if (leg.from == leg.to) along = 0.0;
    return std::max(along * WALK_SPACING_M, 1.0);
}

/*
 * Turns the figures kept about a recording's discontinuities into text for people and for JSON.
 * stream_figures copies the event list out of the shared StreamEvents object, and the other
 * functions read only that copy. It leaves the totals (jumps, skipped, repeated, hidden, dropped)
 * at zero, so they must be set before the texts mean anything. frames_at supplies the list of
 * places that the summary line and the error texts both embed.
 */
#include "stream_report.h"

#include <algorithm>

namespace krrec {
namespace {

// File frames named at most, before "and N more places".
const std::size_t kNamedPlaces = 8;

const char* kind_word(StreamEventKind kind) {
    switch (kind) {
        case StreamEventKind::Skip: return "skip";
        case StreamEventKind::Repeat: return "repeat";
        case StreamEventKind::Hidden: return "hidden-loss";
        case StreamEventKind::Dropped: return "dropped";
    }
    // Reached only by a value outside the enumeration; the JSON still gets a valid string.
    return "?";
}

}  // namespace

StreamFigures stream_figures(const StreamEvents& events) {
    StreamFigures f;
    // Reading the count first makes the entries below it complete, so the copy can be taken while
    // the driver's thread goes on adding events.
    const std::size_t n = events.count();
    for (std::size_t i = 0; i < n; ++i) f.events.push_back(events.at(i));
    f.moreEvents = events.more();
    return f;
}

// Dropped blocks alone do not count here: they appear in the summary but leave the result false.
bool stream_unfaithful(const StreamFigures& f) { return f.skipped > 0 || f.repeated > 0 || f.hiddenFrames > 0; }

// Only the last place kept is compared, so a frame named by two successive matching events appears
// once; this relies on the events being in file order. Returns an empty text when no kept event
// matches.
std::string frames_at(const StreamFigures& f, std::initializer_list<StreamEventKind> kinds) {
    std::vector<std::uint64_t> places;
    for (const StreamEvent& e : f.events)
        if (std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end() &&
            (places.empty() || places.back() != e.frame))
            places.push_back(e.frame);
    if (places.empty()) return std::string();
    std::string text = places.size() == 1 ? "at frame " : "at frames ";
    const std::size_t named = std::min(places.size(), kNamedPlaces);
    for (std::size_t i = 0; i < named; ++i) {
        // The closing " and " is used only when nothing follows the named places. Three places
        // read "1, 2 and 3"; with ten, eight are joined by commas and " and 2 more places" comes
        // after them.
        if (i > 0) text += (i + 1 == named && named == places.size()) ? " and " : ", ";
        text += std::to_string(places[i]);
    }
    const std::uint64_t rest = (places.size() - named) + f.moreEvents;
    if (rest > 0) text += " and " + std::to_string(rest) + " more " + (rest == 1 ? "place" : "places");
    return text;
}

std::string stream_summary(const StreamFigures& f) {
    std::string text;
    if (f.jumps > 0) {
        text += "; the driver's clock jumped " + std::to_string(f.jumps) + " times, " + std::to_string(f.skipped) +
                " frames missing";
        if (f.repeated > 0) text += ", " + std::to_string(f.repeated) + " repeated";
        // The place list can be empty although jumps were counted, so the brackets are added only
        // when there is something to put in them.
        const std::string at = frames_at(f, {StreamEventKind::Skip, StreamEventKind::Repeat});
        if (!at.empty()) text += " (" + at + ")";
    }
    if (f.hiddenFrames > 0)
        text += "; " + std::to_string(f.hiddenFrames) + " frames missing that the driver's position hides (" +
                frames_at(f, {StreamEventKind::Hidden}) + ")";
    if (f.dropped > 0)
        text += "; " + std::to_string(f.dropped) + " frames dropped after the driver changed its buffer size (" +
                frames_at(f, {StreamEventKind::Dropped}) + ")";
    return text;
}

// Tests the same totals as stream_unfaithful, so the list is non-empty exactly when that returns
// true.
std::vector<std::string> stream_problems(const StreamFigures& f) {
    std::vector<std::string> problems;
    if (f.skipped > 0 || f.repeated > 0)
        problems.push_back("the driver's sample position jumped " + std::to_string(f.jumps) + " times (" + std::to_string(f.skipped) +
                           " frames missing, " + std::to_string(f.repeated) + " delivered again) " +
                           frames_at(f, {StreamEventKind::Skip, StreamEventKind::Repeat}) +
                           " of the file: its blocks do not follow on from each other, so the file has gaps or "
                           "repeats there; check the driver's buffer size and clock settings");
    if (f.hiddenFrames > 0)
        problems.push_back("the driver's system time shows " + std::to_string(f.hiddenFrames) + " frames lost " +
                           frames_at(f, {StreamEventKind::Hidden}) +
                           " of the file that its sample position does not (it skipped blocks, an overrun, without "
                           "a gap in its position): the file has gaps there; make the system less busy or give the "
                           "driver a larger buffer size");
    return problems;
}

// Holds the kept events only; moreEvents has no entry in the array. No events give "[]".
std::string stream_events_json(const StreamFigures& f) {
    std::string text = "[";
    for (const StreamEvent& e : f.events) {
        // The text starts as the single character "[", so a longer one means an event precedes
        // this one and needs a comma.
        if (text.size() > 1) text += ", ";
        text += "{\"frame\": " + std::to_string(e.frame) + ", \"kind\": \"" + kind_word(e.kind) +
                "\", \"frames\": " + std::to_string(e.frames) + "}";
    }
    return text + "]";
}

}  // namespace krrec

#pragma once

#include <QString>

// One thing a surface asks of the switcher, as a value: read from a message by the surface,
// sent by SwitcherCommands::send.
struct SwitcherRequest {
    enum class Kind { Route, EdidMode, Preset, Refresh };
    Kind kind = Kind::Refresh;
    int output = 0; // Route: 1..4
    int input = 0;  // Route: 1..4
    int mode = 0;   // EdidMode: 0..10
    QString preset; // Preset: the configured name

    static SwitcherRequest route(int output, int input) { return {Kind::Route, output, input, 0, {}}; }
    static SwitcherRequest edidMode(int mode) { return {Kind::EdidMode, 0, 0, mode, {}}; }
    static SwitcherRequest presetNamed(const QString& name) { return {Kind::Preset, 0, 0, 0, name}; }
    static SwitcherRequest refresh() { return {}; }

    friend bool operator==(const SwitcherRequest&, const SwitcherRequest&) = default;
};

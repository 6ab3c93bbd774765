#pragma once

// Who a command on the line came from: a client that speaks the switcher's protocol itself
// (0 and up, handed out by the service) or the service on some surface's behalf.
using Origin = int;
inline constexpr Origin kNobody = -1; // bytes nobody asked for
inline constexpr Origin kPollOrigin = -2;
inline constexpr Origin kServiceOrigin = -3; // presets, MQTT, the API, router clients

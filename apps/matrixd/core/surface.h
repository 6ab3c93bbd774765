#pragma once

class QString;

// A way in to the switcher beside the shares: made from the configuration, the state and the
// commands, started once, stopped before the line goes.
class Surface {
public:
    virtual ~Surface() = default;

    // Opens what it listens on or connects to; false with the reason (in the configuration's
    // FILE:LINE form where it has one) when it cannot, before any client is let in.
    virtual bool start(QString& error) = 0;
    // Lets its clients go, telling them what it must while the state still says what it is.
    virtual void stop() = 0;
};

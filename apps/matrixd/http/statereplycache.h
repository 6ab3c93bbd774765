#pragma once

#include "config/switcherconfig.h"
#include "core/switcherstate.h"
#include "http/httpreply.h"

#include <QByteArray>
#include <QObject>

// The answer to GET /api/v1/state and to every confirmed command: its JSON made once per change
// of the state, not once per read.
class StateReplyCache : public QObject {
    Q_OBJECT
public:
    StateReplyCache(const SwitcherConfig& config, const SwitcherState& state,
                    QObject* parent = nullptr);

    HttpReply reply() const;

private:
    const SwitcherConfig& config_;
    const SwitcherState& state_;
    mutable QByteArray json_;
};

/*
 * Builds the JSON reply for the switcher state lazily: both state signals empty the cached bytes,
 * and the next reply() rebuilds them from the config and the current state. Every read between two
 * changes reuses one serialization.
 */
#include "http/statereplycache.h"

#include "http/apijson.h"

#include <QJsonDocument>

StateReplyCache::StateReplyCache(const SwitcherConfig& config, const SwitcherState& state,
                                 QObject* parent)
    : QObject(parent), config_(config), state_(state)
{
    connect(&state_, &SwitcherState::changed, this, [this] { json_.clear(); });
    connect(&state_, &SwitcherState::answeringChanged, this, [this] { json_.clear(); });
}

HttpReply StateReplyCache::reply() const
{
    if (json_.isEmpty())
        json_ = QJsonDocument(apijson::state(config_, state_)).toJson(QJsonDocument::Compact);
    return {200, "application/json", json_, {}};
}

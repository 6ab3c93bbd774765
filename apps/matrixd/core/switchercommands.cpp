/*
 * Routes a SwitcherRequest to the virtual command its kind names, passing the done callback on
 * unchanged.
 */
#include "core/switchercommands.h"

void SwitcherCommands::send(const SwitcherRequest& request, Done done)
{
    switch (request.kind) {
    case SwitcherRequest::Kind::Route:
        return route(request.output, request.input, std::move(done));
    case SwitcherRequest::Kind::EdidMode:
        return selectEdidMode(request.mode, std::move(done));
    case SwitcherRequest::Kind::Preset:
        return applyPreset(request.preset, std::move(done));
    case SwitcherRequest::Kind::Refresh:
        return refresh(std::move(done));
    }
}

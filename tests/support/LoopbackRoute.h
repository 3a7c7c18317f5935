#pragma once

#include <memory>
#include <string>

#include "Orvane/Session.h"
#include "support/LoopbackSession.h"
#include "support/TrustedServer.h"
#include "support/WsPeer.h"
#include "support/loopback/LoopbackServer.h"

namespace Orvane {
namespace Test {

// The way to a started loopback server: TCP, or a TLS WebSocket bridge in front of it with
// the trust in its certificate, set before the server starts its threads.
class LoopbackRoute {
public:
    LoopbackRoute(Loopback::LoopbackServer& server, bool webSocket) : server_(server)
    {
        if (webSocket) {
            trust_.reset(new TrustedServer);
        }
        server_.Start();
        if (webSocket) {
            bridge_.reset(new WsPeer(trust_->Peer(WsPeer::Mode::Bridge, server_.Port())));
        }
    }

    // The WebSocket bridge, null over TCP.
    WsPeer* Bridge() const { return bridge_.get(); }

    // Gives `session` the route as its only way to the server.
    void Address(Orvane::Session& session) const
    {
        if (bridge_) {
            session.SetServerInformation(bridge_->Uri().c_str(), kTestUserAgent, nullptr, nullptr);
        } else {
            session.InsertServerInformation(-1, server_.Host().c_str(), std::to_string(server_.Port()).c_str(),
                                            kTestUserAgent, nullptr, nullptr);
        }
    }

private:
    Loopback::LoopbackServer& server_;
    std::unique_ptr<TrustedServer> trust_;
    std::unique_ptr<WsPeer> bridge_;
};

} // namespace Test
} // namespace Orvane

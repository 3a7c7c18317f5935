#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace Orvane {
namespace Utility {
namespace Tcp {

// The category "WebSocket protocol": a frame of the server that breaks the protocol and
// that the client refused (it then closes with 1002 or 1007). The values are websocketpp's
// processor errors, which name what was wrong.
class WsProtocolCategory : public boost::system::error_category {
public:
    // Built on first use and never destroyed, so threads still running at exit can use it.
    static const WsProtocolCategory& GetInstance();

    const char* name() const noexcept override;
    std::string message(int value) const override;

private:
    WsProtocolCategory() = default;
};

} // namespace Tcp
} // namespace Utility
} // namespace Orvane

#pragma once

#include <chrono>

#include "Utility/Tcp/WsConnection.h"

namespace Orvane {
namespace Test {

// How long a WebSocket close may take, the server keeping its socket open: the client's
// grace, then a margin for what surrounds it on a loaded machine under a sanitizer (a
// remote call before the close, the WebSocket thread's end, the peer's report).
constexpr std::chrono::milliseconds kCloseMargin{1500};
constexpr std::chrono::milliseconds kCloseBound =
    std::chrono::milliseconds(static_cast<int>(Utility::Tcp::WsConnection::kCloseGrace)) + kCloseMargin;

} // namespace Test
} // namespace Orvane

/*
 * Implements the "WebSocket protocol" error category: each message is a fixed text followed by
 * websocketpp's processor-error message for the same value.
 */
#include "Utility/Tcp/WsProtocolCategory.h"

#include <websocketpp/processors/base.hpp>

namespace Orvane {
namespace Utility {
namespace Tcp {

const WsProtocolCategory& WsProtocolCategory::GetInstance()
{
    static const WsProtocolCategory* const instance = new WsProtocolCategory();
    return *instance;
}

const char* WsProtocolCategory::name() const noexcept { return "WebSocket protocol"; }

std::string WsProtocolCategory::message(int value) const
{
    // The value is looked up in websocketpp's processor category, so an invalid-opcode error reads
    // as the fixed text ending in "原因=invalid opcode".
    return "受信したWebSocketフレームがプロトコルに違反しています。原因=" +
           websocketpp::processor::error::get_processor_category().message(value);
}

} // namespace Tcp
} // namespace Utility
} // namespace Orvane

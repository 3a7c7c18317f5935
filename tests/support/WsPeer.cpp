/*
 * Runs the ws_peer.py script as a child process and drives it line by line. The constructor reads
 * the port from its first line. Each command then writes one line and waits for one answer: "OK"
 * or "OK <value>", or else the call throws. Byte payloads are hex-encoded on the way out, and
 * Received hex-decodes the peer's answer.
 */
#include "support/WsPeer.h"

#include <stdexcept>

#include <boost/algorithm/hex.hpp>

namespace Orvane {
namespace Test {

namespace {
const char* ModeName(WsPeer::Mode mode)
{
    switch (mode) {
    case WsPeer::Mode::Silent:
        return "silent";
    case WsPeer::Mode::Bridge:
        return "bridge";
    case WsPeer::Mode::Echo:
        // Echo breaks out to the final return, so any value outside the enum also maps to "echo".
        break;
    }
    return "echo";
}
} // namespace

WsPeer::WsPeer(const Options& options) : port_(0)
{
    process_.reset(new ChildProcess({"/usr/bin/python3", TESSIVAL_SOURCE_DIR "/tests/support/ws_peer.py",
                                     "--certificate", options.certificateFile, "--key", options.keyFile, "--mode",
                                     ModeName(options.mode), "--backend-port",
                                     std::to_string(options.backendPort)}));
    // The script's first line must announce its port as "PORT n" within 20 seconds.
    const std::string line = process_->ReadLine(std::chrono::seconds(20));
    if (line.compare(0, 5, "PORT ") != 0) {
        throw std::runtime_error("unexpected first line from the WebSocket peer: " + line);
    }
    // "PORT 8443" gives 8443; a non-numeric remainder makes stoi throw.
    port_ = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

std::string WsPeer::Uri(const std::string& host) const
{
    return "wss://" + host + ":" + std::to_string(port_) + "/";
}

void WsPeer::SendBinary(const std::string& bytes) { Command("send " + boost::algorithm::hex(bytes)); }

void WsPeer::SendFragmented(const std::string& bytes, std::size_t frameSize, std::chrono::milliseconds interval)
{
    Command("fragments " + std::to_string(frameSize) + " " + std::to_string(interval.count()) + " " +
            boost::algorithm::hex(bytes));
}

void WsPeer::SendSized(const std::string& head, std::size_t size)
{
    // 64 MiB through TLS to a client under a sanitizer on a loaded machine take a while.
    Command("sized " + std::to_string(size) + " " + boost::algorithm::hex(head), std::chrono::seconds(180));
}

void WsPeer::BeginMessage(const std::string& bytes) { Command("begin " + boost::algorithm::hex(bytes)); }

void WsPeer::Close(int code) { Command("close " + std::to_string(code)); }

void WsPeer::SendRaw(const std::string& bytes) { Command("raw " + boost::algorithm::hex(bytes)); }

void WsPeer::Abort() { Command("abort"); }

void WsPeer::Finish() { Command("finish"); }

void WsPeer::HoldCloses(CloseHold how)
{
    // Any value other than Echo or Ignore sends "off".
    Command(std::string("hold ") + (how == CloseHold::Echo ? "echo" : how == CloseHold::Ignore ? "ignore" : "off"));
}

WsPeer::Held WsPeer::Holding()
{
    const std::string answer = Command("holding");
    // closeHeld is true when the answer starts with "1"; tcpOpen is true when "open" appears
    // anywhere in it.
    return Held{answer.compare(0, 1, "1") == 0, answer.find("open") != std::string::npos};
}

std::string WsPeer::Received() { return boost::algorithm::unhex(Command("received")); }

int WsPeer::ConnectionCount() { return std::stoi(Command("count")); }

std::string WsPeer::UserAgent() { return Command("useragent"); }

std::string WsPeer::Command(const std::string& line, std::chrono::seconds timeout)
{
    process_->WriteLine(line);
    const std::string answer = process_->ReadLine(timeout);
    // A bare "OK" returns an empty string, "OK x" returns "x", and anything else throws with both
    // the command and the answer.
    if (answer == "OK") {
        return std::string();
    }
    if (answer.compare(0, 3, "OK ") == 0) {
        return answer.substr(3);
    }
    throw std::runtime_error("WebSocket peer refused \"" + line + "\": " + answer);
}

} // namespace Test
} // namespace Orvane

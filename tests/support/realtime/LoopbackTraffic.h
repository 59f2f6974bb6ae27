#pragma once

#include <vector>

namespace velka::test {

// Whether bytes are still on their way between this process's TCP sockets (the loopback
// websocket server and the clients talking to it): not yet handed to the peer, waiting unread in
// a receive queue, or a connection (or its end) not yet taken by the listener or the peer. A test
// that plays the event loop by hand pumps it until this is false, so what it does next never
// depends on how fast the kernel handed the bytes over.
class LoopbackTraffic {
public:
    bool inFlight() const;
    // Looks for the process's TCP sockets again (after sockets were opened), and lets their small
    // frames leave at once (no waiting for the peer's delayed acknowledgement).
    void rescan();

private:
    std::vector<int> m_sockets;
};

} // namespace velka::test

#pragma once

namespace velka::test {

// Whether bytes are still on their way between this process's TCP sockets (the loopback
// websocket server and the clients talking to it): written but not yet taken up by the peer's
// kernel, waiting unread in a receive queue, or a connection (or its end) not yet taken by the
// listener or the peer. A test that plays the event loop by hand pumps it until this is false,
// so what it does next never depends on how fast the kernel handed the bytes over.
bool loopbackTrafficInFlight();

} // namespace velka::test

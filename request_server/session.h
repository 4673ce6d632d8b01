// One connection process's exchange with its peer.
#pragma once

// Answers the peer's messages on `fd` until a "GET" message, the end of its stream or a failed
// read, then ends the process with status 0. It never returns.
[[noreturn]] void session(int fd);

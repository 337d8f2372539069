#pragma once
// Runs a piece of a test as a user the file modes bind. Tests run as root,
// and root reads and writes a file whatever its mode bits say: a read-only
// table or directory is only read-only for another user. run_unprivileged
// forks; the child takes the unprivileged user and group 65534 (when the
// test runs as root; otherwise it stays the user it is, already bound by
// the modes), runs `body` and sends back the text it returns. The body
// makes its own temporary directories and files, so they are that user's.
//
// The child's failed EXPECTs do not reach the test: the body reports what
// it saw in its text and the test checks that. A child that throws, ends
// on a signal or fails an assertion of its own comes back as a text
// beginning with "child: ".
#include <functional>
#include <string>

namespace kx::testkit {

inline constexpr unsigned kUnprivilegedId = 65534;

std::string run_unprivileged(const std::function<std::string()>& body);

}  // namespace kx::testkit

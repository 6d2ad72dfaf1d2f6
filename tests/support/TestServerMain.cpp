// pellum-test-server --port N: the test server on its own, so the
// application can be tried in account mode against 127.0.0.1. Sign-up codes
// are printed on standard output. Stop it with Ctrl-C.
#include "support/TestServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

int main(int argc, char **argv)
{
    pellum::test::TestServer::Options options;
    options.keepAlive = true;
    options.printSignupCodes = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s --port N\n", argv[0]);
            return 2;
        }
    }
    try {
        pellum::test::TestServer server(options);
        std::printf("pellum-test-server listening on %s\n", server.baseURL().c_str());
        std::fflush(stdout);
        server.waitUntilStopped();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pellum-test-server: %s\n", e.what());
        return 1;
    }
    return 0;
}

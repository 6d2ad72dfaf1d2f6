// pellum-test-server --port N [--hold METHOD PATH] [--ai-key KEY]
// [--ai-reply TEXT]: the test server on its own, so the application can be
// tried in account mode against 127.0.0.1. Sign-up codes are printed on
// standard output. With --hold, every request of that method and path is
// held unanswered until the server stops, and "held METHOD PATH" is printed
// as each comes. The AI service knows each --ai-key, and answers each
// request for a text with the --ai-reply texts in turn (once each; then it
// echoes the text sent). Stop it with Ctrl-C.
#include "support/TestServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    pellum::test::TestServer::Options options;
    options.keepAlive = true;
    options.printSignupCodes = true;
    std::vector<std::pair<std::string, std::string>> held;
    std::vector<std::string> aiKeys;
    std::vector<std::string> aiReplies;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--hold") == 0 && i + 2 < argc) {
            held.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (std::strcmp(argv[i], "--ai-key") == 0 && i + 1 < argc) {
            aiKeys.emplace_back(argv[++i]);
        } else if (std::strcmp(argv[i], "--ai-reply") == 0 && i + 1 < argc) {
            aiReplies.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s --port N [--hold METHOD PATH] [--ai-key KEY] [--ai-reply TEXT]\n",
                argv[0]);
            return 2;
        }
    }
    try {
        pellum::test::TestServer server(options);
        for (const auto &[method, path] : held) {
            pellum::test::ScriptedReply silent;
            silent.delay = std::chrono::hours(1);
            silent.announce = true;
            server.script(method, path, silent, 1000);
        }
        for (const std::string &key : aiKeys)
            server.addAnthropicKey(key);
        for (const std::string &text : aiReplies) {
            pellum::test::MessagesReply reply;
            reply.deltas = std::vector<std::string> { text };
            server.scriptMessages(std::move(reply));
        }
        std::printf("pellum-test-server listening on %s\n", server.baseURL().c_str());
        std::fflush(stdout);
        server.waitUntilStopped();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pellum-test-server: %s\n", e.what());
        return 1;
    }
    return 0;
}

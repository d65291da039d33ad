// tavrel-test-stub-app-server: stands in for the desktop app's local socket, so that the
// command line's app commands can be run end to end against a real Unix socket.
//
//   tavrel-test-stub-app-server <socket path> <reply> [--payload JSON] [--summary TEXT]
//                               [--message TEXT] [--log FILE]
//
// It listens on the socket, prints "ready" once it does, and answers every connection's
// first request line with the canned reply below, whatever was asked. It runs until its
// standard input ends (or a line arrives there), then removes the socket file and exits 0.
//
//   ok        a tools/call success: "payload" from --payload (default {}), "summary" from
//             --summary (default empty)
//   failure   a tool failure with code "not_found" and --message
//   confirm   a request for confirmation with the prompt --message
//   remote    a JSON-RPC error -32601 "unknown method 'tools/call'"
//   garbage   a line that is not JSON
//   silent    reads the request and never answers (the connection stays open)
//   close     reads the request and closes the connection without a word
//
// --log FILE appends every request line received, one per line, so that tests can check
// what the command sent. Bad arguments exit 2.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/json.h"

namespace {

using tavrel::json::Value;

struct Options {
  std::string socketPath;
  std::string reply;
  std::string payload = "{}";
  std::string summary;
  std::string message = "no such thing";
  std::string logPath;
};

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tavrel-test-stub-app-server: " << why << "\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  if (argc < 3) usage("needs a socket path and a reply kind");
  Options o;
  o.socketPath = argv[1];
  o.reply = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string word = argv[i];
    if (i + 1 >= argc) usage(word + " needs a value");
    std::string value = argv[++i];
    if (word == "--payload") {
      o.payload = value;
    } else if (word == "--summary") {
      o.summary = value;
    } else if (word == "--message") {
      o.message = value;
    } else if (word == "--log") {
      o.logPath = value;
    } else {
      usage("unknown option " + word);
    }
  }
  static const char* kinds[] = {"ok", "failure", "confirm", "remote", "garbage", "silent", "close"};
  bool known = false;
  for (const char* k : kinds) known = known || o.reply == k;
  if (!known) usage("unknown reply kind " + o.reply);
  return o;
}

std::string envelope(Value id, Value result) {
  Value reply(tavrel::json::Object{});
  reply.set("jsonrpc", "2.0");
  reply.set("id", std::move(id));
  reply.set("result", std::move(result));
  return tavrel::json::write(reply) + "\n";
}

// The reply line for one request, or none when the server stays silent or hangs up.
std::optional<std::string> replyFor(const Options& o, const std::string& request) {
  Value id;
  if (auto parsed = tavrel::json::tryParse(request)) {
    if (const Value* v = parsed->find("id")) id = *v;
  }
  Value toolResult(tavrel::json::Object{});
  if (o.reply == "ok") {
    toolResult.set("kind", "success");
    toolResult.set("payload", tavrel::json::parse(o.payload));
    toolResult.set("summary", o.summary);
  } else if (o.reply == "failure") {
    toolResult.set("kind", "failure");
    toolResult.set("code", "not_found");
    toolResult.set("message", o.message);
  } else if (o.reply == "confirm") {
    toolResult.set("kind", "needs_confirmation");
    toolResult.set("prompt", o.message);
  } else if (o.reply == "remote") {
    Value error(tavrel::json::Object{});
    error.set("code", -32601);
    error.set("message", "unknown method 'tools/call'");
    Value reply(tavrel::json::Object{});
    reply.set("jsonrpc", "2.0");
    reply.set("id", id);
    reply.set("error", std::move(error));
    return tavrel::json::write(reply) + "\n";
  } else if (o.reply == "garbage") {
    return std::string("this is not json\n");
  } else {
    return std::nullopt;
  }
  Value result(tavrel::json::Object{});
  result.set("result", std::move(toolResult));
  return envelope(id, std::move(result));
}

// Reads one request line (without its line feed); none when the peer goes away first.
std::optional<std::string> readRequest(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') return line;
      line += buf[i];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Options o = parseOptions(argc, argv);
  if (!tavrel::json::tryParse(o.payload)) usage("--payload is not JSON");

  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (o.socketPath.size() >= sizeof address.sun_path) usage("socket path too long");
  std::memcpy(address.sun_path, o.socketPath.data(), o.socketPath.size());
  ::unlink(o.socketPath.c_str());
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    std::cerr << "tavrel-test-stub-app-server: cannot listen: " << std::strerror(errno) << "\n";
    return 2;
  }
  std::cout << "ready" << std::endl;

  std::vector<int> held;  // connections of a silent server, kept open until the end
  for (;;) {
    struct pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;  // a line on standard input, or its end
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    struct timeval tv {
      5, 0
    };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto request = readRequest(fd);
    if (request && !o.logPath.empty()) {
      std::ofstream log(o.logPath, std::ios::app);
      log << *request << "\n";
    }
    if (request && o.reply == "silent") {
      held.push_back(fd);
      continue;
    }
    if (request) {
      if (auto reply = replyFor(o, *request)) tavrel::platform::sendAll(fd, *reply);
    }
    ::close(fd);
  }
  for (int fd : held) ::close(fd);
  ::close(listener);
  ::unlink(o.socketPath.c_str());
  return 0;
}

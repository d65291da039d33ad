// tavrel-test-gateway: the stand-in for the hosted model gateway as a program, for runs of
// the command line against a gateway or a direct decision backend.
//
//   tavrel-test-gateway [--token TOKEN] [--developer-key KEY]
//
// It listens on 127.0.0.1 at a free port, prints that port on a line of its own, and answers
// with the default answers of the stand-in (tests/helpers/gateway/stand_in_gateway.h) until
// its standard input ends; then it exits 0. With --token every gateway path needs
// "Authorization: Bearer TOKEN"; with --developer-key "/v1/systemone" needs that key. Bad
// arguments exit 2.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/helpers/gateway/stand_in_gateway.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  tavrel::testing::StandInGateway::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if ((word == "--token" || word == "--developer-key") && i + 1 < argc) {
      (word == "--token" ? options.token : options.developerKey) = argv[++i];
    } else {
      std::cerr << "tavrel-test-gateway: unknown argument " << word << "\n";
      return 2;
    }
  }
  tavrel::testing::StandInGateway gateway(options);
  std::cout << gateway.port() << std::endl;
  char buf[256];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  gateway.stop();
  return 0;
}

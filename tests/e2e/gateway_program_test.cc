// The stand-in gateway as a program, as a later `--backend direct` run starts it: it prints
// its port, answers the gateway client and the direct-key decision model over real
// sockets, and exits 0 when its standard input ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "llm/decision_models.h"
#include "llm/gateway_model.h"
#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

class GatewayProgram {
 public:
  explicit GatewayProgram(std::vector<std::string> args) {
    args.insert(args.begin(), built("tests/tavrel-test-gateway"));
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipes");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::stoi(line);
  }
  // Ends the program by closing its input; gives its exit code.
  int finish() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~GatewayProgram() {
    if (stdin_ >= 0) finish();
  }
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

class Token : public llm::GatewayAuthProvider {
 public:
  explicit Token(std::string t) : token_(std::move(t)) {}
  std::string bearerToken(std::stop_token) override { return token_; }
  std::vector<std::pair<std::string, std::string>> extraHeaders(const llm::HTTPRequest&,
                                                                std::stop_token) override {
    return {};
  }

 private:
  std::string token_;
};

llm::GatewayModel client(const std::string& base, const std::string& token) {
  return llm::GatewayModel(llm::GatewayConfig{base, "1.0"}, std::make_shared<Token>(token),
                           llm::ModelRef{llm::ProviderID::gateway, "m"}, std::nullopt,
                           llm::ModelCapabilities::chat(1000), llm::HTTPSession::shared(), false,
                           nullptr);
}

TEST(GatewayProgramTest, AnswersTheClientsAndExitsWhenItsInputEnds) {
  GatewayProgram gateway({"--token", "tok", "--developer-key", "key"});
  EXPECT_EQ(client(gateway.baseURL(), "tok").complete({llm::ChatMessage::user("hi")}).text,
            "You said: hi");
  try {
    client(gateway.baseURL(), "wrong").fetchRouting();
    ADD_FAILURE() << "a wrong token was accepted";
  } catch (const llm::LLMError& e) {
    EXPECT_EQ(e, llm::LLMError::unauthorized());
  }
  llm::DecisionRequest request{llm::ModelRole::memorySelect,
                               llm::JSONValue::emptyObject(),
                               {{"q", llm::DecisionQuestion::choiceWords("?", {"a", "b"})}},
                               std::nullopt};
  llm::DirectVexolinDecisionModel direct("key", "pell-1.13", gateway.baseURL(), false,
                                         llm::HTTPSession::shared());
  EXPECT_EQ(direct.decide(request).answers.at("q").choice(), "a");
  EXPECT_EQ(gateway.finish(), 0);
}

TEST(GatewayProgramTest, RefusesUnknownArguments) {
  RunResult r = run(built("tests/tavrel-test-gateway"), {"--port", "80"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "tavrel-test-gateway: unknown argument --port\n");
}

}  // namespace
}  // namespace tavrel::e2e

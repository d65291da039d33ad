#include "mcp/tavrel_mcp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "mcp/input_lines.h"

namespace tavrel::mcp {
namespace {

using Item = InputLines::Item;
Item message(std::string s) { return {Item::Kind::message, std::move(s)}; }
const Item oversize{Item::Kind::oversize, {}};

TEST(InputLines, LineDiscipline) {
  struct Case {
    std::string input;
    std::vector<Item> items;
  };
  const Case cases[] = {
      {"a\nb", {message("a"), message("b")}},
      {"a\r\n\r\n \t\n\xC2\xA0\n\xE3\x80\x80\n", {message("a")}},
      {"\r \n", {message("\r ")}},
      {" {\"a\":1} \n", {message(" {\"a\":1} ")}},
      {"0123456789\n01234567890\nok", {message("0123456789"), oversize, message("ok")}},
      {"01234567890123", {oversize}},
      {"\xFF\n", {message("\xFF")}},
  };
  for (const Case& c : cases) {
    InputLines lines(10);
    std::vector<Item> got;
    for (char ch : c.input) {
      for (Item& i : lines.feed(&ch, 1)) got.push_back(std::move(i));
    }
    for (Item& i : lines.finish()) got.push_back(std::move(i));
    EXPECT_EQ(got, c.items) << c.input;
  }
}

TEST(TavrelMCPArguments, SocketPathsAndFlags) {
  auto parsed = TavrelMCP::parse({"--socket", "a", "--allow-control", "--socket", "rel/b.sock"});
  auto* args = std::get_if<TavrelMCP::Arguments>(&parsed);
  ASSERT_TRUE(args);
  EXPECT_TRUE(args->allowControl);
  EXPECT_EQ(args->socketPath, (std::filesystem::current_path() / "rel/b.sock").string());
  parsed = TavrelMCP::parse({"--socket", "--allow-control"});
  args = std::get_if<TavrelMCP::Arguments>(&parsed);
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->allowControl);
  EXPECT_TRUE(args->socketPath.ends_with("/--allow-control"));
  setenv("TAVREL_SUPPORT_DIR", "/tmp/sup", 1);
  parsed = TavrelMCP::parse({});
  unsetenv("TAVREL_SUPPORT_DIR");
  EXPECT_EQ(std::get<TavrelMCP::Arguments>(parsed).socketPath, "/tmp/sup/tavrel.sock");
  EXPECT_EQ(std::get<TavrelMCP::BadUsage>(TavrelMCP::parse({"--socket"})).message,
            "--socket needs a path");
}

}  // namespace
}  // namespace tavrel::mcp

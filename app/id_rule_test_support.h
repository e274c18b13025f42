// The id rule of requests (app/envelopes.h) as cases that the core's tests
// and the host window's tests both run: the same request must get the same
// answer from either side.
#pragma once

#include <string>
#include <vector>

namespace app::test {

struct IdRuleCase {
  std::string request;
  std::string answer;
};

inline const std::string kNoIdAnswer =
    R"({"jsonrpc":"2.0","id":"","error":{"code":-32600,"message":"Invalid Request: the request has no id, so its )"
    R"(answer could not be told apart. Give it an id, a non-empty string or a number; it was not run."}})";

inline std::vector<IdRuleCase> IdRuleCases() {
  const std::string pong = R"(","result":{"ok":true,"data":{"alive":true},"meta":{"durationMs":0,"operationId":""}}})";
  return {
      {R"({"jsonrpc":"2.0","method":"core.ping"})", kNoIdAnswer},
      {R"({"jsonrpc":"2.0","id":"","method":"core.ping"})", kNoIdAnswer},
      {R"({"jsonrpc":"2.0","id":null,"method":"core.ping"})", kNoIdAnswer},
      {R"({"jsonrpc":"2.0","id":{"n":1},"method":"core.ping"})", kNoIdAnswer},
      {R"({"jsonrpc":"2.0","method":"core.shutdown","params":{}})", kNoIdAnswer},  // not run: the core stays
      {R"({"jsonrpc":"2.0","id":7,"method":"core.ping"})", R"({"jsonrpc":"2.0","id":"7)" + pong},
      {R"({"jsonrpc":"2.0","id":"r-1","method":"core.ping"})", R"({"jsonrpc":"2.0","id":"r-1)" + pong},
  };
}

}  // namespace app::test

// The shared test helpers that other tests lean on: a shape check that passed
// everything would let their checks pass unseen.
#include "sys/shape_test_util.h"

#include <gtest/gtest.h>

namespace sys::testing {
namespace {

TEST(HasShape, MatchesDigitsHexLiteralsAndABase64Tail) {
  struct Case {
    const char* text;
    const char* shape;
    bool match;
  };
  const Case cases[] = {
      {"2024-03-05 14:07:09", "####-##-## ##:##:##", true},
      {"2024-03-05 14:07:0", "####-##-## ##:##:##", false},   // one short
      {"2024-03-05 14:07:091", "####-##-## ##:##:##", false}, // one over
      {"2024-03-05T14:07:09", "####-##-## ##:##:##", false},  // literal differs
      {"2024-0a-05 14:07:09", "####-##-## ##:##:##", false},  // a letter for a digit
      {"sha256$09af", "sha256$xxxx", true},
      {"sha256$09aF", "sha256$xxxx", false},  // upper case where lower is wanted
      {"QD-RT-09AF", "QD-RT-XXXX", true},
      {"QD-RT-09Ag", "QD-RT-XXXX", false},
      {"QDENC1:ab:Zm9v+/=", "QDENC1:xx:*", true},
      {"QDENC1:ab:", "QDENC1:xx:*", true},
      {"QDENC1:ab:Zm 9v", "QDENC1:xx:*", false},  // not base-64
      {"", "", true},
      {"", "#", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasShape(c.text, c.shape), c.match) << c.text << " / " << c.shape;
}

}  // namespace
}  // namespace sys::testing

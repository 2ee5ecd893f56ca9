// The deep merge of settings patches.
#include "settings/merge.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Merges a JSON patch into a target in place and compares the result with the expected document.
// Where both sides hold an object the merge descends; in other cases the patch value takes the
// target's place, at the top level too.
TEST(MergeJsonTest, ObjectsMergeDeeplyAndEverythingElseReplaces) {
  struct Case {
    std::string_view target;
    std::string_view patch;
    std::string_view want;
  };
  // A null in the patch is stored as a value and does not delete the key, unlike in a JSON Merge
  // Patch. Arrays are replaced whole: [1,2,3] patched with [9] gives [9].
  const Case cases[] = {
      {R"({"a":1,"b":{"c":2,"d":3}})", R"({})", R"({"a":1,"b":{"c":2,"d":3}})"},
      {R"({"a":1,"b":{"c":2,"d":3}})", R"({"b":{"c":10}})", R"({"a":1,"b":{"c":10,"d":3}})"},
      {R"({"a":1,"b":{"c":2}})", R"({"b":null})", R"({"a":1,"b":null})"},
      {R"({"a":[1,2,3]})", R"({"a":[9]})", R"({"a":[9]})"},
      {R"({"a":1})", R"({"n":{"x":{"y":1}}})", R"({"a":1,"n":{"x":{"y":1}}})"},
      {R"({"a":1})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {R"({"a":{"x":1}})", R"({"a":"s"})", R"({"a":"s"})"},
      {R"({"a":1})", "null", "null"},
      {R"({"a":1})", "[1]", "[1]"},
      {"3", R"({"a":1})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + std::string(c.patch));
    Json target = Json::parse(c.target);
    merge_json(target, Json::parse(c.patch));
    EXPECT_EQ(target, Json::parse(c.want));
  }
}

}  // namespace
}  // namespace tovik

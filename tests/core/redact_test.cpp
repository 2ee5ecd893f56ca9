// SecretRedactor: the forms a repeated secret takes, partial repeats, and texts left alone.
#include "core/redact.hpp"

#include <gtest/gtest.h>

#include "core/http.hpp"

namespace tovik {
namespace {

TEST(RedactTest, BlanksEveryFormOfTheSecret) {
  SecretRedactor redactor;
  redactor.add("sk-ab/c+d\"e\\f\xC3\xA9-0123456789");
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"key sk-ab/c+d\"e\\f\xC3\xA9-0123456789 end", "key <redacted> end"},
      {"Bearer sk-ab/c+d\"e\\f\xC3\xA9-0123456789", "Bearer <redacted>"},
      {"q=sk-ab%2Fc%2Bd%22e%5Cf%C3%A9-0123456789&x", "q=<redacted>&x"},
      {"q=sk-ab%2fc%2bd%22e%5cf%c3%a9-0123456789&x", "q=<redacted>&x"},
      {R"({"k":"sk-ab/c+d\"e\\f)"
       "\xC3\xA9"
       R"(-0123456789"})",
       R"({"k":"<redacted>"})"},
      {R"({"k":"sk-ab\/c+d\"e\\f\u00e9-0123456789"})", R"({"k":"<redacted>"})"},
      {R"({"k":"sk-ab\/c+d\"e\\f\u00E9-0123456789"})", R"({"k":"<redacted>"})"},
      // Cut short or masked by the server: twelve bytes in a row are enough.
      {"Bearer sk-ab/c+d\"e\\f...", "Bearer <redacted>..."},
      {"key ****\xC3\xA9-0123456789", "key ****<redacted>"},
      {"a short piece sk-ab/c stays", "a short piece sk-ab/c stays"},
      {"", ""},
      {"nothing secret here", "nothing secret here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(redactor.redact(c.in), c.want);
  }
}

TEST(RedactTest, ShortSecretsCountOnlyWhole) {
  SecretRedactor redactor;
  redactor.add("k&y");
  redactor.add("");
  EXPECT_EQ(redactor.redact("k&y, k%26y and k&"), "<redacted>, <redacted> and k&");
  EXPECT_TRUE(SecretRedactor().empty());
  EXPECT_EQ(SecretRedactor().redact("k&y"), "k&y");
}

TEST(RedactTest, RequestSecretsComeFromCredentialHeadersQueryAndTheList) {
  HttpRequest request;
  request.url = "http://h/p?alt=sse&key=qu%2Fery-secret-1&token=tok-secret-22";
  request.headers = {{"Authorization", "Bearer hdr-secret-333"},
                     {"X-Api-Key", "xkey-secret-4444"},
                     {"content-type", "application/json"}};
  request.secrets = {"body-secret-55555"};
  const SecretRedactor redactor = request_secrets(request);
  EXPECT_EQ(redactor.redact("hdr-secret-333 xkey-secret-4444 qu/ery-secret-1 qu%2Fery-secret-1 tok-secret-22 "
                            "body-secret-55555 application/json sse"),
            "<redacted> <redacted> <redacted> <redacted> <redacted> <redacted> application/json sse");
}

}  // namespace
}  // namespace tovik

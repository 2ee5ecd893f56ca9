// SecretRedactor: the forms a repeated secret takes, partial repeats, and texts left alone.
#include "core/redact.hpp"

#include <gtest/gtest.h>

#include "core/http.hpp"
#include "core/text.hpp"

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

// The encodings replies have been seen to repeat a key in, each as the only thing between two words.
TEST(RedactTest, BlanksTheSecretInEveryEncoding) {
  const std::string key = "sk-proj-Ab9/Xy+Zq~~>>?0123456789";
  SecretRedactor redactor;
  redactor.add(key);
  struct Case {
    std::string_view what;
    std::string_view encoded;
    std::string_view want;  // what stands between the two words afterwards
  };
  const Case cases[] = {
      {"upper case", "SK-PROJ-AB9/XY+ZQ~~>>?0123456789", "<redacted>"},
      {"percent-encoded, every byte",
       "%73%6B%2D%70%72%6F%6A%2D%41%62%39%2F%58%79%2B%5A%71%7E%7E%3E%3E%3F%30%31"
       "%32%33%34%35%36%37%38%39",
       "<redacted>"},
      {"percent-encoded, lower-case digits", "sk-proj-Ab9%2fXy%2bZq~~%3e%3e%3f0123456789", "<redacted>"},
      {"\\u00XX escapes, upper-case digits",
       R"(\u0073\u006B\u002D\u0070\u0072\u006F\u006A\u002D\u0041\u0062)"
       R"(\u0039\u002F\u0058\u0079\u002B\u005A\u0071\u007E\u007E\u003E\u003E\u003F\u0030\u0031\u0032\u0033)"
       R"(\u0034\u0035\u0036\u0037\u0038\u0039)",
       "<redacted>"},
      {"\\x escapes", R"(sk-proj-Ab9\x2fXy\x2bZq\x7e\x7e\x3e\x3e\x3f0123456789)", "<redacted>"},
      {"HTML named entities", "sk-proj-Ab9/Xy+Zq~~&gt;&gt;?0123456789", "<redacted>"},
      {"HTML decimal references, no semicolons",
       "&#115&#107&#45&#112&#114&#111&#106&#45&#65&#98&#57&#47&#88"
       "&#121&#43&#90&#113&#126&#126&#62&#62&#63&#48&#49&#50&#51&#52&#53&#54&#55&#56&#57",
       "<redacted>"},
      {"HTML hexadecimal references",
       "&#x73;&#x6b;&#x2d;&#x70;&#x72;&#x6f;&#x6a;&#x2d;&#x41;&#x62;&#x39;&#x2f;"
       "&#x58;&#x79;&#x2b;&#x5a;&#x71;&#x7e;&#x7e;&#x3e;&#x3e;&#x3f;&#x30;&#x31;&#x32;&#x33;&#x34;&#x35;&#"
       "x36;"
       "&#x37;&#x38;&#x39;",
       "<redacted>"},
      {"percent-encoding inside HTML references",
       "&#37;73&#37;6b&#37;2d&#37;70&#37;72&#37;6f&#37;6a&#37;2d"
       "&#37;41&#37;62&#37;39&#37;2f&#37;58&#37;79&#37;2b&#37;5a&#37;71&#37;7e&#37;7e&#37;3e&#37;3e&#37;3f"
       "&#37;30&#37;31&#37;32&#37;33&#37;34&#37;35&#37;36&#37;37&#37;38&#37;39",
       "<redacted>"},
      {"\\x escapes inside a JSON string", R"(sk-proj-Ab9\\x2fXy\\x2bZq\\x7e\\x7e\\x3e\\x3e\\x3f0123456789)",
       "<redacted>"},
      {"hex, lower case", "736b2d70726f6a2d4162392f58792b5a717e7e3e3e3f30313233343536373839", "<redacted>"},
      {"hex, upper case", "736B2D70726F6A2D4162392F58792B5A717E7E3E3E3F30313233343536373839", "<redacted>"},
      {"hex, cut short", "736b2d70726f6a2d4162392f58792b5a", "<redacted>"},
      {"base64", "c2stcHJvai1BYjkvWHkrWnF+fj4+PzAxMjM0NTY3ODk=", "<redacted>"},
      {"base64, URL alphabet, unpadded", "c2stcHJvai1BYjkvWHkrWnF-fj4-PzAxMjM0NTY3ODk", "<redacted>"},
      {"base64, upper-cased by the server", "C2STCHJVAI1BYJKVWHKRWNF+FJ4+PZAXMJM0NTY3ODK=", "<redacted>"},
      // Inside a longer encoded text the key starts anywhere in a group of three bytes; what is left
      // decodes to the text around it, never to a bit of the key.
      {"base64 of the header value", "QmVhcmVyIHNrLXByb2otQWI5L1h5K1pxfn4+Pj8wMTIzNDU2Nzg5",
       "QmVhcmVyI<redacted>"},
      {"base64 of auth={key}", "YXV0aD1zay1wcm9qLUFiOS9YeStacX5+Pj4/MDEyMzQ1Njc4OQ==", "YXV0aD<redacted>"},
      {"base64 of a JSON body",
       "eyJhdXRob3JpemF0aW9uIjogIkJlYXJlciBzay1wcm9qLUFiOS9YeStacX5+Pj4/MDEyMzQ1Njc4OSJ9",
       "eyJhdXRob3JpemF0aW9uIjogIkJlYXJlci<redacted>J9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(redactor.redact("before " + std::string(c.encoded) + " after"),
              "before " + std::string(c.want) + " after");
  }
}

// Escapes and base64 that hold no secret are left as they are.
TEST(RedactTest, LeavesOtherEscapesAndEncodedTextAlone) {
  SecretRedactor redactor;
  redactor.add("sk-proj-Ab9/Xy+Zq~~>>?0123456789");
  const std::string_view texts[] = {
      R"(caf\u00e9 %41%42 &amp; &#x41; \x41 "\\")",
      "aGVsbG8gd29ybGQsIHRoaXMgaXMgbm90IGEga2V5",
      "a % that ends%2 and a \\ and & alone &#;",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redactor.redact(text), text);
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

// A streamed reply: the key and its forms split over pieces of every size never come out, whatever the
// cut; every other byte comes out once and in order, and the text waits no longer than the hold-back.
TEST(RedactTest, StreamedTextIsCleanedAcrossItsPieces) {
  const std::string key = "sk-proj-Ab9/Xy+Zq~~>>?0123456789";
  SecretRedactor secrets;
  secrets.add(key);
  const std::string text = "Sure, caf\u00e9 \u20ac. Your key is " + key +
                           " or 736B2D70726F6A2D4162392F58792B5A717E7E3E3E3F30313233343536373839 or "
                           "c2stcHJvai1BYjkvWHkrWnF+fj4+PzAxMjM0NTY3ODk= or "
                           R"(\u0073\u006b-proj-Ab9/X)"
                           " and that is all.";
  const std::string want = secrets.redact(text);
  ASSERT_EQ(want,
            "Sure, caf\u00e9 \u20ac. Your key is <redacted> or <redacted> or <redacted> or "
            "<redacted> and that is all.");
  const std::size_t hold = secrets.longest_form() + 4;
  for (std::size_t size = 1; size <= 40; ++size) {
    SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
    StreamRedactor stream(secrets);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += size) {
      const std::string piece = stream.feed(std::string_view(text).substr(at, size));
      EXPECT_TRUE(is_valid_utf8(piece)) << "a piece never splits a character";
      out += piece;
      EXPECT_TRUE(want.starts_with(out)) << out;
    }
    out += stream.finish();
    EXPECT_EQ(out, want);
  }
  // Text without a secret flows on, never more than the hold-back behind.
  StreamRedactor stream(secrets);
  const std::string plain(500, 'x');
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    out += stream.feed("x");
    EXPECT_LE(i + 1 - out.size(), hold);
  }
  EXPECT_EQ(out + stream.finish(), plain);
  // With no secret nothing is held back.
  const SecretRedactor none;
  StreamRedactor open(none);
  EXPECT_EQ(open.feed("abc"), "abc");
  EXPECT_EQ(open.finish(), "");
}

}  // namespace
}  // namespace tovik

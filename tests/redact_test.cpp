// Secrets out of what the client prints: the masking rules, the shortened
// bodies of debug lines, and every output of a run with secrets in its
// requests and replies.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/redact.h"
#include "output/output.h"
#include "support/client_fixture.h"
#include "support/harness.h"
#include "text/text.h"
#include "util/base64.h"

namespace {

using namespace bvtest;

class Redact : public ClientFixture {};

TEST(RedactSecrets, MasksTokensAndSecretMembers) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"no secrets here", "no secrets here"},
      {"user bxv_u_AbC-9_z, company bxv_c_xyz, agent bxv_as_123!",
       "user bxv_u_<redacted>, company bxv_c_<redacted>, agent bxv_as_<redacted>!"},
      {"bxv_u_ alone", "bxv_u_ alone"},
      {"bxv_x_abc is no token", "bxv_x_abc is no token"},
      {R"({"token":"abc","n":1})", R"({"token":"<redacted>","n":1})"},
      {R"({"code" :  "1234", "code_verifier":"v", "device_code":"d", "key_hash":"h"})",
       R"({"code" :  "<redacted>", "code_verifier":"<redacted>", "device_code":"<redacted>", "key_hash":"<redacted>"})"},
      {"{\"token\":\n\t\"abc\"}", "{\"token\":\n\t\"<redacted>\"}"},
      // More secret members.
      {R"({"secret_key":"s","connection_string":"postgres://u:p@h/db","private_key":"-----BEGIN","client_secret":"c","password":"pw"})",
       R"({"secret_key":"<redacted>","connection_string":"<redacted>","private_key":"<redacted>","client_secret":"<redacted>","password":"<redacted>"})"},
      // An escaped quote does not end the value.
      {R"({"password":"a\"b\\\"c","next":"kept"})", R"({"password":"<redacted>","next":"kept"})"},
      {R"({"password":"ends in backslash\\","next":"kept"})", R"({"password":"<redacted>","next":"kept"})"},
      {R"({"token":"bxv_u_secret"})", R"({"token":"<redacted>"})"},
      {"bytes \xff\xfe {\"token\":\"\xff\"}", "bytes \xff\xfe {\"token\":\"<redacted>\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(client::redactSecrets(c.in), c.want) << c.in;
}

TEST(RedactSecrets, SecretMemberNames) {
  // A name is secret when, lower-cased and without "-", "_" and letter-case
  // boundaries, it contains one of the secret words or is one of the login
  // flow's own names.
  const char* secret[] = {"token",
                          "tokens_used",
                          "Access-Token",
                          "X_API_KEY",
                          "apiKey",
                          "api-key",
                          "SECRET",
                          "client_secret",
                          "passwd",
                          "my_password_hint",
                          "Authorization",
                          "private-key",
                          "Connection_String",
                          "credentials",
                          "code",
                          "code_verifier",
                          "device_code",
                          "key_hash",
                          "t\\u006fken",
                          "privateKey",
                          "connectionString",
                          "Client-Secret",
                          "API_KEY",
                          "accessToken",
                          "CodeVerifier",
                          "deviceCode",
                          "KeyHash",
                          "tok_en"};
  const char* plain[] = {"codes", "code_challenge", "user_code", "userCode", "key",       "name",   "value",
                         "hash",  "api key",        "auth",      "sig",      "signature", "monkey", ""};
  for (const char* name : secret) {
    std::string in = std::string(R"({")") + name + R"(":"v"})";
    EXPECT_EQ(client::redactSecrets(in), std::string(R"({")") + name + R"(":"<redacted>"})") << name;
  }
  for (const char* name : plain) {
    std::string in = std::string(R"({")") + name + R"(":"v"})";
    EXPECT_EQ(client::redactSecrets(in), in) << name;
  }
}

// A text and what masking makes of it; masking that again changes nothing.
struct MaskCase {
  const char* what;
  std::string in, want;
};

void expectMasked(const MaskCase& c) {
  std::string got = client::redactSecrets(c.in);
  EXPECT_EQ(got, c.want) << c.what;
  EXPECT_EQ(client::redactSecrets(got), got) << c.what << ": masking twice changes more";
}

TEST(RedactSecrets, EdgeCases) {
  const MaskCase cases[] = {
      // Whatever the value, it is masked whole.
      {"number, null, bool", R"({"token":12,"secret":null,"password":true,"n":1})",
       R"({"token":"<redacted>","secret":"<redacted>","password":"<redacted>","n":1})"},
      {"object and list values", R"({"credentials":{"u":"a","p":["b",{"c":1}]},"api_keys":["x","y"],"n":[1]})",
       R"({"credentials":"<redacted>","api_keys":"<redacted>","n":[1]})"},
      {"empty texts", R"({"password":"","detail":"{\"token\":\"\"}"})",
       R"({"password":"<redacted>","detail":"{\"token\":\"<redacted>\"}"})"},
      {"white space kept", "{ \"password\" :\n [ 1, 2 ] , \"a\" : 1 }",
       "{ \"password\" :\n \"<redacted>\" , \"a\" : 1 }"},
      {"any depth, in lists", R"([{"a":{"b":[{"c":[{"private_key":"k"}]}]}},{"ok":"token"}])",
       R"([{"a":{"b":[{"c":[{"private_key":"<redacted>"}]}]}},{"ok":"token"}])"},
      {"a secret word as a value is no name", R"(["token","password",{"type":"secret"}])",
       R"(["token","password",{"type":"secret"}])"},
      // {"key"|"name": N, "value": V}: V is masked when N is a secret name.
      {"name/value pairs",
       R"([{"key":"PARTNER_API_KEY","value":"v1"},{"value":{"n":[1]},"name":"stripe-secret-key","target":"prod"},)"
       R"({"key":"API_URL","value":"https://x"},{"name":5,"value":"v"},{"key":"TOKEN"},{"value":"v","other":"TOKEN"}])",
       R"([{"key":"PARTNER_API_KEY","value":"<redacted>"},{"value":"<redacted>","name":"stripe-secret-key","target":"prod"},)"
       R"({"key":"API_URL","value":"https://x"},{"name":5,"value":"v"},{"key":"TOKEN"},{"value":"v","other":"TOKEN"}])"},
      {"pair value holding a pair", R"({"name":"db_password","value":{"name":"x","value":"y"}})",
       R"({"name":"db_password","value":"<redacted>"})"},
      {"JSON inside a text", R"({"detail":"upstream said {\"api_key\": \"k\", \"n\": 1}","ok":"a\"b"})",
       R"({"detail":"upstream said {\"api_key\": \"<redacted>\", \"n\": 1}","ok":"a\"b"})"},
      // Bearer and Basic credentials, in any text.
      {"credentials", "Authorization: Bearer abc.DEF-123_~+/= and basic dXNlcjpwYXNz==, BEARER\tx",
       "Authorization: Bearer <redacted>"},
      {"credential in JSON", R"({"h":"Bearer abc"})", R"({"h":"Bearer <redacted>"})"},
      {"scheme without credential", "a Bearer. Basic", "a Bearer. Basic"},
      {"word ending in the scheme name", "Unbearer x", "Unbearer x"},
      // The password of a URL, in any text.
      {"URL password", "postgres://admin:pw@db:5432/app and redis://:p2@h",
       "postgres://admin:<redacted>@db:5432/app and redis://:<redacted>@h"},
      {"@ inside the password", "https://u:p@ss@host/x@y", "https://u:<redacted>@y"},
      {"escaped slashes", R"({"u":"https:\/\/u:pw@h\/p"})", R"({"u":"https:\/\/u:<redacted>@h\/p"})"},
      {"no password", "https://user@host/ https://host:443/ git@github.com:o/r mailto:a:b@c",
       "https://user@host/ https://host:443/ git@github.com:o/r mailto:a:b@c"},
      // Bodies that are not JSON: HTML, plain text, a reply cut short.
      {"HTML", R"(<html><pre>Bearer abc bxv_u_x {"password": "p"} https://a:b@c</pre></html>)",
       R"(<html><pre>Bearer <redacted> bxv_u_<redacted> {"password": "<redacted>"} https://a:<redacted>@c</pre></html>)"},
      {"cut inside a secret text", R"({"a":1,"token":"abc)", R"({"a":1,"token":"<redacted>")"},
      {"cut inside a secret object", R"({"secret":{"a":[1,)", R"({"secret":"<redacted>")"},
      {"cut inside a pair", R"([{"name":"API_KEY","value":"abc)", R"([{"name":"API_KEY","value":"<redacted>")"},
      {"stray quote before a member", R"(He said "hi. {"password":"x"} ok)",
       R"(He said "hi. {"password":"<redacted>"} ok)"},
      // A value that cannot be told from what follows it is masked to its
      // line's end.
      {"unescaped quote inside a secret", R"({"password":"a"b","next":"kept"})", R"({"password":"<redacted>")"},
      {"quotes of any kind inside a secret", R"(token=x; "token":"\"(u"ok", ```S1```)\""] x)", "token=<redacted>"},
      // A member name ends the value before it, however broken that is.
      {"bare words, then a member", R"({"token": abc def "password": "x"})", R"({"token": "<redacted>")"},
      {"no value, then a member", "{\"secret\":\n\"password\": \"x\"}", "{\"secret\":\n\"password\": \"<redacted>\"}"},
      {"stray quote, then a member", "{\"secret\": \"x\"zz\n\"password\": \"y\"}",
       "{\"secret\": \"<redacted>\"\n\"password\": \"<redacted>\"}"},
      {"empty", "", ""},
  };
  for (const MaskCase& c : cases) expectMasked(c);
}

// Secrets outside JSON members: in addresses, form text, plain text and
// HTML, credentials after their scheme name, private keys.
TEST(RedactSecrets, TextShapes) {
  std::string placeholders;  // more elements named like a secret than are followed
  for (int n = 0; n < 64; ++n) placeholders += "<token> ";
  const MaskCase cases[] = {
      // name=value in a query or form text; key, sig and signature only there.
      {"query", "https://x.test/cb?token=abc123&state=s1", "https://x.test/cb?token=<redacted>&state=s1"},
      {"later in a query", "GET /cb?state=1&access_token=abc#frag", "GET /cb?state=1&access_token=<redacted>#frag"},
      {"form text", "password=hunter2&u=1", "password=<redacted>&u=1"},
      {"signed address", "https://b.test/o.png?X-Amz-Signature=f00&key=k1&sig=s1&signature=s2&Expires=9&page=2",
       "https://b.test/o.png?X-Amz-Signature=<redacted>&key=<redacted>&sig=<redacted>&signature=<redacted>&Expires=9"
       "&page=2"},
      {"query in HTML", R"(<a href="/o?x=1&amp;sig=abc">o</a>)", R"(<a href="/o?x=1&amp;sig=<redacted>>o</a>)"},
      {"query in JSON", R"({"url":"https://x.test/?apiKey=k-1&n=2"})",
       R"({"url":"https://x.test/?apiKey=<redacted>&n=2"})"},
      {"query in JSON, & escaped", R"({"url":"/o?e=1\u0026sig=abc\u0026n=2"})",
       R"({"url":"/o?e=1\u0026sig=<redacted>\u0026n=2"})"},
      // name: value and name=value in plain text and HTML.
      {"plain text", "password: hunter2\nPassword = hunter2 next\nX-Api-Key: k-123, other",
       "password: <redacted>\nPassword = <redacted>\nX-Api-Key: <redacted>"},
      {"quoted value", R"(token: "a b" ok, secret='c d')", R"(token: "<redacted>" ok, secret='<redacted>')"},
      {"HTML", "<td>client_secret=abc</td><td>privateKey: k</td>",
       "<td>client_secret=<redacted></td><td>privateKey: <redacted></td>"},
      {"in a JSON text", R"({"note":"secret: s3 and password=\"p w\""})", R"({"note":"secret: <redacted>"})"},
      {"scheme name kept", "Authorization: Bearer abc", "Authorization: Bearer <redacted>"},
      // Any other scheme is masked with its credential: the value of an
      // authorization field runs to the end of its line, or of its text.
      {"authorization field", "Authorization: Token abc\nProxy-Authorization: Negotiate YII+x==, more\nnext",
       "Authorization: <redacted>\nProxy-Authorization: <redacted>\nnext"},
      {"authorization field in JSON", R"({"e":"sent Authorization: NTLM\tTlRM\/x\nnext","n":"Authorization: Token t"})",
       R"({"e":"sent Authorization: <redacted>\nnext","n":"Authorization: <redacted>"})"},
      // A value in backticks, members quoted as Python writes a dict.
      {"backticks", "password: `hunter 2` and api_key=`k1`", "password: `<redacted>` and api_key=`<redacted>`"},
      {"Python dict", "{'password': 'p w', 'api_key': 'k1', 'token': None, 'n': 'kept', 'x': [{'secret': 2}]}",
       "{'password': '<redacted>', 'api_key': '<redacted>', 'token': <redacted>"},
      {"Python dict, authorization", "{'authorization': None, 'n': 1}", "{'authorization': <redacted>"},
      // A Python member's value is masked whole, whatever wraps it: to the
      // quote closing a text, or the bracket closing a list, tuple, set or dict.
      {"Python values", "{'password': b'Zq7SECRETvalQ9', 'api_keys': ['Zq7SECRETvalQ9'], 'n': 1}",
       "{'password': b'<redacted>', 'api_keys': <redacted>, 'n': 1}"},
      {"Python groups",
       "{'secret': ('a', 'b'), 'tokens': {'a', \"b\"}, 'credentials': {'u': [1, {'p': ')'}]}, 'n': (1,)}",
       "{'secret': <redacted>, 'tokens': <redacted>, 'credentials': <redacted>, 'n': (1,)}"},
      {"Python, written u''", "{u'token': u'Zq7', u'n': u'kept'}", "{u'token': u'<redacted>', u'n': u'kept'}"},
      {"Python text holding both quotes", R"({'password': 'p\'w"S', 'n': "it's"})",
       R"({'password': '<redacted>', 'n': "it's"})"},
      {"Python text holding both quotes, in JSON", R"({"e":"{'password': 'p\\'w\"S', 'n': 1}"})",
       R"({"e":"{'password': '<redacted>', 'n': 1}"})"},
      // Quoted parameters do not end an authorization field's value.
      {"authorization, quoted parameters",
       "Authorization: Token token=\"S1\", email=\"a@b.c\"\nProxy-Authorization: Hawk id=\"x\", mac=\"S2\"\nnext",
       "Authorization: <redacted>\nProxy-Authorization: <redacted>\nnext"},
      {"authorization, quoted parameters in JSON",
       R"({"e":"Authorization: OAuth oauth_consumer_key=\"k\", oauth_signature=\"S\"","f":"Authorization: Token \"S\""})",
       R"({"e":"Authorization: <redacted>","f":"Authorization: <redacted>"})"},
      {"authorization ending in \"=\", in JSON", R"({"e":"Authorization: Negotiate YII=","n":"kept"})",
       R"({"e":"Authorization: <redacted>","n":"kept"})"},
      {"bearer, quoted credential", R"(Authorization: Bearer "S" and {"h":"Bearer \"S\""})",
       "Authorization: Bearer <redacted>"},
      {"double backticks", "password: ``S 1`` and token: ```a `` b``` kept",
       "password: ``<redacted>`` and token: ```<redacted>``` kept"},
      // A value ends only where it ends: wrappers, prefixes, escapes and
      // calls belong to it; masks are joined, so a name in one is still read.
      {"call and prefix", "Creds(user='ci', password=b'S1') Settings(api_keys=['ok','S1']) password: b'S1'",
       "Creds(user='ci', password=b'<redacted>') Settings(api_keys=<redacted>) password: b'<redacted>'"},
      {"wrapper after a JSON name", R"({"password": ('ok','S1'), "n": 1})", R"({"password": "<redacted>", "n": 1})"},
      {"value in a Python text", "{'e': 'password: S1', 'n': 1}", "{'e': 'password: <redacted>"},
      {"name inside an authorization field", R"(Authorization: Token abc | password: "S1" x)",
       "Authorization: <redacted>"},
      {"credentials end where values end", R"(Bearer ab%2FS1 and Basic dXNl\/S1== and Bearer 'S1')",
       "Bearer <redacted> and Basic <redacted> and Bearer '<redacted>'"},
      {"credential quoted in JSON in JSON", R"({"e":"{\"d\":\"Bearer \\\"S1\\\"\"}"})",
       R"({"e":"{\"d\":\"Bearer \\\"<redacted>\\\"\"}"})"},
      {"tab escaped as JSON writes it after the separator", R"({"e":"api_key:\t``b\"ok\", S1``, n=1"})",
       R"({"e":"api_key:\t``<redacted>``, n=1"})"},
      {"name inside a pair's value",
       "{\"key\":\"API_KEY\",\"value\":\"a\nclient_secret: ```(f\"ok\", ```S1```)```,\"n\":1}",
       "{\"key\":\"API_KEY\",\"value\":\"<redacted>\""},
      {"JSON-quoted name before \"=\"", R"({'api_key': 'k', "token" = u'f'\"S1\"'' x)",
       R"({'api_key': '<redacted>', "token" = <redacted>)"},
      {"scheme after an escaped tab", R"({"e":"api_key:\tBasic (S1)\u0026x=1"})", R"({"e":"api_key:\t<redacted>"})"},
      {"JSON held in a text, a value the member rules end too soon",
       R"({"e":"{\"e\":\"token=x; \\\"token\\\": \\\\\\\"Creds((r\\\"ok\\\", S1; y\"}"})",
       R"({"e":"{\"e\":\"token=<redacted>\"}"})"},
      {"scheme after a percent escape", "token = %27Bearer (`S1 x", "token = <redacted>"},
      {"scheme after a letter escaped as JSON writes it", R"(token = \u0041Bearer (`S1 x)", R"(token = <redacted>)"},
      {"unclosed wrapper, to the end of the text", "{'password': [[[['S1'\nnext: 1", "{'password': <redacted>"},
      // An element named like a secret, as written or JSON-escaped; what it
      // holds is masked to its end tag.
      {"element", "<password>hunter2</password><Client_Secret kind=\"x\">a\nb</Client_Secret><p>kept</p>",
       "<password><redacted></password><Client_Secret kind=\"x\"><redacted></Client_Secret><p>kept</p>"},
      {"element holding elements", "<credentials><user>ci</user><token>t</token></credentials>",
       "<credentials><redacted></credentials>"},
      // Nested deeper than is followed, what the outermost holds is masked
      // to the end of the text.
      {"element holding many open elements", bvtest::cat({"<password>s3 ", placeholders, "</password>"}),
       "<password><redacted>"},
      {"element in JSON", R"({"d":"\u003cToken\u003eabc\u003c\/Token\u003e\u003cb\u003ekept\u003c/b\u003e"})",
       R"({"d":"\u003cToken\u003e<redacted>\u003c\/Token\u003e\u003cb\u003ekept\u003c/b\u003e"})"},
      // Query text percent-encoded inside another value, decoded once.
      {"encoded query", "/cb?next=/login%3Fnext%3D%252F%26access_token%3Dabc%26x%3D1&y=2",
       "/cb?next=/login%3Fnext%3D%252F%26access_token%3D<redacted>%26x%3D1&y=2"},
      {"encoded query, lower-case hex", R"({"u":"/o?r=%2fp%3fsig%3da%252Fb%26n%3d2"})",
       R"({"u":"/o?r=%2fp%3fsig%3d<redacted>%26n%3d2"})"},
      // Credentials after their scheme name.
      {"colon", "Bearer:abc and Bearer: def", "Bearer:<redacted> and Bearer: <redacted>"},
      {"escaped tab", R"({"h":"Bearer\tabc"})", R"({"h":"Bearer\t<redacted>"})"},
      // A name after a line break or tab escaped as JSON writes it.
      {"after an escaped break", R"({"error":"bad request\ncode=4/0AbC\r\ndevice_code: dc-1\tkey_hash=kh"})",
       R"({"error":"bad request\ncode=<redacted>\r\ndevice_code: <redacted>"})"},
      // Private keys, with real or escaped line breaks, cut short or not.
      {"private key", "key:\n-----BEGIN RSA PRIVATE KEY-----\nMIIEabc\ndef==\n-----END RSA PRIVATE KEY-----\nafter",
       "key:\n-----BEGIN RSA PRIVATE KEY-----<redacted>-----END RSA PRIVATE KEY-----\nafter"},
      {"private key in JSON",
       R"({"k":"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----\n","n":1})",
       R"({"k":"-----BEGIN OPENSSH PRIVATE KEY-----<redacted>-----END OPENSSH PRIVATE KEY-----\n","n":1})"},
      {"private key cut short", "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg", "-----BEGIN PRIVATE KEY-----<redacted>"},
      {"private key cut in JSON", R"({"k":"-----BEGIN PRIVATE KEY-----\nMIIE","n":1})",
       R"({"k":"-----BEGIN PRIVATE KEY-----<redacted>)"},
      {"PGP", "-----BEGIN PGP PRIVATE KEY BLOCK-----\nxyz\n-----END PGP PRIVATE KEY BLOCK-----",
       "-----BEGIN PGP PRIVATE KEY BLOCK-----<redacted>-----END PGP PRIVATE KEY BLOCK-----"},
      // Ordinary words stay.
      {"public key", "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----"},
      {"words", "the token expired; password reset required. Secret santa",
       "the token expired; password reset required. Secret santa"},
      {"not a secret name", "monkey=1&turkey=2 key=3 ?keys=4&design=5 sig: x https://h:443/p",
       "monkey=1&turkey=2 key=3 ?keys=4&design=5 sig: x https://h:443/p"},
      {"no value", "token=&x=1 password: ,", "token=&x=1 password: ,"},
      // Shapes in two steps, and those of ordinary text, stay.
      {"two steps", R"({"field": "api_key", "value": "v1"} <input name="password" value="v2">)",
       R"({"field": "api_key", "value": "v1"} <input name="password" value="v2">)"},
      {"no secret element", "<code>ls token</code> <b>x</b> set <api_key> or <token>here</tokens>",
       "<code>ls token</code> <b>x</b> set <api_key> or <token>here</tokens>"},
      {"no secret in words", "run `brixvale login`; {'name': 'x', 'monkey': 'y'} Authorization required",
       "run `brixvale login`; {'name': 'x', 'monkey': 'y'} Authorization required"},
      // Every reading of a text is read: JSON strings in either escape
      // style, entities, percent runs; a mask of a value that was no text is
      // written as a text at the depth it stood.
      {"JSON quoted as \\u0022", R"({"detail":"{\u0022password\u0022:\u0022S1\u0022}"})",
       R"({"detail":"{\u0022password\u0022:\u0022<redacted>\u0022}"})"},
      {"number in JSON in a text", R"({"a":"{\"token\":12,\"n\":1}"})",
       R"({"a":"{\"token\":\"<redacted>\",\"n\":1}"})"},
      {"entities", "password: &quot;S1&quot; <b>", "password: &quot;<redacted>&quot; <b>"},
      {"authorization in a query, to the end of the line", "GET /ws?authorization=Bearer%20S1&n=1",
       "GET /ws?authorization=<redacted>"},
      // Separators, and values on the lines after the name.
      {"other separators", "{'password' => 'S1'}\ntoken := S1 x\nsecret: str = 'S1'",
       "{'password' => '<redacted>'}\ntoken := <redacted>\nsecret: <redacted>"},
      {"value on the next lines", "password:\n  S1\n  S2\nnext: 1\ntoken: |\n  S3\n\nn: 2",
       "password:\n  <redacted>\nnext: 1\ntoken: |\n  <redacted>\n\nn: 2"},
      {"a bracket left open", "{'password': ('aaa'\n 'S1')}\nnext: 1", "{'password': <redacted>\nnext: 1"},
      {"authorization field, any scheme and separator", "sent Authorization: Basic+S1\nnext",
       "sent Authorization: <redacted>\nnext"},
      {"a password holding a slash", "mongodb://app:ab/S1@db:27017/x", "mongodb://app:<redacted>@db:27017/x"},
      // A scheme word starts a credential only where one could follow:
      // not a capitalized word, as a name's next word is.
      {"names", "company Bearer Brewing Co (@bearer), Basic Bakery",
       "company Bearer Brewing Co (@bearer), Basic Bakery"},
      {"no secret in an encoded query", "next=%2Fdocs%3Fpage%3D2%26keys%3Dx 100%3Dfull",
       "next=%2Fdocs%3Fpage%3D2%26keys%3Dx 100%3Dfull"},
  };
  for (const MaskCase& c : cases) expectMasked(c);
}

// The secrets this run knows are masked by redactSecrets by their exact
// text, JSON-escaped too; a token keeps its kind prefix as any token-shaped
// text does. The client is made in the fixture's clean environment (no
// proxy, company or stored login of the developer's), in a child: what it
// learns stays there.
TEST_F(Redact, RedactSecretsMasksKnownSecrets) {
  env_.set("BRIXVALE_BACKEND_URL", "http://127.0.0.1:9");
  bvtest::Result r = bvtest::runInChild([] {
    output::AddKnownSecret("plainsecret123");
    output::AddKnownSecret("pa\"ss/w<rd");
    output::AddKnownSecret("p%40ssw0rd-x");  // as an address writes it
    output::AddKnownSecret("ab%2Fc");        // decoded, too short to be taken
    output::AddKnownSecret("abaabaaZZ");     // overlaps itself
    // A proxy's password with "@" and "/" unencoded: libcurl reads a host
    // and a path from it, and names the host it cannot resolve.
    output::AddKnownSecret("Xy7@Secret-Part-9/abc");
    (void)client::Client::NewWithToken("bxv_u_known/tok+en=");
    for (const char* in :
         {"echo plainsecret123 and plainsecret123!", R"({"d":"pa\"ss/w<rd","e":"pa\"ss/w\u003crd"})",
          "known/tok+en= bxv_u_known/tok+en= bxv_u_known%2Ftok%2Ben%3D, bxv_u_known%2ftok%2ben%3d",
          "p@ssw0rd-x p%40ssw0rd-x p%2540ssw0rd-x pa%22ss%2Fw%3Crd pa%22ss%2fw%3crd", "ab/c ab%2Fc ab%2fc",
          "plainsecret12",
          // Any JSON escape of any character, JSON in JSON, hex digits of either case.
          R"(bxv_u_known\/tok+en= \u006bnown\u002ftok\u002Ben\u003d known\\/tok+en= known%2ftok%2Ben%3D)",
          R"(pa\u0022ss\u002Fw\u003Crd pa%22ss%2fw%3Crd)",
          // The first byte percent-encoded; a place where the secret starts
          // again inside a partial match.
          "%70lainsecret123 abaababaabaaZZ", "Could not resolve proxy: Secret-Part-9"})
      std::printf("%s\n", client::redactSecrets(in).c_str());
  });
  EXPECT_EQ(r.out,
            "echo <redacted> and <redacted>!\n"
            R"({"d":"<redacted>","e":"<redacted>"})"
            "\n"
            "<redacted> bxv_u_<redacted> bxv_u_<redacted>, bxv_u_<redacted>\n"
            "<redacted> <redacted> <redacted> <redacted> <redacted>\n"
            "ab/c <redacted> <redacted>\n"
            "plainsecret12\n"
            "bxv_u_<redacted> <redacted> <redacted> <redacted>\n"
            "<redacted> <redacted>\n"
            "<redacted> abaab<redacted>\n"
            "Could not resolve proxy: <redacted>\n");
}

TEST(RedactBody, ShortensEncodedDataAndLongTexts) {
  const std::string s256(256, 'a'), s257(257, 'b');
  struct Case {
    std::string args, want;
  };
  const Case cases[] = {
      {R"({"image":"0123456789"})", R"({"image":"\u003credacted 10 chars\u003e"})"},
      {R"({"image_b64":"","b64_json":"xyz"})",
       R"({"b64_json":"\u003credacted 3 chars\u003e","image_b64":"\u003credacted 0 chars\u003e"})"},
      {"{\"prompt\":\"" + s256 + "\"}", "{\"prompt\":\"" + s256 + "\"}"},
      {"{\"prompt\":\"" + s257 + "\"}", R"({"prompt":"\u003credacted 257 chars\u003e"})"},
      {"{\"list\":[\"" + s257 + "\",\"short\",7,[\"" + s257 + "\"]]}",
       R"({"list":["\u003credacted 257 chars\u003e","short",7,["\u003credacted 257 chars\u003e"]]})"},
      {"{\"nested\":{\"text\":\"" + s257 + "\"}}", "{\"nested\":{\"text\":\"" + s257 + "\"}}"},
      {R"({"z":1.50,"a":true,"m":null})", R"({"a":true,"m":null,"z":1.50})"},
      {"{}", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(client::redactBody(parseJSON(c.args)), c.want) << c.args;
}

// Every way a secret can stand in a request or a reply; %s is the secret.
// Members go into JSON objects; texts make up plain-text and HTML replies
// and, as the value of an ordinary member, stand in JSON too.
struct Place {
  const char* what;
  const char* shape;
  bool member;
};
const Place kPlaces[] = {
    {"secret member", R"("password":"%s")", true},
    {"name in another case, with dashes", R"("Client-Secret":"%s")", true},
    {"name containing a secret word, number value", R"("tokens_used":%s)", true},
    {"deep in objects and lists", R"("a":{"b":[{"c":[{"private_key":"%s"}]}]})", true},
    {"object value", R"("credentials":{"user":"ci","pass":"%s"})", true},
    {"list value", R"("api_keys":["ok","%s"])", true},
    {"name/value pair", R"("env":[{"name":"STRIPE_SECRET_KEY","value":"%s"}])", true},
    {"key/value pair, value first", R"("vars":[{"value":"%s","key":"partner-api-key"}])", true},
    {"JSON inside a text", R"("detail":"upstream said {\"api_key\":\"%s\"}")", true},
    {"bearer credential", "Authorization: Bearer %s", false},
    {"basic credential", "basic %s", false},
    {"password in a URL", "postgres://admin:%s@db.example.com:5432/app", false},
    {"token-shaped", "bxv_as_%s", false},
    {"member in a text", R"(got {"secret": "%s"})", false},
    {"camelCase name", R"("privateKey":"%s")", true},
    {"camelCase name, another", R"("connectionString":"%s")", true},
    {"upper case with underscores", R"("API_KEY":"%s")", true},
    {"query", "https://x.test/cb?token=%s&state=1", false},
    {"later in a query", "https://x.test/cb?state=1&access_token=%s", false},
    {"form text", "password=%s&u=1", false},
    {"signed address, key", "https://b.test/o.png?key=%s&e=1", false},
    {"signed address, sig", "https://b.test/o.png?e=1&sig=%s", false},
    {"signed address, signature", "https://b.test/o.png?signature=%s", false},
    {"plain text", "client_secret: %s", false},
    {"plain text, equals", "apiKey=%s", false},
    {"HTML", "<td>password=%s</td>", false},
    {"bearer after a colon", "Bearer:%s", false},
    {"bearer after a tab, escaped in JSON", "Bearer\t%s", false},
    {"private key", "-----BEGIN RSA PRIVATE KEY-----\nMIIE%s\n-----END RSA PRIVATE KEY-----", false},
    {"authorization, another scheme", "Authorization: Token %s", false},
    {"proxy authorization", "Proxy-Authorization: Negotiate %s", false},
    {"value in backticks", "password: `%s`", false},
    {"Python dict", "{'user': 'ci', 'api_key': '%s'}", false},
    {"element", "<password>%s</password>", false},
    {"query encoded in a value", "https://x.test/cb?next=/login%3Fnext%3D%252F%26access_token%3D%s", false},
    // Masked whole, the wrapper with the value.
    {"Python bytes", "{'password': b'%s'}", false},
    {"Python list", "{'api_keys': ['ok', '%s']}", false},
    {"Python tuple", "{'secret': ('ok', '%s')}", false},
    {"Python set", "{'tokens': {'%s'}}", false},
    {"Python dict in a dict", "{'credentials': {'user': 'ci', 'pass': '%s'}}", false},
    {"Python, written u''", "{u'token': u'%s'}", false},
    {"Python text holding both quotes", R"({'password': 'p\'w"%s'})", false},
    {"authorization, quoted parameters", R"(Authorization: Token token="%s", email="a@b.c")", false},
    {"authorization, OAuth", R"(Authorization: OAuth oauth_consumer_key="k", oauth_signature="%s")", false},
    {"authorization, Hawk", R"(Proxy-Authorization: Hawk id="x", mac="%s")", false},
    {"authorization, quoted credential", R"(Authorization: Token "%s")", false},
    {"bearer, quoted credential", R"(Authorization: Bearer "%s")", false},
    {"value in double backticks", "password: ``%s``", false},
    // A value runs to its end, whatever wraps it, and a name inside another
    // mask still has its value masked.
    {"prefixed text in a call", "Creds(user='ci', password=b'%s')", false},
    {"list in a call", "Settings(api_keys=['ok','%s'])", false},
    {"prefixed text outside a dict", "password: b'%s'", false},
    {"call in a dict", "{'password': bytearray(b'%s')}", false},
    {"call of a text in a dict", "{'password': SecretStr('%s')}", false},
    {"set in a call", "{'password': frozenset({'ok', '%s'})}", false},
    {"tuples in a call", "{'password': OrderedDict([('a', '%s')])}", false},
    {"tuple after a JSON name", R"({"password": ('ok','%s')})", false},
    {"quoted value after an authorization field", R"(Authorization: Token abc | password: "%s")", false},
    {"backticked value after an authorization field", "Authorization: Token abc | password: `%s`", false},
    {"second authorization on a line", R"(Authorization: Token abc | Authorization: Bearer "%s")", false},
    {"bearer, percent escape", "Authorization: Bearer ab%2F%s", false},
    {"basic, JSON escape", R"(Authorization: Basic dXNl\/%s==)", false},
    {"bearer, single quotes", "Authorization: Bearer '%s'", false},
    {"bearer quoted in JSON in a text", R"({"d":"Bearer \"%s\""})", false},
};

// The secret of place `row` in run `run`: digits only, so that it fits every
// shape (a number too); each ends in kCanaryMark, which nothing else prints.
constexpr std::string_view kCanaryMark = "424242";
std::string canary(int run, size_t row) { return text::sprintf("80%02d%02zu", run, row) + std::string(kCanaryMark); }

std::string place(const Place& p, const std::string& secret) {
  std::string out = p.shape;
  out.replace(out.find("%s"), 2, secret);
  return out;
}

// The secrets of the runs themselves, which a reply may echo without any
// shape, as they are, decoded or encoded: the credential, whose "/", "+"
// and "=" an address writes percent-encoded; the password of the backend
// URL and those of the proxy variables, percent-encoded in their addresses
// and sent decoded (canary(0, 2) is a cookie the replies set).
const std::string kRunToken = "8000/0+0=0424242", kBackendPassword = "8000%4001424242";
const std::pair<const char*, std::string> kProxies[] = {
    {"HTTPS_PROXY", "ftp://alice:8000%2F03424242@127.0.0.1:9"},
    {"http_proxy", "bob:8000%3a04424242@127.0.0.1:9"},
    {"ALL_PROXY", "socks5://carol:8000%2505424242@127.0.0.1:9"},
};
// No credential is in use while logging in: a reply then echoes the others.
std::string echoed(bool credentialInUse) {
  std::string out = "you sent ";
  if (credentialInUse) {
    out += kRunToken + " 8000%2F0%2B0%3D0424242 8000%2f0%2b0%3d0424242 ";
    // JSON escapes of any of its characters, and mixed-case hex.
    out += R"(8000\/0+0=0424242 \u00380\u0030\u0030\u002f0\u002B0\u003d0424242 8000%2f0%2B0%3D0424242 )";
  }
  return out + kBackendPassword +
         " 8000@01424242 8000%2F03424242 8000/03424242 8000%3a04424242 8000:04424242 8000%2505424242 8000%05424242" +
         R"( 8000\u004001424242 8000%2f03424242 8000\/03424242 8000%3A04424242 8000\u003a04424242)";
}

// Every place of run `run` in one JSON object.
std::string secretsObject(int run, bool credentialInUse = true) {
  std::string out = "{";
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    std::string filled = place(kPlaces[i], canary(run, i));
    out += kPlaces[i].member ? filled : "\"note" + std::to_string(i) + "\":" + json::encode(json::Value(filled));
    out += ",";
  }
  return out + "\"echo\":" + json::encode(json::Value(echoed(credentialInUse))) + "}";
}

// Every place of run `run` as lines of text.
std::string secretsText(int run) {
  std::string out;
  for (size_t i = 0; i < std::size(kPlaces); ++i) out += place(kPlaces[i], canary(run, i)) + "\n";
  return out + echoed(true) + "\n";
}

TEST_F(Redact, NoSecretReachesAnyOutput) {
  FakeBackend backend;
  CLI cli(&backend);
  // Secrets of the run itself: the token, the password of the backend URL,
  // those of the proxies (not used for a loopback backend) and a header of
  // every reply.
  const std::string& token = kRunToken;
  cli.setEnv("BRIXVALE_TOKEN", token);
  cli.setEnv("BRIXVALE_BACKEND_URL", "http://ci:" + kBackendPassword + "@127.0.0.1:" + std::to_string(backend.port()));
  for (const auto& [name, value] : kProxies) cli.setEnv(name, value);
  auto answer = [&](int status, std::string body, std::string type = "application/json") {
    return Reply{status, std::move(body), {{"Set-Cookie", "session=" + canary(0, 2)}}, std::move(type)};
  };
  const std::string html = "<html><body><h1>502 Bad Gateway</h1><pre>\n" + secretsText(3) + "</pre></body></html>";
  const std::string vars = R"([{"key":"PARTNER_API_KEY","value":")" + canary(4, 0) +
                           R"("},{"key":"STRIPE_SECRET_KEY","value":")" + canary(4, 1) + R"("}])";
  backend.on("POST", "/internal/tools/probe/execute", answer(400, secretsObject(2)));
  backend.on("POST", "/internal/tools/probe_html/execute", answer(502, html, "text/html"));
  backend.on("POST", "/internal/tools/set_vercel_env_vars/execute", answer(500, secretsText(5), "text/plain"));
  backend.on("POST", "/auth/cli/device/start",
             answer(200, R"({"device_code":")" + canary(6, 0) +
                             R"(","user_code":"ABCD-1234","verification_uri":"https://x.test/d","interval":1})"));
  backend.on("POST", "/auth/cli/device/token", answer(400, secretsObject(7, false)));
  backend.on("GET", "/auth/tokens", answer(500, secretsObject(8)));
  backend.on("DELETE", "/auth/tokens/t1", answer(404, secretsText(9), "text/plain"));

  const std::vector<std::string> runs[] = {
      {"--debug", "tool", "exec", "probe", secretsObject(1)},
      {"--debug", "tool", "exec", "probe_html"},
      {"--debug", "site", "env", "set", "--vars", vars},
      {"--debug", "login", "--device"},
      {"--debug", "token", "list"},
      {"--debug", "token", "revoke", "t1"},
  };
  for (const auto& argv : runs) {
    bvtest::Result r = cli.run(argv);
    const std::string what = argv[1] + " " + argv[2];
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    EXPECT_EQ(r.out.find(kCanaryMark), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(r.err.find(kCanaryMark), std::string::npos) << what << "\n" << r.err;
    // The secrets went through every line that could show them.
    EXPECT_NE(r.err.find("[debug] Response: "), std::string::npos) << what << "\n" << r.err;
    EXPECT_NE(r.err.find("backend returned status "), std::string::npos) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(" http://ci:<redacted>@127.0.0.1:"), std::string::npos) << what << "\n" << r.err;
  }

  // ... and reached the backend, so the runs above had them to hide.
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0].toolArgs(), json::encode(parseJSON(secretsObject(1))));
  EXPECT_NE(sent[2].body.find(canary(4, 1)), std::string::npos);
  EXPECT_NE(sent[4].body.find(canary(6, 0)), std::string::npos);
  for (const auto& req : sent) {
    if (req.path.starts_with("/auth/cli/")) continue;
    EXPECT_EQ(req.header("Authorization"), "Bearer " + token) << req.path;
  }

  // Backend text that reaches an error or a notice another way: a failed
  // tool reply's "error", init's refusals (the detail, the whole body, the
  // card's message).
  auto failed = [](const std::string& text) {
    return R"({"success":false,"error":)" + json::encode(json::Value(text)) + "}";
  };
  backend.on("POST", "/internal/tools/generate_image/execute", answer(200, failed(secretsText(12))));
  backend.on("POST", "/internal/tools/get_repo_ssh_key/execute", answer(200, failed(secretsText(13))));
  backend.on("GET", "/auth/me", answer(200, R"({"conglomerate_id":"g1"})"), 3);
  backend.on("POST", "/conglomerates/g1/companies", answer(409, secretsText(14), "text/plain"));
  backend.on("POST", "/conglomerates/g1/companies",
             answer(409, R"({"detail":)" + json::encode(json::Value(secretsText(15))) + "}"));
  backend.on("POST", "/conglomerates/g1/companies",
             answer(402, R"({"message":)" + json::encode(json::Value(secretsText(16))) + "}"));
  const std::vector<std::string> otherRuns[] = {
      {"image", "generate", "--prompt", "p", "--output", "a.png"},
      {"repo", "clone", "co"},
      {"init", "--idea", "tea", "--no-clone"},
      {"init", "--idea", "tea", "--no-clone"},
      {"init", "--idea", "tea", "--no-clone"},
  };
  for (const auto& argv : otherRuns) {
    bvtest::Result r = cli.run(argv);
    const std::string what = argv[0] + " " + argv[1];
    EXPECT_NE(r.status, 0) << what << "\n" << r.err;
    // The backend's text was shown, masked (<redacted>, or \u003credacted\u003e in JSON).
    EXPECT_NE(r.err.find("redacted"), std::string::npos) << what << "\n" << r.err;
    EXPECT_EQ(r.out.find(kCanaryMark), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(r.err.find(kCanaryMark), std::string::npos) << what << "\n" << r.err;
  }

  // The first bytes of an event stream's error reply, to a client of this
  // process with the same secrets.
  RawServer stream("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + secretsObject(10) + secretsText(11),
                   false);
  env_.set("BRIXVALE_TOKEN", kRunToken.c_str());
  for (const auto& [name, value] : kProxies) env_.set(name, value.c_str());
  const std::string streamURL =
      "http://ci:" + kBackendPassword + "@" + stream.url().substr(std::string_view("http://").size());
  Seen seen;
  auto s = clientFor(streamURL).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error().rfind("backend returned status 401: ", 0), 0u) << s.error();
  EXPECT_EQ(s.error().find(kCanaryMark), std::string::npos) << s.error();
}

// Replies that hide a secret in a reading of their text, or after a name
// in a syntax of its own; %s is the secret, %t the credential in use. Each
// is a 500 to a tool call: the error line and the debug lines show none of
// the secret, not even a few bytes of it.
struct HiddenIn {
  const char* what;
  const char* body;
};
const HiddenIn kHiddenIn[] = {
    {"authorization field, scheme joined by +", "sent Authorization: Basic+%s"},
    {"authorization in a query, percent-encoded blank", "GET /ws?authorization=Bearer%20%s&n=1"},
    {"pprint value over two lines", "{'password': ('aaa'\n '%s')}"},
    {"the token in use first in a list", R"(tokens: ["%t", "%s"])"},
    {"JSON quoted as \\u0022 in JSON", R"({"detail":"{\u0022password\u0022:\u0022%s\u0022}"})"},
    {"escaped tabs around the separator", R"({"detail":"password\t=\t%s"})"},
    {"HTML entities", "password: &quot;%s&quot;"},
    {"HTML entities, numeric", "{&#34;password&#34;:&#x22;%s&#x22;}"},
    {"an apostrophe earlier on the line", "it's password: ['', '%s']"},
    {"=> separator", "{'password' => '%s'}"},
    {":= separator", "password := %s"},
    {"a type before the value", "password: str = '%s'"},
    {"a YAML tag before the value", "password: !!str %s"},
    {"the value on the next line", "password:\n  %s"},
    {"a YAML block", "password: |\n  %s\nnext: 1"},
    {"a folded YAML block", "password: >-\n  aaa\n\n  %s\nnext: 1"},
    {"an address whose password holds a slash", "mongodb://app:ab/%s@db:27017/x"},
    {"a pair whose value is a list", R"({"env":[{"name":"X_SECRET","value":["ok","%s"]}]})"},
    {"the whole text percent-encoded", "%7B%22password%22%3A%22%s%22%7D"},
    {"JSON in JSON in JSON", R"({"a":"{\"b\":\"{\\\"password\\\":\\\"%s\\\"}\"}"})"},
    {"JSON quoted as \\u0022 twice over", R"({"a":"{\"b\":\"{\\u0022password\\u0022:\\u0022%s\\u0022}\"}"})"},
    {"a query percent-encoded in JSON", R"({"next":"/cb%3Ftoken%3D%s%26n%3D1"})"},
    {"a name quoted before =>, in a dict", R"x({'api_key': 'k', "token"=>"Creds(%s)", "n": 1})x"},
    {"an authorization field's value on the next line", "Proxy-Authorization:\n\tDigest\t(%s)\nnext: 1"},
    {"a member with a block indicator", "\"token\": >\n  Token (%s)'}"},
    {"a quote left open over lines", "tokens:\t\t\"(b'ok'\n \"x\",\n  {\"y\", %s})\"]"},
    {"a bracket left open, in entities",
     "it&#39;s &quot;token&quot;: str = [&#39;aaa&#39;,\n  &#39;&#39;, OrderedDict(%s)]]"},
    {"a JSON string ending in a separator",
     R"x({"detail":"it's a password: 'b' client_secret:=\"[u'(rb\"ok\", %s)']\"&n=1"})x"},
    {"a quoted name with a block indicator", "\"password\": |\n  %s"},
    {"an authorization name alone on its line", "Authorization:\n  %s"},
    {"an authorization value with a bracket left open", "authorization = (\"ok\",\n  \"%s\")"},
    {"an authorization name alone, percent-encoded", "q=authorization%3A%0A++%s"},
    {"a name quoted before a quote", "\"password\"= %s\""},
    {"entities three deep", "&amp;amp;quot;token&amp;amp;quot;: %s"},
    {"a quote inside a form value", R"({"e":"access_token=a\"%s\u0026x=1"})"},
    {"a credential after a scheme word", "upstream said Bearer %s"},
    {"a quoted credential", "upstream said bearer '%s'"},
};

// The secret of the rows above: punctuation a credential may hold, so that
// no rule ends a value inside it.
constexpr std::string_view kHiddenSecret = "Zq7.s~e=c+r/e-T9";

TEST_F(Redact, NoReadingOfAReplyShowsItsSecret) {
  FakeBackend backend;
  CLI cli(&backend);
  cli.setEnv("BRIXVALE_TOKEN", kRunToken);
  for (const HiddenIn& row : kHiddenIn) {
    std::string body = row.body;
    for (size_t at; (at = body.find("%t")) != std::string::npos;) body.replace(at, 2, kRunToken);
    body.replace(body.find("%s"), 2, kHiddenSecret);
    backend.on("POST", "/internal/tools/probe/execute", Reply{500, body, {}, "text/plain"});
    bvtest::Result r = cli.run({"--debug", "tool", "exec", "probe"});
    EXPECT_EQ(r.status, 1) << row.what << "\n" << r.err;
    EXPECT_NE(r.err.find("[debug] Response: "), std::string::npos) << row.what << "\n" << r.err;
    EXPECT_NE(r.err.find("backend returned status 500: "), std::string::npos) << row.what << "\n" << r.err;
    for (size_t at = 0; at + 4 <= kHiddenSecret.size(); ++at) {
      const std::string_view piece = kHiddenSecret.substr(at, 4);
      EXPECT_EQ(r.out.find(piece), std::string::npos) << row.what << ": " << piece << "\n" << r.out;
      EXPECT_EQ(r.err.find(piece), std::string::npos) << row.what << ": " << piece << "\n" << r.err;
    }
  }
}

// Text cut for display is masked first and cut after: a cut through a
// secret, in any of its places, shows nothing of it.
TEST_F(Redact, CutThroughASecret) {
  constexpr size_t kShown = 4096;  // of an event stream's error reply
  const std::string prefix = "backend returned status 401: ";
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    const std::string secret = canary(20, i);
    std::string text = place(kPlaces[i], secret);
    if (kPlaces[i].member) text = "{" + text + "}";
    const size_t cut = text.find(secret) + secret.size() / 2;
    const std::string body = std::string(kShown - cut - 1, 'x') + "\n" + text + "\nmore";
    RawServer stream("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + body, false);
    Seen seen;
    auto s = clientFor(stream.url()).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
    EXPECT_EQ(s.error().rfind(prefix, 0), 0u) << s.error();
    EXPECT_LE(s.error().size(), prefix.size() + kShown) << kPlaces[i].what;
    EXPECT_EQ(s.error().find(secret.substr(0, secret.size() / 2)), std::string::npos)
        << kPlaces[i].what << ": " << s.error().substr(s.error().size() - 100);
  }

  // A reply read only so far (16 KiB) whose read ends inside the credential
  // in use: it is masked as cut. Its escaped echoes before, masked, leave
  // far less than is shown, so the end of the read would show.
  constexpr size_t kRead = 4 * kShown;
  const std::string token = "plainTOKENsecret0123456789abcde";
  env_.set("BRIXVALE_TOKEN", token.c_str());
  std::string escaped;
  for (char c : token) escaped += text::sprintf("\\u%04x", c);
  std::string body;
  while (body.size() + escaped.size() + 40 < kRead) body += "you sent " + escaped + "\n";
  body += std::string(kRead - 16 - body.size() - 9, 'x') + "you sent " + token + "\nmore";
  RawServer stream("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + body, false);
  Seen seen;
  auto s = clientFor(stream.url()).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error().rfind(prefix, 0), 0u) << s.error();
  EXPECT_EQ(s.error().find(token.substr(0, 6)), std::string::npos) << s.error().substr(s.error().size() - 100);
  EXPECT_NE(s.error().find("you sent <redacted>"), std::string::npos) << s.error();
}

// The secrets the run knows are masked by their exact text on standard
// error, whatever their shape: the credential a reply echoes, wherever it
// came from, and a proxy's password in a transport error.
TEST_F(Redact, KnownSecretsByExactText) {
  const std::string secret = "plainsecret123";
  const std::string refusal = R"(backend returned status 401: {"detail":"invalid credential: <redacted>"})";
  struct Case {
    const char* source;
    std::vector<std::string> argv;
    std::string method, path, error;
  };
  const Case cases[] = {
      {"BRIXVALE_TOKEN",
       {"whoami"},
       "GET",
       "/auth/me",
       "credential invalid or expired (" + refusal + "); run `brixvale login`"},
      {"--token",
       {"--debug", "--token", secret, "tool", "exec", "probe"},
       "POST",
       "/internal/tools/probe/execute",
       refusal},
      {"stored login", {"--debug", "token", "list"}, "GET", "/auth/tokens", refusal},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    CLI cli(&backend);
    if (c.source == std::string_view("BRIXVALE_TOKEN")) cli.setEnv("BRIXVALE_TOKEN", secret);
    if (c.source == std::string_view("stored login")) {
      cli.unsetEnv("BRIXVALE_TOKEN");
      cli.storeLogin(R"({"token":")" + secret + "\"}");
    }
    backend.on(c.method, c.path, Reply{401, R"({"detail":"invalid credential: )" + secret + "\"}"});
    bvtest::Result r = cli.run(c.argv);
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << c.source << "\n" << r.err;
    EXPECT_TRUE(r.err.ends_with(errorLine(c.error))) << c.source << "\n" << r.err;
    EXPECT_EQ(backend.only().header("Authorization"), "Bearer " + secret) << c.source;
  }

  // A proxy of a scheme libcurl refuses: its address is quoted in the error.
  const std::pair<const char*, const char*> proxies[] = {
      {"HTTPS_PROXY", "https://backend.test"},
      {"https_proxy", "https://backend.test"},
      {"HTTP_PROXY", "http://backend.test"},
      {"http_proxy", "http://backend.test"},
  };
  for (const auto& [name, url] : proxies) {
    CLI cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", url);
    cli.setEnv(name, "ftp://alice:s3cr3t-pw@127.0.0.1:13129");
    bvtest::Result r = cli.run({"--debug", "tool", "exec", "probe"});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err.find("s3cr3t-pw"), std::string::npos) << name << "\n" << r.err;
    EXPECT_NE(r.err.find(R"({"error":"request failed: )"), std::string::npos) << name << "\n" << r.err;
    EXPECT_NE(r.err.find("ftp://alice:\\u003credacted\\u003e@127.0.0.1:13129"), std::string::npos) << name << "\n"
                                                                                                   << r.err;
  }
}

// A proxy's password written percent-encoded in its address goes decoded
// on the wire; a proxy that echoes it shows it in neither form, on the
// error line or in the debug lines.
TEST_F(Redact, ProxyEchoesItsPassword) {
  for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
    RawServer proxy(
        "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n"
        "no upstream for alice:p@ssw0rd-x (p%40ssw0rd-x)",
        false);
    CLI cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", "http://backend.test");
    cli.setEnv(variable, "http://alice:p%40ssw0rd-x@" + proxy.url().substr(std::string_view("http://").size()));
    bvtest::Result r = cli.run({"--debug", "tool", "exec", "probe"});
    EXPECT_EQ(r.status, 1) << variable;
    EXPECT_EQ(r.err.find("ssw0rd"), std::string::npos) << variable << "\n" << r.err;
    EXPECT_NE(r.err.find("[debug] Response: no upstream for alice:<redacted> (<redacted>)\n"), std::string::npos)
        << variable << "\n"
        << r.err;
    EXPECT_TRUE(
        r.err.ends_with(errorLine("backend returned status 502: no upstream for alice:<redacted> (<redacted>)")))
        << variable << "\n"
        << r.err;
    EXPECT_NE(proxy.request().find("\r\nProxy-Authorization: Basic " + util::base64Encode("alice:p@ssw0rd-x") + "\r\n"),
              std::string::npos)
        << variable << "\n"
        << proxy.request();
  }
}

}  // namespace

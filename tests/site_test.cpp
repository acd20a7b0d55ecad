// End-to-end tests of the site commands against the fake backend.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::errorLine;

namespace {

// Each entry gives argv, the tool it must call and the exact JSON of the arguments; with no flags
// every command sends an empty object. Aliases reach the same tool: vercel for site, info for
// status, remove for clear, check, verify and status for the domain check, and get for show. The
// vercel status extra line shows that a word beyond the command is accepted and sent nowhere.
TEST(Site, CommandsWithoutArgumentsSendEmptyObject) {
  bvtest::expectToolCalls({
      {{"site", "status"}, "get_site_status", "{}"},
      {{"vercel", "status", "extra"}, "get_site_status", "{}"},
      {{"site", "info"}, "get_site_status", "{}"},
      {{"site", "provision"}, "provision_site", "{}"},
      {{"site", "env", "list"}, "list_vercel_env_vars", "{}"},
      {{"site", "domain", "clear"}, "clear_custom_domain", "{}"},
      {{"site", "domain", "remove"}, "clear_custom_domain", "{}"},
      {{"site", "domain", "check"}, "check_custom_domain", "{}"},
      {{"site", "domain", "verify"}, "check_custom_domain", "{}"},
      {{"site", "domain", "status"}, "check_custom_domain", "{}"},
      {{"site", "domain", "show"}, "get_company_domain", "{}"},
      {{"site", "domain", "get"}, "get_company_domain", "{}"},
      {{"site", "dns", "list"}, "list_dns_records", "{}"},
      {{"site", "logs", "build"}, "get_vercel_build_logs", "{}"},
      {{"site", "logs", "runtime"}, "get_vercel_runtime_logs", "{}"},
  });
}

TEST(Site, BuildsToolArguments) {
  // The expected bodies list their keys in sorted order, whatever order the flags came in. A root
  // directory of a single space is sent as typed and not trimmed. -n5 with its value glued on
  // works like -n 5. A limit of 0 is still sent, so whether the flag was given decides if the key
  // appears, not its value. Repeated list flags, and comma lists inside one use, gather into one
  // array. When a domain or record id is given both by flag and as an argument, the flag wins;
  // with two ids as arguments, only the first is sent.
  bvtest::expectToolCalls({
      {{"site", "provision", "--framework", "vite", "--root-directory", "site"},
       "provision_site",
       R"({"framework":"vite","root_directory":"site"})"},
      {{"site", "configure", "--root-directory", "."}, "configure_site", R"({"root_directory":"."})"},
      {{"site", "configure", "--root-directory", " ", "--framework", "astro"},
       "configure_site",
       R"({"framework":"astro","root_directory":" "})"},
      // Logs: integers only when given, list flags collect every use.
      {{"site", "logs", "build", "-d", "dpl_1", "-n", "100", "--errors-only"},
       "get_vercel_build_logs",
       R"({"deployment_id":"dpl_1","errors_only":true,"limit":100})"},
      {{"site", "logs", "build", "--limit", "0"}, "get_vercel_build_logs", R"({"limit":0})"},
      {{"site", "logs", "build", "--limit", "5000"}, "get_vercel_build_logs", R"({"limit":5000})"},
      {{"site", "logs", "runtime", "--level", "error,warning", "--level", "info", "-q", "timeout"},
       "get_vercel_runtime_logs",
       R"({"level":["error","warning","info"],"search":"timeout"})"},
      {{"site", "logs", "runtime", "--deployment", "dpl_2", "-n5", "--since", "1h", "--until", "now", "--status-code",
        "5xx", "--source", "edge-function", "--source", "static", "--query", "a b"},
       "get_vercel_runtime_logs",
       R"({"deployment_id":"dpl_2","limit":5,"search":"a b","since":"1h","source":["edge-function","static"],)"
       R"("status_code":"5xx","until":"now"})"},
      // Domain: the flag wins over the argument.
      {{"site", "domain", "set", "example.com"}, "set_custom_domain", R"({"domain":"example.com"})"},
      {{"site", "domain", "set", "--domain", "a.example", "b.example"},
       "set_custom_domain",
       R"({"domain":"a.example"})"},
      {{"site", "dns", "list", "--domain", "example.com"}, "list_dns_records", R"({"domain":"example.com"})"},
      // DNS: the type is sent as typed; priority and ttl only when given.
      {{"site", "dns", "add", "--type", "mx", "--value", "mx.host.example"},
       "add_dns_record",
       R"({"type":"mx","value":"mx.host.example"})"},
      {{"site", "dns", "add", "--type", "MX", "--value", "mx.host.example", "--priority", "10", "--ttl", "60", "--name",
        "@", "--domain", "example.com"},
       "add_dns_record",
       R"({"domain":"example.com","name":"@","priority":10,"ttl":60,"type":"MX","value":"mx.host.example"})"},
      {{"site", "dns", "remove", "rec_1", "rec_2"}, "remove_dns_record", R"({"record_id":"rec_1"})"},
      {{"site", "dns", "rm", "--id", "rec_9", "rec_1", "--domain", "example.com"},
       "remove_dns_record",
       R"({"domain":"example.com","record_id":"rec_9"})"},
      {{"vercel", "dns", "delete", "--id", "rec_3"}, "remove_dns_record", R"({"record_id":"rec_3"})"},
  });
}

// --vars is parsed and sent again: number text keeps its digits, an object with a repeated key
// keeps the last value (b is 3) with keys sorted, and null or a bare string pass as they are. The
// fourth field of an entry is standard input, read only when --vars is missing. An explicit --vars
// [] wins over the null waiting on standard input.
TEST(Site, EnvSetSendsAnyJSONValueExactly) {
  // A number far past double precision, with a trailing zero, must come out with every digit as
  // typed.
  const std::string vars = R"([{"key":"N","value":12345678901234567890.50}])";
  bvtest::expectToolCalls({
      {{"site", "env", "set", "--vars", vars},
       "set_vercel_env_vars",
       R"({"env_vars":[{"key":"N","value":12345678901234567890.50}]})"},
      {{"site", "env", "set", "--vars", R"( {"b":1,"a":2,"b":3} )"},
       "set_vercel_env_vars",
       R"({"env_vars":{"a":2,"b":3}})"},
      {{"site", "env", "set", "--vars", "null"}, "set_vercel_env_vars", R"({"env_vars":null})"},
      {{"site", "env", "set", "--vars", R"("text")"}, "set_vercel_env_vars", R"({"env_vars":"text"})"},
      // From standard input when --vars is empty; ignored when it is given.
      {{"site", "env", "set"},
       "set_vercel_env_vars",
       R"({"env_vars":[{"key":"K","value":"v"}]})",
       "[{\"key\":\"K\",\"value\":\"v\"}]\n"},
      {{"site", "env", "set", "--vars", "[]"}, "set_vercel_env_vars", R"({"env_vars":[]})", "null"},
  });
}

// Every entry must fail before any request is made. A third field is standard input, so a missing
// input and an empty one both ask for --vars, and a lone { on standard input reports unexpected
// end of input. The entries whose expected text is written out in full, rather than built with
// errorLine, come from argument parsing: too many words for domain set, a word under the show
// leaf, and a non-integer -n, whose expected text stops after the flag names.
TEST(Site, RefusesBeforeAnyRequest) {
  // The two messages are shared by several entries below.
  const std::string varsRequired = "--vars (or stdin) is required: JSON array of {key, value} objects";
  const std::string typeRequired = "--type is required (MX, TXT or CNAME)";
  bvtest::expectRefusals({
      {{"site", "configure", "--framework", "vite"},
       errorLine("--root-directory is required (. for the repository root)")},
      {{"site", "env", "set"}, errorLine(varsRequired)},
      {{"site", "env", "set"}, errorLine(varsRequired), ""},
      {{"site", "env", "set", "--vars", "[1] x"},
       errorLine("--vars must be valid JSON: invalid character 'x' after top-level value")},
      {{"site", "env", "set"}, errorLine("--vars must be valid JSON: unexpected end of JSON input"), "{"},
      {{"site", "domain", "set"}, errorLine("a domain is required: brixvale site domain set example.com")},
      {{"site", "dns", "add"}, errorLine(typeRequired)},
      {{"site", "dns", "add", "--value", "v"}, errorLine(typeRequired)},
      {{"site", "dns", "add", "--type", "TXT"}, errorLine("--value is required")},
      {{"site", "dns", "remove", "--domain", "example.com"},
       errorLine("--id is required: take it from `brixvale site dns list`")},
      {{"site", "domain", "set", "a.example", "b.example"}, "Error: accepts at most 1 arg(s), received 2\n", {}, true},
      {{"site", "domain", "show", "extra"},
       "Error: unknown command \"extra\" for \"brixvale site domain show\"\n",
       {},
       true},
      {{"site", "logs", "build", "-n", "many"}, R"(Error: invalid argument "many" for "-n, --limit" flag: )", {}, true},
  });
}

}  // namespace

#pragma once
// End-to-end test support: a fake backend on 127.0.0.1 that records every
// request and fails the test on an unexpected or unused stub, and a runner
// for the real binary with a temporary HOME.
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace bvtest {

struct Request {
  std::string method;
  std::string path;                                 // without the query
  std::string query;                                // raw query string, "" if none
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  /// First value of a header (name in any case), "" if absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  /// The body decoded; fails the test when it is not JSON.
  json::Value json() const;
  /// For tool calls: the "arguments" member of the body, compactly encoded
  /// with sorted keys, e.g. {"limit":5}.
  std::string toolArgs() const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string contentType = "application/json";
  /// The Content-Length announced, when larger than the body: the body is
  /// sent and the connection closed, a body cut short (0: the body's size).
  size_t announcedLength = 0;
  /// With an announced length: after the body the connection is held open
  /// without a byte more until the backend stops, a reply stalled mid-body.
  bool stalls = false;
};

class FakeBackend {
 public:
  FakeBackend();
  ~FakeBackend();  // fails the test on unmatched requests or unused stubs
  FakeBackend(const FakeBackend&) = delete;

  /// Base URL, e.g. http://127.0.0.1:43121
  std::string url() const;
  int port() const;

  /// Expects a request; each stub answers `times` requests (0: any number, at least one).
  void on(const std::string& method, const std::string& path, Reply reply, int times = 1);
  void on(const std::string& method, const std::string& path, std::function<Reply(const Request&)> handler,
          int times = 1);
  /// Expects a call of a tool: POST /internal/tools/<tool>/execute.
  void onTool(const std::string& tool, std::string body = R"({"success":true,"result":{}})", int status = 200,
              int times = 1);
  /// A stub that may be used or not.
  void allow(const std::string& method, const std::string& path, Reply reply);

  /// Everything received so far, in order.
  std::vector<Request> requests() const;
  /// The only request received (fails the test unless exactly one).
  Request only() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct Result {
  int status = -1;  // exit status; 128+N when killed by signal N
  std::string out;
  std::string err;
};

/// Runs the built binary with a temporary HOME (removed afterwards) and a
/// clean environment: HOME, PATH, BRIXVALE_BACKEND_URL (when a backend is
/// given), BRIXVALE_TOKEN=bxv_u_testtoken, BRIXVALE_NO_UPDATE_CHECK=1,
/// BRIXVALE_NO_AGENT_SKILLS=1, and the sanitizers' *_OPTIONS when set.
/// Standard input is /dev/null unless given. A shell line runs the same way.
class CLI {
 public:
  explicit CLI(const FakeBackend* backend = nullptr);
  ~CLI();
  CLI(const CLI&) = delete;

  void setEnv(const std::string& key, const std::string& value);
  void unsetEnv(const std::string& key);
  /// The runs' address space is limited to `bytes` (RLIMIT_AS, set in the
  /// child before it starts the binary), as `ulimit -v` does.
  void limitAddressSpace(size_t bytes) { addressSpace_ = bytes; }
  const std::string& home() const { return home_; }
  /// Working directory of the runs (default: a fresh temporary directory).
  const std::string& cwd() const { return cwd_; }
  /// The stored login of this HOME, and storing one (0600 in a 0700 folder).
  std::string authPath() const { return home_ + "/.brixvale/auth.json"; }
  void storeLogin(const std::string& content) const;

  Result run(const std::vector<std::string>& args) const;
  Result runWithStdin(const std::vector<std::string>& args, const std::string& input) const;
  /// Runs `script` with bash -c as the runs go: in their folder and
  /// environment, the built binary first on PATH as `brixvale`.
  Result runShell(const std::string& script) const;
  /// Starts the binary without waiting; see Process.
  struct Process;
  std::unique_ptr<Process> start(const std::vector<std::string>& args) const;

 private:
  Result exec(const std::vector<std::string>& args, const std::string* input) const;
  std::string home_, cwd_;
  std::map<std::string, std::string> env_;
  size_t addressSpace_ = 0;  // 0: no limit
};

/// Built with AddressSanitizer or ThreadSanitizer, whose shadow memory
/// needs far more address space than any limit a test sets.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
inline constexpr bool kShadowMemory = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kShadowMemory = false;
#endif

/// A running binary (for tests that interact while it runs).
struct CLI::Process {
  int pid = -1;
  int outFd = -1, errFd = -1;
  /// Waits up to `ms` for `needle` on standard error; returns what was read.
  std::string waitForErr(const std::string& needle, int ms = 10000);
  void signal(int sig);
  Result wait();
  std::string errSoFar, outSoFar;
  ~Process();
};

/// Runs `argv` in `cli` against a fresh backend that expects one call of
/// `tool` and answers it with `reply`; the call's arguments (toolArgs form)
/// go to `sentArgs` when given.
Result runWithTool(CLI& cli, const std::string& tool, const std::string& reply, const std::vector<std::string>& argv,
                   std::string* sentArgs = nullptr);

/// Runs fn in a forked child of the test process with standard output and
/// standard error captured and /dev/null as standard input, started as
/// startChildClean does; the status is fn's exit status (0 when it returns).
Result runInChild(const std::function<void()>& fn);

/// For a child just forked, before it runs anything: however the test
/// program was started (nohup and `&` leave SIGHUP, SIGINT and SIGQUIT
/// ignored, a parent may block signals, a runner's standard input may be a
/// pipe with text), no signal is ignored or blocked and standard input is
/// /dev/null. Every child the harness starts begins so; only
/// async-signal-safe calls.
void startChildClean();

// The environment of the test process

/// Sets environment variables for one scope and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    save(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void save(const char* name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name);
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Files
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
int fileMode(const std::string& path);  // permission bits, -1 if missing
std::string makeTempDir();
std::vector<std::string> listDir(const std::string& dir);  // sorted names, without "." and ".."
/// Everything below `dir` by its path relative to it: a file's content, "<folder>" for a folder, "-> target"
/// for a symbolic link (not followed). Compared before and after a run, it shows that nothing changed.
std::map<std::string, std::string> treeOf(const std::string& dir);
void removeAll(const std::string& path);

/// A listening socket on a free port of the loopback address (closed on
/// exec, so the programs a test starts do not hold it); the port goes to
/// `port`.
int listenOnLoopback(int& port);

/// `data` compressed by zlib in one of its three forms: `windowBits` 31 for
/// gzip, 15 for zlib's own format, -15 for raw deflate. Unless `last`, the
/// stream is left open after a full flush, for raw deflate to go on.
std::string compressed(const std::string& data, int windowBits, bool last = true);

// Backend text that would drive a terminal

/// Text holding terminal controls: a colour sequence (ESC), a window-title
/// OSC ended by BEL, the C1 CSI U+009B and DEL; then the characters a
/// bidi-aware terminal acts on without showing them (the marks and overrides,
/// the isolates, the Arabic letter mark), the line and paragraph separators,
/// and a no-break space, soft hyphen and byte-order mark, which are not
/// printable either; raw and as a JSON string's content.
// clang-format off
inline constexpr char kControls[] =
    "A\x1b[31mB\x1b]0;t\x07" "C\xc2\x9b" "D\x7f"
    "E\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c\u2028\u2029\u00a0\u00ad\ufeff" "F";
// clang-format on
inline constexpr char kControlsJSON[] =
    R"(A\u001b[31mB\u001b]0;t\u0007C\u009bD\u007f)"
    R"(E\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c\u2028\u2029\u00a0\u00ad\ufeffF)";
/// The same text as the program must show it to a person.
inline constexpr char kControlsShown[] =
    R"(A\x1b[31mB\x1b]0;t\aC\u009bD\x7f)"
    R"(E\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c\u2028\u2029\u00a0\u00ad\ufeffF)";
/// The first character in `s` that a terminal would not show as it is, as
/// its escape: a control other than newline (C0, DEL, C1, or a malformed
/// byte that an 8-bit terminal reads as C1) or any other rune that is not
/// printable (format characters, separators, spaces other than the blank);
/// "" when there is none.
std::string rawControl(const std::string& s);

/// Backend text holding secrets the program must never show: a password by
/// name, then the credential of the runs (CLI's BRIXVALE_TOKEN without its
/// kind prefix) as it is, which no name announces. Plain text, and JSON
/// string content as it is.
inline constexpr char kSecrets[] = "password=Qz7Wv3Kp9 testtoken";
/// The secret part of each, whose absence shows the text was masked.
inline constexpr const char* kSecretParts[] = {"Qz7Wv3Kp9", "testtoken"};
/// The first of kSecretParts found in `s`; "" when none is.
std::string shownSecret(const std::string& s);

/// A name holding secrets found by value: the credential of the runs and a
/// token-shaped value.
inline constexpr char kSecretName[] = "Basic testtoken bxv_c_Qz7Wv3Kp9 Co";
/// A name shown from one field of a reply (a company's name or handle, a
/// token's name, a file's name) or a path the user gave, and how the program
/// shows it. Read as free text, these would lose a word to a secret's name
/// or a credential's scheme; as names they show unchanged, while a known
/// secret (the credential of the runs) and a token-shaped value in one are
/// masked all the same. No row needs quoting or escaping.
struct ShownName {
  const char* name;
  const char* shown;
};
// clang-format off
inline constexpr ShownName kShownNames[] = {
    {"Bearer Brewing Co", "Bearer Brewing Co"},
    {"Basic Bakery", "Basic Bakery"},
    {"Token: The Game", "Token: The Game"},
    {"secret=sauce bistro", "secret=sauce bistro"},
    {"Bearer Bonds.pdf", "Bearer Bonds.pdf"},
    {kSecretName, "Basic <redacted> bxv_c_<redacted> Co"},
};
// clang-format on

// Processes started by the program

/// What tests/fixtures/record-process wrote down about one process.
struct ProcessRecord {
  long pid = 0, pgid = 0, sid = 0;
  std::map<int, std::string> fds;  // open descriptor -> its target
};
/// The records of the processes started behind record-process with `prefix`.
std::vector<ProcessRecord> processRecords(const std::string& prefix);
/// Process group and session of a running process.
std::pair<long, long> processGroupAndSession(long pid);

/// The words of `head`, then those of `tail`.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail);
/// The parts joined: what "literal" + std::string(...) would give, without
/// the overlapping copy g++ 12 wrongly warns of at -O3 (-Wrestrict).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

/// What a run with no credential at all is refused with.
inline constexpr char kNoCredential[] =
    "no BrixVale credential found: run `brixvale login`, or set BRIXVALE_TOKEN (or the deprecated AGENT_SECRET)";
/// What `token create` adds to its error when a success reply gave no token.
inline constexpr char kTokenMayExist[] =
    "; the token may have been created anyway: find it with `brixvale token list` and remove it with "
    "`brixvale token revoke`";
/// Tokens that no request could carry in its Authorization header, as a
/// reply's JSON writes them, each with the fault the refusal names.
struct UnusableToken {
  const char* json;
  const char* fault;
};
inline constexpr UnusableToken kUnusableTokens[] = {
    {R"(\u0000)", "it holds a control character"},
    {R"(bxv_u_ab\r\ncd)", "it holds a control character"},
    {R"(bxv_u_ab\u007fcd)", "it holds a control character"},
    {"   ", "it holds only white space"},
    {R"(\t\r\n )", "it holds only white space"},
    {"bxv_u_ab cd", "it holds a space"},
    {" bxv_u_abcd", "it holds a space"},
    {R"(bxv_u_caf\u00e9)", "it holds a byte outside ASCII"},
};
/// Tokens that look unusual and are sent as they are: the punctuation
/// tokens are made of, one character alone, and a token of 4 KB.
std::vector<std::string> usableTokens();
/// The one-line error object the program prints for `message`, with its newline.
std::string errorLine(const std::string& message);
/// That line only up to the end of `message`, for messages that go on with
/// an operating-system or parser text.
std::string errorPrefix(const std::string& message);
/// A part of a message as the error line writes it (escaped as JSON).
std::string errorPart(const std::string& part);

}  // namespace bvtest

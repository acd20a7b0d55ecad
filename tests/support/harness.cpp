/*
 * Provides the test harness: a fake backend, file helpers, a runner for the built binary and
 * smaller checks on output, compression and processes. `FakeBackend` runs an HTTP server on a
 * loopback port in its own thread, matches each request against its registered stubs and records
 * it; its destructor fails the test for unexpected requests and for stubs used too few times.
 * `CLI` gives each run a temporary HOME and working folder and an environment built from scratch,
 * starts the binary with `spawn`, and collects its output with `pump` and `finish` under a
 * deadline. `start` and `Process` split this into steps, so a test can wait for text on standard
 * error, send a signal and then collect the rest of the output and the status.
 */
#include "support/harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "output/output.h"
#include "text/text.h"
#include "util/spawn.h"

namespace bvtest {

// ------------------------------------------------------------------ Request

std::string Request::header(const std::string& name) const {
  // Header names are stored lowercased, so the lookup ignores case; a missing header and an empty
  // one both give "", and `hasHeader` tells them apart.
  auto it = headers.find(text::lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool Request::hasHeader(const std::string& name) const { return headers.count(text::lower(name)) > 0; }

// A body that is not JSON adds a failure but returns an empty value, so the test goes on.
json::Value Request::json() const {
  json::Decoded d = json::decode(body);
  if (!d) {
    ADD_FAILURE() << "request body is not JSON: " << d.error << "\n" << body;
    return {};
  }
  return std::move(*d.value);
}

// Re-encodes the "arguments" member, so tests compare the encoder's text and not the bytes the
// client sent.
std::string Request::toolArgs() const {
  json::Value v = json();
  const json::Value* args = v.find("arguments");
  if (args == nullptr) {
    ADD_FAILURE() << "tool call body has no \"arguments\": " << body;
    return {};
  }
  return json::encode(*args);
}

// ------------------------------------------------------------------ FakeBackend

struct Stub {
  std::string method, path;
  std::function<Reply(const Request&)> handler;
  // Counted by `used`; with `times` above 0 the stub stops matching once it is used up.
  int times = 1;  // 0: any number, at least one
  // Set by `allow`; the destructor does not check how often an optional stub was used.
  bool optional = false;
  int used = 0;
};

// `mu` guards `stubs`, `received` and `unmatched`, which the server's threads and the test's
// thread both touch.
struct FakeBackend::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::vector<Stub> stubs;
  std::vector<Request> received;
  std::vector<std::string> unmatched;

  // Every request is recorded first, matched or not. The first stub in registration order with the
  // same method and path and uses left answers, so two stubs for one route with times=1 answer the
  // first and second requests in turn.
  Reply dispatch(const Request& req) {
    std::lock_guard<std::mutex> lock(mu);
    received.push_back(req);
    for (Stub& s : stubs) {
      if (s.method != req.method || s.path != req.path) continue;
      if (s.times > 0 && s.used >= s.times) continue;
      s.used++;
      // The handler is copied and the lock released while it runs, so a handler may call
      // `requests()` or `on()` without deadlocking; the copy is needed because an `on()` during
      // the call can grow `stubs` and move `s`.
      auto handler = s.handler;
      mu.unlock();
      Reply r = handler(req);
      // Locked again because the `lock_guard` unlocks on return.
      mu.lock();
      return r;
    }
    // Listed for the destructor's failure; the client sees status 599 with a JSON error body.
    unmatched.push_back(req.method + " " + req.path + " " + req.body);
    return Reply{599, R"({"error":"unexpected request in test"})"};
  }
};

FakeBackend::FakeBackend() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  // Routes rather than a pre-routing handler: only routes see the body.
  auto handle = [impl](const httplib::Request& hr, httplib::Response& res) {
    Request req;
    req.method = hr.method;
    req.path = hr.path;
    // The query is taken from the raw target after the first '?'.
    auto q = hr.target.find('?');
    if (q != std::string::npos) req.query = hr.target.substr(q + 1);
    for (const auto& [k, v] : hr.headers) req.headers.emplace(text::lower(k), v);
    req.body = hr.body;
    Reply r = impl->dispatch(req);
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k, v);
    // A reply whose announced length exceeds its body. With body "abc", an announced length of 10
    // and no stall, the client gets a 10-byte Content-Length, three bytes and then a closed
    // connection; with a stall, the later calls sleep and send nothing.
    if (r.announcedLength > r.body.size()) {
      res.set_content_provider(r.announcedLength, r.contentType,
                               [body = r.body, stalls = r.stalls](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < body.size() || !stalls) {
                                   sink.write(body.data() + offset, body.size() - offset);
                                   return stalls;  // false closes the connection
                                 }
                                 // Stalled: asked again and again until the server stops.
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return true;
                               });
      return;
    }
    res.set_content(r.body, r.contentType);
  };
  // One handler for every path under each method; routing happens in `dispatch`.
  impl->server.Get(".*", handle);
  impl->server.Post(".*", handle);
  impl->server.Put(".*", handle);
  impl->server.Patch(".*", handle);
  impl->server.Delete(".*", handle);
  // One request per connection: a client that keeps idle connections must
  // not hold the server up when the test ends.
  impl->server.set_keep_alive_max_count(1);
  // Port 0 lets the system pick a free port, which `url()` then reports.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  // The constructor waits until the server runs, so a request made right after construction is not
  // refused.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The server is stopped and joined before the checks, so no `dispatch` changes the state while it
// is read. A stub with times=2 used once fails with "used 1 of 2 times", and one with times=0 that
// was never used fails as well.
FakeBackend::~FakeBackend() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  for (const auto& u : impl_->unmatched) ADD_FAILURE() << "unexpected request: " << u;
  for (const Stub& s : impl_->stubs) {
    if (s.optional) continue;
    if (s.used == 0 || (s.times > 0 && s.used < s.times))
      ADD_FAILURE() << "stub " << s.method << " " << s.path << " used " << s.used << " of " << s.times << " times";
  }
}

std::string FakeBackend::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeBackend::port() const { return impl_->port; }

// The same reply answers each matching request.
void FakeBackend::on(const std::string& method, const std::string& path, Reply reply, int times) {
  auto answer = [reply = std::move(reply)](const Request&) { return reply; };
  on(method, path, std::move(answer), times);
}

void FakeBackend::on(const std::string& method, const std::string& path, std::function<Reply(const Request&)> handler,
                     int times) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->stubs.push_back(Stub{method, path, std::move(handler), times, false, 0});
}

void FakeBackend::onTool(const std::string& tool, std::string body, int status, int times) {
  on("POST", "/internal/tools/" + tool + "/execute", Reply{status, std::move(body)}, times);
}

// Any number of uses, none included: `times` 0 together with `optional`.
void FakeBackend::allow(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->stubs.push_back(Stub{method, path, [reply = std::move(reply)](const Request&) { return reply; }, 0, true, 0});
}

// A copy taken under the lock, so the test can read it while requests still arrive.
std::vector<Request> FakeBackend::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

// Anything but exactly one request adds a failure; the first request, or an empty one, is still
// returned.
Request FakeBackend::only() const {
  auto all = requests();
  if (all.size() != 1) {
    ADD_FAILURE() << "expected exactly one request, got " << all.size();
    return all.empty() ? Request{} : all.front();
  }
  return all.front();
}

// ------------------------------------------------------------------ files

std::string readFile(const std::string& path) {
  // A missing file gives an empty string without a failure.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Uses `lstat`, so a dangling symlink counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The permission bits with setuid, setgid and sticky; -1 when the path is missing, and a symlink's
// own mode, not its target's.
int fileMode(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// An unset or empty TMPDIR falls back to /tmp; on failure the empty result is one that `removeAll`
// ignores.
std::string makeTempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bvtest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    return {};
  }
  return buf.data();
}

// Names in sorted order without "." and ".."; a folder that cannot be opened gives an empty list.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Maps paths relative to `dir` to a link's "-> target", "<folder>" or a file's content, e.g. {"a":
// "<folder>", "a/b": "hi"}; an entry that vanishes between listing and `lstat` is skipped.
std::map<std::string, std::string> treeOf(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const std::string& name : listDir(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // `readlink` does not end the text with a NUL, so only the `n` bytes it reports are kept.
      std::string target(PATH_MAX, '\0');
      ssize_t n = readlink(path.c_str(), target.data(), target.size());
      tree[name] = "-> " + target.substr(0, n < 0 ? 0 : static_cast<size_t>(n));
    } else if (S_ISDIR(st.st_mode)) {
      tree[name] = "<folder>";
      for (const auto& [below, what] : treeOf(path)) tree[name + "/" + below] = what;
    } else {
      tree[name] = readFile(path);
    }
  }
  return tree;
}

void removeAll(const std::string& path) {
  // Refuses the empty path left by a failed `makeTempDir`, and the root.
  if (path.empty() || path == "/") return;
  // FTW_DEPTH visits children before their folder so each folder is empty when removed; FTW_PHYS
  // removes symlinks rather than following them; a failed remove stops the walk.
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

// ------------------------------------------------------------------ CLI

CLI::CLI(const FakeBackend* backend) : home_(makeTempDir()), cwd_(makeTempDir()) {
  // Only PATH comes from the test's own environment; everything else the binary sees is set here
  // or through `setEnv`.
  const char* path = getenv("PATH");
  env_["PATH"] = path ? path : "/usr/bin:/bin";
  env_["HOME"] = home_;
  env_["BRIXVALE_TOKEN"] = "bxv_u_testtoken";
  env_["BRIXVALE_NO_UPDATE_CHECK"] = "1";
  env_["BRIXVALE_NO_AGENT_SKILLS"] = "1";
  // Without a backend no backend URL is set.
  if (backend != nullptr) env_["BRIXVALE_BACKEND_URL"] = backend->url();
  // A sanitized build's settings reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = getenv(name)) env_[name] = v;
}

// Removes the temporary HOME and working folder with everything the runs left in them.
CLI::~CLI() {
  removeAll(home_);
  removeAll(cwd_);
}

void CLI::setEnv(const std::string& key, const std::string& value) { env_[key] = value; }
void CLI::unsetEnv(const std::string& key) { env_.erase(key); }

// Without input the child's standard input is /dev/null, set by `startChildClean`.
Result CLI::run(const std::vector<std::string>& args) const { return exec(args, nullptr); }

Result CLI::runWithStdin(const std::vector<std::string>& args, const std::string& input) const {
  return exec(args, &input);
}

namespace {

// -1 marks a descriptor that is absent or already closed.
struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts `args` (the program's path first).
Spawned spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::string& cwd, bool pipeStdin, size_t addressSpace = 0) {
  // O_CLOEXEC drops the parent's pipe ends in the child at exec; the copies made by dup2 onto 0, 1
  // and 2 do not keep the flag and survive. A pipe that cannot be made aborts the test program.
  int inP[2] = {-1, -1}, outP[2], errP[2];
  if (pipeStdin && pipe2(inP, O_CLOEXEC) != 0) abort();
  if (pipe2(outP, O_CLOEXEC) != 0 || pipe2(errP, O_CLOEXEC) != 0) abort();

  // Both arrays are built before `fork`, so the child does no allocation between fork and exec.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // A copy, since `data()` on the caller's const strings would give `const char*`.
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // Runs before the dup2 onto 0 because it points standard input at /dev/null; done after, it
    // would replace the input pipe.
    startChildClean();
    if (pipeStdin) dup2(inP[0], 0);
    dup2(outP[1], 1);
    dup2(errP[1], 2);
    // 126 marks a failed chdir or limit and 127 a failed exec, and the caller sees them as the
    // exit status.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // 0 means no limit on the address space.
    if (addressSpace != 0) {
      const rlimit limit{addressSpace, addressSpace};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // `execve` does not search PATH, so `args[0]` must be a path.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Spawned s;
  s.pid = pid;
  // The parent closes the child's ends; otherwise its own write ends would keep the output pipes
  // from ever reporting end of file.
  if (pipeStdin) {
    close(inP[0]);
    s.in = inP[1];
  }
  close(outP[1]);
  close(errP[1]);
  s.out = outP[0];
  s.err = errP[0];
  return s;
}

// How long one run of the binary may take.
constexpr int kRunTimeoutMs = 60000;

// Negative once the deadline has passed.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
}

// Retries on EINTR; a death by signal maps to 128 plus the signal, so SIGKILL gives 137.
int waitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Pumps stdin and drains stdout/stderr until both are closed.
void pump(Spawned& s, const std::string* input, std::string& out, std::string& err, int timeoutMs) {
  size_t written = 0;
  // With no input, or empty input, standard input is closed at once so the child reads end of
  // file.
  if (s.in >= 0 && (input == nullptr || input->empty())) {
    close(s.in);
    s.in = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The loop ends only when both output streams are closed; an open standard input alone does not
  // keep it going.
  while (s.out >= 0 || s.err >= 0) {
    std::vector<pollfd> fds;
    if (s.in >= 0) fds.push_back({s.in, POLLOUT, 0});
    if (s.out >= 0) fds.push_back({s.out, POLLIN, 0});
    if (s.err >= 0) fds.push_back({s.err, POLLIN, 0});
    int left = msLeft(deadline);
    // On timeout the child is killed, and `waitStatus` in `finish` then reaps it, usually as 137.
    if (left <= 0) {
      ADD_FAILURE() << "the binary did not finish in time; killing it";
      kill(s.pid, SIGKILL);
      break;
    }
    // A poll interrupted by a signal just goes round again.
    if (poll(fds.data(), fds.size(), left) < 0 && errno != EINTR) break;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      // Writes what the pipe takes; a write error (EPIPE once the child has closed its input, with
      // SIGPIPE ignored) or the last byte closes the pipe.
      if (p.fd == s.in) {
        ssize_t n = write(s.in, input->data() + written, input->size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == input->size()) {
          close(s.in);
          s.in = -1;
        }
        continue;
      }
      char buf[65536];
      // End of file or a read error closes that stream and drops it from the next poll.
      ssize_t n = read(p.fd, buf, sizeof buf);
      std::string& dest = p.fd == s.out ? out : err;
      if (n > 0) {
        dest.append(buf, static_cast<size_t>(n));
      } else {
        close(p.fd);
        (p.fd == s.out ? s.out : s.err) = -1;
      }
    }
  }
  // Closes standard input when the loop stopped before all input was written.
  if (s.in >= 0) close(s.in);
}

// Feeds the input, adds the rest of the output to what `r` holds, and waits
// for the status.
Result finish(Spawned& s, const std::string* input, Result r = {}) {
  // Output is drained before waiting, because a child blocked on a full pipe would never exit.
  pump(s, input, r.out, r.err, kRunTimeoutMs);
  r.status = waitStatus(s.pid);
  return r;
}

}  // namespace

Result CLI::exec(const std::vector<std::string>& args, const std::string* input) const {
  // Ignored so that writing to a child that has exited gives EPIPE instead of ending the test
  // program.
  signal(SIGPIPE, SIG_IGN);
  Spawned s = spawn(with({BRIXVALE_BIN}, args), env_, cwd_, input != nullptr, addressSpace_);
  return finish(s, input);
}

Result CLI::runShell(const std::string& script) const {
  // `util::lookPath` finds bash by name; an empty result means it is not on PATH.
  const std::string bash = util::lookPath("bash");
  if (bash.empty()) {
    ADD_FAILURE() << "bash is not on PATH";
    return {};
  }
  // A folder of its own for the link: the runs' folder and HOME stay as the test made them.
  const std::string bin = makeTempDir();
  // The link is named `brixvale`, so the script can call the program by that name.
  EXPECT_EQ(symlink(BRIXVALE_BIN, (bin + "/brixvale").c_str()), 0) << strerror(errno);
  std::map<std::string, std::string> env = env_;
  const auto path = env.find("PATH");
  // The link's folder goes first, ahead of any other `brixvale` on the search path.
  env["PATH"] = path == env.end() ? bin : bin + ":" + path->second;
  signal(SIGPIPE, SIG_IGN);
  Spawned s = spawn({bash, "-c", script}, env, cwd_, false, addressSpace_);
  Result r = finish(s, nullptr);
  removeAll(bin);
  return r;
}

// No input pipe; the output stays in the pipes until `waitForErr` or `wait` reads it, so a child
// that fills a pipe blocks until then.
std::unique_ptr<CLI::Process> CLI::start(const std::vector<std::string>& args) const {
  Spawned s = spawn(with({BRIXVALE_BIN}, args), env_, cwd_, false, addressSpace_);
  auto p = std::make_unique<Process>();
  p->pid = s.pid;
  p->outFd = s.out;
  p->errFd = s.err;
  return p;
}

// Reads both streams so standard output cannot fill and block the child, and stops when `needle`
// appears, the time runs out or standard error closes. It returns all of standard error so far, so
// the caller must check for `needle` itself.
std::string CLI::Process::waitForErr(const std::string& needle, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (errSoFar.find(needle) == std::string::npos) {
    int left = msLeft(deadline);
    if (left <= 0 || errFd < 0) break;
    pollfd fds[2] = {{errFd, POLLIN, 0}, {outFd, POLLIN, 0}};
    int nfds = outFd >= 0 ? 2 : 1;
    // A timeout or a signal leads back to the loop's check of the deadline.
    if (poll(fds, nfds, left) <= 0) continue;
    for (int i = 0; i < nfds; i++) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      std::string& dest = i == 0 ? errSoFar : outSoFar;
      if (n > 0) {
        dest.append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? errFd : outFd) = -1;
      }
    }
  }
  return errSoFar;
}

void CLI::Process::signal(int sig) { kill(pid, sig); }

// What `waitForErr` already read goes first into the result, so `out` and `err` hold the whole
// output; clearing `pid` and the descriptors keeps the destructor from killing or closing anything
// afterwards.
Result CLI::Process::wait() {
  Spawned s;
  s.pid = pid;
  s.out = outFd;
  s.err = errFd;
  Result sofar;
  sofar.out = outSoFar;
  sofar.err = errSoFar;
  Result r = finish(s, nullptr, std::move(sofar));
  outFd = errFd = -1;
  pid = -1;
  return r;
}

// A process never waited for is killed and reaped, so no zombie is left.
CLI::Process::~Process() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitStatus(pid);
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
}

// Uses a backend of its own whose stub must be used exactly once, checked when it is destroyed at
// return. The backend URL stays set on `cli` afterwards, pointing at a server that has stopped.
Result runWithTool(CLI& cli, const std::string& tool, const std::string& reply, const std::vector<std::string>& argv,
                   std::string* sentArgs) {
  FakeBackend backend;
  backend.onTool(tool, reply);
  cli.setEnv("BRIXVALE_BACKEND_URL", backend.url());
  Result r = cli.run(argv);
  if (sentArgs != nullptr) *sentArgs = backend.only().toolArgs();
  return r;
}

// Runs `fn` in a forked copy of the test program without exec, with its output captured.
Result runInChild(const std::function<void()>& fn) {
  int outP[2], errP[2];
  if (pipe2(outP, O_CLOEXEC) != 0 || pipe2(errP, O_CLOEXEC) != 0) abort();
  // Flushed before `fork` so output still buffered in this process is not written again by the
  // child.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    startChildClean();
    dup2(outP[1], 1);
    dup2(errP[1], 2);
    fn();
    // `_exit` neither flushes stdio nor runs exit handlers, so the flush is done here; the status
    // is 0 unless `fn` ends the child some other way.
    fflush(nullptr);
    _exit(0);
  }
  close(outP[1]);
  close(errP[1]);
  Spawned s;
  s.pid = pid;
  s.out = outP[0];
  s.err = errP[0];
  return finish(s, nullptr);
}

void startChildClean() {
  // Only what is ignored goes back to the default: a handler does not
  // survive exec, and in a child that runs the test program's own code the
  // sanitizers' handlers must stay.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  // Only ignored signals are reset, since exec keeps them ignored while it resets caught ones.
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction now = {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) sigaction(sig, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  // The signal mask is inherited through fork and exec, so it is cleared.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int devnull = open("/dev/null", O_RDONLY);
  // If descriptor 0 was closed, `open` returns 0 and the test skips both the dup2 and the close,
  // leaving /dev/null as standard input.
  if (devnull > 0) {
    dup2(devnull, 0);
    close(devnull);
  }
}

// Binds port 0 so the system picks a free port, which `getsockname` then reads back into `port`.
int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// The window bits choose the format, e.g. -15 for the raw deflate that `gzipZeros` wraps. The
// buffer is sized from `deflateBound` so a single `deflate` call must suffice; Z_FULL_FLUSH ends
// the output on a byte boundary with a fresh dictionary, so such pieces can be joined, and `last`
// ends the stream with Z_FINISH.
std::string compressed(const std::string& data, int windowBits, bool last) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH), last ? Z_STREAM_END : Z_OK);
  EXPECT_GT(z.avail_out, 0u);  // all of it fitted
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// The line as the program prints it, with its newline.
std::string errorLine(const std::string& message) { return output::errorLine(message) + "\n"; }

// `long4K` repeats a set of token characters after the prefix and is then cut to exactly 4096
// bytes, prefix included.
std::vector<std::string> usableTokens() {
  std::string long4K = "bxv_u_";
  while (long4K.size() < 4096) long4K += "Ab9.-_~+/=";
  long4K.resize(4096);
  return {"bxv_u_a.b_c-d~e+f/g=h==", ".", "~", "=", "bxv_u_" + std::string(40, '/'), long4K};
}

// Cuts the last two characters of the error line, so a line the code takes to end in `"}` becomes
// a prefix that still matches when the message goes on.
std::string errorPrefix(const std::string& message) {
  std::string line = output::errorLine(message);
  return line.substr(0, line.size() - 2);  // without "}
}

// Removes the `{"error":"` head, leaving the message as it appears encoded inside the line.
std::string errorPart(const std::string& part) {
  constexpr std::string_view kHead = R"({"error":")";
  return errorPrefix(part).substr(kHead.size());
}

// The first of `kSecretParts` found in `s`, or "" if none occurs.
std::string shownSecret(const std::string& s) {
  for (const char* part : kSecretParts)
    if (s.find(part) != std::string::npos) return part;
  return "";
}

// Newlines are allowed; the first undecodable sequence or unprintable character is returned
// quoted, and "" means none was found.
std::string rawControl(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    bool ok = true;
    char32_t r = text::decodeRune(s, i, &ok);
    // `decodeRune` advances `i` past the character it read.
    if (ok && r == '\n') continue;
    if (!ok || !text::isPrint(r)) return text::quote(s.substr(start, i - start));
  }
  return "";
}

// Reads files named "<base>.<pid>" in the prefix's folder, e.g. prefix "/d/rec" reads "/d/rec.42".
// The first line holds the group and session ids, and each later line holds a descriptor number, a
// blank and its description.
std::vector<ProcessRecord> processRecords(const std::string& prefix) {
  std::string dir = prefix.substr(0, prefix.rfind('/'));
  std::string base = prefix.substr(prefix.rfind('/') + 1) + ".";
  std::vector<ProcessRecord> records;
  for (const std::string& name : listDir(dir)) {
    if (!name.starts_with(base) || name.find_first_not_of("0123456789", base.size()) != std::string::npos) continue;
    ProcessRecord rec;
    rec.pid = std::stol(name.substr(base.size()));
    std::istringstream in(readFile(dir + "/" + name));
    std::string line;
    std::getline(in, line);
    std::istringstream(line) >> rec.pgid >> rec.sid;
    while (std::getline(in, line))
      if (size_t blank = line.find(' '); blank != std::string::npos)
        rec.fds[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
    records.push_back(rec);
  }
  return records;
}

// The fields are read after the last ')', since the command name in parentheses may itself hold
// blanks or parentheses; state, parent, group and session follow in that order.
std::pair<long, long> processGroupAndSession(long pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream in(stat.substr(stat.rfind(')') + 1));
  std::string state;
  long ppid = 0, pgid = 0, sid = 0;
  in >> state >> ppid >> pgid >> sid;
  return {pgid, sid};
}

// The folder is made with mode 0700 and the file set to 0600; a folder that already exists is
// simply reused.
void CLI::storeLogin(const std::string& content) const {
  mkdir((home_ + "/.brixvale").c_str(), 0700);
  writeFile(authPath(), content);
  chmod(authPath().c_str(), 0600);
}

// Appends `tail` to `head`, which is taken by value, e.g. with({"a"}, {"b", "c"}) gives {"a", "b",
// "c"}.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace bvtest

#pragma once
// A small file system of a test's own: a tmpfs mounted on a folder for the
// time of a test, in a mount namespace of the test thread's own, so that only
// the test and the programs it starts see it. It can be filled up, or be
// read-only, which binds the superuser too (permission bits do not). Where
// none can be mounted (an ordinary user, a container without the privilege)
// the tests that need one skip, in CI too: no set-up step can grant that.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace bvtest {

class SmallFileSystem {
 public:
  enum class Kind { Writable, ReadOnly };

  /// Mounts one of `bytes` on `dir`, an existing folder; unavailable() says
  /// why none could be.
  explicit SmallFileSystem(std::string dir, Kind kind = Kind::Writable, size_t bytes = 1 << 20) : dir_(std::move(dir)) {
    if (!ownNamespace()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    const unsigned long flags = kind == Kind::ReadOnly ? MS_RDONLY : 0;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", flags, options.c_str()) != 0) {
      unavailable_ = why("mount a tmpfs on " + dir_);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  /// Why no file system could be mounted here ("" when it was): mounting
  /// takes a privilege that an ordinary user, or a container, may not have.
  const std::string& unavailable() const { return unavailable_; }

  /// Takes all the room that is left with a file of its own.
  void fill() const {
    int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
  }
  /// Gives that room back.
  void freeRoom() const { ::unlink(filler().c_str()); }
  /// The file that takes the room.
  std::string filler() const { return dir_ + "/.filler"; }

 private:
  // The thread's mounts become its own, and none of them is passed on to
  // the system's: what this test mounts is gone with the test.
  bool ownNamespace() {
    thread_local bool own = false;
    if (own) return true;
    if (::unshare(CLONE_NEWNS) != 0) {
      unavailable_ = why("make a mount namespace");
      return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      unavailable_ = why("make the mounts private");
      return false;
    }
    own = true;
    return true;
  }
  static std::string why(const std::string& what) {
    return "cannot " + what + " (" + std::strerror(errno) + "): a small file system needs CAP_SYS_ADMIN";
  }

  std::string dir_;
  std::string unavailable_;
  bool mounted_ = false;
};

}  // namespace bvtest

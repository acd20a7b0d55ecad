#pragma once
// Atomic replacement of files: the content goes to an exclusive temporary
// file beside the target, which is then renamed over it, so a reader sees the
// old file or the new one, never a part of either. The temporary file is not
// left behind: where the file system allows, it has no name until it is
// complete. A write that may not replace anything (noReplace) then links it
// in at the target itself, so it leaves nothing even under SIGKILL; every
// other write, of a new file as of a replacement, links it under a temporary
// name and renames that over the target, and a SIGKILL in that instant
// leaves the name. Where the file system has no unnamed files, the name is
// there from the start. A named one is removed on every other way out,
// SIGINT, SIGTERM and SIGHUP included (util/signal_cleanup.h).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace util {

struct AtomicOptions {
  /// Temporary name: prefix, a run of random digits, suffix.
  std::string tempPrefix = ".tmp-";
  std::string tempSuffix;
  /// Create the target's missing directories with this mode (before the
  /// file-creation mask); when unset the directory must exist.
  std::optional<mode_t> mkdirMode;
  /// Set the file to exactly this mode, whatever the file-creation mask.
  /// When unset it keeps the temporary file's 0600 before the mask.
  std::optional<mode_t> mode;
  /// Flush the content to stable storage before the rename.
  bool sync = false;
  /// Fail with EEXIST instead of replacing anything already at the target
  /// (a dangling symbolic link included).
  bool noReplace = false;
  /// Write into an unnamed temporary file where the file system has them;
  /// false always names it (the way every file system takes).
  bool unnamed = true;
};

enum class AtomicStep { Mkdir, CreateTemp, Chmod, Write, Sync, Close, Rename };

/// Which step failed, on what, and the operating system's error.
struct AtomicError {
  AtomicStep step;
  /// What the step acted on: the directory that could not be made or that
  /// the temporary file could not be created in, the temporary file, or (for
  /// Rename) the target.
  std::string path;
  std::string tempPath;  // empty before the temporary file exists
  int code = 0;          // errno

  /// The system's text for `code`, e.g. "Permission denied".
  std::string cause() const;
  /// The failed operation with its operands and cause, e.g.
  /// "open /x/.tmp-123: Permission denied" or "rename /x/.tmp-1 /x/y: Is a directory".
  std::string detail() const;
};

/// A temporary file on its way to replacing a target. Whatever way the
/// object ends without a successful commit, the temporary file is removed.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Creates the directories when asked, then the temporary file in the
  /// target's directory (retrying taken names), and sets its mode when asked.
  std::optional<AtomicError> open(std::string target, AtomicOptions opts = {});
  /// Appends all of the bytes.
  std::optional<AtomicError> write(std::string_view bytes);
  /// Syncs when asked, closes and renames over the target.
  std::optional<AtomicError> commit();

  int fd() const { return fd_; }
  /// The temporary file's name; an unnamed one takes it only on its way to
  /// the target, if at all.
  const std::string& tempPath() const { return temp_; }

 private:
  std::optional<AtomicError> fail(AtomicStep step, const std::string& path, int code);
  bool openUnnamed(const std::string& dir);
  std::optional<AtomicError> openNamed(const std::string& dir);
  std::string freshTempName() const;
  /// Links the unnamed file in at `path`: 0 or the errno.
  int linkUnnamed(const std::string& path) const;
  void removeTemp();

  std::string target_;
  std::string temp_;
  AtomicOptions opts_;
  int fd_ = -1;
  bool named_ = false;  // temp_ exists and is ours to remove
  int signalEntry_ = -1;
};

/// Writes the whole content to the target atomically.
std::optional<AtomicError> writeFileAtomic(std::string target, std::string_view content, AtomicOptions opts = {});

/// Creates a directory and its missing parents, each with the given mode
/// before the file-creation mask; an existing directory is accepted. The
/// error names the component that could not be made.
std::optional<AtomicError> makeDirs(const std::string& dir, mode_t mode);

/// The directory part of a path, cleaned lexically: "." when the path has no
/// "/", "/" for a file in the root; repeated separators and "." elements are
/// dropped and ".." elements resolved against the element before them.
std::string dirOf(std::string_view path);

/// A path cleaned lexically in the same way ("" becomes ".").
std::string cleanPath(std::string_view path);

/// `path` under `base` ("" for the working directory), cleaned lexically.
std::string cleanJoin(std::string_view base, std::string_view path);

}  // namespace util

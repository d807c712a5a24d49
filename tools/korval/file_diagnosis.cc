// SPDX-License-Identifier: MIT
#include "tools/korval/file_diagnosis.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/wide_text.h"

namespace korval::tool {

namespace {

// A limit set with `ulimit -f`, as text, or empty when there is none.
std::string FileSizeLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::string();
  return "the file size limit (ulimit -f) is " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) +
         " bytes";
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

std::string CheckFolderWritable(const std::string& folder) {
  std::string probe = folder + "/.korval-probe-XXXXXX";
  errno = 0;
  const int fd = mkstemp(probe.data());
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    return std::string();
  }
  const int cause = errno;
  std::string why;
  switch (cause) {
    case EACCES:
    case EPERM:
      why = "you have no permission to write there";
      break;
    case EROFS:
      why = "it is on a read-only file system";
      break;
    case ENOSPC:
    case EDQUOT:
      why = "the disk is full";
      break;
    default:
      why = std::strerror(cause);
  }
  return "cannot write into the folder " + folder + ": " + why;
}

std::string DiagnoseWriteFailure(const std::string& path, int error_number) {
  if (!util::IsUtf8(path)) return "the name is not valid UTF-8";
  const std::string folder = FolderOf(path);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    return errno == ENOENT ? "the folder " + folder + " does not exist"
                           : "the folder " + folder + " cannot be reached: " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  // A folder, device, FIFO or socket under the file's name is never
  // replaced by a page (the library refuses it without a system error).
  struct stat target {};
  if (error_number == 0 && lstat(path.c_str(), &target) == 0) {
    if (S_ISDIR(target.st_mode)) return path + " is a folder";
    if (!S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) return path + " is a device, FIFO or socket, not a file";
  }
  if (error_number == EFBIG) {
    std::string limit = FileSizeLimit();
    return std::string(std::strerror(EFBIG)) + (limit.empty() ? std::string() : " (" + limit + ")");
  }
  if (error_number != 0 && error_number != EACCES && error_number != EPERM && error_number != EROFS) {
    return std::strerror(error_number);
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "the folder " + folder + " is not writable: " + std::strerror(errno);
  }
  if (error_number != 0) return std::strerror(error_number);
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) == 0 && space.f_bavail * space.f_frsize < 1024 * 1024) {
    return std::string(std::strerror(ENOSPC)) + " (" +
           std::to_string(static_cast<unsigned long long>(space.f_bavail * space.f_frsize)) + " bytes free in " +
           folder + ")";
  }
  std::string limit = FileSizeLimit();
  if (!limit.empty()) return std::string(std::strerror(EFBIG)) + ", most likely: " + limit;
  return "the cause could not be found (the folder exists, is writable and has space)";
}

std::string MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return std::string();
  int made = errno;
  struct stat info {};
  if (made == EEXIST && stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::string();
    return "cannot create the folder " + path + ": a file of that name exists";
  }
  return "cannot create the folder " + path + ": " + std::strerror(made);
}

}  // namespace korval::tool

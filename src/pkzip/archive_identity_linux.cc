// What the new archive keeps of the old one on Linux, in the order that
// keeps each: the owner and group, then the mode (a change of owner clears
// the set-id bits), then the extended attributes, the access control list
// last (a chmod after it would rewrite its mask). A list that cannot be
// set refuses the update, since the archive would be open to others, or
// closed to them; a security label that cannot be set is left to the
// directory's, as cp does; other attributes are skipped only where the
// file system has none. Where the owner or the group could not be kept,
// the set-user-ID and set-group-ID bits go, as with cp -p: another user's
// program would otherwise run as this one, or as this one's group.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pkzip/archive_file.hh"
#include "pkzip/refusal.hh"

namespace okq::pkzip {

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

bool noAttributesHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The names of a file's extended attributes; none where there are none.
std::vector<std::string> attributeNames(int fd) {
  std::string names;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
  }
  std::vector<std::string> list;
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = names.find('\0', start);
    list.push_back(names.substr(start, end - start));
    start = end == std::string::npos ? names.size() : end + 1;
  }
  return list;
}

// 0, or the errno value of the failure to read or to set it.
int copyAttribute(int from, int to, const std::string& name) {
  std::string value;
  for (;;) {
    const ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
    if (size < 0) return errno == ENODATA ? 0 : errno;  // gone meanwhile
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(from, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  return fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::string ownerText(std::uint32_t owner, std::uint32_t group) {
  return "user " + std::to_string(owner) + " and group " + std::to_string(group);
}

}  // namespace

// The old mode, without the set-id bits when the new file (`to`) did not
// get the old one's owner and group; that is said.
std::uint32_t ArchiveWriter::keptMode(const FileInfo& old, int to) const {
  const std::uint32_t setIds = old.mode & (S_ISUID | S_ISGID);
  if (setIds == 0) return old.mode & 07777;
  struct stat now {};
  if (fstat(to, &now) != 0) failed("set the mode of", errno);
  if (now.st_uid == old.owner && now.st_gid == old.group) return old.mode & 07777;
  const char* bits = setIds == (S_ISUID | S_ISGID) ? "set-user-ID and set-group-ID bits"
                     : setIds == S_ISUID           ? "set-user-ID bit"
                                                   : "set-group-ID bit";
  place_.tell("PKZIP: " + shownPath(archive_) + " now belongs to " + ownerText(now.st_uid, now.st_gid) + ", not " +
              ownerText(old.owner, old.group) + " as before, so PKZIP dropped its " + bits);
  return old.mode & 07777 & ~setIds;
}

void ArchiveWriter::keepIdentity(const ArchiveReader& old) {
  const FileInfo& identity = old.info();
  const int to = file_.fd();
  // An owner or group this user may not give (EPERM) leaves the new
  // archive the runner's, as any program that replaces a file does;
  // any other failure is the disk's and refuses the update.
  if (fchown(to, identity.owner, identity.group) != 0) {
    if (errno != EPERM) failed("set the owner of", errno);
    if (fchown(to, static_cast<uid_t>(-1), identity.group) != 0 && errno != EPERM) {
      failed("set the group of", errno);
    }
  }
  const std::vector<std::string> names = attributeNames(old.fd_);
  bool hasList = false;
  for (const std::string& name : names) hasList = hasList || name == kAccessList;
  // A new file may have inherited its directory's default list; the
  // archive keeps its own, or none. (Looked at first: a removal is a
  // write to the disk's journal even where there is nothing to remove.)
  if (!hasList && fgetxattr(to, kAccessList, nullptr, 0) >= 0 && fremovexattr(to, kAccessList) != 0 &&
      errno != ENODATA) {
    failed("remove the inherited access control list of", errno);
  }
  if (fchmod(to, keptMode(identity, to)) != 0) failed("set the mode of", errno);
  for (const std::string& name : names) {
    if (name.starts_with("system.")) continue;  // access lists, below
    const int error = copyAttribute(old.fd_, to, name);
    if (error == 0 || name.starts_with("security.") || noAttributesHere(error)) continue;
    failed("set the extended attribute " + name + " of", error);
  }
  for (const std::string& name : names) {
    if (!name.starts_with("system.")) continue;
    if (const int error = copyAttribute(old.fd_, to, name); error != 0) {
      failed("set the access control list (" + name + ") of", error);
    }
  }
}

}  // namespace okq::pkzip

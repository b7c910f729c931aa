#include "pkzip/pkzip_support.hh"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace okq::pkzip::testing {

namespace {

constexpr uid_t kNobody = 65534;

struct ArchiveDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

void makeWritableForRemoval(const fs::path& root) {
  std::error_code error;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, error);
  for (auto entry = fs::recursive_directory_iterator(root, error);
       !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry->is_directory(error) && !entry->is_symlink(error)) {
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
}

std::string readAndRemove(const fs::path& path) {
  std::string bytes = readBytes(path).value_or("");
  fs::remove(path);
  return bytes;
}

int openCapture(const fs::path& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pkzip-test-XXXXXX").native();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to all, so that a test can run the archiver as another user.
  fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
  std::error_code error;
  makeWritableForRemoval(path_);
  fs::remove_all(path_, error);
}

std::optional<std::string> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.native());
}

void setMtime(const fs::path& path, std::time_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path.native());
  }
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry :
       fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    const std::string name = fs::relative(entry.path(), root).native();
    if (entry.is_directory()) {
      entries[name] = "<dir>";
    } else if (!entry.is_regular_file()) {
      entries[name] = "<special>";  // reading a named pipe would wait for a writer
    } else {
      entries[name] = readBytes(entry.path()).value_or("<unreadable>");
    }
  }
  return entries;
}

void writeArchive(const fs::path& path, const std::vector<Member>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.native());
  for (const Member& member : members) {
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("cannot add " + member.name);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), member.method, 0);
    if (member.mtime != 0)
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), member.mtime, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.native());
  }
}

std::vector<Member> randomMembers(int count, std::size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<Member> members;
  for (int i = 0; i < count; ++i) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    members.push_back({"DATA" + std::to_string(i) + ".BIN", bytes, ZIP_CM_STORE, kFileTime, {}});
  }
  return members;
}

std::vector<Member> readArchive(const fs::path& path) {
  int code = 0;
  const std::unique_ptr<zip_t, ArchiveDeleter> archive(
      zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) throw std::runtime_error("cannot open " + path.native());
  std::vector<Member> members;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t info;
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &info) != 0)
      throw std::runtime_error("stat");
    Member member{info.name, {}, info.comp_method, info.mtime, {}};
    for (const zip_flags_t flags : {zip_flags_t{0}, zip_flags_t{ZIP_FL_COMPRESSED}}) {
      zip_file_t* file = zip_fopen_index(archive.get(), i, flags);
      if (file == nullptr) throw std::runtime_error("cannot read " + member.name);
      std::string& bytes = flags == 0 ? member.bytes : member.compressed;
      char buffer[4096];
      zip_int64_t got = 0;
      while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
      zip_fclose(file);
      if (got < 0) throw std::runtime_error("cannot read " + member.name);
    }
    members.push_back(member);
  }
  return members;
}

const Member* findMember(const std::vector<Member>& members, std::string_view name) {
  for (const Member& member : members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

void giveToUnprivileged(const fs::path& path) {
  if (geteuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot give " + path.native() + " away");
  }
}

ProcessResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir capture;
  const fs::path outPath = capture / "out";
  const fs::path errPath = capture / "err";
  const int out = openCapture(outPath);
  const int err = openCapture(errPath);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out);
  close(err);
  ProcessResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  return result;
}

ProcessResult runPkzip(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{PKZIP_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

bool onPath(const std::string& program) {
  return runProgram({"sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

std::string descriptionBytes() {
  return std::string(
      "\xDA\xC4\xC4 TOOLS 1.0 \xC4\xC4\xBF\r\n"
      "\xB3 Ring: \x07 Tab:\t \xB3   \r\n"
      "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\r\n"
      "\x1A");
}

}  // namespace okq::pkzip::testing

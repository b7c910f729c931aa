#include "hosts/web/page_archiver.hh"

#include <emscripten.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "pkzip/case_path.hh"
#include "pkzip/command_line.hh"
#include "pkzip/deflater.hh"
#include "pkzip/pkzip_run.hh"

namespace okq {
namespace {

// One raw deflate stream for the input, final block and all; the output
// is malloc'd on the heap for the caller to free.
EM_ASYNC_JS(int, browserDeflateRaw, (const char* input, int length, char** output), {
  const bytes = HEAPU8.slice(input, input + length);
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  const deflated = new Uint8Array(await new Response(stream).arrayBuffer());
  const at = _malloc(Math.max(deflated.length, 1));
  HEAPU8.set(deflated, at);
  HEAPU32[output >> 2] = at;
  return deflated.length;
});

// made: the archive was not there before the run.
EM_JS(void, pageArchiveWritten, (const char* path, int made), {
  Module.okqPage.archiveWritten(UTF8ToString(path), made !== 0);
});

std::string deflateInBrowser(std::string_view input) {
  char* output = nullptr;
  const int length = browserDeflateRaw(input.data(), static_cast<int>(input.size()), &output);
  std::string deflated(output, static_cast<size_t>(length));
  std::free(output);
  return deflated;
}

// Status 0, and 3 (stored, but a file not removed): the archive is written.
constexpr int kWrittenButNotRemoved = 3;

// Whether the archive the arguments name is there, found as PKZIP finds it;
// false where PKZIP is to refuse them (and says why itself).
bool archiveThere(const std::vector<std::string>& arguments) {
  try {
    return pkzip::findArchive(pkzip::parseCommandLine(arguments).archive).exists;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

PagePrograms::Program pageArchiver() {
  return [](const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    static const pkzip::WholeInputDeflater deflater(deflateInBrowser);
    pkzip::RunPlace place;
    place.out = [&out](std::string_view text) {
      out << text;
      return 0;
    };
    place.err = [&err](std::string_view line) { err << line; };
    place.deflater = &deflater;
    const bool there = archiveThere(arguments);
    const int status = pkzip::pkzipMain(arguments, place);
    if (status == 0 || status == kWrittenButNotRemoved) {
      // Found again as PKZIP found it: the name it has in the page's files.
      const pkzip::ArchivePath written = pkzip::findArchive(pkzip::parseCommandLine(arguments).archive);
      pageArchiveWritten(std::filesystem::absolute(written.path).c_str(), there ? 0 : 1);
    }
    return status;
  };
}

}  // namespace okq

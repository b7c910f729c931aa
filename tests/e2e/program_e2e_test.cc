#include "e2e/pty_session.hh"
#include <gtest/gtest.h>
#include <cstdio>
namespace okq::e2e {
namespace {
TEST(ProgramProbe, Dump) {
  PtySession s;
  s.start({.argv = {OKQ_BINARY}, .env = {std::string("PATH=") + "/usr/bin:/bin", "COMSPEC"}, .cwd = "/tmp/probe"});
  ASSERT_TRUE(s.waitForText("Path & Name", 10s));
  std::printf("%s\n----\n", s.screenText().c_str());
  s.type("x.zip\r");
  ASSERT_TRUE(s.waitForText("Enter Description", 5s));
  s.type("AB\rC\t");
  ASSERT_TRUE(s.waitForText("555-555-0142", 15s)) << s.screenText();
  std::printf("%s\n----\n", s.screenText().c_str());
  s.type("x");
  ExitStatus st = s.waitExit(5s);
  std::printf("exit %d\n%s\n----\n", st.code, s.screenText().c_str());
  CursorPos c = s.cursor(); std::printf("cursor %d %d vis %d\n", c.row, c.col, s.cursorVisible());
}
}
}

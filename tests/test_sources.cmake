# The sources of the model, screen and unit suites (okquill_tests), listed
# once for both builds: tests/CMakeLists.txt and cmake/windows.cmake take
# them from here, relative to tests/. The shared ones need no POSIX shell,
# sound output or terminal device and build on either host.
set(OKQ_TEST_SOURCES_SHARED
  headless_fixture.cc
  unit/child_end_test.cc
  unit/cp437_test.cc
  unit/file_failure_test.cc
  unit/line_input_test.cc
  unit/pc_keyboard_test.cc
  unit/plain_text_test.cc
  unit/presenter_test.cc
  unit/stderr_tail_test.cc
  unit/text_screen_test.cc
  unit/ticks_test.cc
  unit/utf8_test.cc
  screens/archive_prompt_test.cc
  screens/closing_screen_test.cc
  screens/description_editor_test.cc
  screens/startup_test.cc
  screens/title_banner_test.cc)
# The POSIX host's, the terminal device's and the screens' that run a shell.
set(OKQ_TEST_SOURCES_POSIX
  unit/child_supervisor_test.cc
  unit/console_test.cc
  unit/shell_test.cc
  unit/key_decoder_test.cc
  unit/process_group_test.cc
  unit/safe_replace_test.cc
  unit/sound_places_test.cc
  unit/square_wave_test.cc
  unit/terminal_cell_look_test.cc
  unit/terminal_colours_test.cc
  unit/terminal_glyphs_test.cc
  unit/run_signals_test.cc
  screens/archiver_report_test.cc
  screens/archiver_run_test.cc
  screens/description_file_test.cc
  screens/whole_run_test.cc)
# With SDL2 only.
set(OKQ_TEST_SOURCES_SOUND unit/tone_output_test.cc)
# The Windows layer's own.
set(OKQ_TEST_SOURCES_WINDOWS
  windows/console_input_test.cc
  windows/host_services_test.cc
  windows/key_record_test.cc
  windows/safe_replace_win32_test.cc
  windows/tone_output_win32_test.cc)

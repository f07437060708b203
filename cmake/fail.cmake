# A test that fails and says why: cmake -Dreason=... -P fail.cmake
message(FATAL_ERROR "${reason}")

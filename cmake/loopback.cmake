# Initial cache for local demo and test builds: every remote host is the stand-in service on loopback.
set(KORVANE_API_HOST "127.0.0.1:30080" CACHE STRING "")
set(KORVANE_EXTRACT_HOST "127.0.0.1:30080" CACHE STRING "")
set(KORVANE_SITE_HOST "127.0.0.1:30443" CACHE STRING "")
set(KORVANE_FILE_HOST "127.0.0.1:30443" CACHE STRING "")
set(KORVANE_TEST_HOOKS ON CACHE BOOL "")

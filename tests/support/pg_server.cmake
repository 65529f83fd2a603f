# A PostgreSQL server of this build folder's own for the tests that need one: started before
# the first of them and stopped after the last (a ctest fixture, so `ctest -R` of any of them
# starts it too), listening only on a Unix socket in the build folder. A test names
# FIXTURES_REQUIRED pg_server and finds the server through TAGWATCH_PG_TEST_DIR
# (scripts/pg-test-server.sh tells how).
set(PG_TEST_DIR ${CMAKE_BINARY_DIR}/pg-test-server)
set(PG_TEST_PROPERTIES FIXTURES_REQUIRED pg_server ENVIRONMENT TAGWATCH_PG_TEST_DIR=${PG_TEST_DIR})
add_test(NAME pg_server_start
         COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/pg-test-server.sh fresh ${PG_TEST_DIR})
set_tests_properties(pg_server_start PROPERTIES FIXTURES_SETUP pg_server TIMEOUT 120)
add_test(NAME pg_server_stop
         COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/pg-test-server.sh clean ${PG_TEST_DIR})
set_tests_properties(pg_server_stop PROPERTIES FIXTURES_CLEANUP pg_server TIMEOUT 120)

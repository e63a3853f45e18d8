# Public headers that do not yet compile in one of the consumer settings of
# installed_headers_test.cmake, one list per setting and compiler. Each
# header listed is left out of that setting's unit (a header that includes a
# failing one fails with it). Empty a list as its headers are mended.
set(olvt_known_failing_no_exceptions_g++)
set(olvt_known_failing_no_exceptions_clang++)
set(olvt_known_failing_strict_warnings_g++)
set(olvt_known_failing_strict_warnings_clang++)
